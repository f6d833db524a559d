#pragma once
// The commands of tovalo.exe. Each returns the process exit status.
#include "cli/arguments.h"

int RunDevicesCommand(const CommandLine& line);
int RunCheckCommand(const CommandLine& line);
int RunUpdateCommand(const CommandLine& line);
int RunFetchCommand(const CommandLine& line);
int RunRestoreCommand(const CommandLine& line);
int RunBackupsCommand(const CommandLine& line);
int RunLintModelInfoCommand(const CommandLine& line);
int RunLintSetupListCommand(const CommandLine& line);
int RunHistoryCommand(const CommandLine& line);
int RunVersionCommand(const CommandLine& line);

// Exit statuses. A stopped run ends with the usual status of an interrupted command, which an
// aborted process (3) never returns.
enum ExitStatus { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_STOPPED = 130 };
