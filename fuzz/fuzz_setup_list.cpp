// libFuzzer target: the setup list, as TovaloRefresh cuts and reads it.
#include <cstdlib>
#include <set>

#include "fuzz/fuzz_text.h"
#include "protocol/setup_list.h"

namespace {
void Check(bool condition)
{
    if (!condition)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::wstring> lines = CutSetupListLines(DecodeFuzzInput(data, size));
    for (const std::wstring& line : lines)
        Check(line.find(L'\n') == std::wstring::npos);

    std::wstring reason;
    auto entries = ReadSetupListLines(lines, reason);
    if (!entries) {
        Check(!reason.empty());
        return 0;
    }
    Check(lines.size() == 3 * entries->size() + 2);
    std::set<std::wstring> names;
    for (size_t i = 0; i < entries->size(); ++i) {
        const SetupListEntry& entry = (*entries)[i];
        Check(entry.fileName == lines[2 + 3 * i] && entry.md5 == lines[3 + 3 * i]);
        Check(IsSafeSetupFileName(entry.fileName));
        // Nothing that leaves the folder survives: no "..", no drive, no root.
        Check(entry.fileName.find(L':') == std::wstring::npos && entry.fileName[0] != L'\\' &&
              entry.fileName[0] != L'/');
        Check(entry.fileName != L".." && !entry.fileName.starts_with(L"..\\") && !entry.fileName.starts_with(L"../") &&
              entry.fileName.find(L"\\..\\") == std::wstring::npos && entry.fileName.find(L"/../") == std::wstring::npos);
        Check(names.insert(entry.fileName).second);
    }
    return 0;
}
