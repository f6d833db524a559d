/*
 * Checks FormatDrive through a FakeDevicePlatform that records the format tool's command lines and
 * the shell format dialog's calls, and lets a test act while the tool runs. The tests show this
 * order: the drive type is judged first, then the label is made safe and format.com runs once. A
 * stop request is noticed after the tool ends, and the result is then checked as an almost empty
 * FAT drive. The shell dialog is used only when the tool cannot start, and only one format may run
 * at once. RunFormat turns each kind of exception into a FormatOutcome flag, so cases compare
 * simply.
 */
#include <gtest/gtest.h>

#include <shlobj.h>

#include "common/errors.h"
#include "common/strings.h"
#include "device/format_command.h"
#include "device/format_drive.h"
#include "tests/support/fake_device_platform.h"

namespace {

// The constant is unsigned 64-bit, so products such as 4096 × kMiB, which is 4 GiB, do not
// overflow int.
constexpr ULONGLONG kMiB = 1024 * 1024;

// Builds the expected format.com location from the system folder as the shell reports it.
std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, SHGFP_TYPE_CURRENT, folder);
    return folder;
}

// A freshly formatted 2 GiB FAT32 drive M:.
FakeDrive FormattedDrive()
{
    FakeDrive drive;
    drive.fileSystem = L"FAT32";
    drive.totalBytes = 2048 * kMiB;
    // Leaving 64 KiB in use keeps the drive far below the 10 MiB of used space that verification
    // allows.
    drive.freeBytes = drive.totalBytes - 64 * 1024;
    return drive;
}

// Only the first three fields come from a format exception; aborted and systemError mark the other
// two kinds, and all false means the format finished.
struct FormatOutcome {
    bool formatError = false;
    int code = 0;
    std::wstring detail;
    bool aborted = false;
    bool systemError = false;
};

FormatOutcome RunFormat(const std::wstring& drive, FormatFileSystem fileSystem = FORMAT_FAT32,
                        const std::wstring& label = L"KX505", const CStopSignal& stop = CStopSignal::Never(),
                        HWND owner = nullptr)
{
    FormatOutcome outcome;
    try {
        FormatDrive(drive, fileSystem, label, stop, owner);
    } catch (const CFormatException& e) {
        outcome.formatError = true;
        outcome.code = e.GetErrorCode();
        outcome.detail = e.m_strDetail;
    } catch (const CAbortException&) {
        outcome.aborted = true;
    } catch (const CSystemException&) {
        outcome.systemError = true;
    }
    return outcome;
}

// The tests fix only the tail of each exception detail, so messages are matched by their end.
bool EndsWith(const std::wstring& text, const std::wstring& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(VolumeLabelTest, OnlyLabelsTheFormatToolTakesAsOneArgument)
{
    struct LabelCase {
        const wchar_t* label;
        FormatFileSystem fileSystem;
        const wchar_t* expected;
    };
    // Spaces become underscores, and letters, digits, hyphens and underscores pass. Anything else,
    // an empty label, or more than 11 characters on FAT and FAT32 gives the fallback label, while
    // NTFS accepts the 12-character one.
    const LabelCase cases[] = {
        {L"KX505", FORMAT_FAT, L"KX505"},
        {L"KX505 Turbo", FORMAT_FAT32, L"KX505_Turbo"},  // exactly 11 characters
        {L"KX-7_a", FORMAT_FAT, L"KX-7_a"},
        {L"KX5050 Turbo", FORMAT_FAT32, L"TOVALO"},  // 12 characters
        {L"KX5050 Turbo", FORMAT_NTFS, L"KX5050_Turbo"},
        {L"", FORMAT_FAT, L"TOVALO"},
        {L"KX /FS:NTFS", FORMAT_FAT, L"TOVALO"},
        {L"A\"B", FORMAT_FAT, L"TOVALO"},
        {L"A&del", FORMAT_FAT, L"TOVALO"},
        {L"A\tB", FORMAT_FAT, L"TOVALO"},
        {L"KX.505", FORMAT_FAT, L"TOVALO"},
        {L"\xFF2B\xFF38", FORMAT_FAT, L"TOVALO"},  // full-width letters
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SafeVolumeLabel(c.label, c.fileSystem), c.expected);
    }
}

