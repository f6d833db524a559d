#pragma once
// Download records on disk: one beside each partial local file ("<local file>.resume"), written so
// that a process killed at any moment leaves either the old record or the new one, never a mix.
// None of these throws but std::bad_alloc: a record that cannot be read counts as none, and one
// that cannot be written only costs the next download its head start. Any thread.
#include <windows.h>

#include <optional>
#include <string>

#include "net/download_record_text.h"

std::wstring DownloadRecordPath(const std::wstring& localPath);

std::optional<DownloadRecord> ReadDownloadRecord(const std::wstring& localPath);
// Through a temporary file that is flushed and then moved over the old record.
bool WriteDownloadRecord(const std::wstring& localPath, const DownloadRecord& record);
void DeleteDownloadRecord(const std::wstring& localPath);

// The bytes of the partial local file that a download of url (with this listed size and digest)
// may continue from: 0 unless a record names exactly this url, size and digest, carries a
// validator, and the local file is shorter than size and not empty. The record in *record.
ULONGLONG ResumableLength(const std::wstring& localPath, const std::wstring& url, ULONGLONG size,
                          const std::wstring& md5, DownloadRecord* record = nullptr);
