#pragma once
// The support log: dated lines about what a program did and why it failed (the steps of each
// update run with their timings, every error with its code and detail, the status line of every
// server reply), for the user to send to support. One UTF-8 file per UTC day, logs\YYYY-MM-DD.log
// in the folder the program names; files older than seven days are deleted when the log opens.
// Off until the program opens it. A log that cannot be written is skipped in silence: logging
// never throws, fails or holds up its caller. Any thread; lines never interleave.
#include <string>
#include <string_view>

class CException;

constexpr int kSupportLogDays = 7;
// Past this a day's file takes no more lines: a release of a hundred thousand packages must not
// fill the user's disk.
constexpr unsigned long long kSupportLogDayLimitBytes = 32ULL << 20;

// logFolder ends with "\" (created when the first line is written); programName starts each line.
void OpenSupportLog(const std::wstring& logFolder, const std::wstring& programName);
void CloseSupportLog();
// One line: the UTC date and time to the millisecond ("2026-12-15T13:35:31.042Z"), the program and
// its process id, then text with its line breaks written as "\n", scrubbed (private_text.h).
void SupportLog(std::wstring_view text);

// An error as the user was shown it: its code (for an application error), message and detail,
// the detail naming the cause that a fixed message leaves out.
void SupportLogError(const CException& error);

// The URL without its user part ("http://user:secret@host/" gives "http://host/"): the only form of
// a URL that may go into the log.
std::wstring UrlForLog(std::wstring_view url);
