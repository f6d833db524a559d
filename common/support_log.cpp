#include "common/support_log.h"

#include <windows.h>

#include <mutex>

#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/private_text.h"
#include "common/utf8.h"

namespace {

struct SupportLogState {
    std::mutex lock;
    bool open = false;
    std::wstring folder;
    std::wstring program;
    std::wstring day;  // of the file in hand, or of the day whose file could not be opened
    HANDLE file = INVALID_HANDLE_VALUE;
    unsigned long long size = 0;

    void CloseFile()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
};

SupportLogState& State()
{
    static SupportLogState state;
    return state;
}

std::wstring DayText(const SYSTEMTIME& t)
{
    wchar_t text[16];
    swprintf(text, 16, L"%04u-%02u-%02u", t.wYear, t.wMonth, t.wDay);
    return text;
}

// Names of the form YYYY-MM-DD.log only: whatever else the folder holds stays.
bool IsDayFileName(const std::wstring& name)
{
    static const wchar_t kPattern[] = L"dddd-dd-dd.log";
    if (name.size() != wcslen(kPattern))
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (kPattern[i] == L'd' ? !(name[i] >= L'0' && name[i] <= L'9') : name[i] != kPattern[i])
            return false;
    }
    return true;
}

void DeleteOldDays(const std::wstring& folder, const SYSTEMTIME& now)
{
    FILETIME today;
    SystemTimeToFileTime(&now, &today);
    ULARGE_INTEGER oldest;
    oldest.LowPart = today.dwLowDateTime;
    oldest.HighPart = today.dwHighDateTime;
    oldest.QuadPart -= (kSupportLogDays - 1) * 86400ULL * 10000000ULL;
    FILETIME oldestTime = {oldest.LowPart, oldest.HighPart};
    SYSTEMTIME oldestDay;
    FileTimeToSystemTime(&oldestTime, &oldestDay);
    const std::wstring keepFrom = DayText(oldestDay) + L".log";

    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*.log").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = data.cFileName;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsDayFileName(name) && name < keepFrom)
            DeleteFileW((folder + name).c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// The file of the day of now, opened for appending; called with the lock held.
void OpenDay(SupportLogState& state, const SYSTEMTIME& now)
{
    const std::wstring day = DayText(now);
    if (day == state.day)
        return;
    state.CloseFile();
    state.day = day;
    state.size = 0;
    try {
        CreateFolderTree(state.folder);
    } catch (const CException&) {
        return;  // no file today
    }
    DeleteOldDays(state.folder, now);
    // Shared for writing and deleting: every program appends to the same day's file.
    state.file = CreateFileW((state.folder + day + L".log").c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size = {};
    if (state.file != INVALID_HANDLE_VALUE && GetFileSizeEx(state.file, &size))
        state.size = static_cast<unsigned long long>(size.QuadPart);
}

std::wstring OneLine(std::wstring_view text)
{
    std::wstring line;
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
            continue;
        if (text[i] == L'\n' || text[i] == L'\r')
            line += L"\\n";
        else
            line += text[i];
    }
    return line;
}

}  // namespace

void OpenSupportLog(const std::wstring& logFolder, const std::wstring& programName)
{
    SupportLogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.CloseFile();
    state.folder = logFolder;
    if (!state.folder.empty() && state.folder.back() != L'\\')
        state.folder += L'\\';
    state.program = programName;
    state.day.clear();
    state.open = !logFolder.empty();
}

void CloseSupportLog()
{
    SupportLogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.CloseFile();
    state.open = false;
    state.day.clear();
}

void SupportLog(std::wstring_view text)
{
    SupportLogState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (!state.open)
        return;
    SYSTEMTIME now;
    GetSystemTime(&now);
    OpenDay(state, now);
    if (state.file == INVALID_HANDLE_VALUE || state.size >= kSupportLogDayLimitBytes)
        return;
    wchar_t stamp[64];
    swprintf(stamp, 64, L"%lsT%02u:%02u:%02u.%03uZ ", DayText(now).c_str(), now.wHour, now.wMinute, now.wSecond,
             now.wMilliseconds);
    std::string line = ToUtf8(std::wstring(stamp) + state.program + L"[" + std::to_wstring(GetCurrentProcessId()) +
                              L"] " + OneLine(ScrubPrivateText(text)) + L"\r\n");
    DWORD written = 0;
    // One write a line: another program appending to the same file cannot split it.
    if (WriteFile(state.file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
        state.size += written;
}

void SupportLogError(const CException& error)
{
    if (const auto* app = dynamic_cast<const CAppException*>(&error))
        SupportLog(L"error " + std::to_wstring(app->GetErrorCode()) + L": " + app->m_strMessage + L"; detail: " +
                   app->m_strDetail);
    else
        SupportLog(L"error: " + error.ErrorMessage());
}

std::wstring UrlForLog(std::wstring_view url)
{
    const size_t scheme = url.find(L"://");
    const size_t authority = scheme == std::wstring_view::npos ? 0 : scheme + 3;
    size_t authorityEnd = url.find_first_of(L"/?#", authority);
    if (authorityEnd == std::wstring_view::npos)
        authorityEnd = url.size();
    const size_t at = url.substr(0, authorityEnd).rfind(L'@');
    if (at == std::wstring_view::npos || at < authority)
        return std::wstring(url);
    return std::wstring(url.substr(0, authority)) + std::wstring(url.substr(at + 1));
}
