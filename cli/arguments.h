#pragma once
// The command line of tovalo.exe: a command, positional arguments and --options.
#include <map>
#include <string>
#include <vector>

struct CommandLine {
    std::wstring command;
    std::vector<std::wstring> positional;
    std::map<std::wstring, std::wstring> options;  // "--main A" -> options[L"main"] = L"A"; flags map to ""

    bool Has(const std::wstring& name) const { return options.count(name) != 0; }
    std::wstring Option(const std::wstring& name) const
    {
        auto it = options.find(name);
        return it == options.end() ? std::wstring() : it->second;
    }
};

// Options that take a value; every other option is a flag. Returns false with error set when the
// line cannot be read (an unknown option, a value missing).
bool ParseCommandLine(const std::vector<std::wstring>& args, const std::vector<std::wstring>& valueOptions,
                      const std::vector<std::wstring>& flagOptions, CommandLine& result, std::wstring& error);

// A drive argument: a letter, "X:" or "X:\" and nothing else. Returns the letter in upper case, or
// 0 when text is none of these.
wchar_t DriveLetterOf(const std::wstring& text);
// The letter of the line's drive argument (its first positional argument, already checked), or 0
// when there is none.
wchar_t DriveArgument(const CommandLine& line);
