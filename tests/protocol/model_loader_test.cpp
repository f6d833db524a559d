/*
 * Exercises loading a model's release information. LoadModelInformation asks the version server
 * for the release, then fetches and parses the model information file from the content server.
 * FetchModelInformation covers only the fetch and parse, and ParseModelInformation takes lines
 * that are already split. Most tests run against the local update server from UpdateServerUrl, or
 * against RawReplyBase bases that answer with fixed bytes. Failures arrive as CAppException, and
 * the Failure helper returns the exception so each case can compare its code, message and detail:
 * 11000 for a file that cannot be reached, 12000 for a refused version query and 13000 for a
 * malformed file.
 */
#include "protocol/model_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/strings.h"
#include "net/http_requestor.h"
#include "tests/support/update_server.h"

using testing_support::RawReplyBase;
using testing_support::UpdateServerUrl;

namespace {

// A well-formed file with CR LF line ends: the start tag, three key lines, one package record, the
// end tag and DOMAIN. The cases below derive faulty files from it, such as putting ../ before the
// record's DATA/ directory or replacing the 123 firmware value.
const std::string kFile =
    "TOVALO_MODEL_INFORMATION_START\r\n"
    "FIRMWAREVERSION=123\r\n"
    "DBVERSION=20240501\r\n"
    "PKG_COUNT=1\r\n"
    "1,0,course.dat,fedcba9876543210fedcba9876543210,DATA/,2048\r\n"
    "TOVALO_MODEL_INFORMATION_END\r\n"
    "DOMAIN=http://d.example\r\n";

// Model information as a granted version query leaves it: main version A, sub version B, model XY.
// The fetch builds the file URL and package URLs from these three values, as the 404 detail and
// the package URL checks expect.
CModelInformation Release()
{
    CModelInformation info;
    info.mainVersion = L"A";
    info.subVersion = L"B";
    info.modelCode = L"XY";
    return info;
}

// FetchModelInformation only uses the content server here; the version server is an address the
// connection-failure tests treat as refusing, and the limit is 10000 ms, ten seconds.
UpdateServers ContentServerAt(const std::wstring& base)
{
    return UpdateServers{.versionServer = L"http://127.0.0.1:1", .contentServer = base, .timeLimitMs = 10000};
}

// The exception the call throws; code 0 when it succeeds.
template <class Call>
CAppException Failure(Call call)
{
    // Any exception other than CAppException escapes and fails the test; a call that returns
    // yields code 0, which the success cases compare against.
    try {
        call();
    } catch (const CAppException& e) {
        return e;
    }
    return CAppException(0, L"");
}

// SetUp stops each test when UpdateServerUrl returned an empty URL; both members are initialised
// before SetUp runs.
class ModelLoaderTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_server.empty()) << "the update server is not running"; }
    std::wstring m_server = UpdateServerUrl();
    // Must stay declared after m_server: members initialise in declaration order, so moving it up
    // would copy an empty string into both servers.
    UpdateServers m_servers{.versionServer = m_server, .contentServer = m_server};
};

// The whole load against the sample release that the server's fixture generated.
TEST_F(ModelLoaderTest, LoadsTheSampleRelease)
{
    // With an empty id and model KX505T, the local server grants release 2024A/01 and serves an
    // information file whose five packages and DOMAIN, equal to the server URL, come from the
    // fixture.
    std::unique_ptr<CModelInformation> info = LoadModelInformation(L"", L"KX505T", m_servers);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->modelCode, L"KX505T");
    EXPECT_EQ(info->mainVersion, L"2024A");
    EXPECT_EQ(info->subVersion, L"01");
    EXPECT_EQ(info->firmwareVersion, L"123");
    // Only the length is fixed: eight characters, like kFile's 20240501.
    EXPECT_EQ(info->databaseVersion.size(), 8u);
    EXPECT_EQ(info->domain, m_server);
    ASSERT_EQ(info->packages.size(), 5u);
    const CPackageInfo& software = info->packages[0];
    EXPECT_EQ(software.kind, 0);
    // The URL joins the domain, main version, sub version, model code, the SYSTEM/ directory and
    // the file name.
    EXPECT_EQ(software.url, m_server + L"/2024A/01/KX505T/SYSTEM/KX505T.BIN");

    // The record's URL and size name the file the server holds.
    CHttpRequestor requestor(10000, false);
    std::vector<char> bytes;
    // Downloading the record's URL within 10000 ms ties the parsed size field to the bytes the
    // server actually holds.
    ASSERT_TRUE(requestor.Request(software.url, bytes));
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), software.size);
}

