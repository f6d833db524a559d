/*
 * Checks the lines of a model information file in a fixed order (start tag, three header lines,
 * the package lines, then a DOMAIN line) and builds each package's download URL. Every fault is
 * reported as a malformed-file error with a string-table or literal detail.
 */
#include "protocol/model_information_parser.h"

#include "protocol/relative_path.h"
#include "protocol/text_fields.h"

namespace {
constexpr int kMalformed = IDS_ERR_MALFORMED;
constexpr size_t kPackageFields = 6;

const wchar_t* const kStartTag = L"TOVALO_MODEL_INFORMATION_START";
const wchar_t* const kPackageFieldsText = L"パッケージの情報が正しくありません。";
const wchar_t* const kPackagePathText = L"パッケージのファイルパスが正しくありません。";

// The first overload names a string-table detail. The second carries its text as is, which the
// package faults use to append the offending line.
ProtocolError Malformed(int detailId) { return ProtocolError{kMalformed, detailId, L"", L""}; }
ProtocolError Malformed(const std::wstring& detailText) { return ProtocolError{kMalformed, 0, detailText, L""}; }

// The value of a "KEY=value" line; nothing when the line is not exactly that.
std::optional<std::wstring> HeaderValue(const std::wstring& line, const wchar_t* key)
{
    std::vector<std::wstring> pieces = SplitAndTrim(line, L"=");
    if (pieces.size() != 2 || pieces[0] != key)
        return std::nullopt;
    return pieces[1];
}
}  // namespace

std::wstring ModelInformationUrl(const std::wstring& contentServerBase, const CModelInformation& info)
{
    return contentServerBase + L"/" + info.mainVersion + L"/" + info.subVersion + L"/modelinfo/" + info.modelCode +
           L"_INFO.txt";
}

std::optional<ProtocolError> ReadModelInformation(const std::vector<std::wstring>& lines, CModelInformation& info)
{
    if (lines.size() < 6)
        return Malformed(IDS_MODELINFO_TOO_SHORT);
    if (lines[0] != kStartTag)
        return Malformed(IDS_MODELINFO_START_TAG);
    std::optional<std::wstring> firmwareVersion = HeaderValue(lines[1], L"FIRMWAREVERSION");
    if (!firmwareVersion)
        return Malformed(IDS_MODELINFO_VERSION);
    std::optional<std::wstring> databaseVersion = HeaderValue(lines[2], L"DBVERSION");
    if (!databaseVersion)
        return Malformed(IDS_MODELINFO_VERSION);
    std::optional<std::wstring> countText = HeaderValue(lines[3], L"PKG_COUNT");
    if (!countText)
        return Malformed(IDS_MODELINFO_PKG_COUNT);
    const int32_t count = ReadDecimal32(*countText);
    // Any count below 1 is refused. With count 2 the packages sit at indices 4 and 5, index 6 is
    // not read and DOMAIN is at index 7, so 8 lines are needed.
    if (count < 1 || lines.size() < static_cast<size_t>(count) + 6)
        return Malformed(IDS_MODELINFO_PKG_LINES);
    // Lines are counted from 1: packages on lines 5 to N + 4, DOMAIN on line N + 6.
    std::optional<std::wstring> domain = HeaderValue(lines[static_cast<size_t>(count) + 5], L"DOMAIN");
    if (!domain)
        return Malformed(IDS_MODELINFO_DOMAIN);

    // Packages collect here and reach info only after every line has passed.
    std::vector<CPackageInfo> packages;
    packages.reserve(static_cast<size_t>(count));
    for (size_t line = 4; line < static_cast<size_t>(count) + 4; ++line) {
        std::vector<std::wstring> fields = SplitAndTrim(lines[line], L",");
        // Fields past the sixth are ignored.
        if (fields.size() < kPackageFields)
            return Malformed(kPackageFieldsText + (L" " + lines[line]));
        CPackageInfo package;
        package.kind = ReadDecimal32(fields[0]);
        package.group = ReadDecimal32(fields[1]);
        package.fileName = fields[2];
        package.md5 = fields[3];
        package.directory = fields[4];
        package.size = ReadDecimal64(fields[5]);
        if (package.size < 0)
            return Malformed(kPackageFieldsText + (L" " + lines[line]));
        // An empty file name would make the package's paths name folders.
        if (package.fileName.empty() || !IsSafeRelativePath(package.directory) || !IsSafeRelativePath(package.fileName))
            return Malformed(kPackagePathText + (L" " + package.directory + package.fileName));
        package.url = *domain + L"/" + info.mainVersion + L"/" + info.subVersion + L"/" + info.modelCode + L"/" +
                      package.directory + package.fileName;
        packages.push_back(std::move(package));
    }
    info.firmwareVersion = *firmwareVersion;
    info.databaseVersion = *databaseVersion;
    info.domain = *domain;
    info.packages = std::move(packages);
    return std::nullopt;
}
