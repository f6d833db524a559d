/*
 * Copies a file in 256 KiB blocks grouped into 1 MiB chunks, reading the stop signal before each
 * chunk and calling the progress routine once with 0 bytes and after each chunk. Each failure goes
 * through fail, which sets the last error and records the side. Opening, sizing or reading counts
 * as the source side; creating, writing or flushing counts as the destination. The digest sees
 * only bytes that were written, and the times are copied before the flush.
 */
#include "engine/file_copy.h"

#include <algorithm>
#include <memory>

#include "common/handles.h"
#include "common/md5.h"
#include "device/device_platform.h"

namespace {

// Progress is reported per chunk; the file is moved in smaller blocks, which under Wine copy
// several times faster than whole 1 MiB buffers.
constexpr ULONGLONG kCopyChunkBytes = 1 << 20;
// This gives four blocks per chunk.
constexpr DWORD kBlockBytes = 256 << 10;

}  // namespace

BOOL CopyFileWithCancel(const wchar_t* source, const wchar_t* destination, LPPROGRESS_ROUTINE progress, LPVOID data,
                        const CStopSignal& stop, const CopyOptions& options)
{
    auto fail = [&](CopySide side, DWORD error) {
        if (options.failedSide != nullptr)
            *options.failedSide = side;
        SetLastError(error);
        return FALSE;
    };
    // The size is read once and the copy stops there, so anything the source gains later is not
    // copied.
    CHandle in(CreateFileW(source, GENERIC_READ, options.sourceShare, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER total{};
    if (!in.IsValid() || !GetFileSizeEx(in.Get(), &total))
        return fail(CopySide::Source, GetLastError());
    // CREATE_ALWAYS with no sharing replaces any existing destination and keeps it private during
    // the copy.
    CHandle out(CreateFileW(destination, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.IsValid())
        return fail(CopySide::Destination, GetLastError());

    LARGE_INTEGER transferred{};
    auto report = [&](DWORD reason) {
        return progress == nullptr || progress(total, transferred, total, transferred, 1, reason, in.Get(), out.Get(),
                                               data) == PROGRESS_CONTINUE;
    };
    // Any answer other than PROGRESS_CONTINUE cancels.
    if (!report(CALLBACK_STREAM_SWITCH))
        return fail(CopySide::None, ERROR_REQUEST_ABORTED);

    auto buffer = std::make_unique<BYTE[]>(kBlockBytes);
    // An empty file skips the loop: it gets only the start call, its times and the flush.
    while (transferred.QuadPart < total.QuadPart) {
        if (stop.IsRequested())
            return fail(CopySide::None, ERROR_REQUEST_ABORTED);
        // For a 2.5 MiB file, chunks end at 1, 2 and 2.5 MiB; the last one reads two 256 KiB
        // blocks.
        ULONGLONG chunkEnd = std::min<ULONGLONG>(transferred.QuadPart + kCopyChunkBytes, total.QuadPart);
        while (static_cast<ULONGLONG>(transferred.QuadPart) < chunkEnd) {
            DWORD want = static_cast<DWORD>(std::min<ULONGLONG>(kBlockBytes, chunkEnd - transferred.QuadPart));
            DWORD read = 0;
            if (!ReadFile(in.Get(), buffer.get(), want, &read, nullptr))
                return fail(CopySide::Source, GetLastError());
            if (read == 0)  // the source shrank while we copied it
                return fail(CopySide::Source, ERROR_HANDLE_EOF);
            DWORD error = ERROR_SUCCESS;
            if (!DevicePlatform().WriteToFile(out.Get(), destination, buffer.get(), read, error))
                return fail(CopySide::Destination, error);
            if (options.digest != nullptr)
                options.digest->Update(buffer.get(), read);
            transferred.QuadPart += read;
        }
        if (!report(CALLBACK_CHUNK_FINISHED))
            return fail(CopySide::None, ERROR_REQUEST_ABORTED);
    }

    // A failure to read or set the times is ignored; the copy still succeeds.
    FILETIME created{}, accessed{}, modified{};
    if (GetFileTime(in.Get(), &created, &accessed, &modified))
        SetFileTime(out.Get(), &created, &accessed, &modified);
    if (options.flush && !FlushFileBuffers(out.Get()))
        return fail(CopySide::Destination, GetLastError());
    return TRUE;
}

// Default options: the source is shared for reading only, with no flush and no failed side.
BOOL CopyFileWithCancel(const wchar_t* source, const wchar_t* destination, LPPROGRESS_ROUTINE progress, LPVOID data,
                        const CStopSignal& stop, CMd5Context* digest)
{
    CopyOptions options;
    options.digest = digest;
    return CopyFileWithCancel(source, destination, progress, data, stop, options);
}
