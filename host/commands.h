// The host's command table. Each command lives in its own file and registers itself with a static
// CommandRegistration, so adding a command touches nothing else:
//
//   static CommandRun setUpList(CLI::App& command);   // declares its options, returns its run
//   static const CommandRegistration kList{{"list", "list the items of an archive", setUpList}};
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class HostModule;

// Runs with the loaded module once the command line is parsed; returns the exit code. Messages
// for a person go to standard error, results to standard output.
using CommandRun = std::function<int(HostModule& module)>;
// Declares the command's arguments and options on its subcommand and returns its run, which
// reads the values the parser stored.
using CommandSetUp = CommandRun (*)(CLI::App& command);

struct Command {
  const char* name;
  const char* summary;
  CommandSetUp setUp;
};

namespace host_detail {
// Filled while static objects are built, before main; read afterwards.
inline std::vector<Command>& commandTable() {
  static std::vector<Command> table;
  return table;
}
}  // namespace host_detail

class CommandRegistration {
 public:
  explicit CommandRegistration(const Command& command) { host_detail::commandTable().push_back(command); }
};

// Every registered command, sorted by name.
inline std::vector<Command> registeredCommands() {
  std::vector<Command> sorted = host_detail::commandTable();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
  return sorted;
}

// Exit codes shared by the commands; the README and --help list them.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // an archive or item failed (not an archive, damaged ...), or the module
constexpr int kExitUsage = 2;    // bad command line
constexpr int kExitOutput = 3;   // the results cannot be written (standard output or a file)

// The text --help shows under the options.
inline const char* exitCodeHelp() {
  return "Exit status:\n"
         "  0  success\n"
         "  1  an archive or item failed (not an archive, unreadable, incomplete or damaged,\n"
         "     encrypted), or the parser module cannot be loaded\n"
         "  2  bad command line\n"
         "  3  the output cannot be written (e.g. no space left on device)\n"
         "  130, 143  interrupted (SIGINT, SIGTERM); unfinished output files are removed\n";
}
