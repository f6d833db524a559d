/*
 * Computes MD5 digests over 64-byte blocks. Update keeps a partial block in m_buffer and hands
 * each full block to Transform, which mixes it into the four words of m_state. m_byteCount counts
 * every byte fed so far; it tells both where the buffered bytes end and how long the message was.
 * Final pads through Update itself, then writes m_state out byte by byte as the digest, which
 * Md5Hex turns into text.
 */
#include "common/md5.h"

#include <cstring>

namespace {
// Assembles the word byte by byte, so the result is the same on any host byte order.
inline std::uint32_t LoadLittleEndian(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Shifts used here run from 4 to 23, so neither shift reaches 32.
inline std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Same bits as (x & y) | (~x & z): where a bit of x is 1 the bit of y is taken, otherwise the bit
// of z.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }
}  // namespace

// One step of a round: a = b + ((a + f(b, c, d) + word + constant) <<< shift). b is the value
// computed last, so f comes last: the other terms are summed while b is still being computed.
#define MD5_STEP(f, a, b, c, d, word, constant, shift) a = b + RotateLeft(a + (word) + (constant) + f(b, c, d), shift)
// The second round's function (b & d) | (c & ~d), written as a sum (the two parts share no bit) so
// that only b & d waits for b.
#define MD5_STEP_G(a, b, c, d, word, constant, shift) \
    a = b + RotateLeft(a + (word) + (constant) + (c & ~d) + (b & d), shift)

// m_buffer starts zeroed; m_byteCount starts at 0 through its member initializer.
CMd5Context::CMd5Context() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, m_buffer{} {}

// Each step updates one register and the roles rotate (a, d, c, b), so every register changes four
// times in each 16-step round.
void CMd5Context::Transform(const std::uint8_t* block)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLittleEndian(block + 4 * i);
    std::uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];

    MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7);
    MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12);
    MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17);
    MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22);
    MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7);
    MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12);
    MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17);
    MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22);
    MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7);
    MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12);
    MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17);
    MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22);
    MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7);
    MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12);
    MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17);
    MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22);

    MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562, 5);
    MD5_STEP_G(d, a, b, c, x[6], 0xc040b340, 9);
    MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51, 14);
    MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aa, 20);
    MD5_STEP_G(a, b, c, d, x[5], 0xd62f105d, 5);
    MD5_STEP_G(d, a, b, c, x[10], 0x02441453, 9);
    MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681, 14);
    MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8, 20);
    MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6, 5);
    MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6, 9);
    MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87, 14);
    MD5_STEP_G(b, c, d, a, x[8], 0x455a14ed, 20);
    MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905, 5);
    MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8, 9);
    MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9, 14);
    MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8a, 20);

    MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942, 4);
    MD5_STEP(H, d, a, b, c, x[8], 0x8771f681, 11);
    MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122, 16);
    MD5_STEP(H, b, c, d, a, x[14], 0xfde5380c, 23);
    MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44, 4);
    MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70, 23);
    MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6, 4);
    MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fa, 11);
    MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085, 16);
    MD5_STEP(H, b, c, d, a, x[6], 0x04881d05, 23);
    MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039, 4);
    MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5, 11);
    MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665, 23);

    MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6);
    MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10);
    MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15);
    MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21);
    MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6);
    MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15);
    MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21);
    MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15);
    MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21);
    MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6);
    MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10);
    MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21);

    // Adding the old state back, rather than replacing it, chains each block onto all earlier
    // ones.
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

#undef MD5_STEP
#undef MD5_STEP_G

void CMd5Context::Update(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // Bytes already waiting in m_buffer are taken from the count before this call's size is added.
    std::size_t buffered = static_cast<std::size_t>(m_byteCount % 64);
    m_byteCount += size;

    if (buffered != 0) {
        // Example: 10 bytes waiting and 100 fed: 54 bytes complete the buffer, and the remaining
        // 46 are kept for later.
        std::size_t fill = 64 - buffered;
        if (size < fill) {
            std::memcpy(m_buffer + buffered, bytes, size);
            return;
        }
        std::memcpy(m_buffer + buffered, bytes, fill);
        Transform(m_buffer);
        bytes += fill;
        size -= fill;
    }
    // Whole blocks straight from the caller's bytes, without copying.
    for (; size >= 64; bytes += 64, size -= 64)
        Transform(bytes);
    // Fewer than 64 bytes remain, and the buffer is empty at this point, so they go to its start.
    if (size != 0)
        std::memcpy(m_buffer, bytes, size);
}

Md5Bytes CMd5Context::Final()
{
    // The bit count is taken before the padding's own Update raises m_byteCount.
    std::uint64_t bitCount = m_byteCount * 8;
    // The first padding byte is 0x80 and the rest start at zero; 72 bytes hold the longest case,
    // 64 of padding plus 8 of count.
    std::uint8_t padding[72] = {0x80};
    std::size_t buffered = static_cast<std::size_t>(m_byteCount % 64);
    // Pad to 56 bytes past a block boundary, then the bit count, little-endian.
    std::size_t padLength = buffered < 56 ? 56 - buffered : 120 - buffered;
    // Example: 3 bytes fed gives a padLength of 53, the count 24 at bytes 53 to 60, and 61 bytes
    // that fill the block to 64; with 60 buffered, a padLength of 60 spills into a second block.
    for (int i = 0; i < 8; ++i)
        padding[padLength + i] = static_cast<std::uint8_t>(bitCount >> (8 * i));
    // The padding always ends on a block boundary, so Update transforms it all and leaves nothing
    // buffered.
    Update(padding, padLength + 8);

    Md5Bytes digest;
    // Each state word is written low byte first.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<std::uint8_t>(m_state[i] >> (8 * j));
    return digest;
}

// Example: byte 0xa7 gives "a7", high nibble first.
std::wstring Md5Hex(const Md5Bytes& digest)
{
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text;
    text.reserve(32);
    for (std::uint8_t byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

// The context is local, so the one-use rule of Final holds by construction.
std::wstring Md5HexOf(const void* data, std::size_t size)
{
    CMd5Context context;
    context.Update(data, size);
    return Md5Hex(context.Final());
}
