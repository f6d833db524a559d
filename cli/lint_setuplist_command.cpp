// tovalo lint-setuplist: a setup list read from disk exactly as TovaloRefresh reads one.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/json_output.h"
#include "refresh/update_list.h"

int RunLintSetupListCommand(const CommandLine& line)
{
    const bool json = line.Has(L"json");
    std::ifstream file(std::filesystem::path(line.positional[0]), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::wstring reason;
    std::optional<std::vector<SetupListEntry>> entries;
    if (!file.is_open() || file.bad())
        reason = L"cannot read " + line.positional[0];
    else
        entries = DecodeSetupList(bytes, reason);

    if (!entries) {
        if (json)
            WriteJson({{"valid", false}, {"error", ToUtf8(reason)}});
        else
            WriteOut(L"invalid: " + reason + L"\n");
        return EXIT_FAILED;
    }
    if (json) {
        nlohmann::json files = nlohmann::json::array();
        for (const SetupListEntry& entry : *entries)
            files.push_back({{"fileName", ToUtf8(entry.fileName)}, {"md5", ToUtf8(entry.md5)}, {"size", entry.size}});
        WriteJson({{"valid", true}, {"files", files}});
        return EXIT_OK;
    }
    WriteOut(L"valid\n  files: " + std::to_wstring(entries->size()) + L"\n");
    for (const SetupListEntry& entry : *entries)
        WriteOut(L"    " + entry.fileName + L"  " + std::to_wstring(entry.size) + L" bytes  md5 " + entry.md5 + L"\n");
    return EXIT_OK;
}
