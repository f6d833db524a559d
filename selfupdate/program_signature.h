#pragma once
// The Authenticode rule for the installation's programs: once the installed TovaloRefresh.exe
// carries a signature, a program or library is put in place (by TovaloRefresh's replace step and
// by every pending swap) only when WinVerifyTrust accepts its own signature and its signer is the
// same publisher: the same subject name, issued by the same chain of certificates (each issuer's
// subject name and public key). An installation whose TovaloRefresh.exe carries none (a
// development build) takes unsigned programs; the digest and image checks still apply there.
// Any thread; never throws.
#include <string>
#include <vector>

// Who signed the installation, read from the certificates embedded in its TovaloRefresh.exe.
struct InstallationSigner {
    enum class State {
        Unsigned,    // the file carries no Authenticode signature (a development build)
        Signed,      // it carries one: publisher below
        Unreadable,  // it could not be opened; nothing is trusted until it can be
    };
    State state = State::Unreadable;
    // The signer's subject name, then for each certificate above it its subject name and its
    // public key, as encoded bytes. Empty when the signature cannot be read or its issuing chain
    // cannot be built: nothing then matches it.
    std::vector<std::vector<unsigned char>> publisher;
};

// Reads the signer of installedProgram; a file that is no program image carries no signature.
InstallationSigner ReadInstallationSigner(const std::wstring& installedProgram);

// True when signer is an unsigned installation, or when path passes WinVerifyTrust (Authenticode,
// no user interface; revocation checked, and checked again without it only when the revocation
// servers cannot be reached) and is signed by signer's publisher.
bool IsTrustedByInstallation(const std::wstring& path, const InstallationSigner& signer);

// The name ends in ".exe" or ".dll", in any letter case: code Windows would load.
bool IsCodeFileName(const std::wstring& fileName);
