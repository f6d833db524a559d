/*
 * Formats a removable or fixed drive with format.com, or with the shell's format dialog when the
 * tool could not be started, then reads the volume back to check the result. FormatDrive makes the
 * label safe and claims the process-wide single-format slot for its whole run. It then checks the
 * drive type, runs the tool, and only afterwards looks at the stop signal. The context carries the
 * options between these steps, and its started flag decides whether the dialog is used.
 */
#include "device/format_drive.h"

#include <shlobj.h>

#include <atomic>

#include "common/errors.h"
#include "common/strings.h"
#include "device/device_platform.h"
#include "device/format_command.h"
#include "device/volume.h"

namespace {

constexpr ULONGLONG kMaxUsedBytesAfterFormat = 10485760;  // 10 MiB
constexpr ULONGLONG kMinFormattedBytes = 1024;
constexpr int kReasonIncomplete = 1;

struct CFormatContext {
    unsigned clusterSize = 32768;
    FormatFileSystem fileSystem = FORMAT_FAT;
    BOOL quick = TRUE;
    std::wstring drivePath;
    std::wstring label;
    BOOL started = FALSE;
    HWND owner = nullptr;  // of the shell's format dialog
};

// The format running in this process; only one at a time.
std::atomic<CFormatContext*> g_currentFormat{nullptr};

// Holds g_currentFormat for one scope. The constructor claims it only when it is empty and throws
// otherwise, and the destructor of a constructed guard frees it on every exit, exceptions
// included.
class CurrentFormat {
public:
    explicit CurrentFormat(CFormatContext& context)
    {
        CFormatContext* none = nullptr;
        if (!g_currentFormat.compare_exchange_strong(none, &context))
            throw CFormatException(0, context.drivePath, L"다른 디스크의 포맷이 진행중입니다.");
    }
    ~CurrentFormat() { g_currentFormat.store(nullptr); }
    CurrentFormat(const CurrentFormat&) = delete;
    CurrentFormat& operator=(const CurrentFormat&) = delete;
};

void CheckDriveType(const std::wstring& drivePath)
{
    // Only removable and fixed drives pass; every other type throws.
    switch (DevicePlatform().DriveType(drivePath)) {
    case DRIVE_UNKNOWN:
        throw CFormatException(0, drivePath, L"디렉토리 형식이 올바르지 않습니다.");
    case DRIVE_NO_ROOT_DIR:
        throw CFormatException(0, drivePath, L"루트 디렉토리가 아닙니다");
    case DRIVE_REMOVABLE:
    case DRIVE_FIXED:
        return;
    default:
        throw CFormatException(0, drivePath, L"해당 드라이브는 포맷할 수 없습니다.");
    }
}

std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH] = {};
    // Falls back to GetSystemDirectoryW when the shell cannot give the folder.
    if (SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK)
        GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

void RunFormatTool(CFormatContext& context)
{
    FormatToolOptions options;
    options.systemFolder = SystemFolder();
    options.drivePath = context.drivePath;
    options.label = context.label;
    options.fileSystem = context.fileSystem;
    options.quick = context.quick != FALSE;
    options.clusterSize = context.clusterSize;
    // started records only whether the platform ran the tool, not whether the format succeeded;
    // VerifyFormatted judges that.
    context.started = DevicePlatform().RunFormatTool(FormatToolCommandLine(options)) ? TRUE : FALSE;
}

void FormatWithShellDialog(const CFormatContext& context)
{
    // The letter is upper-cased and made zero-based: "e:\" gives 'E' and drive 4. An empty path or
    // a first character that is no letter throws.
    wchar_t letter = context.drivePath.empty() ? L'\0' : static_cast<wchar_t>(towupper(context.drivePath[0]));
    if (letter < L'A' || letter > L'Z')
        throw CFormatException(0, context.drivePath, L"볼륨명을 인식할 수 없습니다.");
    UINT drive = letter - L'A';
    UINT options = context.quick ? SHFMT_OPT_FULL : 0;
    DWORD answer = DevicePlatform().ShellFormatDrive(context.owner, drive, SHFMT_ID_DEFAULT, options);
    // Any of these three answers throws; every other answer counts as done.
    if (answer == static_cast<DWORD>(SHFMT_ERROR) || answer == static_cast<DWORD>(SHFMT_CANCEL) ||
        answer == static_cast<DWORD>(SHFMT_NOFORMAT))
        throw CFormatException(0, context.drivePath,
                               FormatText(L"SHFormatDrive()를 이용한 포맷이 실패하였습니다. [Result = %x]", answer));
}

// An empty FAT or FAT32 drive; the name is compared exactly.
void VerifyFormatted(const std::wstring& drivePath)
{
    CVolume volume(drivePath);
    std::wstring fileSystem = volume.GetFileSystemName();
    ULONGLONG total = volume.GetTotalBytes();
    ULONGLONG free = volume.GetFreeBytes();
    // Clamped at 0 so that a free size above the total cannot wrap around.
    ULONGLONG used = total > free ? total - free : 0;
    bool isFat = fileSystem == L"FAT" || fileSystem == L"FAT32";
    // Passes with at least 1024 bytes in total and at most 10 MiB in use; for example, a 16 GB
    // card with 8 MiB used passes.
    if (!isFat || total < kMinFormattedBytes || used > kMaxUsedBytesAfterFormat)
        throw CFormatException(kReasonIncomplete, drivePath, L"포맷이 완료되지 않았습니다.");
}

}  // namespace

void FormatDrive(const std::wstring& drivePath, FormatFileSystem fileSystem, const std::wstring& label,
                 const CStopSignal& stop, HWND owner)
{
    CFormatContext context;
    context.fileSystem = fileSystem;
    context.drivePath = drivePath;
    context.label = SafeVolumeLabel(label, fileSystem);
    context.owner = owner;
    // Claimed before any check, so a second caller fails at once, even for a drive that would not
    // pass the checks.
    CurrentFormat current(context);

    CheckDriveType(context.drivePath);
    RunFormatTool(context);
    if (stop.IsRequested())
        throw CAbortException();
    if (!context.started)
        FormatWithShellDialog(context);
    VerifyFormatted(context.drivePath);
}
