#pragma once
// The MD5 digest of a continued download: the part kept from the interrupted download is read back
// from disk on a thread of its own while the rest arrives, and the bytes appended meanwhile are
// read back after it; once that thread has caught up with the file's end, appended bytes are
// hashed straight from memory. So the whole file's digest covers what is really on disk without
// making the download wait for the read-back. Created, fed and finished by one thread (the
// download engine's).
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "common/handles.h"
#include "common/md5.h"
#include "common/stop_signal.h"
#include "common/worker_thread.h"

class CContinuedDigest {
public:
    // Starts reading the first kept bytes of the file at path. Throws CSystemException when it
    // cannot be opened for reading. stop (the download's, which must outlive this object) is asked
    // between reads, from the reading thread.
    CContinuedDigest(const std::wstring& path, ULONGLONG kept, const CStopSignal& stop);
    // Ends the reading thread and waits for it.
    ~CContinuedDigest();
    CContinuedDigest(const CContinuedDigest&) = delete;
    CContinuedDigest& operator=(const CContinuedDigest&) = delete;

    // These bytes have just been written at the file's end.
    void Appended(const BYTE* data, DWORD size);
    // Waits until every byte is in; the digest. Throws CSystemException when a read failed and
    // CAbortException when stop ended the reading.
    Md5Bytes Finish();

private:
    // quit: the reader's own signal, requested by the destructor.
    void ReadBack(const CStopSignal& quit);

    CHandle m_file;
    const CStopSignal& m_stop;
    CMd5Context m_digest;  // the reading thread's until m_caughtUp, then the caller's

    std::mutex m_lock;  // guards the fields below
    std::condition_variable m_changed;
    ULONGLONG m_written;     // bytes of the file so far
    ULONGLONG m_hashed = 0;  // by the reading thread
    bool m_caughtUp = false;
    bool m_stopped = false;
    DWORD m_error = ERROR_SUCCESS;

    CWorkerThread m_reader;  // last: started once everything above is in place, stopped first
};
