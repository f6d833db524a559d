#pragma once
// Finding the own installation folder and starting the other programs.
#include <string>

// The folder of the running executable including the trailing backslash ("" when the path has
// none). Found on the first call and kept for the process's life; any thread.
const std::wstring& GetModuleFolder();

// The folder part of path, up to and including its last backslash; "" when there is none.
std::wstring FolderOfPath(const std::wstring& path);

enum class ArgumentForm {
    Quoted,  // the argument in double quotes of its own ("" for an empty one); TovaloHub
    Bare,    // the argument unchanged; TovaloRefresh and TovaloSwap
};

// The command line StartProcess uses: the path in double quotes, one blank, the argument.
std::wstring MakeCommandLine(const std::wstring& path, const std::wstring& argument, ArgumentForm form);

// Starts path with the argument and does not wait for it. No handles are inherited, no special
// flags, environment or current folder. Throws CSystemException with the Win32 error on failure.
void StartProcess(const std::wstring& path, const std::wstring& argument, ArgumentForm form);
