// libFuzzer target: the setup list, as TovaloRefresh cuts and reads it.
#include <set>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_text.h"
#include "protocol/file_name_case.h"
#include "protocol/setup_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring text = DecodeFuzzInput(data, size);
    const std::vector<std::wstring> lines = CutSetupListLines(text);
    // No line that CutSetupListLines cuts may keep a line break.
    for (const std::wstring& line : lines)
        Check(line.find(L'\n') == std::wstring::npos);

    std::wstring reason;
    auto entries = ReadSetupListLines(lines, reason);
    // The reader over the whole text, which never holds every line, reads the same.
    std::wstring textReason;
    auto fromText = ReadSetupListText(text, textReason);
    // Both readers must agree on success and, in order, on each entry's name, md5 and size.
    Check(fromText.has_value() == entries.has_value());
    if (entries) {
        Check(fromText->size() == entries->size());
        for (size_t i = 0; i < entries->size(); ++i)
            Check((*fromText)[i].fileName == (*entries)[i].fileName && (*fromText)[i].md5 == (*entries)[i].md5 &&
                  (*fromText)[i].size == (*entries)[i].size);
    }
    if (!entries) {
        // A refused list must give its reason.
        Check(!reason.empty());
        return 0;
    }
    // An accepted list has two leading lines and three per entry, so two entries make exactly
    // eight lines.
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
              entry.fileName.find(L"\\..\\") == std::wstring::npos &&
              entry.fileName.find(L"/../") == std::wstring::npos);
        // No two entries may share a FileNameKey, so names that give the same key count as
        // duplicates.
        Check(names.insert(FileNameKey(entry.fileName)).second);
    }
    return 0;
}
