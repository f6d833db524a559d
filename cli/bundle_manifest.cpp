#include "cli/bundle_manifest.h"

#include <nlohmann/json.hpp>

#include <set>

#include "common/errors.h"
#include "common/utf8.h"
#include "protocol/file_name_case.h"
#include "protocol/relative_path.h"

namespace {

// The only format ParseManifest accepts, and the one ManifestText writes.
constexpr int kManifestFormat = 1;

[[noreturn]] void Malformed(const std::wstring& what)
{
    throw CRuntimeException(std::wstring(kBundleManifestName) + L" is not a valid bundle list: " + what);
}

// Returns the text or throws through Malformed; a number or null counts as missing.
std::wstring TextField(const nlohmann::json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        Malformed(L"\"" + FromUtf8(name) + L"\" is missing or not a text");
    return FromUtf8(found->get<std::string>());
}

// Only lower-case digits pass; the release's digest is lowered with LowerHex before it is
// compared.
bool IsDigest(const std::wstring& text)
{
    if (text.size() != 32)
        return false;
    for (wchar_t c : text) {
        if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f')))
            return false;
    }
    return true;
}

// A path that stays in the bundle folder and names there what it says (relative_path.h), with none
// of the characters Windows reads as patterns or refuses in names.
bool IsPlainBundlePath(const std::wstring& path)
{
    // Beyond IsSafeRelativePath, control characters and *?"<>| are refused. For example,
    // "files/a?.bin" fails. A trailing separator is refused because it would name a folder.
    if (path.empty() || !IsSafeRelativePath(path))
        return false;
    for (wchar_t c : path) {
        if (c < 0x20 || std::wstring_view(L"*?\"<>|").find(c) != std::wstring_view::npos)
            return false;
    }
    return path.back() != L'/' && path.back() != L'\\';
}

BundleFile ReadFile(const nlohmann::json& entry)
{
    if (!entry.is_object())
        Malformed(L"an entry of \"files\" is not an object");
    BundleFile file;
    file.path = TextField(entry, "path");
    if (!IsPlainBundlePath(file.path))
        Malformed(L"the path " + file.path + L" leaves the bundle folder or is not a plain file name");
    const auto size = entry.find("size");
    // An unsigned number is required, so a negative or fractional size is refused, while 0 passes.
    if (size == entry.end() || !size->is_number_unsigned())
        Malformed(L"the size of " + file.path + L" is missing or not a whole number");
    file.size = size->get<uint64_t>();
    file.md5 = TextField(entry, "md5");
    if (!IsDigest(file.md5))
        Malformed(L"the MD5 of " + file.path + L" is not 32 lower-case hexadecimal digits");
    file.url = TextField(entry, "url");
    return file;
}

// Only A to F are changed; every other character is kept as it is.
std::wstring LowerHex(std::wstring text)
{
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'F')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

std::wstring Disagrees(const std::wstring& what)
{
    return std::wstring(kBundleManifestName) + L" disagrees with the model information file: " + what;
}

}  // namespace

std::wstring BundleModelFilePath(const std::wstring& model) { return model + L"_INFO.txt"; }

// Backslashes in the device file name become forward slashes under "files/", so a listed path is
// the same whichever separator the name used.
std::wstring BundlePackagePath(const CPackageInfo& package)
{
    std::wstring path = L"files/" + DeviceFileName(package);
    for (wchar_t& c : path) {
        if (c == L'\\')
            c = L'/';
    }
    return path;
}

std::string ManifestText(const BundleManifest& manifest)
{
    nlohmann::json files = nlohmann::json::array();
    for (const BundleFile& file : manifest.files) {
        files.push_back(
            {{"path", ToUtf8(file.path)}, {"size", file.size}, {"md5", ToUtf8(file.md5)}, {"url", ToUtf8(file.url)}});
    }
    nlohmann::json document = {{"format", kManifestFormat},
                               {"model", ToUtf8(manifest.model)},
                               {"mainVersion", ToUtf8(manifest.mainVersion)},
                               {"subVersion", ToUtf8(manifest.subVersion)},
                               {"firmwareVersion", ToUtf8(manifest.firmwareVersion)},
                               {"databaseVersion", ToUtf8(manifest.databaseVersion)},
                               {"fetchedAt", ToUtf8(manifest.fetchedAt)},
                               {"files", std::move(files)}};
    // Written with two-space indentation and a final newline.
    return document.dump(2) + "\n";
}

