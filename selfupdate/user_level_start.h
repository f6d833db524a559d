#pragma once
// Starting a program at the signed-in user's own level from a program that may run elevated.
// The desktop's shell (Explorer) runs with the user's unelevated token, so a program it starts
// runs as the user, not as the administrator whose token the caller may carry: the shell window
// is found through IShellWindows (SWC_DESKTOP) and its IShellDispatch2::ShellExecute asked to
// start the program. Where no desktop shell answers (another shell, none at all), the program is
// started directly and inherits the caller's token. Called on any thread; COM is initialised for
// the call itself. The desktop shell sits behind an interface so that tests can take it away.
#include <string>

// Which way a program was started.
enum class StartRoute {
    DesktopShell,  // by the desktop's shell: at the user's own level
    Direct,        // by CreateProcess: with the caller's token
};

class IDesktopShell {
public:
    virtual ~IDesktopShell() = default;
    // Asks the desktop's shell to start file with parameters, the default verb, no working folder
    // and normal show. false when no desktop shell answers or it refuses; never throws.
    virtual bool Execute(const std::wstring& file, const std::wstring& parameters) = 0;
};

IDesktopShell& DesktopShell();
// nullptr restores the real desktop shell.
void SetDesktopShell(IDesktopShell* shell);

// Starts path with argument (bare form, as StartProcess) through the desktop shell, or directly
// when the shell does not take it; returns the route taken. Throws the CSystemException of
// StartProcess when the direct start fails.
StartRoute StartAtUserLevel(const std::wstring& path, const std::wstring& argument);