TEST(FormatDriveTest, RunsTheFormatToolWithTheExactCommandLine)
{
    struct CommandCase {
        FormatFileSystem fileSystem;
        const wchar_t* label;
        const wchar_t* switches;
    };
    const CommandCase cases[] = {
        {FORMAT_FAT, L"KX505", L" M: /V:KX505 /Y /FS:FAT /Q /A:32K"},
        {FORMAT_FAT32, L"KX505 Turbo", L" M: /V:KX505_Turbo /Y /FS:FAT32 /Q /A:32K"},
        {FORMAT_NTFS, L"KX700", L" M: /V:KX700 /Y /FS:NTFS /Q /A:32K"},
        {FORMAT_FAT, L"x /FS:NTFS /P:4", L" M: /V:TOVALO /Y /FS:FAT /Q /A:32K"},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.label);
        FakeDevicePlatform platform;
        platform.AddDrive(L"M:\\", FormattedDrive());
        RunFormat(L"M:\\", c.fileSystem, c.label);
        ASSERT_EQ(platform.formatCommandLines.size(), 1u);
        EXPECT_EQ(platform.formatCommandLines[0], SystemFolder() + L"\\format.com" + c.switches);
        EXPECT_TRUE(platform.shellFormatCalls.empty());
    }
}

TEST(FormatDriveTest, SmallClustersAreGivenInBytes)
{
    FormatToolOptions options;
    options.systemFolder = L"C:\\Windows\\system32";
    options.drivePath = L"E:\\";
    options.label = L"KX505";
    options.quick = false;
    // With 8192 the cluster switch is written in bytes, and quick set to false leaves out /Q.
    options.clusterSize = 8192;
    EXPECT_EQ(FormatToolCommandLine(options), L"C:\\Windows\\system32\\format.com E: /V:KX505 /Y /FS:FAT /A:8192");
}

TEST(FormatDriveTest, DriveTypeDecidesBeforeAnythingRuns)
{
    struct TypeCase {
        UINT type;
        const wchar_t* text;  // nullptr: formatted
    };
    // The first five types fail before any tool or dialog runs, with three different message
    // tails; removable and fixed drives go on to be formatted.
    const TypeCase cases[] = {
        {DRIVE_UNKNOWN, L"디렉토리 형식이 올바르지 않습니다."},
        {DRIVE_NO_ROOT_DIR, L"루트 디렉토리가 아닙니다"},
        {DRIVE_REMOTE, L"해당 드라이브는 포맷할 수 없습니다."},
        {DRIVE_CDROM, L"해당 드라이브는 포맷할 수 없습니다."},
        {DRIVE_RAMDISK, L"해당 드라이브는 포맷할 수 없습니다."},
        {DRIVE_REMOVABLE, nullptr},
        {DRIVE_FIXED, nullptr},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        FakeDevicePlatform platform;
        platform.AddDrive(L"M:\\", FormattedDrive()).type = c.type;
        FormatOutcome outcome = RunFormat(L"M:\\");
        if (c.text == nullptr) {
            EXPECT_FALSE(outcome.formatError) << outcome.detail;
            EXPECT_EQ(platform.formatCommandLines.size(), 1u);
        } else {
            EXPECT_TRUE(outcome.formatError);
            EXPECT_EQ(outcome.code, CFormatException::kCode);
            EXPECT_TRUE(EndsWith(outcome.detail, c.text)) << outcome.detail;
            EXPECT_TRUE(platform.formatCommandLines.empty());
            EXPECT_TRUE(platform.shellFormatCalls.empty());
        }
    }
}