BundleManifest ParseManifest(const std::string& text)
{
    // Parsing without exceptions: invalid JSON yields a discarded value instead of throwing, and
    // that is turned into Malformed.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        Malformed(L"it is not a JSON object");
    const auto format = document.find("format");
    // Must be the integer 1; "1" as text or 1.0 is refused.
    if (format == document.end() || !format->is_number_integer() || format->get<int64_t>() != kManifestFormat)
        Malformed(L"its \"format\" is not " + std::to_wstring(kManifestFormat));
    BundleManifest manifest;
    manifest.model = TextField(document, "model");
    manifest.mainVersion = TextField(document, "mainVersion");
    manifest.subVersion = TextField(document, "subVersion");
    manifest.firmwareVersion = TextField(document, "firmwareVersion");
    manifest.databaseVersion = TextField(document, "databaseVersion");
    manifest.fetchedAt = TextField(document, "fetchedAt");
    const auto files = document.find("files");
    if (files == document.end() || !files->is_array())
        Malformed(L"\"files\" is missing or not a list");
    manifest.files.reserve(files->size());
    // Holds the FileNameKey of each path read so far; a path whose key is already present is
    // refused as listed twice.
    std::set<std::wstring> seen;
    for (const auto& entry : *files) {
        manifest.files.push_back(ReadFile(entry));
        if (!seen.insert(FileNameKey(manifest.files.back().path)).second)
            Malformed(L"it lists " + manifest.files.back().path + L" twice");
    }
    return manifest;
}

std::wstring ManifestDisagreement(const BundleManifest& manifest, const CModelInformation& model)
{
    // The checks run in order, and only the first mismatch is reported.
    if (manifest.model != model.modelCode)
        return Disagrees(L"model " + manifest.model + L" against " + model.modelCode);
    if (manifest.mainVersion != model.mainVersion || manifest.subVersion != model.subVersion)
        return Disagrees(L"release " + manifest.mainVersion + L"/" + manifest.subVersion + L" against " +
                         model.mainVersion + L"/" + model.subVersion);
    if (manifest.firmwareVersion != model.firmwareVersion || manifest.databaseVersion != model.databaseVersion)
        return Disagrees(L"software " + manifest.firmwareVersion + L" and database " + manifest.databaseVersion +
                         L" against " + model.firmwareVersion + L" and " + model.databaseVersion);
    // The version reply and the model file come first. For example, a release of 5 packages needs
    // 7 files.
    const size_t expected = model.packages.size() + 2;
    if (manifest.files.size() != expected)
        return Disagrees(L"it lists " + std::to_wstring(manifest.files.size()) + L" files, the release needs " +
                         std::to_wstring(expected));
    if (manifest.files[0].path != kBundleVersionReplyName)
        return Disagrees(L"its first file is " + manifest.files[0].path + L", not " + kBundleVersionReplyName);
    if (manifest.files[1].path != BundleModelFilePath(model.modelCode))
        return Disagrees(L"its second file is " + manifest.files[1].path + L", not " +
                         BundleModelFilePath(model.modelCode));
    // Packages are compared by position: package i against file i + 2, by path, then size, then,
    // for non-software packages with a listed digest, MD5.
    for (size_t i = 0; i < model.packages.size(); ++i) {
        const CPackageInfo& package = model.packages[i];
        const BundleFile& file = manifest.files[i + 2];
        const std::wstring path = BundlePackagePath(package);
        if (file.path != path)
            return Disagrees(L"it lists " + file.path + L" where the release has " + path);
        if (file.size != static_cast<uint64_t>(package.size))
            return Disagrees(path + L" has " + std::to_wstring(file.size) + L" bytes, the release lists " +
                             std::to_wstring(package.size));
        // Software packages are held to their size alone by the release; their digest is the one the
        // fetch computed, which the files are checked against.
        if (package.kind != 0 && !package.md5.empty() && file.md5 != LowerHex(package.md5))
            return Disagrees(path + L" has MD5 " + file.md5 + L", the release lists " + package.md5);
    }
    // Empty text means the list agrees with the release.
    return L"";
}
