// tovalo lint-setuplist: a setup list read from disk exactly as TovaloRefresh reads one, through
// the same reader with the same size cap.
#include <filesystem>
#include <fstream>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/json_output.h"
#include "cli/json_stream.h"
#include "protocol/setup_list_loader.h"

namespace {
// At most one byte more than the cap: enough for the reader to refuse a longer file.
bool ReadCapped(const std::wstring& path, std::vector<char>& bytes)
{
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file.is_open())
        return false;
    bytes.resize(kMaxSetupListBytes + 1);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file.bad())
        return false;
    bytes.resize(static_cast<size_t>(file.gcount()));
    return true;
}
}  // namespace

int RunLintSetupListCommand(const CommandLine& line)
{
    const bool json = line.Has(L"json");
    std::wstring reason;
    std::optional<std::vector<SetupListEntry>> entries;
    {
        std::vector<char> bytes;
        if (!ReadCapped(line.positional[0], bytes))
            reason = L"cannot read " + line.positional[0];
        else
            entries = DecodeSetupList(bytes, reason);
    }

    if (!entries) {
        if (json)
            WriteJson({{"valid", false}, {"error", ToUtf8(reason)}});
        else
            WriteOut(L"invalid: " + reason + L"\n");
        return EXIT_FAILED;
    }
    if (json) {
        // Written entry by entry: a list at the cap holds up to a million of them.
        JsonStream out;
        out.Field("valid", true);
        out.Array("files", entries->size(), [&](size_t i) {
            const SetupListEntry& entry = (*entries)[i];
            return nlohmann::json{
                {"fileName", ToUtf8(entry.fileName)}, {"md5", ToUtf8(entry.md5)}, {"size", entry.size}};
        });
        out.Finish();
        return EXIT_OK;
    }
    WriteOut(L"valid\n  files: " + std::to_wstring(entries->size()) + L"\n");
    std::wstring text;
    for (const SetupListEntry& entry : *entries) {
        text += L"    " + entry.fileName + L"  " + std::to_wstring(entry.size) + L" bytes  md5 " + entry.md5 + L"\n";
        if (text.size() >= 32768) {
            WriteOut(text);
            text.clear();
        }
    }
    WriteOut(text);
    return EXIT_OK;
}
