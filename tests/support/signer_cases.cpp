/*
 * Builds the shared signer table from copies of record_args.exe signed by each test signer. Two
 * further cases are derived from the issued copy. Each case records whether the installation
 * signed through the issuing intermediate should accept it.
 */
#include "tests/support/signer_cases.h"

#include "tests/support/test_support.h"

namespace testing_support {

std::wstring SignedInstallationProgram() { return SignedProgram(L"issued", L"TovaloRefresh.exe"); }

std::vector<SignerCase> SignerCases()
{
    // Read once and reused for the tampered and the cut-off cases.
    const std::string issued = ReadFileBytes(SignedProgram(L"issued", L"record_args.exe"));
    return {
        {"the publisher's, from the same intermediate", issued, true},
        {"the publisher's renewal, from a re-keyed intermediate of the same name and root",
         ReadFileBytes(SignedProgram(L"renewed", L"record_args.exe")), true},
        {"the publisher's, straight from the same root", ReadFileBytes(SignedProgram(L"publisher", L"record_args.exe")),
         true},
        {"another subject from the same root", ReadFileBytes(SignedProgram(L"foreign", L"record_args.exe")), false},
        {"the publisher's subject from another root of the same name",
         ReadFileBytes(SignedProgram(L"impostor", L"record_args.exe")), false},
        {"unsigned", ReadFileBytes(RecordArgsProgram()), false},
        {"the publisher's, changed after signing", Tampered(issued), false},
        {"the publisher's, its signature cut off", SignatureCutOff(issued), false},
    };
}

// Removes exactly the last 256 bytes. For input shorter than 256 bytes, the unsigned subtraction
// wraps and substr returns the bytes whole.
std::string SignatureCutOff(const std::string& bytes) { return bytes.substr(0, bytes.size() - 256); }

}  // namespace testing_support
