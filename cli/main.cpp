// tovalo.exe: the command-line updater and release checker.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "common/errors.h"

namespace {

struct Command {
    const wchar_t* name;
    int (*run)(const CommandLine&);
    std::vector<std::wstring> valueOptions;
    std::vector<std::wstring> flagOptions;
    const wchar_t* help;
};

const std::vector<Command>& Commands()
{
    static const std::vector<Command> commands = {
        {L"devices", RunDevicesCommand, {}, {L"json"},
         L"tovalo devices [--json]\n"
         L"  Lists the connected Tovalo drives: root path, identity, model code, model name,\n"
         L"  firmware code and display name.\n"},
        {L"check", RunCheckCommand, {}, {L"json"},
         L"tovalo check [DRIVE] [--json]\n"
         L"  Asks the update servers for the current release of the device's model and lists the\n"
         L"  packages the device needs. DRIVE defaults to the first Tovalo found.\n"},
        {L"update", RunUpdateCommand, {}, {L"json", L"reinstall"},
         L"tovalo update [DRIVE] [--reinstall] [--json]\n"
         L"  Checks the device, then downloads the packages it needs and copies them onto it.\n"
         L"  --reinstall formats the device and installs every package of the release.\n"
         L"  Ctrl+C stops the run cleanly. Exit status: 0 done, 1 failed, 3 stopped.\n"},
        {L"lint-modelinfo", RunLintModelInfoCommand, {L"main", L"sub", L"model"}, {L"json"},
         L"tovalo lint-modelinfo FILE [--main A --sub B --model XY] [--json]\n"
         L"  Reads a model information file exactly as TovaloHub reads one from the server and\n"
         L"  prints its versions, domain and packages, or the error. Exit status 0 when valid,\n"
         L"  1 when not. A, B and XY name the release directories and model for the URLs.\n"},
        {L"lint-setuplist", RunLintSetupListCommand, {}, {L"json"},
         L"tovalo lint-setuplist FILE [--json]\n"
         L"  Reads a setup list (VelorSetup.txt) exactly as TovaloRefresh reads one from the server\n"
         L"  and prints its files, or why it is malformed. Exit status 0 when valid, 1 when not.\n"},
    };
    return commands;
}

void PrintUsage()
{
    std::wstring text = L"Usage: tovalo COMMAND [ARGUMENTS] [--help]\n\nCommands:\n";
    for (const Command& c : Commands())
        text += L"\n" + std::wstring(c.help);
    WriteOut(text);
}

std::vector<std::wstring> Arguments()
{
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args;
    for (int i = 1; i < count; ++i)
        args.emplace_back(argv[i]);
    LocalFree(argv);
    return args;
}

}  // namespace

int wmain()
{
    std::vector<std::wstring> args = Arguments();
    if (args.empty() || args[0] == L"--help" || args[0] == L"help") {
        PrintUsage();
        return args.empty() ? EXIT_USAGE : EXIT_OK;
    }
    for (const Command& command : Commands()) {
        if (args[0] != command.name)
            continue;
        CommandLine line;
        std::wstring error;
        std::vector<std::wstring> flags = command.flagOptions;
        flags.push_back(L"help");
        if (!ParseCommandLine(args, command.valueOptions, flags, line, error)) {
            WriteErr(error + L"\n" + command.help);
            return EXIT_USAGE;
        }
        if (line.Has(L"help")) {
            WriteOut(command.help);
            return EXIT_OK;
        }
        try {
            return command.run(line);
        } catch (const CException& e) {
            WriteErr(e.ErrorMessage() + L"\n");
            return EXIT_FAILED;
        }
    }
    WriteErr(L"unknown command " + args[0] + L"\n");
    PrintUsage();
    return EXIT_USAGE;
}
