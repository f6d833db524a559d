#pragma once
// Files that a test puts on the local update server: a folder of their own in the server's release
// folder, removed with everything in it at the end.
#include <string>

#include "protocol/model_information.h"

namespace engine_testing {

class ServedFolder {
public:
    ServedFolder();
    ~ServedFolder();
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;

    // Writes the file (name may hold "/" for sub-folders) and returns its URL.
    std::wstring Put(const std::wstring& name, const std::string& bytes);
    std::wstring Url(const std::wstring& name) const;
    // Puts bytes as directory + fileName and returns its package record: true size and digest,
    // kind 0 (software) in "SYSTEM/", 1 (database) elsewhere.
    CPackageInfo PutPackage(const std::wstring& fileName, const std::wstring& directory, const std::string& bytes);
    // The file through a fault route of the server: "/fault/<route>/<folder>/<name>".
    std::wstring FaultUrl(const std::wstring& route, const std::wstring& name) const;

private:
    std::wstring m_name;       // the folder's name in the release folder
    std::wstring m_folder;     // Windows path
    std::wstring m_urlPrefix;  // ends with "/"
};

// size bytes that differ with seed, the same for the same arguments.
std::string SampleBytes(size_t size, unsigned seed);

}  // namespace engine_testing
