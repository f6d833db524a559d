/*
 * Opens an offline bundle folder and verifies all of it before a run may use any of it. OpenBundle
 * resolves the folder, parses bundle.json and checks its model and its first two entries. It then
 * checks the version reply and the model information file against their listed size and MD5 and
 * parses both into one CModelInformation. Last, it checks each package file's size and MD5 and
 * records the file under the package's URL. Every file is reached through PlainFileIn, which walks
 * the bundle path one component at a time, and any refusal throws CRuntimeException with the
 * offending path first.
 */
#include "cli/offline_bundle.h"

#include <windows.h>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/folder_utils.h"
#include "common/handles.h"
#include "common/md5.h"
#include "net/http_requestor.h"
#include "protocol/model_loader.h"
#include "protocol/protocol_exception.h"
#include "protocol/version_reply.h"

namespace {

// Every refusal message starts with the path at fault, then a colon.
[[noreturn]] void Refuse(const std::wstring& path, const std::wstring& what)
{
    throw CRuntimeException(path + L": " + what);
}

// The first call, given no buffer, returns the needed length including the terminating null. The
// second call returns the length without it, so the resize drops the null. A trailing backslash is
// added so names can be appended directly: "bundle" in C:\work becomes "C:\work\bundle\".
std::wstring AbsoluteFolder(const std::wstring& folder)
{
    DWORD length = GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    if (length == 0 || (length = GetFullPathNameW(folder.c_str(), length, full.data(), nullptr)) == 0)
        throw CRuntimeException(L"The bundle folder " + folder + L" cannot be read: " +
                                SystemErrorText(GetLastError()));
    full.resize(length);
    if (full.back() != L'\\')
        full += L'\\';
    return full;
}

// An ordinal comparison that ignores case, so "Files" matches "files". A short 8.3 name, or a
// wildcard name like "a?c", does not equal the long name the search returns, and that component is
// refused.
bool SameFileName(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The file at relative (a bundle path, "/" between components) below folder, checked to be a
// regular file that the folder holds under exactly these names: not missing, not reached through
// a link that leads out of the folder, and not a short (8.3) or other second name of some other
// file. Returns its path.
std::wstring PlainFileIn(const std::wstring& folder, const std::wstring& relative)
{
    // Example: relative "files/p1.bin" searches folder+"files", which must be a folder, then
    // folder+"files\p1.bin", which must not be.
    std::wstring path = folder;
    size_t start = 0;
    for (;;) {
        const size_t end = relative.find(L'/', start);
        const std::wstring name = relative.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        path += name;
        // Each component is looked up by a search, so the name the folder really holds can be
        // compared with the name asked for.
        WIN32_FIND_DATAW found{};
        HANDLE search =
            FindFirstFileExW(LongPath(path).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE)
            Refuse(path, L"missing from the bundle.");
        FindClose(search);
        if (!SameFileName(found.cFileName, name))
            Refuse(path, L"the name leads to another file, " + std::wstring(found.cFileName) + L".");
        const bool folderEntry = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (end == std::wstring::npos) {
            if (folderEntry)
                Refuse(path, L"a folder, not a file.");
            break;
        }
        if (!folderEntry)
            Refuse(path, L"a file where the bundle has a folder.");
        path += L'\\';
        start = end + 1;
    }
    // After every component is checked, the whole path must still satisfy StaysInsideFolder;
    // otherwise it is refused as a link out of the folder.
    if (!StaysInsideFolder(folder, path))
        Refuse(path, L"a link that leads out of the bundle folder.");
    return path;
}

ULONGLONG SizeOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA found{};
    if (!GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &found))
        Refuse(path, L"cannot be read: " + SystemErrorText(GetLastError()));
    // The two 32-bit halves form the size: high 1 and low 5 give 4294967301.
    return (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

[[noreturn]] void RefuseChanged(const std::wstring& path, ULONGLONG size, const std::wstring& md5,
                                const BundleFile& listed)
{
    // md5 is empty when only the size was compared, as for a package whose size already differs,
    // so no digest is reported.
    std::wstring found = std::to_wstring(size) + L" bytes";
    if (!md5.empty())
        found += L" with MD5 " + md5;
    Refuse(path, L"changed since it was fetched: " + found + L", bundle.json lists " + std::to_wstring(listed.size) +
                     L" bytes with MD5 " + listed.md5 + L".");
}

// A small file of the bundle (bundle.json, the version reply, the model file) read whole, no
// larger than cap.
std::vector<char> ReadSmallFile(const std::wstring& path, ULONGLONG cap)
{
    // The size is checked before anything is allocated, so an oversized file is refused without
    // being read.
    const ULONGLONG size = SizeOf(path);
    if (size > cap)
        Refuse(path, L"larger than " + std::to_wstring(cap) + L" bytes, which no bundle holds.");
    CHandle file(CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        Refuse(path, L"cannot be read: " + SystemErrorText(GetLastError()));
    // A zero-size file skips ReadFile and yields an empty vector. The single read casts size to
    // DWORD, so cap must fit in a DWORD.
    std::vector<char> bytes(static_cast<size_t>(size));
    DWORD read = 0;
    if (size > 0 && (!ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(size), &read, nullptr) || read != size))
        Refuse(path, L"cannot be read whole.");
    return bytes;
}

// A small listed file, held to its size and digest in bundle.json.
std::vector<char> ReadListedFile(const std::wstring& folder, const BundleFile& listed)
{
    const std::wstring path = PlainFileIn(folder, listed.path);
    // These files are server replies, so they are capped at the largest reply the HTTP requestor
    // accepts.
    std::vector<char> bytes = ReadSmallFile(path, CHttpRequestor::kMaxReplyBytes);
    const std::wstring md5 = Md5HexOf(bytes.data(), bytes.size());
    if (bytes.size() != listed.size || md5 != listed.md5)
        RefuseChanged(path, bytes.size(), md5, listed);
    return bytes;
}

std::wstring AppErrorText(const CAppException& error)
{
    // The detail is added in parentheses only when it exists and differs from the message, so a
    // message never reads "X (X)".
    std::wstring text = error.ErrorMessage();
    if (!error.m_strDetail.empty() && error.m_strDetail != text)
        text += L" (" + error.m_strDetail + L")";
    return text;
}

}  // namespace

OfflineBundle OpenBundle(const std::wstring& folder, const std::wstring& modelCode, const std::wstring& modelName,
                         const std::function<bool()>& stopRequested)
{
    OfflineBundle bundle;
    bundle.folder = AbsoluteFolder(folder);
    // The path must exist and be a folder before bundle.json is looked for.
    const DWORD attributes = GetFileAttributesW(LongPath(bundle.folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        throw CRuntimeException(L"There is no bundle folder " + bundle.folder + L".");

    const std::wstring manifestPath = PlainFileIn(bundle.folder, kBundleManifestName);
    try {
        const std::vector<char> text = ReadSmallFile(manifestPath, kMaxBundleManifestBytes);
        bundle.manifest = ParseManifest(std::string(text.begin(), text.end()));
    } catch (const CRuntimeException& e) {
        // ParseManifest's messages begin with the file's name: give its whole path.
        if (e.m_strMessage.rfind(kBundleManifestName, 0) == 0)
            throw CRuntimeException(bundle.folder + e.m_strMessage);
        throw;
    }
    const BundleManifest& manifest = bundle.manifest;
    if (manifest.model != modelCode)
        throw CRuntimeException(L"The bundle in " + bundle.folder + L" holds the release of model " + manifest.model +
                                L", not of this Tovalo's model, " + modelName + L" (" + modelCode +
                                L"). Fetch its own release with tovalo fetch.");
    // Entry order is fixed: files[0] is the version reply, files[1] the model file, and packages
    // follow from index 2.
    if (manifest.files.size() < 2 || manifest.files[0].path != kBundleVersionReplyName ||
        manifest.files[1].path != BundleModelFilePath(manifest.model))
        throw CRuntimeException(bundle.folder + kBundleManifestName + L" does not begin with " +
                                kBundleVersionReplyName + L" and " + BundleModelFilePath(manifest.model) + L".");

    auto model = std::make_unique<CModelInformation>();
    model->modelCode = manifest.model;
    {
        const BundleFile& listed = manifest.files[0];
        const std::vector<char> bytes = ReadListedFile(bundle.folder, listed);
        // The reply is read as the version query reads it: it must grant a release.
        std::wstring text;
        // The reply bytes are decoded as UTF-8 before the reply is read.
        CUTF8Encoding().Decode(bytes.data(), bytes.size(), text);
        if (auto error = ReadVersionReply(listed.url, text, *model))
            Refuse(bundle.folder + listed.path,
                   L"not a reply that names a release: " + AppErrorText(ToAppException(*error)));
    }
    {
        const BundleFile& listed = manifest.files[1];
        std::vector<char> bytes = ReadListedFile(bundle.folder, listed);
        try {
            // ReadVersionReply has already set the release on model; parsing the model file
            // completes the same object.
            ParseModelInformationBytes(std::move(bytes), *model);
        } catch (const CAppException& e) {
            Refuse(bundle.folder + listed.path, L"not a valid model information file: " + AppErrorText(e));
        }
    }
    const std::wstring disagreement = ManifestDisagreement(manifest, *model);
    if (!disagreement.empty())
        throw CRuntimeException(bundle.folder + disagreement);

    // The loop reads files[i + 2] for each package, so the manifest must hold one entry per
    // package, after the first two, in the model's package order.
    for (size_t i = 0; i < model->packages.size(); ++i) {
        if (stopRequested())
            throw CAbortException();
        const BundleFile& listed = manifest.files[i + 2];
        const std::wstring path = PlainFileIn(bundle.folder, listed.path);
        // The size is compared first, so a file of the wrong size is refused without computing its
        // digest.
        const ULONGLONG size = SizeOf(path);
        if (size != listed.size)
            RefuseChanged(path, size, L"", listed);
        const std::wstring md5 = CMd5Digest::FileDigest(LongPath(path), stopRequested);
        // FileDigest returns an empty digest both when stopped and when the file cannot be read;
        // asking stopRequested again tells the two apart.
        if (md5.empty()) {
            if (stopRequested())
                throw CAbortException();
            Refuse(path, L"cannot be read.");
        }
        if (md5 != listed.md5)
            RefuseChanged(path, size, md5, listed);
        bundle.filesByUrl[model->packages[i].url] = path;
    }
    // The model is moved in last; every refusal throws earlier, so no partly checked bundle is
    // ever returned.
    bundle.model = std::move(model);
    return bundle;
}
