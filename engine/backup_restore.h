#pragma once
// Puts a backup of the user's own files (engine/device_backup.h) back onto a Tovalo, on the
// user's request only. Nothing is written over a package path of the release or over any file the
// device holds already, and every copy is checked against the digest the manifest recorded.
// Any thread; throws CAbortException when stop is requested and the errors of BackupManifestReader.
#include <windows.h>

#include <string>
#include <vector>

#include "common/stop_signal.h"
#include "protocol/model_information.h"

struct RestoredFile {
    std::wstring relativePath;
    std::wstring reason;  // why it was skipped or is unreadable; "" for a restored file
};

struct RestoreReport {
    std::vector<RestoredFile> restored;
    std::vector<RestoredFile> skipped;     // a package path, or a file already on the device
    std::vector<RestoredFile> unreadable;  // not in the backup, or its copy there is damaged
};

RestoreReport RestoreBackup(const std::wstring& folder, const std::wstring& rootPath,
                            const std::vector<CPackageInfo>& packages, const CStopSignal& stop);
