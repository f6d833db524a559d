// The checks around TovaloRefresh's downloads: sizes before they start, bytes as they arrive.
#include "refresh/download_check.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/handles.h"
#include "common/md5.h"
#include "refresh/file_replacement.h"
#include "tests/support/signer_cases.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

CSetupFileInfo Sized(int64_t size)
{
    CSetupFileInfo file;
    file.size = size;
    return file;
}

TEST(DownloadsFit, SizesMustBeSaneAndFitTogether)
{
    // kGiB is the per-file bound the cases probe: a single file of exactly 1 GiB fits, while kGiB
    // + 1 and 2^50 fail even with plenty of free space, so the bound is inclusive.
    constexpr int64_t kGiB = int64_t{1} << 30;
    // kPlenty is 2^62 free bytes, so in the cases that use it only the per-file bound or the sum
    // can make them fail.
    constexpr unsigned long long kPlenty = 1ULL << 62;
    // fits is the expected result of DownloadsFit. In "sums that would wrap", (2^63 − 1) + (2^63 −
    // 1) + 2 is exactly 2^64, which wraps to 0 in 64 bits and would then fit any free space; the
    // case requires false. "many large files" asks for 5000 × 2^30 bytes, about 5.4e12, against
    // kPlenty >> 30 = 2^32 free bytes.
    struct Case {
        const char* name;
        std::vector<int64_t> sizes;
        unsigned long long freeBytes;
        bool fits;
    } cases[] = {
        {"nothing", {}, 0, true},
        {"small files", {1000, 0, 5 << 20}, kPlenty, true},
        {"exactly the free space", {600, 400}, 1000, true},
        {"one byte more than the free space", {600, 401}, 1000, false},
        {"the largest file", {kGiB}, kPlenty, true},
        {"one petabyte", {int64_t{1} << 50}, kPlenty, false},
        {"a byte above the bound", {kGiB + 1}, kPlenty, false},
        {"negative", {-1}, kPlenty, false},
        {"sums that would wrap", {INT64_MAX, INT64_MAX, 2}, ~0ULL, false},
        {"many large files", std::vector<int64_t>(5000, kGiB), kPlenty >> 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the sizes differ between cases, so each verdict turns on the sizes and freeBytes
        // alone.
        std::vector<CSetupFileInfo> files;
        for (int64_t size : c.sizes)
            files.push_back(Sized(size));
        EXPECT_EQ(DownloadsFit(files, c.freeBytes), c.fits);
    }
}

// A signer in the Unsigned state, used where only the digest, the size and the program check
// should decide the verdict.
const InstallationSigner kUnsigned{InstallationSigner::State::Unsigned, {}};

// The arrived copy of fileName, with its listed size and digest.
CSetupFileInfo Arrived(const TempFolder& folder, const std::wstring& fileName, const std::string& bytes)
{
    CSetupFileInfo file;
    file.fileName = fileName;
    file.targetPath = folder / fileName;
    // The arrived copy sits at the target name plus "_.part", the name ReplaceProgramFiles later
    // moves from.
    file.partialPath = file.targetPath + L"_.part";
    file.size = static_cast<int64_t>(bytes.size());
    WriteFileBytes(file.partialPath, bytes);
    // The digest is taken from the file just written, so the listed digest and size match by
    // construction; each case then spoils one of them at a time.
    file.md5 = CMd5Digest::FileDigest(file.partialPath);
    return file;
}

// Bytes that match the list are put in place only if a program is a program of this product.
TEST(CheckArrivedCopy, DigestSizeAndProgramImage)
{
    TempFolder folder;
    // A real program image, used as the program of the product; appending bytes keeps it fit,
    // while cutting it in half does not.
    const std::string program = ReadFileBytes(RecordArgsProgram());
    struct Case {
        const char* name;
        std::wstring fileName;
        std::string bytes;
        bool fit;
    } cases[] = {
        {"a data file", L"Tovalo data.txt", "any bytes at all", true},
        {"a program of the product", L"TovaloHub.exe", program, true},
        {"a program of the product, bytes appended", L"TovaloSwap.EXE", program + "appended", true},
        {"text as a program", L"TovaloSwap.exe", "not a program", false},
        {"a cut program", L"TovaloHub.exe", program.substr(0, program.size() / 2), false},
        {"a program without the product's version", L"TovaloHub.exe",
         ReadFileBytes(ProgramPath(L"tests", L"hold_file.exe")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases reuse file names, so each rewrites the part file that an earlier case left.
        CSetupFileInfo file = Arrived(folder, c.fileName, c.bytes);
        EXPECT_EQ(CheckArrivedCopy(file, file.md5, kUnsigned), c.fit ? DownloadVerdict::Fit : DownloadVerdict::Unfit);
        // The hold a fit verdict leaves is dropped here, so the part file can be rewritten below
        // and by the next case.
        file.checkedCopy.reset();
        // The listed digest and size are the rest of the check.
        EXPECT_EQ(CheckArrivedCopy(file, L"00000000000000000000000000000000", kUnsigned), DownloadVerdict::Unfit);
        EXPECT_EQ(CheckArrivedCopy(file, L"", kUnsigned), DownloadVerdict::Unfit);
        // The listed size is one byte more than the file holds; it is put back before the next
        // check.
        file.size += 1;
        EXPECT_EQ(CheckArrivedCopy(file, file.md5, kUnsigned), DownloadVerdict::Unfit);
        file.size -= 1;
        // The bytes the fetch wrote are not enough: the file itself must still hold them.
        WriteFileBytes(file.partialPath, std::string(c.bytes.size(), 'x'));
        EXPECT_EQ(CheckArrivedCopy(file, file.md5, kUnsigned), DownloadVerdict::Unfit);
        EXPECT_FALSE(file.checkedCopy) << "only a fit copy is held";
    }
}

// A signed installation takes a program image under any name, and a file of an extension Windows
// runs, only with its publisher's signature; scripts never. An unsigned one takes them all.
TEST(CheckArrivedCopy, SignedInstallationNeedsItsPublishersSignatureOnEveryKindOfCode)
{
    TempFolder folder;
    // The assertion makes sure these cases really run against a signed installation.
    const InstallationSigner signer = ReadInstallationSigner(SignedInstallationProgram());
    ASSERT_EQ(signer.state, InstallationSigner::State::Signed);
    const std::string image = ReadFileBytes(RecordArgsProgram());
    // A signed copy of the same program, which the cases treat as the publisher's image.
    const std::string publishers = ReadFileBytes(SignedProgram(L"issued", L"record_args.exe"));
    struct Case {
        std::string name;
        std::wstring fileName;
        std::string bytes;
        // When true the signed installation must answer Fit; when false it must answer
        // NotThePublishers.
        bool takenWhenSigned;
    };
    std::vector<Case> cases = {
        {"a data file", L"Tovalo data.txt", "any bytes at all", true},
        {"data named like a database", L"course.dat", "GOLF course data", true},
        {"an unsigned image named .scr", L"saver.scr", image, false},
        {"an unsigned image named .dat", L"course.dat", image, false},
        {"an unsigned image named .com", L"tool.com", image, false},
        {"an unsigned image without extension", L"README", image, false},
        {"the publisher's image named .scr", L"saver.scr", publishers, true},
        {"the publisher's image named .dat", L"course.dat", publishers, true},
        {"text named .ocx", L"control.ocx", "no control", false},
        {"text named .msi", L"setup.msi", "no package", false},
        {"a batch file", L"run.bat", "@echo off\r\nstart TovaloHub.exe\r\n", false},
        {"a command script", L"run.CMD", "@echo off\r\n", false},
        {"a VBScript", L"run.vbs", "WScript.Echo 1", false},
        {"a JScript", L"run.js", "WScript.Echo(1);", false},
        {"a script file", L"run.wsf", "<job><script language=\"JScript\">1</script></job>", false},
        {"an HTML application", L"run.hta", "<html></html>", false},
        {"an unsigned PowerShell script", L"run.ps1", "Write-Output 1", false},
    };
    // Each signature variant from the support cases is tried twice, under a program name and under
    // a library name whose extension is upper case.
    for (const SignerCase& c : SignerCases()) {
        cases.push_back({std::string(c.name) + " as a program", L"TovaloHub.exe", c.bytes, c.taken});
        cases.push_back({std::string(c.name) + " as a library", L"Tovalo.DLL", c.bytes, c.taken});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSetupFileInfo file = Arrived(folder, c.fileName, c.bytes);
        EXPECT_EQ(CheckArrivedCopy(file, file.md5, signer),
                  c.takenWhenSigned ? DownloadVerdict::Fit : DownloadVerdict::NotThePublishers);
        // The unsigned check starts without the hold the signed check may have left.
        file.checkedCopy.reset();
        // A refused ".exe" may also fail the program check, which any installation makes.
        if (!c.fileName.ends_with(L".exe") || c.takenWhenSigned) {
            EXPECT_EQ(CheckArrivedCopy(file, file.md5, kUnsigned), DownloadVerdict::Fit) << "unsigned installation";
        }
        file.checkedCopy.reset();
        // Names repeat across cases, such as course.dat and TovaloHub.exe, so each case starts
        // without the previous copy.
        DeleteFileW(file.partialPath.c_str());
    }
}

// A checked copy is held against writers from its check until it is in place: it cannot be
// overwritten meanwhile, and one renamed away and replaced by another file is not put in place.
TEST(CheckArrivedCopy, CheckedCopyIsHeldUntilItIsInPlace)
{
    TempFolder folder;
    const std::string program = ReadFileBytes(RecordArgsProgram());
    // One round tries to write through the hold; the other moves the held file away and puts
    // foreign bytes under its name.
    for (bool swappedUnderneath : {false, true}) {
        SCOPED_TRACE(swappedUnderneath ? "renamed away and replaced" : "overwrite attempted");
        // An installed target with known old bytes, so the outcome of replacement can be read
        // back.
        WriteFileBytes(folder / L"TovaloHub.exe", "old hub");
        std::vector<CSetupFileInfo> files = {Arrived(folder, L"TovaloHub.exe", program)};
        CSetupFileInfo& file = files[0];
        ASSERT_EQ(CheckArrivedCopy(file, file.md5, kUnsigned), DownloadVerdict::Fit);
        // Every share mode is offered and the open still fails, so the hold left by a fit verdict
        // refuses writers.
        CHandle writer(CreateFileW(file.partialPath.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
        EXPECT_FALSE(writer.IsValid()) << "a writer got the checked copy";
        if (!swappedUnderneath) {
            // ReplaceRetries {5, 10} means five tries with a 10 ms wait between them, kept short
            // for tests.
            ASSERT_NO_THROW(ReplaceProgramFiles(files, {5, 10}));
            EXPECT_TRUE(ReadFileBytes(file.targetPath) == program);
        } else {
            // The move succeeds, so the hold does not stop the file being renamed; only the later
            // check of identity catches the swap.
            ASSERT_TRUE(MoveFileW(file.partialPath.c_str(), (folder / L"moved away").c_str()));
            WriteFileBytes(file.partialPath, "foreign bytes");
            EXPECT_THROW(ReplaceProgramFiles(files, {5, 10}), CSystemException);
            // The failed replacement leaves the old target bytes and no backup behind.
            EXPECT_EQ(ReadFileBytes(file.targetPath), "old hub");
            EXPECT_FALSE(FileExists(file.targetPath + L".bak"));
        }
        // The hold is released first, so the part file can be deleted.
        file.checkedCopy.reset();
        DeleteFileW((folder / L"moved away").c_str());
        DeleteFileW(file.partialPath.c_str());
    }
}

}  // namespace
