#include "selfupdate/code_kinds.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "common/handles.h"
#include "selfupdate/image_headers.h"

namespace {
// Extensions whose files Windows loads or starts as code that Authenticode signs (".ps1" carries
// its signature in the script; it passes only where WinVerifyTrust can read one).
constexpr const wchar_t* kSignableExtensions[] = {L".exe", L".dll", L".com", L".scr", L".cpl", L".ocx",
                                                  L".sys", L".drv", L".msi", L".pif", L".ps1"};
// Scripts that the script hosts run on a double click.
constexpr const wchar_t* kScriptExtensions[] = {L".bat", L".cmd", L".vbs", L".vbe", L".js",
                                                L".jse", L".wsf", L".wsh", L".hta"};

bool EndsWith(const std::wstring& text, const wchar_t* ending)
{
    const int length = static_cast<int>(std::wcslen(ending));
    return text.size() >= static_cast<size_t>(length) &&
           CompareStringOrdinal(text.c_str() + text.size() - length, length, ending, length, TRUE) == CSTR_EQUAL;
}

template <size_t N>
bool HasExtension(const std::wstring& fileName, const wchar_t* const (&extensions)[N])
{
    return std::any_of(std::begin(extensions), std::end(extensions),
                       [&](const wchar_t* extension) { return EndsWith(fileName, extension); });
}

// The file starts as a program image does ("MZ"): the loader would take it under any name.
bool StartsLikeAnImage(const std::wstring& path, bool& readable)
{
    CHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
    readable = file.IsValid();
    WORD magic = 0;
    return readable && ReadAt(file.Get(), 0, &magic, sizeof magic) && magic == IMAGE_DOS_SIGNATURE;
}
}  // namespace

CodeKind CodeKindOf(const std::wstring& fileName, const std::wstring& path)
{
    if (HasExtension(fileName, kScriptExtensions))
        return CodeKind::Script;
    bool readable = false;
    if (HasExtension(fileName, kSignableExtensions) || StartsLikeAnImage(path, readable) || !readable)
        return CodeKind::Signable;
    return CodeKind::Data;
}

bool IsTakenByInstallation(const std::wstring& fileName, const std::wstring& path, const InstallationSigner& signer)
{
    if (signer.state == InstallationSigner::State::Unsigned)
        return true;
    switch (CodeKindOf(fileName, path)) {
    case CodeKind::Data:
        return signer.state == InstallationSigner::State::Signed;
    case CodeKind::Signable:
        return IsTrustedByInstallation(path, signer);
    default:
        return false;
    }
}
