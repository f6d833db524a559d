// An offline bundle read in process: bundle.json against the model information file, and a bundle
// folder in which one file at a time is spoilt.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/bundle_manifest.h"
#include "cli/offline_bundle.h"
#include "common/errors.h"
#include "common/md5.h"
#include "common/utf8.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// One package in two forms: the line the model information file lists for it, and the bundle path
// and bytes the bundle holds.
struct Served {
    std::string line;  // kind,group,fileName,md5,directory,size
    std::wstring bundlePath;
    std::string bytes;
};

// The md5 and size in the line are computed from bytes, and the group is always 1. The bundle path
// is "files/" followed by directory and name, so the directory must end in '/'. For example,
// "GOLF/" and "GCMASTER.DAT" give files/GOLF/GCMASTER.DAT.
Served Package(int kind, const std::string& name, const std::string& directory, const std::string& bytes)
{
    const std::string md5 = ToUtf8(Md5HexOf(bytes.data(), bytes.size()));
    return {std::to_string(kind) + ",1," + name + "," + md5 + "," + directory + "," + std::to_string(bytes.size()),
            L"files/" + FromUtf8(directory + name), bytes};
}

// The version reply kept in the bundle. Its main_ver A and sub_ver 01 match the mainVersion and
// subVersion that WriteBundle puts in bundle.json.
const std::string kReply = "upgrade=1 main_ver=A sub_ver=01";

// The model information file uses CR LF lines. PKG_COUNT equals the number of package lines that
// follow, then come END and the DOMAIN line.
std::string ModelFile(const std::vector<Served>& packages)
{
    std::string text = "TOVALO_MODEL_INFORMATION_START\r\nFIRMWAREVERSION=122\r\nDBVERSION=20240501\r\nPKG_COUNT=" +
                       std::to_string(packages.size()) + "\r\n";
    for (const Served& p : packages)
        text += p.line + "\r\n";
    return text + "END\r\nDOMAIN=http://content.example\r\n";
}

// An entry of bundle.json: the path, the size and md5 of bytes, and a url made by appending the
// path to the domain.
BundleFile Listed(const std::wstring& path, const std::string& bytes)
{
    return {path, bytes.size(), Md5HexOf(bytes.data(), bytes.size()), L"http://content.example/" + path};
}

// A bundle of model KX505T as tovalo fetch leaves one: a software package and two databases.
class BundleFolder : public ::testing::Test {
public:  // the cases of a table spoil the bundle through it
    // Three packages of kinds 0, 1 and 3, with sizes of 3000, 5000 and 700 bytes, each filled with
    // its own letter. The table test also calls SetUp between cases to put the whole bundle back.
    void SetUp() override
    {
        m_packages = {Package(0, "KX505T.BIN", "SYSTEM/", std::string(3000, 's')),
                      Package(1, "GCMASTER.DAT", "GOLF/", std::string(5000, 'm')),
                      Package(3, "GC_JP_01.MAP", "GOLF/", std::string(700, 'p'))};
        WriteBundle();
    }

    // Forward slashes become backslashes, so a bundle path yields the same full path that a
    // refusal begins with.
    std::wstring Path(const std::wstring& bundlePath) const
    {
        std::wstring path = m_folder / bundlePath;
        for (wchar_t& c : path)
            c = c == L'/' ? L'\\' : c;
        return path;
    }

