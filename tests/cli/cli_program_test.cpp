#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

CapturedRun Tovalo(const std::wstring& arguments)
{
    return RunProcessCaptured(L"\"" + ProgramPath(L"cli", L"tovalo.exe") + L"\" " + arguments, 120000);
}

const char kValidModelFile[] =
    "TOVALO_MODEL_INFORMATION_START\r\n"
    "FIRMWAREVERSION = 123\r\n"
    "DBVERSION=20240501\r\n"
    "PKG_COUNT=2\r\n"
    "0,1,KX505T.BIN,d3f7e9442bc43fb0a6407c055930da14,SYSTEM/,307200\r\n"
    "1,0,course.dat,0123456789abcdef0123456789abcdef,DATA/,2048,extra\r\n"
    "not read\r\n"
    "DOMAIN=http://content.example\r\n";

TEST(LintModelInfo, ValidFilePrintsReleaseAsJson)
{
    TempFolder folder;
    WriteFileBytes(folder / L"KX505T_INFO.txt", kValidModelFile);
    CapturedRun run = Tovalo(L"lint-modelinfo \"" + (folder / L"KX505T_INFO.txt") + L"\" --main A --sub B --model XY --json");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.errors;
    nlohmann::json doc = nlohmann::json::parse(run.output);
    EXPECT_EQ(doc["valid"], true);
    EXPECT_EQ(doc["firmwareVersion"], "123");
    EXPECT_EQ(doc["databaseVersion"], "20240501");
    EXPECT_EQ(doc["domain"], "http://content.example");
    ASSERT_EQ(doc["packages"].size(), 2u);
    const auto& course = doc["packages"][1];
    EXPECT_EQ(course["kind"], 1);
    EXPECT_EQ(course["group"], 0);
    EXPECT_EQ(course["fileName"], "course.dat");
    EXPECT_EQ(course["md5"], "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(course["directory"], "DATA/");
    EXPECT_EQ(course["url"], "http://content.example/A/B/XY/DATA/course.dat");
    EXPECT_EQ(course["size"], 2048);
}

TEST(LintModelInfo, BrokenFilesGiveCodeAndDetail)
{
    struct Case { const char* content; const char* detail; };
    const Case cases[] = {
        {"TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=1\n", "モデル情報は最小11ライン以上が必要です。"},
        {"tovalo_model_information_start\nA\nB\nC\nD\nE\n", "スタートのタグデータが一致しません。"},
        {"TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=1=2\nDBVERSION=1\nPKG_COUNT=1\nx\ny\nDOMAIN=d\n",
         "バージョン情報が正しくありません。"},
        {"TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=1\nDBVERSION=1\nPKG_COUNT=0\nx\ny\nDOMAIN=d\n",
         "パッケージの情報数が予め定義されたパッケージ数と一致しません。"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        WriteFileBytes(folder / L"bad.txt", c.content);
        CapturedRun run = Tovalo(L"lint-modelinfo \"" + (folder / L"bad.txt") + L"\" --json");
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 1u) << c.detail;
        nlohmann::json doc = nlohmann::json::parse(run.output);
        EXPECT_EQ(doc["valid"], false);
        EXPECT_EQ(doc["error"]["code"], 13000);
        EXPECT_EQ(doc["error"]["detail"], c.detail);
        EXPECT_EQ(doc["error"]["message"],
                  "アップデート情報を確認することができません。\n同じ問題が続けて発生する場合、1500-0000へお問い合わせください。");
    }
}

TEST(LintModelInfo, PackageClimbingOutOfTheDeviceIsRejected)
{
    TempFolder folder;
    WriteFileBytes(folder / L"evil.txt",
                   "TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=1\nDBVERSION=1\nPKG_COUNT=1\n"
                   "1,0,boot.ini,0123456789abcdef0123456789abcdef,../../,10\nx\nDOMAIN=d\n");
    CapturedRun run = Tovalo(L"lint-modelinfo \"" + (folder / L"evil.txt") + L"\"");
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.output.find("code 13000"), std::string::npos) << run.output;
}

TEST(CommandLine, UsageErrorsAndHelp)
{
    EXPECT_EQ(Tovalo(L"").exitCode, 2u);
    EXPECT_EQ(Tovalo(L"frobnicate").exitCode, 2u);
    EXPECT_EQ(Tovalo(L"lint-modelinfo").exitCode, 2u);
    EXPECT_EQ(Tovalo(L"lint-modelinfo x --main").exitCode, 2u);
    for (const wchar_t* command : {L"devices", L"check", L"update", L"lint-modelinfo"}) {
        CapturedRun help = Tovalo(std::wstring(command) + L" --help");
        EXPECT_EQ(help.exitCode, 0u);
        EXPECT_EQ(help.output.rfind("tovalo " + std::string(command, command + wcslen(command)), 0), 0u) << help.output;
    }
}

}  // namespace
