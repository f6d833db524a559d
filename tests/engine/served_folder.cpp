/*
 * Gives each test its own folder under the update server's release folder. Put writes files there
 * and returns their URL, built from the same name. PutPackage adds the size and MD5 that a package
 * record needs. The destructor deletes the whole tree, and SampleBytes makes repeatable test data.
 */
#include "tests/engine/served_folder.h"

#include <windows.h>

#include <algorithm>

#include "common/folder_utils.h"
#include "common/md5.h"
#include "tests/support/test_support.h"
#include "tests/support/update_server.h"

namespace engine_testing {

ServedFolder::ServedFolder()
{
    // The counter is shared by all instances in the process. The interlocked increment keeps
    // folder names distinct even when tests create them on several threads, and the process id
    // separates concurrent test processes.
    static LONG counter = 0;
    m_name = L"engine-tests-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(InterlockedIncrement(&counter));
    m_folder = testing_support::BuildDir() + L"\\update_server\\release\\" + m_name;
    m_urlPrefix = testing_support::UpdateServerUrl() + L"/" + m_name + L"/";
    CreateFolderTree(m_folder);
}

ServedFolder::~ServedFolder() { DeleteFolderTree(m_folder); }

std::wstring ServedFolder::Put(const std::wstring& name, const std::string& bytes)
{
    std::wstring path = m_folder + L"\\" + name;
    // Slashes in name become sub-folders on disk, while the returned URL keeps the name as given.
    std::replace(path.begin(), path.end(), L'/', L'\\');
    CreateFolderTree(path.substr(0, path.rfind(L'\\')));
    testing_support::WriteFileBytes(path, bytes);
    return Url(name);
}

CPackageInfo ServedFolder::PutPackage(const std::wstring& fileName, const std::wstring& directory,
                                      const std::string& bytes)
{
    CPackageInfo package;
    package.kind = directory == L"SYSTEM/" ? 0 : 1;
    package.fileName = fileName;
    package.directory = directory;
    package.size = static_cast<int64_t>(bytes.size());
    package.md5 = Md5HexOf(bytes.data(), bytes.size());
    package.url = Put(directory + fileName, bytes);
    return package;
}

std::wstring ServedFolder::Url(const std::wstring& name) const { return m_urlPrefix + name; }

std::wstring ServedFolder::FaultUrl(const std::wstring& route, const std::wstring& name) const
{
    return testing_support::UpdateServerUrl() + L"/fault/" + route + L"/" + m_name + L"/" + name;
}

std::string SampleBytes(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // The seed is scrambled first. Each byte then takes the bits of the linear congruential state
    // just above bit 16, so one seed always yields the same bytes.
    unsigned state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

}  // namespace engine_testing
