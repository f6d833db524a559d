#include <windows.h>

#include <memory>

#include "common/handles.h"
#include "common/md5.h"

namespace {
// Fixed, so memory stays constant whatever the file size; large enough that the per-call cost
// of ReadFile does not dominate the hashing.
constexpr DWORD kReadBlockSize = 64 * 1024;

}  // namespace

std::wstring CMd5Digest::FileDigest(const std::wstring& path) { return FileDigest(path, {}); }

std::wstring CMd5Digest::FileDigest(const std::wstring& path, const std::function<bool()>& stopRequested)
{
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsValid())
        return {};

    auto block = std::make_unique<std::uint8_t[]>(kReadBlockSize);
    CMd5Context context;
    for (;;) {
        DWORD read = 0;
        // A digest of part of the file would pass for a real one: a failed read gives "".
        if (!ReadFile(file.Get(), block.get(), kReadBlockSize, &read, nullptr))
            return {};
        if (read == 0)
            break;
        if (stopRequested && stopRequested())
            return {};
        context.Update(block.get(), read);
    }
    return Md5Hex(context.Final());
}
