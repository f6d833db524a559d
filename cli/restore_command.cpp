#include <windows.h>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/device_check.h"
#include "cli/json_output.h"
#include "common/errors.h"
#include "common/utf8.h"
#include "engine/backup_restore.h"
#include "engine/device_backup.h"
#include "protocol/model_loader.h"
#include "protocol/update_servers.h"
#include "settings/settings.h"

namespace {

nlohmann::json FilesJson(const std::vector<RestoredFile>& files, bool withReason)
{
    nlohmann::json list = nlohmann::json::array();
    for (const RestoredFile& file : files) {
        if (withReason)
            list.push_back({{"path", ToUtf8(file.relativePath)}, {"reason", ToUtf8(file.reason)}});
        else
            list.push_back(ToUtf8(file.relativePath));
    }
    return list;
}

void WriteFiles(const std::wstring& heading, const std::vector<RestoredFile>& files)
{
    if (files.empty())
        return;
    WriteOut(heading + L" (" + std::to_wstring(files.size()) + L"):\n");
    for (const RestoredFile& file : files)
        WriteOut(L"  " + file.relativePath + (file.reason.empty() ? L"" : L"  (" + file.reason + L")") + L"\n");
}

}  // namespace

int RunRestoreCommand(const CommandLine& line)
{
    const bool json = line.Has(L"json");
    if (DriveArgument(line) == 0) {
        WriteErr(L"a DRIVE is needed: restore never guesses which Tovalo to write to\n");
        return EXIT_USAGE;
    }
    try {
        std::unique_ptr<CTovaloDisk> device = FindDevice(DriveArgument(line));
        std::wstring folder = line.Option(L"from");
        if (folder.empty()) {
            folder = NewestBackup(LoadSettings().m_downloadPath, device->GetDeviceId());
            if (folder.empty())
                throw CRuntimeException(L"There is no backup of " + device->GetDisplayName() + L" in " +
                                        LoadSettings().m_downloadPath + L".");
        }
        // The release's own paths are never written: the next update owns them.
        std::unique_ptr<CModelInformation> model =
            LoadModelInformation(L"", device->GetModelCode(), ConfiguredUpdateServers());
        const RestoreReport report =
            RestoreBackup(folder, device->GetRootPath(), model->packages, CStopSignal::Never());
        if (json) {
            WriteJson({{"result", "ok"},
                       {"backup", ToUtf8(folder)},
                       {"restored", FilesJson(report.restored, false)},
                       {"skipped", FilesJson(report.skipped, true)},
                       {"unreadable", FilesJson(report.unreadable, true)}});
        } else {
            WriteOut(device->GetDisplayName() + L" from " + folder + L"\n");
            WriteFiles(L"Restored", report.restored);
            WriteFiles(L"Skipped", report.skipped);
            WriteFiles(L"Unreadable", report.unreadable);
            if (report.restored.empty() && report.skipped.empty() && report.unreadable.empty())
                WriteOut(L"The backup holds no files.\n");
        }
        return EXIT_OK;
    } catch (const CException& e) {
        return ReportFailure(e, json, {{"result", "failed"}});
    }
}
