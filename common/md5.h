#pragma once
// MD5 digest (RFC 1321). The context is portable; reading a file is the Windows part.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

using Md5Bytes = std::array<std::uint8_t, 16>;

// One running MD5 computation: feed bytes with Update, end with Final.
class CMd5Context {
public:
    CMd5Context();
    void Update(const void* data, std::size_t size);
    // The digest of everything fed so far; the context must not be used afterwards.
    Md5Bytes Final();

private:
    void Transform(const std::uint8_t* block);

    std::uint32_t m_state[4];
    std::uint64_t m_byteCount = 0;
    std::uint8_t m_buffer[64];
};

// The 16 digest bytes as 32 lower-case hexadecimal digits.
std::wstring Md5Hex(const Md5Bytes& digest);
// Md5Hex of the digest of bytes held in memory.
std::wstring Md5HexOf(const void* data, std::size_t size);

#ifdef _WIN32
class CMd5Digest {
public:
    // Digest text of the file's whole content; "" when it cannot be opened (missing, no access,
    // open for writing elsewhere) or a read fails. Others may not write while it is read.
    static std::wstring FileDigest(const std::wstring& path);
    // The same, but stopRequested (when given) is asked between blocks: a true answer ends the
    // reading and gives "".
    static std::wstring FileDigest(const std::wstring& path, const std::function<bool()>& stopRequested);
};
#endif
