#pragma once
// The record of a run still going on, kept in a file of its own (running\<process>-<tick>.json in
// the user data folder) that its program holds open until the run ends. A program that is killed or
// crashes leaves the file behind, unheld: the next program to start moves such records into the
// history as "unfinished". Nothing here throws. The thread that owns the journal calls it.
#include <windows.h>

#include <string>

#include "common/handles.h"
#include "history/run_record.h"

class CRunJournal {
public:
    CRunJournal() = default;
    ~CRunJournal() { Discard(); }
    CRunJournal(const CRunJournal&) = delete;
    CRunJournal& operator=(const CRunJournal&) = delete;

    // Creates the journal file in dataFolder (ending with "\"); false when it cannot.
    bool Open(const std::wstring& dataFolder);
    // Replaces the journal's content with line (one run record). A kill in the middle leaves the
    // new line whole before the old one's rest: the reader takes the first line only.
    void Write(const std::string& line);
    // Closes and deletes the file: the run has ended and is in the history.
    void Discard();

private:
    CHandle m_file;
    std::wstring m_path;
};

// Appends the record of every journal that no program holds to the history in dataFolder, with
// the result "unfinished", and deletes the journal. Journals that cannot be read, or are past a
// record line's bounds (run_record.h), are deleted unread and counted.
struct UnfinishedRuns {
    std::vector<RunRecord> recorded;  // the records appended
    size_t damaged = 0;               // journals deleted unread
};
UnfinishedRuns RecordUnfinishedRuns(const std::wstring& dataFolder);