TEST_F(ModelLoaderTest, FailedLoadsThrowWithTheirCode)
{
    // A model the version server does not grant fails with 12000, the refusal code.
    CAppException refused = Failure([&] { LoadModelInformation(L"", L"NOSUCHMODEL", m_servers); });
    EXPECT_EQ(refused.m_nCode, 12000);

    // The version server grants a release that the content server does not hold.
    const UpdateServers missing{.versionServer = RawReplyBase("upgrade=1 main_ver=NONE sub_ver=00"),
                                .contentServer = m_server};
    // Because NONE/00 is granted, the failure moves to the file fetch: 11000, with the file URL
    // (content server, main and sub version, modelinfo/, then MODEL_INFO.txt) followed by the
    // fixed connection-failure suffix.
    CAppException absent = Failure([&] { LoadModelInformation(L"", L"KX505T", missing); });
    EXPECT_EQ(absent.m_nCode, 11000);
    EXPECT_EQ(absent.m_strDetail, m_server + L"/NONE/00/modelinfo/KX505T_INFO.txtに接続することができません。");
}

TEST_F(ModelLoaderTest, FetchedFilesAreCheckedWithTheExactDetail)
{
    // Each case serves one body as the file and gives the expected code and, unless 0, the
    // string-table id of the expected detail.
    struct Case {
        const char* name;
        std::wstring base;
        int code;
        UINT detail;  // string-table number of the detail, 0 for none checked
    } cases[] = {
        {"well formed", RawReplyBase(kFile), 0, 0},
        {"no Content-Length reads as empty", m_server + L"/fault/no-length", 13000, 1025},
        {"byte-order mark before the tag", RawReplyBase("\xEF\xBB\xBF" + kFile), 13000, 1026},
        {"count 0", RawReplyBase("TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=1\nDBVERSION=2\nPKG_COUNT=0\na\nb\n"),
         13000, 1029},
        {"package outside the root",
         RawReplyBase(kFile.substr(0, kFile.find("DATA/")) + "../" + kFile.substr(kFile.find("DATA/"))), 13000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Release for each case, so a case that stored packages cannot affect the next.
        CModelInformation info = Release();
        CAppException e = Failure([&] { FetchModelInformation(info, ContentServerAt(c.base)); });
        EXPECT_EQ(e.m_nCode, c.code);
        // Every malformed file reuses text 13000 as its message; only the detail tells the failing
        // cases apart.
        if (c.code != 0) {
            EXPECT_EQ(e.m_strMessage, LoadResourceString(13000));
        }
        if (c.detail != 0) {
            EXPECT_EQ(e.m_strDetail, LoadResourceString(c.detail));
        }
    }

    CModelInformation info = Release();
    FetchModelInformation(info, ContentServerAt(RawReplyBase(kFile)));
    ASSERT_EQ(info.packages.size(), 1u);
    EXPECT_EQ(info.packages[0].url, L"http://d.example/A/B/XY/DATA/course.dat");

    CAppException notFound =
        Failure([&] { FetchModelInformation(info, ContentServerAt(m_server + L"/fault/status/404")); });
    // A 404 status counts as a connection failure, 11000, not as a malformed file; the detail is
    // the content base followed by /A/B/modelinfo/XY_INFO.txt and the suffix.
    EXPECT_EQ(notFound.m_nCode, 11000);
    EXPECT_EQ(notFound.m_strDetail,
              m_server + L"/fault/status/404/A/B/modelinfo/XY_INFO.txtに接続することができません。");
}

// The file is read in the system's ANSI code page, not as UTF-8: the keys still match.
TEST_F(ModelLoaderTest, DecodesTheFileWithTheAnsiCodePage)
{
    const std::string value = "\xE6\x97\xA5\xE6\x9C\xAC";  // "日本" in UTF-8
    std::string file = kFile;
    // The six bytes replace the firmware value 123; the keys stay ASCII, so they match under any
    // code page.
    file.replace(file.find("123"), 3, value);
    CModelInformation info = Release();
    FetchModelInformation(info, ContentServerAt(RawReplyBase(file)));
    // The result must equal what DecodeAnsi makes of the same bytes, whatever the system's code
    // page is.
    EXPECT_EQ(info.firmwareVersion, DecodeAnsi(value.data(), value.size()));
    // On a UTF-8 system both decodings agree, so the difference is only checked where the code
    // page is something else.
    if (GetACP() != CP_UTF8) {
        EXPECT_NE(info.firmwareVersion, L"日本");
    }
}

// A lone start line is far too short; message and detail are compared as literal text, so this
// also pins the string table's content.
TEST(ParseModelInformation, ThrowsTheDetailOfTheStringTable)
{
    CModelInformation info = Release();
    try {
        ParseModelInformation({L"TOVALO_MODEL_INFORMATION_START"}, info);
        // Reached only when the parse returns without throwing.
        FAIL() << "no exception";
    } catch (const CAppException& e) {
        EXPECT_EQ(e.m_nCode, 13000);
        EXPECT_EQ(e.m_strDetail, L"モデル情報は最小11ライン以上が必要です。");
        EXPECT_EQ(e.m_strMessage,
                  L"アップデート情報を確認することができません。\n同じ問題が続けて発生する場合、1500-"
                  L"0000へお問い合わせください。");
    }
}

// Lines of a model information file listing these package lines.
std::vector<std::wstring> FileListing(const std::vector<std::wstring>& packages)
{
    // PKG_COUNT always equals the number of package lines passed, so only the package lines
    // themselves can make a listing malformed.
    std::vector<std::wstring> lines = {L"TOVALO_MODEL_INFORMATION_START", L"FIRMWAREVERSION=123", L"DBVERSION=20240501",
                                       L"PKG_COUNT=" + std::to_wstring(packages.size())};
    lines.insert(lines.end(), packages.begin(), packages.end());
    lines.push_back(L"TOVALO_MODEL_INFORMATION_END");
    lines.push_back(L"DOMAIN=http://d.example");
    return lines;
}

// A package line for "NAME,DIRECTORY".
std::wstring PackageLine(const std::wstring& nameAndDirectory)
{
    size_t comma = nameAndDirectory.find(L',');
    // Fields as in kFile with a fixed 32-digit digest and size 10: X.DB,DATA/ gives
    // 1,0,X.DB,0123456789abcdef0123456789abcdef,DATA/,10.
    return L"1,0," + nameAndDirectory.substr(0, comma) + L",0123456789abcdef0123456789abcdef," +
           nameAndDirectory.substr(comma + 1) + L",10";
}

// "NAME,DIRECTORY" as the package's path, DIRECTORY then NAME.
std::wstring PackagePath(const std::wstring& nameAndDirectory)
{
    size_t comma = nameAndDirectory.find(L',');
    // X.DB,DATA/ gives DATA/X.DB, the form in which the duplicate-file detail names both packages.
    return nameAndDirectory.substr(comma + 1) + nameAndDirectory.substr(0, comma);
}

// Two packages that Windows would write to one device file make the file malformed, named by both
// paths, before anything is fetched: the second's bytes would stand where the first's are listed.
// Names compare as the file systems compare them: case folded in every alphabet, one character
// for one character, separators and empty components aside.
TEST(ParseModelInformation, TwoPackagesOfOneDeviceFileAreMalformed)
{
    struct Case {
        const wchar_t* first;  // NAME,DIRECTORY
        const wchar_t* second;
        bool shared;
    };
    const Case cases[] = {
        {L"X.DB,DATA/", L"x.db,data/", true},
        {L"X.DB,DATA/", L"X.DB,DATA\\", true},
        {L"X.DB,DATA//", L"X.DB,DATA/", true},
        {L"X.DB,DATA/SUB/", L"SUB/X.DB,DATA/", true},
        {L"ÄRGER.DB,GOLF/", L"ärger.db,GOLF/", true},
        {L"ΓΚΟΛΦ.DB,GOLF/", L"γκολφ.db,GOLF/", true},
        {L"ПОЛЕ.DB,GOLF/", L"поле.db,golf/", true},
        {L"ｇｏｌｆ.DB,GOLF/", L"ＧＯＬＦ.DB,GOLF/", true},
        {L"X.DB,DATA/", L"X.DB,MAP/", false},
        {L"X.DB,DATA/", L"X.DB1,DATA/", false},
        {L"STRASSE.DB,GOLF/", L"straße.db,GOLF/", false},
        {L"COURSELIST.DB,GOLF/", L"COURSE~1.DB,GOLF/", false},  // only the file system knows short names
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.first) + L" | " + c.second));
        CModelInformation info = Release();
        CAppException error = Failure([&] {
            ParseModelInformation(FileListing({PackageLine(c.first), PackageLine(c.second)}), info);
        });
        // Distinct files parse normally and keep both packages.
        if (!c.shared) {
            EXPECT_EQ(error.m_nCode, 0) << testing::PrintToString(error.m_strDetail);
            EXPECT_EQ(info.packages.size(), 2u);
            continue;
        }
        EXPECT_EQ(error.m_nCode, 13000);
        // Both paths appear as written, first package first, not normalised: for X.DB,DATA// the
        // detail names DATA//X.DB.
        EXPECT_EQ(error.m_strDetail, L"二つのパッケージが同じファイルを指しています。 " + PackagePath(c.first) + L" " +
                                         PackagePath(c.second));
        // Release leaves packages empty, so any stored package shows that parsing wrote before
        // rejecting.
        EXPECT_TRUE(info.packages.empty()) << "a malformed file leaves the model information as it was";
    }
}

}  // namespace
