#pragma once
// The Authenticode rule for the installation's programs: once the installed TovaloRefresh.exe
// carries a signature, a program or library is put in place (by TovaloRefresh's replace step and
// by every pending swap) only when WinVerifyTrust accepts its own signature and its signer is the
// same publisher: the same organisation in the signer's subject name (country, state, locality,
// organisation and common name; never the serial number or the validity), with a chain that ends
// at the same root (the root's public key). Intermediate authorities may change between renewals.
// Both sides' chains are built by one function, from the certificates the signature carries and
// the machine's stores. An installation whose TovaloRefresh.exe is a whole program image without
// any signature (a development build) takes unsigned programs; the digest and image checks still
// apply there. Any thread; never throws.
#include <string>
#include <vector>

// Who signed the installation, read from the certificates embedded in its TovaloRefresh.exe.
struct InstallationSigner {
    enum class State {
        Unsigned,    // a whole, valid program image that carries no signature at all
        Signed,      // it carries one whose publisher was read: below
        Unreadable,  // missing, cut short, no program image, or a signature that cannot be read
        InUse,       // another program holds it against readers now: judged on a later attempt
    };
    State state = State::Unreadable;
    // The signer's subject fields that name the organisation (object identifier and text), then
    // the public key of the root its chain ends at. Empty unless Signed.
    std::vector<std::vector<unsigned char>> publisher;
};

// Reads the signer of installedProgram.
InstallationSigner ReadInstallationSigner(const std::wstring& installedProgram);

// True when signer is an unsigned installation, or when signer is Signed and path passes
// WinVerifyTrust (Authenticode, no user interface; revocation checked, and checked again without
// it only when the revocation servers cannot be reached) and is signed by signer's publisher.
bool IsTrustedByInstallation(const std::wstring& path, const InstallationSigner& signer);
