// tovalo.exe: the command-line updater and release checker.
#include <windows.h>

#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/error_text.h"
#include "history/program_start.h"

namespace {

// What a command takes besides its options.
enum class Positional { None, OptionalDrive, OneFile };

// One row of the command table: the exact name wmain matches against the first argument, the
// handler, the positional shape, the option names that take a value and the bare switches for
// ParseCommandLine, and the help text. That help text is printed for --help, after a usage error,
// and as part of UsageText.
struct Command {
    const wchar_t* name;
    int (*run)(const CommandLine&);
    Positional positional;
    std::vector<std::wstring> valueOptions;
    std::vector<std::wstring> flagOptions;
    const wchar_t* help;
};

// A function-local static, so the table is built once on first use; wmain scans it in order and
// the first row whose name equals the first argument runs. Each help text ends with a newline so
// texts can be joined directly.
const std::vector<Command>& Commands()
{
    // One command a row: name, handler, positional, valued options, switches, help text.
    // clang-format off
    static const std::vector<Command> commands = {
        {L"devices", RunDevicesCommand, Positional::None, {}, {L"json"},
         L"tovalo devices [--json]\n"
         L"  Lists the connected Tovalo drives: root path, identity, model code, model name,\n"
         L"  firmware code and display name.\n"},
        {L"check", RunCheckCommand, Positional::OptionalDrive, {L"from"}, {L"json"},
         L"tovalo check [DRIVE] [--from FOLDER] [--json]\n"
         L"  Asks the update servers for the current release of the device's model and lists the\n"
         L"  packages the device needs. DRIVE is a letter, \"E:\" or \"E:\\\"; without it, the first\n"
         L"  Tovalo found. --from takes the release from the offline bundle in FOLDER (made by\n"
         L"  tovalo fetch) and asks no server; a bundle of another model, or with a file missing or\n"
         L"  changed, is refused. Ctrl+C stops the check. Exit status: 0 done, 1 failed, 130 stopped.\n"},
        {L"update", RunUpdateCommand, Positional::OptionalDrive, {L"from"}, {L"json", L"reinstall", L"format", L"yes", L"discard-unsaved"},
         L"tovalo update [DRIVE] [--from FOLDER] [--reinstall | --format [--yes] [--discard-unsaved]] [--json]\n"
         L"  Checks the device, then downloads the packages it needs and copies them onto it.\n"
         L"  --from takes the release and its packages from the offline bundle in FOLDER (made by\n"
         L"  tovalo fetch) and never uses the network: every file of the bundle is checked first,\n"
         L"  and a bundle of another model or with a file missing or changed is refused before\n"
         L"  anything is written to the device.\n"
         L"  --reinstall installs every package of the release again, without formatting.\n"
         L"  --format formats the device first and then installs every package, as the run after\n"
         L"  a failed run does; it asks for confirmation on the console, or takes --yes for it.\n"
         L"  Before the format the user's own files are saved to the PC; items that cannot be saved\n"
         L"  are listed and the console is asked whether to erase them; without a console the format\n"
         L"  is refused unless --discard-unsaved is given.\n"
         L"  Ctrl+C stops cleanly. Exit status: 0 done, 1 failed, 2 usage, 130 stopped.\n"},
        {L"fetch", RunFetchCommand, Positional::OptionalDrive, {L"to", L"model"}, {L"json"},
         L"tovalo fetch DRIVE --to FOLDER [--json]\n"
         L"tovalo fetch --model CODE --to FOLDER [--json]\n"
         L"  Saves the current release of a model into FOLDER as an offline bundle for\n"
         L"  \"update --from\" on a PC without a network: the version reply, the model information\n"
         L"  file, every package (below files\\) and bundle.json, which lists the model, the release\n"
         L"  versions, when it was fetched and each file's address, size and MD5. The model is the\n"
         L"  one of the Tovalo on DRIVE, or CODE, the model code a Tovalo reports (KX505T, as\n"
         L"  \"tovalo devices\" shows it). The version query is sent as TovaloHub sends it: the\n"
         L"  model code and an empty caller identity. Fetching into the same folder again downloads\n"
         L"  only what changed and continues an interrupted download. Ctrl+C stops; exit status:\n"
         L"  0 done, 1 failed, 2 usage, 130 stopped.\n"},
        {L"restore", RunRestoreCommand, Positional::OptionalDrive, {L"from"}, {L"json"},
         L"tovalo restore DRIVE [--from FOLDER] [--json]\n"
         L"  Puts the user's own files that formatting runs saved to the PC back onto the device:\n"
         L"  every complete backup of this unit, each path from the newest backup that holds it, or\n"
         L"  only the backup in FOLDER. Each file is copied under a temporary name, checked against\n"
         L"  its MD5 and renamed into place; a file the device holds is \"already there\" when its\n"
         L"  MD5 matches and \"differs, kept\" when not, never overwritten. Skipped with the reason:\n"
         L"  paths of the release or below its files, names Windows cannot open (a trailing dot or\n"
         L"  blank, COM1, NUL...), names the device holds under another spelling, manifest lines\n"
         L"  that cannot be read. The update server is asked only for backups of earlier builds.\n"
         L"  Ctrl+C stops between files. Exit status: 0 done, 1 failed, 2 usage, 130 stopped.\n"},
        {L"backups", RunBackupsCommand, Positional::OptionalDrive, {}, {L"json"},
         L"tovalo backups [DRIVE] [--json]\n"
         L"  Lists the backups of the device's files on this PC, newest first: time, files, size,\n"
         L"  unsaved items and the unit (volume serial); partial backups are marked.\n"},
        {L"history", RunHistoryCommand, Positional::OptionalDrive, {L"limit"}, {L"json"},
         L"tovalo history [DRIVE] [--json] [--limit N]\n"
         L"  Lists the update runs of TovaloHub and tovalo, newest first: date, device, model,\n"
         L"  result, packages installed of the run's, size and duration; with DRIVE only the runs\n"
         L"  of the Tovalo on it; at most N runs with --limit. --json writes each run's whole\n"
         L"  record, one JSON object a line. The history and the support log (logs\\) are in\n"
         L"  %LOCALAPPDATA%\\Tovalo Quickport\\.\n"},
        {L"version", RunVersionCommand, Positional::None, {}, {L"json"},
         L"tovalo version [--json]\n"
         L"  The program's version and build (also \"tovalo --version\").\n"},
        {L"lint-modelinfo", RunLintModelInfoCommand, Positional::OneFile, {L"main", L"sub", L"model"}, {L"json"},
         L"tovalo lint-modelinfo FILE [--main A --sub B --model XY] [--json]\n"
         L"  Reads a model information file exactly as TovaloHub reads one from the server and\n"
         L"  prints its versions, domain and packages, or the error. Exit status 0 when valid,\n"
         L"  1 when not. A, B and XY name the release directories and model for the URLs.\n"},
        {L"lint-setuplist", RunLintSetupListCommand, Positional::OneFile, {}, {L"json"},
         L"tovalo lint-setuplist FILE [--json]\n"
         L"  Reads a setup list (VelorSetup.txt) exactly as TovaloRefresh reads one from the server\n"
         L"  and prints its files, or why it is malformed. Exit status 0 when valid, 1 when not.\n"},
    };
    // clang-format on
    return commands;
}

std::wstring UsageText()
{
    // Each command's help follows after an empty line, in table order.
    std::wstring text = L"Usage: tovalo COMMAND [ARGUMENTS] [--help]\n\nCommands:\n";
    for (const Command& c : Commands())
        text += L"\n" + std::wstring(c.help);
    return text;
}

// Splits the process command line and drops argv[0], the program path, so args[0] is the command
// word. If CommandLineToArgvW fails, argv is null, the loop adds nothing, and wmain sees an empty
// list and prints the usage.
std::vector<std::wstring> Arguments()
{
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args;
    for (int i = 1; argv != nullptr && i < count; ++i)
        args.emplace_back(argv[i]);
    // The array CommandLineToArgvW returns is freed with LocalFree; the strings were already
    // copied into args.
    LocalFree(argv);
    return args;
}

// "" when the positional arguments fit the command.
std::wstring PositionalError(const Command& command, const std::vector<std::wstring>& positional)
{
    // Examples: "check E: F:" gives "unexpected argument F:"; "check X1" gives "not a drive: X1"
    // when DriveLetterOf returns 0 for it; "lint-setuplist" with no file gives "a FILE is needed".
    switch (command.positional) {
    case Positional::None:
        if (!positional.empty())
            return L"unexpected argument " + positional[0];
        return {};
    case Positional::OptionalDrive:
        if (positional.size() > 1)
            return L"unexpected argument " + positional[1];
        if (!positional.empty() && DriveLetterOf(positional[0]) == 0)
            return L"not a drive: " + positional[0] + L" (a letter, \"E:\" or \"E:\\\")";
        return {};
    case Positional::OneFile:
        if (positional.empty())
            return L"a FILE is needed";
        if (positional.size() > 1)
            return L"unexpected argument " + positional[1];
        return {};
    }
    // Reached only for a Positional value outside the three cases above.
    return {};
}

int RunCommand(const Command& command, const std::vector<std::wstring>& args)
{
    CommandLine line;
    std::wstring error;
    // "help" is added as a switch to every command, so "--help" is accepted after any command
    // without each row listing it.
    std::vector<std::wstring> flags = command.flagOptions;
    flags.push_back(L"help");
    // Help wins only when the whole line parsed: a parse error is reported even when --help is
    // also given. Help goes to standard output with EXIT_OK.
    if (ParseCommandLine(args, command.valueOptions, flags, line, error) && line.Has(L"help")) {
        WriteOut(command.help);
        return EXIT_OK;
    }
    // Positional arguments are checked only when option parsing left no error, so just one problem
    // is reported.
    if (error.empty())
        error = PositionalError(command, line.positional);
    if (!error.empty()) {
        // Usage errors go to standard error with the command's own help, not the whole usage text.
        WriteErr(error + L"\n\n" + command.help);
        return EXIT_USAGE;
    }
    return command.run(line);
}

// An exception that escapes a thread ends the program here rather than with abort()'s status 3.
[[noreturn]] void OnTerminate()
{
    // Kept when terminate is called with no exception in flight.
    std::wstring text = L"Unexpected error: the program ended.\n";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            // Rethrown so CurrentExceptionFailure, which describes the exception being handled,
            // can read it inside a catch block.
            std::rethrow_exception(current);
        } catch (...) {
            text = CurrentExceptionFailure().text;
        }
    }
    WriteErr(text);
    // TerminateProcess ends the process at once with EXIT_FAILED. ExitProcess is reached only if
    // that call returns, so the function still never returns, as [[noreturn]] requires.
    TerminateProcess(GetCurrentProcess(), EXIT_FAILED);
    ExitProcess(EXIT_FAILED);
}

}  // namespace

