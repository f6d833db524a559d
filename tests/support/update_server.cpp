/*
 * Connects the tests to the local update server. Its URL comes from a file in the build folder,
 * registry settings point the installation at it, and files published below the build's release
 * folder are what it serves. RawReplyBase and FaultDatabaseRelease build URLs and file contents
 * that name server routes. A ServerGate is used by putting Route() into a URL that a program under
 * test fetches, waiting with WaitUntilHeld or WaitUntilArrived, then calling Open, which the
 * destructor also does; all three talk to the server through plain WinINet GET requests.
 */
#include "tests/support/update_server.h"

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "common/md5.h"
#include "common/utf8.h"
#include "tests/support/test_support.h"

namespace testing_support {

std::wstring UpdateServerUrl()
{
    // Trailing CR and LF are trimmed; a missing file gives "", which callers take to mean the
    // server is not running.
    std::string text = ReadFileBytes(BuildDir() + L"\\update_server\\url.txt");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // Widens byte by byte, which holds for an ASCII URL.
    return std::wstring(text.begin(), text.end());
}

namespace {
constexpr const wchar_t* kServersKey = L"Software\\Brenmark\\TovaloQuickport\\Servers";
}  // namespace

bool PointServerSettingsAtUpdateServer()
{
    const std::wstring url = UpdateServerUrl();
    if (url.empty())
        return false;
    // Byte size including the terminating null.
    const DWORD bytes = static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t));
    // Both values get the same URL; a failure on the first returns before the second is written.
    for (const wchar_t* name : {L"VersionServer", L"ContentServer"})
        if (RegSetKeyValueW(HKEY_LOCAL_MACHINE, kServersKey, name, REG_SZ, url.c_str(), bytes) != ERROR_SUCCESS)
            return false;
    return true;
}

void ClearServerSettings() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServersKey); }

// Each body byte becomes two lowercase hex digits, high nibble first, so "Hi" gives
// ".../raw/4869".
std::wstring RawReplyBase(const std::string& body)
{
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring hex;
    for (unsigned char byte : body) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    // An empty body still needs a path segment of its own.
    return UpdateServerUrl() + L"/raw/" + (hex.empty() ? L"-" : hex);
}

