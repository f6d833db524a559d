#include "common/private_text.h"

#include <windows.h>

#include <cwctype>

namespace {

constexpr wchar_t kProfileName[] = L"%USERPROFILE%";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Where a folder's name may end within a text: at a separator, a blank, a quote or a character no
// file name holds.
bool EndsName(wchar_t c)
{
    return IsSeparator(c) || std::iswspace(c) || c < 0x20 ||
           std::wstring_view(L"\"'<>|:*?;,()[]{}").find(c) != std::wstring_view::npos;
}

// Whether text holds folder at position (letter case and "\" against "/" aside), as a whole name.
bool FolderAt(std::wstring_view text, size_t position, std::wstring_view folder)
{
    if (folder.empty() || text.size() - position < folder.size())
        return false;
    for (size_t i = 0; i < folder.size(); ++i) {
        const wchar_t a = text[position + i], b = folder[i];
        if (IsSeparator(a) && IsSeparator(b))
            continue;
        if (CompareStringOrdinal(&a, 1, &b, 1, TRUE) != CSTR_EQUAL)
            return false;
    }
    const size_t end = position + folder.size();
    return end == text.size() || EndsName(text[end]);
}

// The length of "X:\Users\NAME" (or "\Documents and Settings\") at position, 0 when none is there;
// the shared folders (Public, Default, All Users) name nobody.
size_t UsersFolderAt(std::wstring_view text, size_t position)
{
    if (text.size() - position < 4 || !std::iswalpha(text[position]) || text[position + 1] != L':' ||
        !IsSeparator(text[position + 2]))
        return 0;
    for (std::wstring_view parent : {std::wstring_view(L"Users"), std::wstring_view(L"Documents and Settings")}) {
        const size_t nameStart = position + 3 + parent.size() + 1;
        if (nameStart >= text.size() || !IsSeparator(text[nameStart - 1]) ||
            CompareStringOrdinal(text.data() + position + 3, static_cast<int>(parent.size()), parent.data(),
                                 static_cast<int>(parent.size()), TRUE) != CSTR_EQUAL)
            continue;
        size_t nameEnd = nameStart;
        while (nameEnd < text.size() && !EndsName(text[nameEnd]))
            ++nameEnd;
        const std::wstring_view name = text.substr(nameStart, nameEnd - nameStart);
        for (std::wstring_view shared : {L"Public", L"Default", L"All Users", L"Default User"})
            if (CompareStringOrdinal(name.data(), static_cast<int>(name.size()), shared.data(),
                                     static_cast<int>(shared.size()), TRUE) == CSTR_EQUAL)
                return 0;
        return name.empty() ? 0 : nameEnd - position;
    }
    return 0;
}

// The length of a URL's user part ("user:secret@") when a URL's authority starts at position.
size_t UserPartAt(std::wstring_view text, size_t position)
{
    size_t end = position;
    while (end < text.size() && !std::iswspace(text[end]) &&
           std::wstring_view(L"/?#\"'<>").find(text[end]) == std::wstring_view::npos)
        ++end;
    const size_t at = text.substr(position, end - position).rfind(L'@');
    return at == std::wstring_view::npos ? 0 : at + 1;
}

bool StartsScheme(std::wstring_view text, size_t position)
{
    return position + 3 <= text.size() && text.substr(position, 3) == L"://";
}

}  // namespace

std::wstring ScrubPrivateText(std::wstring_view text, const std::vector<std::wstring>& profileFolders)
{
    std::wstring scrubbed;
    scrubbed.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (StartsScheme(text, i)) {
            scrubbed += L"://";
            i += 3 + UserPartAt(text, i + 3);
            continue;
        }
        bool replaced = false;
        for (const std::wstring& folder : profileFolders) {
            if (FolderAt(text, i, folder)) {
                scrubbed += kProfileName;
                i += folder.size();
                replaced = true;
                break;
            }
        }
        if (replaced)
            continue;
        if (const size_t length = UsersFolderAt(text, i)) {
            scrubbed += kProfileName;
            i += length;
            continue;
        }
        scrubbed += text[i++];
    }
    return scrubbed;
}

namespace {

std::vector<std::wstring> UserProfileFolders()
{
    std::vector<std::wstring> folders;
    wchar_t profile[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
    if (length <= 3 || length >= MAX_PATH)
        return folders;
    std::wstring folder(profile, length);
    while (folder.size() > 3 && IsSeparator(folder.back()))
        folder.pop_back();
    folders.push_back(folder);
    wchar_t shortForm[MAX_PATH];
    const DWORD shortLength = GetShortPathNameW(folder.c_str(), shortForm, MAX_PATH);
    if (shortLength > 0 && shortLength < MAX_PATH && folder != shortForm)
        folders.emplace_back(shortForm, shortLength);
    return folders;
}

}  // namespace

std::wstring ScrubPrivateText(std::wstring_view text)
{
    // Read once: every line of the log passes here, and the short form asks the file system.
    static const std::vector<std::wstring> folders = UserProfileFolders();
    return ScrubPrivateText(text, folders);
}
