/*
 * Turns a unit key into a four-hex-digit tag by hashing its UTF-16 code units, so equal keys
 * always give equal tags.
 */
#include "engine/unit_tag.h"

#include <cstdint>
#include <cwchar>

#include "engine/unfinished_run.h"

std::wstring UnitTagOf(const std::wstring& unitKey)
{
    // FNV-1a over the UTF-16 code units, folded to 16 bits.
    uint32_t hash = 2166136261u;
    for (wchar_t c : unitKey) {
        hash ^= static_cast<uint16_t>(c);
        hash *= 16777619u;
    }
    wchar_t text[8];
    // Folds by XOR of the high and low halves: 0x12345678 gives 0x1234 ^ 0x5678 = 0x444c.
    swprintf(text, 8, L"%04x", static_cast<unsigned>((hash >> 16) ^ (hash & 0xFFFFu)));
    return text;
}

std::wstring UnitTag(const CTovaloDisk& device) { return UnitTagOf(UnfinishedRunKey(device)); }