    // The model file, bundle.json and every file of m_packages.
    void WriteBundle()
    {
        // The model file is built before the manifest because bundle.json lists its digest and
        // size.
        m_modelFile = ModelFile(m_packages);
        m_manifest.model = L"KX505T";
        m_manifest.mainVersion = L"A";
        m_manifest.subVersion = L"01";
        m_manifest.firmwareVersion = L"122";
        m_manifest.databaseVersion = L"20240501";
        m_manifest.fetchedAt = L"2026-12-17T15:00:00Z";
        // The manifest lists the version reply first, then the model file, then the packages in
        // m_packages order. The database GCMASTER.DAT is therefore files[3].
        m_manifest.files = {Listed(kBundleVersionReplyName, kReply), Listed(L"KX505T_INFO.txt", m_modelFile)};
        for (const Served& p : m_packages)
            m_manifest.files.push_back(Listed(p.bundlePath, p.bytes));
        WriteFileBytes(Path(kBundleVersionReplyName), kReply);
        WriteFileBytes(Path(L"KX505T_INFO.txt"), m_modelFile);
        // The return values are ignored: on a rerun the folders already exist, and WriteBundle
        // goes on.
        CreateDirectoryW(Path(L"files").c_str(), nullptr);
        CreateDirectoryW(Path(L"files/SYSTEM").c_str(), nullptr);
        CreateDirectoryW(Path(L"files/GOLF").c_str(), nullptr);
        for (const Served& p : m_packages) {
            RemoveDirectoryW(Path(p.bundlePath).c_str());  // a case may have left a folder in its place
            WriteFileBytes(Path(p.bundlePath), p.bytes);
        }
        // bundle.json is written last, from m_manifest as it stands. A case that has changed
        // m_manifest gets its change written out.
        WriteFileBytes(Path(kBundleManifestName), ManifestText(m_manifest));
    }

    // The message of OpenBundle's refusal, "" when it accepts the bundle.
    std::wstring Refusal(const std::wstring& model = L"KX505T") const
    {
        try {
            // Nothing but a CRuntimeException is caught. Any other exception escapes and fails the
            // test.
            OfflineBundle bundle = OpenBundle(m_folder.Path(), model, L"KX505 Turbo", [] { return false; });
            EXPECT_EQ(bundle.model->packages.size(), m_packages.size());
            return L"";
        } catch (const CRuntimeException& e) {
            return e.m_strMessage;
        }
    }

    // Each test gets its own temporary folder.
    TempFolder m_folder;
    std::vector<Served> m_packages;
    std::string m_modelFile;
    // Kept after writing, so a case can change one field and write bundle.json again.
    BundleManifest m_manifest;
};

TEST_F(BundleFolder, AWholeBundleOpensWithEveryPackageFile)
{
    OfflineBundle bundle = OpenBundle(m_folder.Path(), L"KX505T", L"KX505 Turbo", [] { return false; });
    ASSERT_EQ(bundle.model->packages.size(), 3u);
    EXPECT_EQ(bundle.model->mainVersion, L"A");
    EXPECT_EQ(bundle.model->firmwareVersion, L"122");
    ASSERT_EQ(bundle.filesByUrl.size(), 3u);
    EXPECT_EQ(bundle.filesByUrl.at(L"http://content.example/A/01/KX505T/GOLF/GCMASTER.DAT"),
              Path(L"files/GOLF/GCMASTER.DAT"));
}

