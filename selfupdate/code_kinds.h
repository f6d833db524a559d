#pragma once
// Which files of an installation are code in the eyes of the signature rule: a signed
// installation takes a program image under any name, and a file of an extension Windows runs, only
// with its publisher's signature (program_signature.h), and never a script that the programs' kind
// of signature cannot cover. An unsigned installation takes them all. Any thread; never throws.
#include <string>

#include "selfupdate/program_signature.h"

enum class CodeKind {
    Data,      // neither a program image nor of an extension Windows runs
    Signable,  // a program image (by its bytes), or named like code that carries Authenticode
    Script,    // a script Windows runs, refused by a signed installation
};

// The kind of the file at path whose name in the installation is fileName. A file that cannot be
// read counts as Signable: its signature cannot be shown either.
CodeKind CodeKindOf(const std::wstring& fileName, const std::wstring& path);

// True when signer's installation may take the file at path under fileName: always when it is
// unsigned; in a signed one data files, and signable code its publisher signed.
bool IsTakenByInstallation(const std::wstring& fileName, const std::wstring& path, const InstallationSigner& signer);
