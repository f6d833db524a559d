#pragma once
// The setup list of a PC software release ("VelorSetup.txt"): its lines, the files it names and
// the rule that keeps every name inside the installation folder. Portable: no Windows API.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The largest setup list a reader accepts, TovaloRefresh's and tovalo lint-setuplist's alike:
// the reply cap of an HTTP request (net/http_requestor.h).
constexpr size_t kMaxSetupListBytes = 8 * 1024 * 1024;
// The most files a list may name: a release of the PC software has a handful, and every listed
// file costs TovaloRefresh a digest of the local file and its paths in memory.
constexpr size_t kMaxSetupListFiles = 10000;

// The names TovaloRefresh makes beside a listed file: its pending copy, its backup and the copy
// still arriving.
constexpr const wchar_t* kPendingSuffix = L"_";
constexpr const wchar_t* kBackupSuffix = L".bak";
constexpr const wchar_t* kPartialSuffix = L"_.part";

struct SetupListEntry {
    std::wstring fileName;  // exactly as listed, relative to the installation folder
    std::wstring md5;       // exactly as listed
    int64_t size = 0;       // as read, even when it makes no sense
};

// The lines of the decoded text: CR LF counts as a line feed, the text is cut at runs of line
// feeds (empty lines vanish) and every piece is trimmed (a line of blanks stays, as empty text).
std::vector<std::wstring> CutSetupListLines(const std::wstring& text);

// True when name, joined to the installation folder, names a file inside it on Windows: a safe
// relative path (protocol/relative_path.h) that is not empty, has no empty element (no folder)
// and holds none of the characters Windows refuses in file names.
bool IsSafeSetupFileName(const std::wstring& name);

// The files of a list whose lines CutSetupListLines gave, or nullopt with the reason (for
// diagnostics, never shown to the user) when the list is malformed: fewer than 2 lines, more
// than kMaxSetupListFiles files, not exactly 3N + 2 lines, an unsafe name, a name with an element
// of the short-name shape (8.3 with a "~", as TOVALO~1.EXE), a name ending like a
// name made beside a listed file (the suffixes above, in any letter case), or two entries that
// are one file for Windows (protocol/file_name_case.h).
std::optional<std::vector<SetupListEntry>> ReadSetupListLines(const std::vector<std::wstring>& lines,
                                                              std::wstring& reason);

// The same over the whole decoded text, without holding every line: what both readers use.
std::optional<std::vector<SetupListEntry>> ReadSetupListText(const std::wstring& text, std::wstring& reason);

// Digests compared as the check of downloaded bytes does it: equal non-empty text, ASCII
// letters in any case (a list written in upper case still names the right bytes).
bool SameDigest(const std::wstring& a, const std::wstring& b);
