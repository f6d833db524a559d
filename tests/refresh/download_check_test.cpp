// The checks around TovaloRefresh's downloads: sizes before they start, bytes as they arrive.
#include "refresh/download_check.h"

#include <gtest/gtest.h>

#include "common/md5.h"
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
    constexpr int64_t kGiB = int64_t{1} << 30;
    constexpr unsigned long long kPlenty = 1ULL << 62;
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
        std::vector<CSetupFileInfo> files;
        for (int64_t size : c.sizes)
            files.push_back(Sized(size));
        EXPECT_EQ(DownloadsFit(files, c.freeBytes), c.fits);
    }
}

const InstallationSigner kUnsigned{InstallationSigner::State::Unsigned, {}};

// Bytes that match the list are put in place only if a program is a program of this product.
TEST(IsFitToPutInPlace, DigestSizeAndProgramImage)
{
    TempFolder folder;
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
        CSetupFileInfo file;
        file.fileName = c.fileName;
        file.partialPath = folder / L"arrived";
        file.size = static_cast<int64_t>(c.bytes.size());
        WriteFileBytes(file.partialPath, c.bytes);
        file.md5 = CMd5Digest::FileDigest(file.partialPath);
        EXPECT_EQ(IsFitToPutInPlace(file, file.md5, kUnsigned), c.fit);
        // The listed digest and size are the rest of the check.
        EXPECT_FALSE(IsFitToPutInPlace(file, L"00000000000000000000000000000000", kUnsigned));
        EXPECT_FALSE(IsFitToPutInPlace(file, L"", kUnsigned));
        file.size += 1;
        EXPECT_FALSE(IsFitToPutInPlace(file, file.md5, kUnsigned));
    }
}

// A signed installation puts a program or library in place only when its publisher signed it;
// other files need no signature.
TEST(IsFitToPutInPlace, SignedInstallationNeedsItsPublishersSignatureOnCode)
{
    TempFolder folder;
    const InstallationSigner signer = ReadInstallationSigner(SignedProgram(L"publisher", L"TovaloRefresh.exe"));
    const std::string publishers = ReadFileBytes(SignedProgram(L"publisher", L"record_args.exe"));
    const std::string unsigned_ = ReadFileBytes(RecordArgsProgram());
    struct Case {
        const char* name;
        std::wstring fileName;
        std::string bytes;
        bool fit;
    } cases[] = {
        {"a data file", L"Tovalo data.txt", "any bytes at all", true},
        {"the publisher's program", L"TovaloHub.exe", publishers, true},
        {"the publisher's library", L"Tovalo.DLL", publishers, true},
        {"an unsigned program", L"TovaloHub.exe", unsigned_, false},
        {"an unsigned library", L"tovalo.dll", unsigned_, false},
        {"text as a library", L"tovalo.dll", "no library", false},
        {"another maker's program", L"TovaloHub.exe", ReadFileBytes(SignedProgram(L"foreign", L"record_args.exe")),
         false},
        {"the publisher's name from another authority", L"TovaloHub.exe",
         ReadFileBytes(SignedProgram(L"impostor", L"record_args.exe")), false},
        {"the publisher's program changed after signing", L"TovaloHub.exe", Tampered(publishers), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSetupFileInfo file;
        file.fileName = c.fileName;
        file.partialPath = folder / L"arrived";
        file.size = static_cast<int64_t>(c.bytes.size());
        WriteFileBytes(file.partialPath, c.bytes);
        file.md5 = CMd5Digest::FileDigest(file.partialPath);
        EXPECT_EQ(IsFitToPutInPlace(file, file.md5, signer), c.fit);
    }
}

}  // namespace
