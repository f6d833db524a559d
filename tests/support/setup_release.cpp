/*
 * Builds a uniquely named release folder under the local update server's JP folder and writes
 * served files into it. It produces the setup list text and an UpdateServers value pointing at
 * that release. The folder is removed in the destructor. m_files keeps each added file's true
 * bytes, so ListText still describes them after ReplaceServedBytes has changed what is served.
 */
#include "tests/support/setup_release.h"

#include <windows.h>

#include "common/md5.h"
#include "common/utf8.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

namespace testing_support {

SetupRelease::SetupRelease()
{
    // The process id plus a process-wide counter makes the version unique across processes and
    // across releases in one process, for example "T4242-1", then "T4242-2".
    static LONG counter = 0;
    m_version = L"T" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(InterlockedIncrement(&counter));
    const std::wstring jp = BuildDir() + L"\\update_server\\release\\JP";
    CreateDirectoryW(jp.c_str(), nullptr);
    m_folder = jp + L"\\" + m_version;
    CreateDirectoryW(m_folder.c_str(), nullptr);
}

SetupRelease::~SetupRelease() { RemoveTree(m_folder); }

void SetupRelease::AddFile(const std::wstring& name, const std::string& bytes)
{
    m_files.emplace_back(name, bytes);
    ReplaceServedBytes(name, bytes);
}

void SetupRelease::ReplaceServedBytes(const std::wstring& name, const std::string& bytes)
{
    const std::wstring path = m_folder + L"\\" + name;
    // Only the immediate parent folder is created. A plain name lands in m_folder, and
    // "bin\\a.dll" creates m_folder\bin; a deeper path needs its upper folders to exist already.
    size_t slash = path.rfind(L'\\');
    CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    WriteFileBytes(path, bytes);
}

std::string SetupRelease::ListText(bool crlf) const
{
    const std::string end = crlf ? "\r\n" : "\n";
    // The list starts with the file count, then "Tovalo Quickport <version>", then three lines per
    // file: name, MD5 hex and size. One 3-byte file "a.exe" gives "1", the product line, "a.exe",
    // its digest and "3".
    std::string text = std::to_string(m_files.size()) + end + "Tovalo Quickport " + ToUtf8(m_version) + end;
    for (const auto& [name, bytes] : m_files)
        text += ToUtf8(name) + end + ToUtf8(Md5HexOf(bytes.data(), bytes.size())) + end + std::to_string(bytes.size()) +
                end;
    return text;
}

void SetupRelease::WriteList(const std::string& text) { WriteFileBytes(m_folder + L"\\VelorSetup.txt", text); }

UpdateServers SetupRelease::Servers() const
{
    const std::wstring server = UpdateServerUrl();
    // The version server is a raw reply announcing this version with upgrade=1. The setup list and
    // the release files both come from the local server, within a 10000 ms limit.
    return {.versionServer = RawReplyBase("upgrade=1 main_ver=" + ToUtf8(m_version) + " sub_ver=01"),
            .setupListServer = server,
            .releaseServer = server,
            .timeLimitMs = 10000};
}

std::wstring SetupRelease::FileUrl(const std::wstring& name) const
{
    // Mirrors the folder layout JP\<version>\<name> with forward slashes.
    return UpdateServerUrl() + L"/JP/" + m_version + L"/" + name;
}

}  // namespace testing_support