int wmain()
{
    // Installed before anything else, so an exception that escapes any later thread ends here.
    std::set_terminate(OnTerminate);
    try {
        std::vector<std::wstring> args = Arguments();
        // No arguments is a usage error: the usage text goes to standard error with EXIT_USAGE. An
        // explicit "help" or "--help" prints the same text to standard output with EXIT_OK.
        if (args.empty() || args[0] == L"--help" || args[0] == L"help") {
            if (args.empty()) {
                WriteErr(UsageText());
                return EXIT_USAGE;
            }
            WriteOut(UsageText());
            return EXIT_OK;
        }
        // Started only after the help cases return, so a bare help request records nothing; an
        // unknown command still starts it.
        StartRunHistory(L"tovalo");
        // The rest stays: "tovalo --version --json" is "tovalo version --json".
        if (args[0] == L"--version")
            args[0] = L"version";
        for (const Command& command : Commands()) {
            if (args[0] == command.name)
                return RunCommand(command, args);
        }
        // Unknown command: the name, then the whole usage text, on standard error.
        WriteErr(L"unknown command " + args[0] + L"\n\n" + UsageText());
        return EXIT_USAGE;
    } catch (...) {
        CommandFailure failure = CurrentExceptionFailure();
        WriteErr(failure.text);
        return failure.status;
    }
}
