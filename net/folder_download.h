#pragma once
// A download engine that never goes to the network: each job's file is taken from a folder the
// caller has already checked (an offline bundle), found by the job's URL. A job whose file is
// missing or no longer has the job's size fails; nothing in the folder is written or deleted.
#include <map>
#include <string>

#include "net/data_download.h"

class CFolderDownload : public CDataDownload {
public:
    // filesByUrl: the local file of each package URL.
    explicit CFolderDownload(std::map<std::wstring, std::wstring> filesByUrl);
    ~CFolderDownload() override;

    void Start() override;
    void Stop() override;
    bool OwnsLocalFiles() const override { return false; }

protected:
    DWORD Run() override;

private:
    const std::map<std::wstring, std::wstring> m_filesByUrl;
};
