#include "history/run_journal.h"

#include <algorithm>
#include <string_view>

#include "common/folder_utils.h"
#include "history/history_file.h"
#include "history/run_record.h"

namespace {

std::wstring JournalFolder(const std::wstring& dataFolder) { return dataFolder + L"running\\"; }

// One record line and its end; a larger journal is not one of ours.
constexpr DWORD kMaxJournalBytes = kMaxRecordLineBytes + 1;

}  // namespace

bool CRunJournal::Open(const std::wstring& dataFolder)
{
    Discard();
    try {
        CreateFolderTree(JournalFolder(dataFolder));
    } catch (...) {
        return false;
    }
    m_path = JournalFolder(dataFolder) + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(GetTickCount64()) + L".json";
    // Shared for reading only: while this handle is open, no sweep can take the file away.
    m_file = CHandle(CreateFileW(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file.IsValid())
        m_path.clear();
    return m_file.IsValid();
}

void CRunJournal::Write(const std::string& line)
{
    if (!m_file.IsValid())
        return;
    const std::string content = line + "\n";
    LARGE_INTEGER start = {};
    DWORD written = 0;
    if (SetFilePointerEx(m_file.Get(), start, nullptr, FILE_BEGIN))
        if (WriteFile(m_file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr))
            SetEndOfFile(m_file.Get());
}

void CRunJournal::Discard()
{
    if (!m_file.IsValid())
        return;
    m_file.Close();
    DeleteFileW(m_path.c_str());
    m_path.clear();
}

UnfinishedRuns RecordUnfinishedRuns(const std::wstring& dataFolder)
{
    UnfinishedRuns runs;
    const std::wstring folder = JournalFolder(dataFolder);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*.json").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return runs;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        // Unshared and deleted on close: a journal its program still holds refuses this open, and
        // two programs sweeping at once never both take one; a sweep killed midway loses the file
        // rather than writing its record twice.
        CHandle file(CreateFileW((folder + data.cFileName).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (!file.IsValid())
            continue;
        // Read no further than the bound: a larger file is damaged whatever it holds.
        std::string bytes(std::min<DWORD>(data.nFileSizeLow, kMaxJournalBytes + 1), '\0');
        DWORD read = 0;
        if (data.nFileSizeHigh != 0 || bytes.size() > kMaxJournalBytes ||
            !ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
            read > kMaxJournalBytes) {
            ++runs.damaged;
            continue;
        }
        bytes.resize(read);
        RunRecord record;
        if (!ParseRunRecord(std::string_view(bytes).substr(0, bytes.find('\n')), record)) {
            ++runs.damaged;
            continue;
        }
        record.result = "unfinished";
        AppendHistoryLine(HistoryPath(dataFolder), RunRecordLine(record));
        runs.recorded.push_back(std::move(record));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return runs;
}