// count 28 gives "abcdefghijklmnopqrstuvwxyz" followed by "ab".
std::string FaultBody(size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

// A versions.conf that does not exist makes this fail, since the file is opened with
// OPEN_EXISTING. The grant line is searched for and appended with a newline on each side, so a
// line already added by another test is not added twice.
bool PublishModelInformation(const std::string& model, const std::string& folder, const std::string& modelFile)
{
    const std::wstring release = BuildDir() + L"\\update_server\\release";
    const std::string grant = model + " grant " + folder + " 01";
    const std::wstring versions = release + L"\\versions.conf";
    if (ReadFileBytes(versions).find("\n" + grant + "\n") == std::string::npos) {
        // An append, not a rewrite: tests of other programs publish on the same server at the same time.
        HANDLE file = CreateFileW(versions.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        const std::string line = "\n" + grant + "\n";
        DWORD written = 0;
        const bool appended =
            WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
        CloseHandle(file);
        if (!appended)
            return false;
    }
    std::wstring path = release;
    // Creates each level in turn: FOLDER, then 01, then modelinfo. Failures are ignored, so levels
    // that already exist are fine.
    for (const std::wstring& part : {FromUtf8(folder), std::wstring(L"01"), std::wstring(L"modelinfo")}) {
        path += L"\\" + part;
        CreateDirectoryW(path.c_str(), nullptr);
    }
    const std::wstring file = path + L"\\" + FromUtf8(model) + L"_INFO.txt";
    // Renaming the finished ".new" file over the target is what makes the replacement a single
    // step.
    WriteFileBytes(file + L".new", modelFile);
    return MoveFileExW((file + L".new").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// Every package is the same fault body, so all of them share one MD5. Each line reads
// "1,GROUP,NAME,MD5,GOLF/,SIZE"; names {"a","b"} with 10 bytes give groups 0 and 1. The DOMAIN
// line is the server URL with faultRoute appended, so downloads go through that route.
std::string FaultDatabaseRelease(const std::vector<std::string>& names, size_t packageBytes,
                                 const std::string& faultRoute)
{
    const std::string body = FaultBody(packageBytes);
    const std::string md5 = ToUtf8(Md5HexOf(body.data(), body.size()));
    std::string lines;
    int group = 0;
    for (const std::string& name : names)
        lines +=
            "1," + std::to_string(group++) + "," + name + "," + md5 + ",GOLF/," + std::to_string(packageBytes) + "\n";
    return "TOVALO_MODEL_INFORMATION_START\nFIRMWAREVERSION=100\nDBVERSION=20240501\nPKG_COUNT=" +
           std::to_string(names.size()) + "\n" + lines + "-\nDOMAIN=" + ToUtf8(UpdateServerUrl()) + faultRoute + "\n";
}

namespace {

// The body of a GET of url on the local server; "" when none came.
std::string Fetch(const std::wstring& url)
{
    std::string body;
    // On any failure, the bytes read so far are returned, possibly "".
    HINTERNET session = InternetOpenW(L"tovalo tests", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    if (session == nullptr)
        return body;
    HINTERNET request =
        InternetOpenUrlW(session, url.c_str(), nullptr, 0, INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    if (request != nullptr) {
        char buffer[512];
        DWORD read = 0;
        while (InternetReadFile(request, buffer, sizeof buffer, &read) && read != 0)
            body.append(buffer, read);
        InternetCloseHandle(request);
    }
    InternetCloseHandle(session);
    return body;
}

// The number after "name=" in a gate's state; SIZE_MAX when it is missing.
size_t StateField(const std::string& state, const std::string& name)
{
    size_t at = state.find(name + "=");
    // strtoull stops at the first non-digit, so a state holding "held=3" followed by any non-digit
    // gives 3 for held.
    return at == std::string::npos ? SIZE_MAX : std::strtoull(state.c_str() + at + name.size() + 1, nullptr, 10);
}

}  // namespace

// The name joins this process ID, the tick count and a per-process counter, so gates in parallel
// tests and several gates in one test all get distinct names.
ServerGate::ServerGate(size_t passing) : m_passing(passing)
{
    static std::atomic<unsigned> made{0};
    char name[64];
    snprintf(name, sizeof name, "g%lu-%llu-%u", GetCurrentProcessId(), GetTickCount64(), made++);
    m_name = name;
}

// Opening on destruction releases any request still held, so no program under test is left waiting
// after the test ends.
ServerGate::~ServerGate() { Open(); }

std::string ServerGate::Route(const std::string& rest) const
{
    // The passing count travels in the route: name "g1-2-0" with passing 2 and rest "/x" gives
    // "/gate/g1-2-0/2/x".
    return "/gate/" + m_name + "/" + std::to_string(m_passing) + rest;
}

namespace {

// Waits up to timeoutMs until the gate's state field reaches count.
bool WaitForGateField(const std::string& gate, const std::string& field, size_t count, DWORD timeoutMs)
{
    const std::wstring url = UpdateServerUrl() + L"/gate-state/" + FromUtf8(gate);
    // Polls every 20 ms; a server that does not answer gives SIZE_MAX, and polling goes on until
    // the time runs out.
    for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < timeoutMs; Sleep(20)) {
        size_t value = StateField(Fetch(url), field);
        if (value != SIZE_MAX && value >= count)
            return true;
    }
    return false;
}

}  // namespace

bool ServerGate::WaitUntilHeld(size_t count, DWORD timeoutMs) const
{
    return WaitForGateField(m_name, "held", count, timeoutMs);
}

bool ServerGate::WaitUntilArrived(size_t count, DWORD timeoutMs) const
{
    return WaitForGateField(m_name, "arrived", count, timeoutMs);
}

size_t ServerGate::Arrived() const
{
    return StateField(Fetch(UpdateServerUrl() + L"/gate-state/" + FromUtf8(m_name)), "arrived");
}

// The reply is ignored, so an open that failed is not reported.
void ServerGate::Open() { Fetch(UpdateServerUrl() + L"/gate-open/" + FromUtf8(m_name)); }

}  // namespace testing_support
