#pragma once
// What the support log and the run history may say about the user and the PC: nothing. Every text
// bound for either passes ScrubPrivateText: a user's profile folder ("C:\Users\NAME", in any case,
// with "\" or "/", also inside a longer path or a file URL) becomes "%USERPROFILE%", and every URL
// ("scheme://user:secret@host/...") loses its user part. Never throws but std::bad_alloc. Any
// thread.
#include <string>
#include <string_view>
#include <vector>

// With the signed-in user's profile folder (from USERPROFILE when first called, long and short form).
std::wstring ScrubPrivateText(std::wstring_view text);
// With these profile folders besides every "X:\Users\NAME".
std::wstring ScrubPrivateText(std::wstring_view text, const std::vector<std::wstring>& profileFolders);
