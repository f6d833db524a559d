/*
 * Builds an unquoted format.com command line from already sanitized options, turning the file
 * system into its switch and the cluster size into the /A form.
 */
#include "device/format_command.h"

#include "common/strings.h"

namespace {

constexpr wchar_t kFallbackLabel[] = L"TOVALO";

bool IsSafeLabelCharacter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'-';
}

const wchar_t* FileSystemSwitch(FormatFileSystem fileSystem)
{
    switch (fileSystem) {
    case FORMAT_FAT32:
        return L"/FS:FAT32 ";
    case FORMAT_NTFS:
        return L"/FS:NTFS ";
    case FORMAT_FAT:
    default:
        // Any unlisted value falls back to FAT.
        return L"/FS:FAT ";
    }
}

}  // namespace

std::wstring SafeVolumeLabel(const std::wstring& label, FormatFileSystem fileSystem)
{
    // Labels over the limit are not shortened: a 12-character FAT label such as "ABCDEFGHIJKL"
    // becomes the fallback.
    size_t maxChars = fileSystem == FORMAT_NTFS ? 32 : 11;
    std::wstring safe = label;
    for (wchar_t& c : safe) {
        if (c == L' ')
            c = L'_';
    }
    bool usable = !safe.empty() && safe.size() <= maxChars;
    for (wchar_t c : safe)
        usable = usable && IsSafeLabelCharacter(c);
    return usable ? safe : kFallbackLabel;
}

std::wstring FormatToolCommandLine(const FormatToolOptions& options)
{
    // Only the drive letter and colon are kept: "E:\" gives "E:".
    std::wstring drive = options.drivePath.substr(0, 2);
    std::wstring commandLine =
        FormatText(L"%s\\format.com %s /V:%s /Y ", options.systemFolder.c_str(), drive.c_str(), options.label.c_str());
    commandLine += FileSystemSwitch(options.fileSystem);
    if (options.quick)
        commandLine += L"/Q ";
    // Sizes up to 8192 are written in bytes and larger ones in KiB: 4096 gives "/A:4096", and
    // 32768 gives "/A:32K".
    if (options.clusterSize <= 8192)
        commandLine += FormatText(L"/A:%u", options.clusterSize);
    else
        commandLine += FormatText(L"/A:%uK", options.clusterSize / 1024);
    return commandLine;
}
