#pragma once
// Puts backups of the user's own files (engine/device_backup.h) back onto a Tovalo, on the user's
// request only: the console's restore and TovaloHub's question share it. Each file is copied under
// a temporary name beside its place, checked against the manifest's MD5, flushed and then renamed
// into place, so a restore cut off anywhere leaves no half file under a real name; a temporary
// copy an earlier restore left is removed first. Nothing the device holds is written over, and
// nothing is written where it would break the device or the next update: a path of the release or
// below one of its files, a file where the release needs a folder, a name Windows programs cannot
// open or one the device holds under another spelling. Manifests are read line by line, the sets
// kept are 8 bytes an entry: memory stays bounded. Any thread.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "common/stop_signal.h"

enum class RestoreOutcome {
    Restored,
    AlreadyThere,  // the device holds the file with the manifest's MD5 (or the folder)
    DiffersKept,   // the device holds other bytes under that name: never overwritten
    Skipped,       // not written: the reason says why (a release path, a bad name, a bad line...)
    Unsaved,       // the backup could not save it
    Failed,        // the copy failed or did not match its MD5; the device holds no part of it
};

struct RestoredItem {
    std::wstring relativePath;  // "" for a manifest line that could not be read
    RestoreOutcome outcome = RestoreOutcome::Restored;
    std::wstring reason;         // English; "" for a restored file
    std::wstring backup;         // the backup's folder the entry came from
    ULONGLONG manifestLine = 0;  // for a line that could not be read
};

struct RestoreTotals {
    size_t counts[6] = {};        // by RestoreOutcome
    size_t leftoversRemoved = 0;  // temporary copies of an earlier, cut-off restore
    bool stopped = false;         // stop was requested: the files after the last one told stay in the backup
    size_t Count(RestoreOutcome outcome) const { return counts[static_cast<int>(outcome)]; }
};

// The package paths of the model's current release ("GOLF/GCMASTER.DAT"), asked for only when a
// manifest does not record them; it may throw (the server unreachable).
using ReleasePathsSource = std::function<std::vector<std::wstring>()>;

// Restores every backup in folders (newest first): for each path the newest copy, the older ones
// passed over. onItem hears every entry's outcome as it is decided. Stop is read between files and
// during a copy; a stop ends the restore with totals.stopped set. Throws CRuntimeException when a
// manifest cannot be opened, and what releasePaths throws when no manifest records the release.
RestoreTotals RestoreBackups(const std::vector<std::wstring>& folders, const std::wstring& rootPath,
                             const ReleasePathsSource& releasePaths, const CStopSignal& stop,
                             const std::function<void(const RestoredItem&)>& onItem);

// The temporary name a file is copied under before it is renamed into place.
extern const wchar_t kRestoreTempName[];
