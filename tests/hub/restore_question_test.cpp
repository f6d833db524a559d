// TovaloHub's offer after a good formatting run to put the saved files back: Yes restores them as
// "tovalo restore" does and says what was restored and kept; No writes nothing and names the folder.
#include <gtest/gtest.h>

#include "common/md5.h"
#include "common/string_ids.h"
#include "common/strings.h"
#include "device/update_target.h"
#include "engine/backup_manifest.h"
#include "engine/device_backup.h"
#include "hub/restore_question.h"
#include "hub/update_flow_view.h"
#include "tests/support/fake_device_platform.h"
#include "tests/support/test_support.h"

using testing_support::FileExists;
using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::WriteFileBytes;

namespace {

// The view's questions and boxes; every other call is no part of the offer.
class QuestionView : public IUpdateFlowView {
public:
    // These calls do nothing or return false and record nothing, so the test sees only questions
    // and boxes.
    void ShowDevices(const std::vector<std::wstring>&, int) override {}
    void ShowLook(const UpdateFlowLook&) override {}
    void ShowModelName(const std::wstring&) override {}
    void ShowVersions(const std::wstring&, const std::wstring&) override {}
    void ShowRunButton(RunButton) override {}
    void EnableRunButton(RunButton, bool) override {}
    void ShowProgressArea(bool) override {}
    void RestartBar(ProgressRow) override {}
    void ShowBar(ProgressRow, int) override {}
    void ShowProgressText(ProgressRow, const std::wstring&) override {}
    void StartClock() override {}
    void StopClock() override {}
    bool RunCheck(const CModelInformation&, const CTovaloDisk&, std::vector<CPackageInfo>&) override { return false; }
    bool AskToReinstall() override { return false; }
    bool AskToEraseUnsaved(const std::wstring&) override { return false; }
    // Records each question and answers with the preset answer.
    bool AskToRestoreFiles(const std::wstring& question) override
    {
        questions.push_back(question);
        return answer;
    }
    // Errors also go into boxes, prefixed so they never match an expected message; the single-box
    // check then fails on any error.
    void ShowError(const CException& error) override { boxes.push_back(L"error: " + error.ErrorMessage()); }
    void ShowMessage(const std::wstring& text, UINT) override { boxes.push_back(text); }
    void ShowUpdateComplete() override {}
    void ShowRestartLook() override {}

    bool answer = false;
    std::vector<std::wstring> questions;
    std::vector<std::wstring> boxes;
};

TEST(RestoreQuestionTest, YesRestoresTheSavedFilesAndNoKeepsThemOnThePC)
{
    // Each answer runs on its own temp folder, device and view, so the No pass sees none of the
    // Yes pass's files.
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        TempFolder temp;
        const std::wstring deviceRoot = temp.Path() + L"\\device\\";
        CreateDirectoryW(deviceRoot.c_str(), nullptr);
        FakeDevicePlatform platform;
        // The fake drive reports serial 0x2222, the serial recorded after the format, while the
        // manifest header keeps the earlier 0x1111.
        platform.AddDrive(deviceRoot).volumeSerial = 0x2222;
        const CTovaloDisk device(deviceRoot, L"USBSTOR\\Disk&Ven_KX505T&Prod_GPS123&Rev_1.00");

        // The run's backup, taken before the format gave the volume its new serial.
        const std::wstring folder =
            DeviceBackupsFolder(temp.Path() + L"\\download\\", device.GetDeviceId()) + L"\\20261217T100000Z";
        // CreateDirectoryW makes one level at a time, so each parent of the backup folder is
        // created in order.
        CreateDirectoryW((temp.Path() + L"\\download").c_str(), nullptr);
        CreateDirectoryW((temp.Path() + L"\\download\\Backup").c_str(), nullptr);
        CreateDirectoryW(DeviceBackupsFolder(temp.Path() + L"\\download\\", device.GetDeviceId()).c_str(), nullptr);
        CreateDirectoryW(folder.c_str(), nullptr);
        CreateDirectoryW((folder + L"\\files").c_str(), nullptr);
        const std::string notes = "the user's notes", kept = "saved copy";
        WriteFileBytes(BackupFilePath(folder, L"NOTES.TXT"), notes);
        WriteFileBytes(BackupFilePath(folder, L"KEPT.TXT"), kept);
        BackupManifestHeader header;
        header.volumeSerial = 0x1111;
        header.releasePaths = {L"SYSTEM/KX505T.BIN"};
        // Each entry holds the saved copy's size and MD5, computed from the same bytes written
        // under the backup folder.
        std::vector<BackupEntry> entries(2);
        entries[0].relativePath = L"NOTES.TXT";
        entries[0].size = notes.size();
        entries[0].md5 = Md5HexOf(notes.data(), notes.size());
        entries[1].relativePath = L"KEPT.TXT";
        entries[1].size = kept.size();
        entries[1].md5 = Md5HexOf(kept.data(), kept.size());
        WriteBackupManifest(folder, header, entries);
        // Records 0x2222 in the backup folder, matching the serial of the drive the fake platform
        // reports.
        RecordSerialAfterFormat(folder, 0x2222);
        // The installed release wrote a file of the user's name since: it stays.
        WriteFileBytes(deviceRoot + L"KEPT.TXT", "written since");

        QuestionView view;
        view.answer = yes;
        // The release paths passed here are the same list stored in the manifest header.
        OfferRestore(view, folder, device, {L"SYSTEM/KX505T.BIN"});

        // Exactly one question is asked, whatever the answer.
        ASSERT_EQ(view.questions.size(), 1u);
        EXPECT_EQ(view.questions[0], LoadFormattedString(IDS_RESTORE_QUESTION, folder.c_str()));
        // One box follows in both branches: the done message for Yes, the declined message for No.
        ASSERT_EQ(view.boxes.size(), 1u);
        // KEPT.TXT was written on the device after the backup, so both answers leave its newer
        // content in place.
        EXPECT_EQ(ReadFileBytes(deviceRoot + L"KEPT.TXT"), "written since");
        if (yes) {
            EXPECT_EQ(ReadFileBytes(deviceRoot + L"NOTES.TXT"), notes);
            // The message is formatted with this run's counts, one file restored and one kept,
            // then the folder.
            EXPECT_EQ(view.boxes[0], LoadFormattedString(IDS_RESTORE_DONE, 1u, 0u, 1u, 0u, folder.c_str()));
        } else {
            // No copies nothing back, so NOTES.TXT stays absent from the device.
            EXPECT_FALSE(FileExists(deviceRoot + L"NOTES.TXT"));
            EXPECT_EQ(view.boxes[0], LoadFormattedString(IDS_RESTORE_DECLINED, folder.c_str()));
            // Also checks for the folder path itself, independent of the resource text.
            EXPECT_NE(view.boxes[0].find(folder), std::wstring::npos);
        }
    }
}

}  // namespace
