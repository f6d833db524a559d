/*
 * Splits the tool's arguments into a command, positional arguments and options, and reads a drive
 * letter from the first positional argument.
 */
#include "cli/arguments.h"

#include <algorithm>

bool ParseCommandLine(const std::vector<std::wstring>& args, const std::vector<std::wstring>& valueOptions,
                      const std::vector<std::wstring>& flagOptions, CommandLine& result, std::wstring& error)
{
    auto known = [](const std::vector<std::wstring>& list, const std::wstring& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        // Anything not starting with "--" is positional, and the first one becomes the command. A
        // lone "-" is therefore positional, while a bare "--" gives an empty name and is refused
        // as unknown.
        if (arg.rfind(L"--", 0) != 0) {
            if (result.command.empty())
                result.command = arg;
            else
                result.positional.push_back(arg);
            continue;
        }
        std::wstring name = arg.substr(2);
        if (known(valueOptions, name)) {
            // "--from --json" is a forgotten value, not a folder named "--json".
            if (i + 1 >= args.size() || args[i + 1].rfind(L"--", 0) == 0) {
                error = L"option --" + name + L" needs a value";
                return false;
            }
            // A repeated option keeps its last value.
            result.options[name] = args[++i];
        } else if (known(flagOptions, name)) {
            result.options[name] = L"";
        } else {
            error = L"unknown option " + arg;
            return false;
        }
    }
    return true;
}

wchar_t DriveLetterOf(const std::wstring& text)
{
    // More than three characters is refused. For example, "d:\" gives 'D', while "d:/" and "dx"
    // give 0.
    if (text.empty() || text.size() > 3)
        return 0;
    wchar_t letter = text[0];
    if (letter >= L'a' && letter <= L'z')
        letter = static_cast<wchar_t>(letter - L'a' + L'A');
    if (letter < L'A' || letter > L'Z')
        return 0;
    if (text.size() >= 2 && text[1] != L':')
        return 0;
    if (text.size() == 3 && text[2] != L'\\')
        return 0;
    return letter;
}

wchar_t DriveArgument(const CommandLine& line)
{
    return line.positional.empty() ? 0 : DriveLetterOf(line.positional[0]);
}
