// The host's command table. Each command lives in its own file and registers itself with a static
// CommandRegistration, so adding a command touches nothing else:
//
//   static int runList(HostModule& module, const std::vector<std::string>& args);
//   static const CommandRegistration kList{{"list", "ARCHIVE", "list the items of an archive", runList}};
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class HostModule;

// Runs with the loaded module and the arguments after the command name; returns the exit code
// (0 for success). Messages for a person go to standard error, results to standard output.
using CommandFunction = int (*)(HostModule& module, const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* arguments;  // shown in the usage text, e.g. "ARCHIVE INDEX"
  const char* summary;
  CommandFunction run;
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

// The command of that name, or null.
inline const Command* findCommand(std::string_view name) {
  for (const Command& command : host_detail::commandTable()) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// Exit codes shared by the commands.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the operation failed (not an archive, extraction failed ...)
constexpr int kExitUsage = 2;    // bad command line
