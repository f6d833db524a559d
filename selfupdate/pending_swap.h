#pragma once
// Pending swaps: a program that cannot replace its own running executable leaves the new copy
// beside it (name + "_"); the swap copies it into place behind a backup (name + ".bak").
#include <string>

struct PendingSwapPaths {
    std::wstring target;   // folder + name: the file in use
    std::wstring pending;  // folder + name + "_": the downloaded new file
    std::wstring backup;   // folder + name + ".bak": the previous file, kept while swapping
    std::wstring refused;  // folder + name + "_.refused": a pending copy kept aside, never run
};

// folder ends with a backslash (as GetModuleFolder gives it).
PendingSwapPaths MakePendingSwapPaths(const std::wstring& folder, const std::wstring& name);

enum class SwapOutcome {
    NothingDue,      // no pending copy, and the installed program is whole (or busy running)
    Swapped,         // the pending copy is in place, its backup and itself removed
    Refused,         // the pending copy was refused and deleted; the installed program stays
    Restored,        // the installed program was missing or damaged: its backup is back in place
    NeedsReinstall,  // the installed program is missing or damaged and nothing could replace it
    Failed,          // a file was held: nothing changed for good, the next attempt finishes
};

// Settles the pending copy of folder + name. The installation's signer is read from the installed
// program; where that is missing or damaged (program_signature.h: Unreadable), from the running
// program's own file, which the setup installs and signs together with it. A pending copy is put
// in place only when it is a whole program of this product (program_image.h) that this signer
// takes. One refused beside a whole installed program is deleted; beside a missing or damaged one
// it is kept aside (paths.refused) and the backup, where the signer takes it, is put back. A
// failed copy puts the backup back. Every refusal and a needed reinstall go to the support log.
// Never throws.
SwapOutcome SettlePendingSwap(const std::wstring& folder, const std::wstring& name);

// True when no swap is due any more: SettlePendingSwap did not fail.
bool CompletePendingSwap(const std::wstring& folder, const std::wstring& name);

// SettlePendingSwap, retried while it fails: at most 6 calls, 500 ms of sleep before each
// retry (covers a program that is still ending and holds its file). Returns the last outcome.
SwapOutcome CompletePendingSwapWithRetries(const std::wstring& folder, const std::wstring& name);