TEST(FormatDriveTest, VerificationWantsAnEmptyFatDrive)
{
    struct VerifyCase {
        const wchar_t* name;
        const wchar_t* fileSystem;
        ULONGLONG totalBytes;
        ULONGLONG usedBytes;
        bool formatted;
    };
    // The drive must report FAT or FAT32 in exactly that letter case, with at most 10 MiB used. 10
    // × kMiB + 1 bytes used fails, and the 1024 and 1023 byte drives put the smallest accepted
    // size at 1024 bytes.
    const VerifyCase cases[] = {
        {L"FAT32", L"FAT32", 4096 * kMiB, 1 * kMiB, true},
        {L"FAT", L"FAT", 1024 * kMiB, 0, true},
        {L"exactly 10 MiB used", L"FAT32", 4096 * kMiB, 10 * kMiB, true},
        {L"1024 bytes", L"FAT", 1024, 0, true},
        {L"NTFS", L"NTFS", 4096 * kMiB, 0, false},
        {L"lower-case name", L"fat32", 4096 * kMiB, 0, false},
        {L"exFAT", L"exFAT", 4096 * kMiB, 0, false},
        {L"one byte over 10 MiB", L"FAT32", 4096 * kMiB, 10 * kMiB + 1, false},
        {L"1023 bytes", L"FAT", 1023, 0, false},
    };
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDevicePlatform platform;
        FakeDrive& drive = platform.AddDrive(L"M:\\");
        drive.fileSystem = c.fileSystem;
        drive.totalBytes = c.totalBytes;
        drive.freeBytes = c.totalBytes - c.usedBytes;
        FormatOutcome outcome = RunFormat(L"M:\\");
        EXPECT_EQ(outcome.formatError, !c.formatted);
        if (!c.formatted) {
            // Verification failures carry the code one above kCode, which tells them apart from
            // the drive type failures.
            EXPECT_EQ(outcome.code, CFormatException::kCode + 1);
            EXPECT_TRUE(EndsWith(outcome.detail, L"포맷이 완료되지 않았습니다.")) << outcome.detail;
        }
    }
}

TEST(FormatDriveTest, UnreadableDriveAfterFormatGivesTheSystemError)
{
    FakeDevicePlatform platform;
    platform.AddDrive(L"M:\\", FormattedDrive());
    // The drive's size becomes unreadable while the tool runs, so the check afterwards ends in the
    // system exception rather than a format error.
    platform.whileFormatToolRuns = [&] { platform.drives[L"M:\\"].sizeKnown = false; };
    EXPECT_TRUE(RunFormat(L"M:\\").systemError);
}

TEST(FormatDriveTest, CancelIsNoticedOnlyAfterTheToolEnded)
{
    FakeDevicePlatform platform;
    platform.AddDrive(L"M:\\", FormattedDrive());
    CStopSignal stop;
    // The stop is requested during the tool's run, yet one command line is still recorded and no
    // dialog follows before the abort.
    platform.whileFormatToolRuns = [&] { stop.Request(); };

    FormatOutcome outcome = RunFormat(L"M:\\", FORMAT_FAT32, L"KX505", stop);
    EXPECT_TRUE(outcome.aborted);
    EXPECT_EQ(platform.formatCommandLines.size(), 1u);
    EXPECT_TRUE(platform.shellFormatCalls.empty());

    // A signal never requested lets the format finish.
    platform.whileFormatToolRuns = nullptr;
    stop.Reset();
    EXPECT_FALSE(RunFormat(L"M:\\", FORMAT_FAT32, L"KX505", stop).aborted);
}

TEST(FormatDriveTest, ShellDialogStandsInWhenTheToolCannotStart)
{
    for (const wchar_t* drive : {L"M:\\", L"m:\\"}) {
        FakeDevicePlatform platform;
        platform.AddDrive(drive, FormattedDrive());
        platform.formatToolStarts = false;
        // Any answer other than the failure values counts as done. The dialog gets the drive as a
        // number counting A as 0, so both M and m give 12, with the default format id and the
        // full-format option.
        platform.shellFormatAnswer = 12;
        const HWND owner = GetDesktopWindow();  // the caller's window owns the dialog
        FormatOutcome outcome = RunFormat(drive, FORMAT_FAT32, L"KX505", CStopSignal::Never(), owner);
        EXPECT_FALSE(outcome.formatError) << outcome.detail;
        ASSERT_EQ(platform.shellFormatCalls.size(), 1u);
        EXPECT_EQ(platform.shellFormatCalls[0].owner, owner);
        EXPECT_EQ(platform.shellFormatCalls[0].drive, 12u);  // M
        EXPECT_EQ(platform.shellFormatCalls[0].formatId, static_cast<UINT>(SHFMT_ID_DEFAULT));
        EXPECT_EQ(platform.shellFormatCalls[0].options, static_cast<UINT>(SHFMT_OPT_FULL));
    }
}

