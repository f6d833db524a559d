#include "history/history_lock.h"

#include <sddl.h>

#include "common/folder_utils.h"

namespace {

constexpr DWORD kMutexRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;
constexpr DWORD kLockFilePollMs = 20;

// The string form of the running program's user, "" when it cannot be read.
std::wstring ProcessUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return L"";
    CHandle owned(token);
    BYTE buffer[256];
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
        return L"";
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text))
        return L"";
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

// Full rights for the system, the administrators, whoever is signed in at the console or remotely
// (an elevated program run with another account's password still shares the session with them) and
// the maker's own account; a low integrity label, so that a program at the user's level may
// release it as well as wait on it.
PSECURITY_DESCRIPTOR NewLockDescriptor()
{
    std::wstring dacl = L"D:(A;;0x1F0001;;;SY)(A;;0x1F0001;;;BA)(A;;0x1F0001;;;IU)";
    const std::wstring user = ProcessUserSid();
    if (!user.empty())
        dacl += L"(A;;0x1F0001;;;" + user + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    for (const std::wstring& sddl : {dacl + L"S:(ML;;NW;;;LW)", dacl}) {
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            return descriptor;
    }
    return nullptr;
}

}  // namespace

CHandle OpenHistoryMutex()
{
    PSECURITY_DESCRIPTOR descriptor = NewLockDescriptor();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    CHandle mutex(CreateMutexExW(descriptor != nullptr ? &attributes : nullptr, kHistoryLockName, 0, kMutexRights));
    if (descriptor != nullptr)
        LocalFree(descriptor);
    // Made by a program whose descriptor grants this one less than all rights: wait and release
    // are enough.
    if (!mutex.IsValid())
        mutex = CHandle(OpenMutexW(kMutexRights, FALSE, kHistoryLockName));
    return mutex;
}

CHistoryLock::CHistoryLock(const std::wstring& historyPath, DWORD waitMs) : m_mutex(OpenHistoryMutex())
{
    if (!m_mutex.IsValid()) {
        m_held = HoldLockFile(historyPath, waitMs);
        return;
    }
    const DWORD wait = WaitForSingleObject(m_mutex.Get(), waitMs);
    // An abandoned mutex is ours: its holder was killed, and the file holds whole lines still.
    m_held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
}

CHistoryLock::~CHistoryLock()
{
    if (m_held && m_mutex.IsValid())
        ReleaseMutex(m_mutex.Get());
}

bool CHistoryLock::HoldLockFile(const std::wstring& historyPath, DWORD waitMs)
{
    try {
        CreateFolderTree(ParentFolderOf(historyPath));
    } catch (...) {
        return false;
    }
    const std::wstring path = ParentFolderOf(historyPath) + L"\\history.lock";
    const ULONGLONG deadline = GetTickCount64() + waitMs;
    for (;;) {
        // Unshared and deleted on close: whoever holds it keeps every other program out.
        m_file = CHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (m_file.IsValid())
            return true;
        if (GetTickCount64() >= deadline)
            return false;
        Sleep(kLockFilePollMs);
    }
}
