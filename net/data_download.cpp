/*
 * Queues a job with resumedBytes at 0 and an empty receivedMd5, which the engine fills per fetch.
 */
#include "net/data_download.h"

void CDataDownload::AddJob(int32_t packageIndex, const std::wstring& name, const std::wstring& url,
                           const std::wstring& localPath, int64_t size, const std::wstring& md5)
{
    m_jobs.push_back(CDownloadJob{packageIndex, name, url, localPath, size, md5, 0, {}});
}
