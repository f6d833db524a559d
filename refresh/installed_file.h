#pragma once
// What a setup list's name meets in the installation folder. Names decide nothing on their own:
// Windows opens a file under its 8.3 short name, through a link or in another letter case too, so
// a listed name is trusted only when the file it opens carries that very name, and files are
// told apart by their identity. Runs on the caller's thread; never throws.
#include <windows.h>

#include <optional>
#include <string>

// The file itself, whatever name reaches it: volume and file index.
struct FileIdentity {
    DWORD volume = 0;
    ULONGLONG index = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the file or folder at path; nullopt when nothing can be opened there.
std::optional<FileIdentity> IdentityOf(const std::wstring& path);
// The identity of the file an open handle refers to; nullopt when it cannot be read.
std::optional<FileIdentity> IdentityOfHandle(HANDLE file);

// True when nothing exists at folder + name, or when every element of name (relative, "\" or
// "/" between elements) is the true name of what it reaches, letter case aside: false for a
// short name ("TOVA~IBJ.EXE") of a file with a long one.
bool NameIsItsOwn(const std::wstring& folder, const std::wstring& name);

// The running executable: its identity and its own (long) file name.
struct OwnExecutable {
    std::optional<FileIdentity> identity;
    std::wstring fileName;
};
OwnExecutable FindOwnExecutable();
