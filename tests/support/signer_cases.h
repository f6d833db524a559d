#pragma once
// The one table of candidates for the signature rule that the signature, pending swap, download
// check and TovaloSwap tests all run: copies of record_args.exe (a program of this product) signed
// by each of the tests' signers (tests/signing), judged by an installation whose TovaloRefresh.exe
// the publisher signed through the issuing intermediate authority.
#include <string>
#include <vector>

namespace testing_support {

// The installed TovaloRefresh.exe the cases are judged against.
std::wstring SignedInstallationProgram();

struct SignerCase {
    const char* name;
    std::string bytes;  // a whole program file
    bool taken;         // by the signed installation
};
std::vector<SignerCase> SignerCases();

// A program's bytes with its signature cut off at the end: the headers still point at it.
std::string SignatureCutOff(const std::string& bytes);

}  // namespace testing_support
