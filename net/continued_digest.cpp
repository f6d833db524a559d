/*
 * Hashes a continued download on two threads: the constructor opens the file and starts ReadBack,
 * which reads from offset 0 up to m_written while Appended only raises m_written. Once ReadBack
 * reaches m_written it sets m_caughtUp, and Appended hashes bytes itself. Finish waits on
 * m_changed for that point, a stop or an error.
 */
#include "net/continued_digest.h"

#include <algorithm>
#include <vector>

#include "common/errors.h"

namespace {
constexpr DWORD kReadBytes = 1 << 20;
}  // namespace

CContinuedDigest::CContinuedDigest(const std::wstring& path, ULONGLONG kept, const CStopSignal& stop)
    // Write sharing: the download goes on appending through its own handle.
    : m_file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr)),
      m_stop(stop),
      m_written(kept)
{
    if (!m_file.IsValid())
        throw CSystemException(GetLastError());
    m_reader.Start([this](const CStopSignal& quit) { ReadBack(quit); });
}

CContinuedDigest::~CContinuedDigest() { m_reader.Stop(); }

void CContinuedDigest::Appended(const BYTE* data, DWORD size)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The test and the increment share the lock with ReadBack's caught-up check, so no
        // appended byte can fall between the two threads and be left out of the digest.
        if (!m_caughtUp) {
            m_written += size;  // the reading thread reads them back in turn
            return;
        }
    }
    // Outside the lock: once m_caughtUp is set, only the caller's thread uses m_digest.
    m_digest.Update(data, size);
}

Md5Bytes CContinuedDigest::Finish()
{
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_caughtUp || m_stopped || m_error != ERROR_SUCCESS; });
        if (m_stopped)
            throw CAbortException();
        if (m_error != ERROR_SUCCESS)
            throw CSystemException(m_error);
    }
    return m_digest.Final();
}

void CContinuedDigest::ReadBack(const CStopSignal& quit)
{
    std::vector<BYTE> buffer(kReadBytes);
    for (;;) {
        DWORD want = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (quit.IsRequested())
                return;
            // Example: 3 MB kept and 1 MB counted as appended before the last read gives four 1 MB
            // reads, then m_hashed equals m_written.
            if (m_hashed == m_written) {
                m_caughtUp = true;  // from here on the caller hashes what it appends
                m_changed.notify_all();
                return;
            }
            want = static_cast<DWORD>(std::min<ULONGLONG>(kReadBytes, m_written - m_hashed));
        }
        DWORD got = 0;
        const bool stopped = m_stop.IsRequested();
        // ReadFile runs without the lock, so Appended is never held up by the disk; m_stop is
        // asked once per read.
        const bool read = !stopped && ReadFile(m_file.Get(), buffer.data(), want, &got, nullptr) != FALSE;
        DWORD error = ERROR_SUCCESS;
        if (!stopped && !read)
            error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_READ_FAULT;
        else if (!stopped && got == 0)
            error = ERROR_HANDLE_EOF;  // shorter than written: changed behind the download's back
        if (stopped || error != ERROR_SUCCESS) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopped = stopped;
            m_error = error;
            m_changed.notify_all();
            return;
        }
        m_digest.Update(buffer.data(), got);
        std::lock_guard<std::mutex> guard(m_lock);
        m_hashed += got;
    }
}