// Each spoilt bundle is refused, and the refusal begins with the path of the file at fault.
TEST_F(BundleFolder, ASpoiltFileIsRefusedNamingIt)
{
    // spoil changes the bundle on disk. The refusal must begin with the full path of fileAtFault
    // and must contain the phrase says.
    struct Case {
        const char* name;
        std::function<void(BundleFolder&)> spoil;
        std::wstring fileAtFault;  // bundle path
        const wchar_t* says;
    };
    const Case cases[] = {
        {"one byte of a database changed",
         [](BundleFolder& b) {
             std::string bytes = b.m_packages[1].bytes;
             // Flipping one bit leaves the size alone, so only the digest can catch the change.
             bytes[100] ^= 1;
             WriteFileBytes(b.Path(b.m_packages[1].bundlePath), bytes);
         },
         L"files/GOLF/GCMASTER.DAT", L"changed since it was fetched"},
        {"one byte of the software changed",
         [](BundleFolder& b) {
             std::string bytes = b.m_packages[0].bytes;
             bytes[0] = 'x';
             WriteFileBytes(b.Path(b.m_packages[0].bundlePath), bytes);
         },
         L"files/SYSTEM/KX505T.BIN", L"changed since it was fetched"},
        {"a package shorter", [](BundleFolder& b) { WriteFileBytes(b.Path(b.m_packages[2].bundlePath), "p"); },
         L"files/GOLF/GC_JP_01.MAP", L"changed since it was fetched"},
        {"a package missing", [](BundleFolder& b) { DeleteFileW(b.Path(b.m_packages[2].bundlePath).c_str()); },
         L"files/GOLF/GC_JP_01.MAP", L"missing"},
        {"a folder in place of a package",
         [](BundleFolder& b) {
             DeleteFileW(b.Path(b.m_packages[2].bundlePath).c_str());
             // The package file is replaced by an empty folder of the same name. The
             // RemoveDirectoryW in WriteBundle clears it when SetUp runs next.
             CreateDirectoryW(b.Path(b.m_packages[2].bundlePath).c_str(), nullptr);
         },
         L"files/GOLF/GC_JP_01.MAP", L"a folder"},
        {"the model file changed",
         [](BundleFolder& b) { WriteFileBytes(b.Path(L"KX505T_INFO.txt"), b.m_modelFile + " "); }, L"KX505T_INFO.txt",
         L"changed since it was fetched"},
        {"the version reply changed",
         [](BundleFolder& b) { WriteFileBytes(b.Path(kBundleVersionReplyName), "upgrade=1 main_ver=B sub_ver=01"); },
         kBundleVersionReplyName, L"changed since it was fetched"},
        {"bundle.json missing", [](BundleFolder& b) { DeleteFileW(b.Path(kBundleManifestName).c_str()); },
         kBundleManifestName, L"missing"},
        {"bundle.json not JSON", [](BundleFolder& b) { WriteFileBytes(b.Path(kBundleManifestName), "{\"model\":"); },
         kBundleManifestName, L"not a valid bundle list"},
        {"bundle.json with another database version",
         [](BundleFolder& b) {
             // All the digests are still right; only the database version differs from DBVERSION
             // in the model file.
             b.m_manifest.databaseVersion = L"20240601";
             WriteFileBytes(b.Path(kBundleManifestName), ManifestText(b.m_manifest));
         },
         kBundleManifestName, L"disagrees with the model information file"},
        {"bundle.json listing another digest for a database and its file to match",
         [](BundleFolder& b) {
             // The file is changed and bundle.json is updated to match it, so file and listing
             // agree. The fault then lies in bundle.json, because its digest no longer matches the
             // md5 that the model file lists for that database.
             std::string bytes = b.m_packages[1].bytes;
             bytes[0] = 'n';
             WriteFileBytes(b.Path(b.m_packages[1].bundlePath), bytes);
             b.m_manifest.files[3] = Listed(b.m_packages[1].bundlePath, bytes);
             WriteFileBytes(b.Path(kBundleManifestName), ManifestText(b.m_manifest));
         },
         kBundleManifestName, L"disagrees with the model information file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil(*this);
        const std::wstring refusal = Refusal();
        // rfind(x, 0) == 0 holds only when the refusal starts with x.
        EXPECT_EQ(refusal.rfind(Path(c.fileAtFault), 0), 0u) << ToUtf8(refusal);
        EXPECT_NE(refusal.find(c.says), std::wstring::npos) << ToUtf8(refusal);
        // The next case starts from the whole bundle again.
        SetUp();
    }
}

TEST_F(BundleFolder, ABundleOfAnotherModelIsRefusedByName)
{
    // Asking for KX707 from a KX505T bundle. The refusal names the bundle's model and puts the
    // requested one in parentheses.
    const std::wstring refusal = Refusal(L"KX707");
    EXPECT_NE(refusal.find(L"holds the release of model KX505T"), std::wstring::npos) << ToUtf8(refusal);
    EXPECT_NE(refusal.find(L"(KX707)"), std::wstring::npos) << ToUtf8(refusal);
}

// A package named as the short (8.3) name of another file reaches that file: refused although the
// bytes it finds are the listed ones.
TEST_F(BundleFolder, AShortNameOfAnotherFileIsRefused)
{
    const std::string bytes = m_packages[2].bytes;
    const std::wstring longName = Path(L"files/GOLF/A_LONG_FILE_NAME.MAP");
    WriteFileBytes(longName, bytes);
    wchar_t shortPath[MAX_PATH] = {};
    // On success the returned length leaves out the terminating zero, so it gives the exact
    // string.
    const DWORD length = GetShortPathNameW(longName.c_str(), shortPath, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::wstring path(shortPath, length);
    const std::wstring shortName = path.substr(path.rfind(L'\\') + 1);
    // A file system with no short names hands the long name back, and then there is nothing to
    // test.
    if (shortName == L"A_LONG_FILE_NAME.MAP")
        GTEST_SKIP() << "this file system gives no short names";
    DeleteFileW(Path(m_packages[2].bundlePath).c_str());
    // The package gets the short name. When WriteBundle writes through that name it reaches
    // A_LONG_FILE_NAME.MAP, so the bytes and digest read back are the listed ones.
    m_packages[2] = Package(3, ToUtf8(shortName), "GOLF/", bytes);
    WriteBundle();

    const std::wstring refusal = Refusal();
    EXPECT_EQ(refusal.rfind(Path(L"files/GOLF/" + shortName), 0), 0u) << ToUtf8(refusal);
    // The refusal must name the long file that the short name reached.
    EXPECT_NE(refusal.find(L"A_LONG_FILE_NAME.MAP"), std::wstring::npos) << ToUtf8(refusal);
}

// bundle.json on its own: every entry is read, never trusted.
TEST(BundleManifestText, PathsThatLeaveTheFolderOrNameAnotherFileAreRefused)
{
    // Only the model and one file are set. Parsing on its own accepts a manifest whose version
    // fields are left at their defaults.
    BundleManifest manifest;
    manifest.model = L"KX505T";
    manifest.files = {Listed(L"version.txt", "x")};
    const std::string good = ManifestText(manifest);
    EXPECT_EQ(ParseManifest(good).files.size(), 1u);

    // Parent steps, rooted and drive paths, an alternate stream, device names with and without an
    // extension, a trailing dot or space, wildcards, a folder-only path and an empty path.
    const std::wstring paths[] = {L"../version.txt", L"files/../../x",
                                  L"/files/x",       L"\\files\\x",
                                  L"C:/x",           L"files/A.DB:stream",
                                  L"files/CON",      L"files/nul.txt",
                                  L"files/A.DB.",    L"files/A.DB ",
                                  L"files/*.DB",     L"files/A?.DB",
                                  L"files/",         L""};
    for (const std::wstring& path : paths) {
        manifest.files[0].path = path;
        try {
            ParseManifest(ManifestText(manifest));
            ADD_FAILURE() << ToUtf8(path) << " was taken";
        } catch (const CRuntimeException& e) {
            // Each refusal must begin with the name of bundle.json.
            EXPECT_EQ(e.m_strMessage.rfind(kBundleManifestName, 0), 0u) << ToUtf8(e.m_strMessage);
        }
    }
}

TEST(BundleManifestText, MalformedEntriesAreRefused)
{
    const std::string entry = R"("path":"version.txt","url":"u")";
    // In order: not an object, format 2, a numeric model, files as an object, a negative size, an
    // upper-case md5, and two paths that differ only in letter case.
    const std::string cases[] = {
        "[]",
        R"({"format":2,"model":"M","mainVersion":"A","subVersion":"B","firmwareVersion":"1","databaseVersion":"2","fetchedAt":"t","files":[]})",
        R"({"format":1,"model":7,"mainVersion":"A","subVersion":"B","firmwareVersion":"1","databaseVersion":"2","fetchedAt":"t","files":[]})",
        R"({"format":1,"model":"M","mainVersion":"A","subVersion":"B","firmwareVersion":"1","databaseVersion":"2","fetchedAt":"t","files":{}})",
        R"({"format":1,"model":"M","mainVersion":"A","subVersion":"B","firmwareVersion":"1","databaseVersion":"2","fetchedAt":"t","files":[{)" +
            entry + R"(,"size":-1,"md5":"0123456789abcdef0123456789abcdef"}]})",
        R"({"format":1,"model":"M","mainVersion":"A","subVersion":"B","firmwareVersion":"1","databaseVersion":"2","fetchedAt":"t","files":[{)" +
            entry + R"(,"size":1,"md5":"0123456789ABCDEF0123456789ABCDEF"}]})",
        R"({"format":1,"model":"M","mainVersion":"A","subVersion":"B","firmwareVersion":"1","databaseVersion":"2","fetchedAt":"t","files":[{)" +
            entry +
            R"(,"size":1,"md5":"0123456789abcdef0123456789abcdef"},{"path":"VERSION.TXT","url":"u","size":1,"md5":"0123456789abcdef0123456789abcdef"}]})",
    };
    for (const std::string& text : cases) {
        EXPECT_THROW(ParseManifest(text), CRuntimeException) << text;
    }
}

// bundle.json against the model information file it came with, one disagreement at a time.
TEST(BundleManifestText, DisagreementsWithTheModelFileAreFound)
{
    CModelInformation model;
    model.modelCode = L"KX505T";
    model.mainVersion = L"A";
    model.subVersion = L"01";
    model.firmwareVersion = L"122";
    model.databaseVersion = L"20240501";
    // The software package has kind 0 and the database kind 1. The only database digest is 111…,
    // which the agreeing manifest repeats.
    model.packages = {{0, 1, L"KX505T.BIN", L"00000000000000000000000000000000", L"SYSTEM/", L"u0", 10},
                      {1, 1, L"A.DAT", L"11111111111111111111111111111111", L"GOLF/", L"u1", 20}};
    BundleManifest agreeing;
    agreeing.model = L"KX505T";
    agreeing.mainVersion = L"A";
    agreeing.subVersion = L"01";
    agreeing.firmwareVersion = L"122";
    agreeing.databaseVersion = L"20240501";
    // The entries must come in this order: version reply, model file, then each package as files/
    // plus its directory and name in exact case, with the model's size.
    agreeing.files = {{L"version.txt", 5, L"22222222222222222222222222222222", L"v"},
                      {L"KX505T_INFO.txt", 9, L"33333333333333333333333333333333", L"m"},
                      // The software's digest is the fetch's own: the release holds it to its size.
                      {L"files/SYSTEM/KX505T.BIN", 10, L"44444444444444444444444444444444", L"u0"},
                      {L"files/GOLF/A.DAT", 20, L"11111111111111111111111111111111", L"u1"}};
    // An empty string means the manifest agrees with the model.
    EXPECT_EQ(ManifestDisagreement(agreeing, model), L"");

    struct Case {
        const char* name;
        std::function<void(BundleManifest&)> change;
    };
    const Case cases[] = {
        {"model", [](BundleManifest& m) { m.model = L"KX707"; }},
        {"main version", [](BundleManifest& m) { m.mainVersion = L"B"; }},
        {"firmware", [](BundleManifest& m) { m.firmwareVersion = L"123"; }},
        {"a package left out", [](BundleManifest& m) { m.files.pop_back(); }},
        {"a file more", [](BundleManifest& m) { m.files.push_back(m.files.back()); }},
        {"packages swapped", [](BundleManifest& m) { std::swap(m.files[2], m.files[3]); }},
        {"a path in other letter case", [](BundleManifest& m) { m.files[3].path = L"files/golf/a.dat"; }},
        {"a size", [](BundleManifest& m) { m.files[3].size = 21; }},
        {"a database's digest", [](BundleManifest& m) { m.files[3].md5 = L"55555555555555555555555555555555"; }},
        {"the version reply first no more", [](BundleManifest& m) { std::swap(m.files[0], m.files[1]); }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of agreeing, so there is only one disagreement at a
        // time.
        BundleManifest manifest = agreeing;
        c.change(manifest);
        const std::wstring disagreement = ManifestDisagreement(manifest, model);
        // Each disagreement message begins with this fixed prefix, whatever field is at fault.
        EXPECT_EQ(disagreement.rfind(L"bundle.json disagrees with the model information file: ", 0), 0u)
            << c.name << ": " << ToUtf8(disagreement);
    }
}

}  // namespace
