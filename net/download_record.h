#pragma once
// Download records on disk: what an interrupted package download keeps so that the next download of
// the same local file can ask only for the rest (download_record_text.h). They live apart from the
// package files, in the records folder of the download folder (kDownloadRecordsFolder), one a
// local file, named by a digest of that file's path (letter case aside, as Windows compares
// names); no package's local file may lie in that folder (IsInRecordsFolder). Each is written so
// that a process killed at any moment leaves either the old record or the new one, never a mix.
// None of these throws but std::bad_alloc: a record that cannot be read counts as none, and one that
// cannot be written only costs the next download its head start. Any thread.
#include <windows.h>

#include <optional>
#include <string>

#include "net/download_record_text.h"

constexpr wchar_t kDownloadRecordsFolder[] = L"DownloadRecords";

class CDownloadRecords {
public:
    // The records of the downloads into downloadFolder (ending with "\"); an empty folder keeps none.
    explicit CDownloadRecords(std::wstring downloadFolder = {});

    bool KeepsRecords() const { return !m_folder.empty(); }
    // The download folder, ending with "\"; "" when no records are kept.
    const std::wstring& Folder() const { return m_folder; }
    // Whether localPath is the records folder or lies inside it (letter case, trailing dots and
    // blanks aside): a package's file there could be taken for a record or replaced by one.
    bool IsInRecordsFolder(const std::wstring& localPath) const;
    // Where the record of the download into localPath lives; "" when no records are kept.
    std::wstring RecordPath(const std::wstring& localPath) const;

    std::optional<DownloadRecord> Read(const std::wstring& localPath) const;
    // Through a temporary file that is flushed and then moved over the old record.
    bool Write(const std::wstring& localPath, const DownloadRecord& record) const;
    void Delete(const std::wstring& localPath) const;

    // The bytes of the partial local file that a download of url (with this listed size and
    // digest) may continue from: 0 unless a record names exactly this url, size and digest, carries
    // a validator, and the local file is shorter than size and not empty. The record in *record.
    ULONGLONG ResumableLength(const std::wstring& localPath, const std::wstring& url, ULONGLONG size,
                              const std::wstring& md5, DownloadRecord* record = nullptr) const;

private:
    std::wstring m_folder;  // the download folder, ending with "\"
};
