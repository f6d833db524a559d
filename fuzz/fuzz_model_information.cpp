// libFuzzer target: a model information file, as SplitAndTrim and ParseModelInformation read it.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_text.h"
#include "protocol/model_information_parser.h"
#include "protocol/relative_path.h"
#include "protocol/text_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring file = DecodeFuzzInput(data, size);
    const std::vector<std::wstring> lines = SplitAndTrim(file, L"\n");
    // Each line that SplitAndTrim yields must hold no line break and must already be trimmed.
    for (const std::wstring& line : lines)
        Check(line.find(L'\n') == std::wstring::npos && TrimWhiteSpace(line) == line);

    // Fixed versions and model code, which every package URL below must carry as "/A/B/XY/".
    CModelInformation info;
    info.mainVersion = L"A";
    info.subVersion = L"B";
    info.modelCode = L"XY";
    auto error = ReadModelInformation(lines, info);
    if (error) {
        // A refusal uses code 13000 with a detail id from 1025 to 1030, or id 0 with a detail
        // text, and must leave no packages and no domain.
        Check(error->code == 13000);
        Check((error->detailId >= 1025 && error->detailId <= 1030) ||
              (error->detailId == 0 && !error->detailText.empty()));
        Check(info.packages.empty() && info.domain.empty());
        return 0;
    }
    // Success needs at least one package and six lines beyond the packages, so one package needs
    // at least seven lines.
    Check(lines.size() >= info.packages.size() + 6 && !info.packages.empty());
    for (const CPackageInfo& package : info.packages) {
        // Nothing may point outside the device root or the download folder.
        Check(IsSafeRelativePath(package.directory) && IsSafeRelativePath(package.fileName) && package.size >= 0);
        Check(package.url == info.domain + L"/A/B/XY/" + package.directory + package.fileName);
    }
    return 0;
}
