#include "engine/file_copy.h"

#include <algorithm>
#include <memory>

#include "common/handles.h"
#include "common/md5.h"

namespace {

// Progress is reported per chunk; the file is moved in smaller blocks, which under Wine copy
// several times faster than whole 1 MiB buffers.
constexpr ULONGLONG kCopyChunkBytes = 1 << 20;
constexpr DWORD kBlockBytes = 256 << 10;

BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

}  // namespace

BOOL CopyFileWithCancel(const wchar_t* source, const wchar_t* destination, LPPROGRESS_ROUTINE progress, LPVOID data,
                        const CStopSignal& stop, CMd5Context* digest)
{
    CHandle in(CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER total{};
    if (!in.IsValid() || !GetFileSizeEx(in.Get(), &total))
        return FALSE;
    CHandle out(CreateFileW(destination, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.IsValid())
        return FALSE;

    LARGE_INTEGER transferred{};
    auto report = [&](DWORD reason) {
        return progress == nullptr || progress(total, transferred, total, transferred, 1, reason, in.Get(), out.Get(),
                                               data) == PROGRESS_CONTINUE;
    };
    if (!report(CALLBACK_STREAM_SWITCH))
        return Fail(ERROR_REQUEST_ABORTED);

    auto buffer = std::make_unique<BYTE[]>(kBlockBytes);
    while (transferred.QuadPart < total.QuadPart) {
        if (stop.IsRequested())
            return Fail(ERROR_REQUEST_ABORTED);
        ULONGLONG chunkEnd = std::min<ULONGLONG>(transferred.QuadPart + kCopyChunkBytes, total.QuadPart);
        while (static_cast<ULONGLONG>(transferred.QuadPart) < chunkEnd) {
            DWORD want = static_cast<DWORD>(std::min<ULONGLONG>(kBlockBytes, chunkEnd - transferred.QuadPart));
            DWORD read = 0;
            if (!ReadFile(in.Get(), buffer.get(), want, &read, nullptr))
                return FALSE;
            if (read == 0)  // the source shrank while we copied it
                return Fail(ERROR_HANDLE_EOF);
            DWORD written = 0;
            if (!WriteFile(out.Get(), buffer.get(), read, &written, nullptr))
                return FALSE;
            if (written != read)
                return Fail(ERROR_WRITE_FAULT);
            if (digest != nullptr)
                digest->Update(buffer.get(), read);
            transferred.QuadPart += read;
        }
        if (!report(CALLBACK_CHUNK_FINISHED))
            return Fail(ERROR_REQUEST_ABORTED);
    }

    FILETIME created{}, accessed{}, modified{};
    if (GetFileTime(in.Get(), &created, &accessed, &modified))
        SetFileTime(out.Get(), &created, &accessed, &modified);
    return TRUE;
}