TEST(FormatDriveTest, ShellDialogFailuresAndUnknownLetters)
{
    struct ShellCase {
        const wchar_t* drive;
        DWORD answer;
        const wchar_t* text;
    };
    // The three failure answers appear in the detail in lower-case hexadecimal. A root whose first
    // character is no letter fails with its own message.
    const ShellCase cases[] = {
        {L"M:\\", 0xFFFFFFFF, L"SHFormatDrive()를 이용한 포맷이 실패하였습니다. [Result = ffffffff]"},
        {L"M:\\", 0xFFFFFFFE, L"SHFormatDrive()를 이용한 포맷이 실패하였습니다. [Result = fffffffe]"},
        {L"M:\\", 0xFFFFFFFD, L"SHFormatDrive()를 이용한 포맷이 실패하였습니다. [Result = fffffffd]"},
        {L"1:\\", 0, L"볼륨명을 인식할 수 없습니다."},
    };
    for (const ShellCase& c : cases) {
        SCOPED_TRACE(c.text);
        FakeDevicePlatform platform;
        platform.AddDrive(c.drive, FormattedDrive());
        platform.formatToolStarts = false;
        platform.shellFormatAnswer = c.answer;
        FormatOutcome outcome = RunFormat(c.drive);
        EXPECT_TRUE(outcome.formatError);
        EXPECT_EQ(outcome.code, CFormatException::kCode);
        EXPECT_TRUE(EndsWith(outcome.detail, c.text)) << outcome.detail;
    }
}

TEST(FormatDriveTest, OnlyOneFormatRunsAtATime)
{
    FakeDevicePlatform platform;
    platform.AddDrive(L"M:\\", FormattedDrive());
    platform.AddDrive(L"N:\\", FormattedDrive());
    FormatOutcome nested;
    // The hook clears itself first, so the nested call cannot start it again. The nested format of
    // N is refused while M's tool runs, and M still finishes with one command line.
    platform.whileFormatToolRuns = [&] {
        platform.whileFormatToolRuns = nullptr;
        nested = RunFormat(L"N:\\");
    };

    FormatOutcome first = RunFormat(L"M:\\");
    EXPECT_FALSE(first.formatError) << first.detail;
    EXPECT_TRUE(nested.formatError);
    EXPECT_TRUE(EndsWith(nested.detail, L"다른 디스크의 포맷이 진행중입니다.")) << nested.detail;
    EXPECT_EQ(platform.formatCommandLines.size(), 1u);

    // Failed formats release their turn too.
    platform.drives[L"N:\\"].type = DRIVE_CDROM;
    EXPECT_TRUE(RunFormat(L"N:\\").formatError);
    EXPECT_FALSE(RunFormat(L"M:\\").formatError);
}

TEST(FormatDriveTest, UserSeesTheFormatErrorText)
{
    FakeDevicePlatform platform;
    platform.AddDrive(L"M:\\", FormattedDrive()).type = DRIVE_CDROM;
    try {
        FormatDrive(L"M:\\", FORMAT_FAT32, L"KX505", CStopSignal::Never(), nullptr);
        FAIL() << "no exception";
    } catch (const CFormatException& e) {
        // The message shown is the resource string loaded for kCode, so that string must exist for
        // the message to be non-empty.
        EXPECT_EQ(e.ErrorMessage(), LoadResourceString(CFormatException::kCode));
        EXPECT_FALSE(e.ErrorMessage().empty());
    }
}

}  // namespace
