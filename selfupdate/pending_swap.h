#pragma once
// Pending swaps: a program that cannot replace its own running executable leaves the new copy
// beside it (name + "_"); the swap copies it into place behind a backup (name + ".bak").
#include <string>

struct PendingSwapPaths {
    std::wstring target;   // folder + name: the file in use
    std::wstring pending;  // folder + name + "_": the downloaded new file
    std::wstring backup;   // folder + name + ".bak": the previous file, kept while swapping
};

// folder ends with a backslash (as GetModuleFolder gives it).
PendingSwapPaths MakePendingSwapPaths(const std::wstring& folder, const std::wstring& name);

// Copies the pending copy of folder + name into place. True when no swap is due any more (none
// was pending, it is done, or the pending copy is no program of this product (program_image.h)
// or not signed as the installed program demands (program_signature.h; without an installed
// program, the running one) and was deleted instead); false when it failed, in which case the target is restored from
// the backup and the pending copy and the backup stay for the next attempt. Never throws.
bool CompletePendingSwap(const std::wstring& folder, const std::wstring& name);

// CompletePendingSwap, retried while it fails: at most 6 calls, 500 ms of sleep before each
// retry (covers a program that is still ending and holds its file). Returns the last result.
bool CompletePendingSwapWithRetries(const std::wstring& folder, const std::wstring& name);
