#pragma once
// A PC software release on the local update server for one test: the program files under
// "JP\<version>\" of the server's release folder and its setup list, removed again at the end.
#include <string>
#include <utility>
#include <vector>

#include "protocol/update_servers.h"

namespace testing_support {

class SetupRelease {
public:
    SetupRelease();  // a version name no other test uses
    ~SetupRelease();
    SetupRelease(const SetupRelease&) = delete;
    SetupRelease& operator=(const SetupRelease&) = delete;

    const std::wstring& Version() const { return m_version; }
    // Serves bytes as the release's file name (which may hold "\" for a subfolder).
    void AddFile(const std::wstring& name, const std::string& bytes);
    // Serves other bytes under a name the list already gives (a corrupted release file).
    void ReplaceServedBytes(const std::wstring& name, const std::string& bytes);
    // The setup list naming every added file with its true digest and size; CR LF line ends when asked.
    std::string ListText(bool crlf = false) const;
    // Serves text as VelorSetup.txt (ListText() when written without argument).
    void WriteList(const std::string& text);
    void WriteList() { WriteList(ListText()); }

    // The version server answering this version, the setup list and release file servers at the
    // local server.
    UpdateServers Servers() const;
    // The address of a file of the release.
    std::wstring FileUrl(const std::wstring& name) const;

private:
    std::wstring m_version;
    std::wstring m_folder;
    std::vector<std::pair<std::wstring, std::string>> m_files;
};

}  // namespace testing_support
