/*
 * Upper-cases UTF-16 code units through a 65536-entry table built once from runs of mappings, and
 * builds the file-name key and the case-blind suffix test on it.
 */
#include "protocol/file_name_case.h"

#include <array>

namespace {
// A run maps count code units, starting at first and stride apart, each to itself plus delta:
// first 10, count 3, stride 2 and delta 5 map 10, 12 and 14 to 15, 17 and 19.
struct UpperRun {
    unsigned first;
    unsigned count;
    int delta;
    unsigned stride;
};

constexpr UpperRun kUpperRuns[] = {
#include "protocol/upper_case_table.inc"
};

// One entry per code unit, made once: every name's every letter is looked up.
const std::array<wchar_t, 0x10000>& UpperTable()
{
    static const std::array<wchar_t, 0x10000> table = [] {
        // Every entry starts as its own index, so units in no run map to themselves; a unit
        // covered by two runs keeps the later run's value.
        std::array<wchar_t, 0x10000> made{};
        for (unsigned c = 0; c < made.size(); ++c)
            made[c] = static_cast<wchar_t>(c);
        for (const UpperRun& run : kUpperRuns)
            for (unsigned i = 0; i < run.count; ++i) {
                const unsigned c = run.first + i * run.stride;
                made[c] = static_cast<wchar_t>(static_cast<int>(c) + run.delta);
            }
        return made;
    }();
    return table;
}
}  // namespace

wchar_t FileNameUpper(wchar_t c)
{
    const auto unit = static_cast<unsigned>(c);
    // Units above 0xFFFF, possible where wchar_t is wider than 16 bits, come back unchanged.
    return unit < 0x10000 ? UpperTable()[unit] : c;
}

std::wstring FileNameKey(const std::wstring& name)
{
    std::wstring key(name.size(), L'\0');
    for (size_t i = 0; i < name.size(); ++i)
        key[i] = name[i] == L'/' ? L'\\' : FileNameUpper(name[i]);
    return key;
}

bool EndsWithIgnoringCase(const std::wstring& name, const std::wstring& suffix)
{
    if (name.size() < suffix.size())
        return false;
    const size_t at = name.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i)
        if (FileNameUpper(name[at + i]) != FileNameUpper(suffix[i]))
            return false;
    return true;
}
