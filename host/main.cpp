// rarhost: loads the parser module exactly as the search engine does and offers its main jobs to
// a person on the command line.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "archive_jobs.h"
#include "commands.h"
#include "host_module.h"
#include "output_file.h"
#include "terminal.h"

namespace {

#ifdef _WIN32
constexpr char kModuleFileName[] = "rarparser.dll";
#else
constexpr char kModuleFileName[] = "rarparser.so";
#endif
#ifndef RARHOST_INSTALLED_MODULE
// Joined to the program's folder, so a relative path is resolved from there; an absolute path
// defined by the build would replace the folder entirely.
#define RARHOST_INSTALLED_MODULE "../lib/quellvox/parsers/rarparser.so"
#endif

// The module beside this program (the build tree), else where the install rules put it relative
// to the program's folder.
std::string defaultModulePath() {
  // Finds the running program through /proc. Where that link cannot be read, the bare file name is
  // returned and the search is left to the loader.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return kModuleFileName;
  const std::filesystem::path beside = self.parent_path() / kModuleFileName;
  if (std::filesystem::exists(beside, error)) return beside.string();
  // Normalising is purely textual: a program in /opt/bin gives
  // /opt/lib/quellvox/parsers/rarparser.so. Whether that file exists is not tested here, so a
  // missing module shows up as a load error.
  return (self.parent_path() / RARHOST_INSTALLED_MODULE).lexically_normal().string();
}

// CLI11 writes into these fields while parsing, so the object must live at least as long as the
// app that refers to it.
struct GlobalOptions {
  std::string modulePath;
  bool log = false;
  bool version = false;
  std::string helpTopic;
};

// Pairs a subcommand with the function its setUp returned. The function also keeps the command's
// option storage alive, so it has to be held from before parsing until the run.
struct Registered {
  CLI::App* app;
  CommandRun run;
};

void configure(CLI::App& app, GlobalOptions& options) {
  app.footer(exitCodeHelp());
  app.get_formatter()->column_width(30);
  app.add_option("--module", options.modulePath,
                 "the parser module to load (default: " + std::string(kModuleFileName) +
                     " beside rarhost, else the installed one)")
      ->type_name("PATH");
  app.add_flag("--log", options.log, "show the module's log lines on standard error");
  app.add_flag("-V,--version", options.version,
               "show rarhost's version, and the module's and UnRAR's when the module loads");
  app.require_subcommand(0, 1);
  app.fallthrough();
}

// Returns an exit code so that callers can pass a failure straight on. Logging is switched on only
// after a successful load, because the logger entry point comes from the loaded descriptor.
int loadModule(HostModule& module, const GlobalOptions& options) {
  std::string error;
  if (!module.load(options.modulePath.empty() ? defaultModulePath() : options.modulePath, error)) {
    std::fprintf(stderr, "rarhost: %s\n", error.c_str());
    return kExitFailure;
  }
  if (options.log) module.logToStandardError();
  return kExitOk;
}

// rarhost's own version, then the module's and the UnRAR library's from the module's component list;
// a module that cannot be loaded is named on standard error, and the answer is still 0.
int printVersion(HostModule& module, const GlobalOptions& options) {
  std::printf("rarhost %s\n", RARHOST_VERSION);
  if (loadModule(module, options) != kExitOk) return kExitOk;
  std::printf("parser module %s\n", module.path().c_str());
  const ComponentList* list = module.descriptor().components;
  if (list == nullptr || list->count == 0) {
    std::printf("%.*s\n", static_cast<int>(sizeof module.descriptor().versionText),
                module.descriptor().versionText);
    return kExitOk;
  }
  for (uint32_t i = 0; i < list->count && i < QVX_MAX_COMPONENTS; ++i) {
    const ComponentInfo& c = list->entries[i];
    std::printf("%s %u.%u.%u build %u\n", c.name.length > 0 ? c.name.text : "(unnamed)", c.majorVersion,
                c.minorVersion, c.revision, c.build);
  }
  return kExitOk;
}

// The subcommand the parser got to, for a message that names it.
const CLI::App* chosenCommand(const CLI::App& app) {
  // The empty filter asks for all subcommands, used or not, so parsed() has to pick out the one on
  // the command line.
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->parsed()) return sub;
  }
  return nullptr;
}

// CLI11's words where they say less than ours: an unknown command, arguments to a command that
// takes none.
std::string messageFor(const CLI::App& app, const CLI::ParseError& error) {
  // Only leftover arguments are reworded; other parse errors keep the library's text.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) == nullptr) return error.what();
  const CLI::App* command = chosenCommand(app);
  const std::vector<std::string> remaining = app.remaining();
  if (command == nullptr && !remaining.empty()) {
    const std::string& word = remaining.front();
    // "rarhost foo" gives "unknown command 'foo'", and "rarhost --foo" gives "unknown option
    // '--foo'".
    return (word.starts_with("-") ? "unknown option '" : "unknown command '") + word + "'";
  }
  // A command without positional options cannot have wanted the leftovers. One that has some falls
  // through to CLI11's message, which lists what was left.
  if (command != nullptr &&
      command->get_options([](const CLI::Option* o) { return o->get_positional(); }).empty()) {
    return command->get_name() + " takes no arguments";
  }
  return error.what();
}

int usageError(const CLI::App& app, const std::string& message) {
  const CLI::App* command = chosenCommand(app);
  const std::string name = command != nullptr ? "rarhost " + command->get_name() : "rarhost";
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more.\n", name.c_str(), message.c_str(), name.c_str());
  return kExitUsage;
}

int showHelp(const CLI::App& app, const std::string& topic) {
  if (topic.empty()) {
    // Not app.help(): that describes the chosen subcommand, here "help" itself.
    std::cout << app.get_formatter()->make_help(&app, "rarhost", CLI::AppFormatMode::Normal);
    return kExitOk;
  }
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == topic) {
      std::cout << sub->help("rarhost");
      return kExitOk;
    }
  }
  // Here the chosen command is "help", so "rarhost help foo" reports "rarhost help: no command
  // 'foo'" and exits with the usage code.
  return usageError(app, "no command '" + topic + "'");
}

int run(int argc, char** argv) {
  CLI::App app{
      "Runs the RAR parser module as the search engine does: describes it, lists, extracts and\n"
      "scans archives.",
      "rarhost"};
  GlobalOptions options;
  configure(app, options);
  std::vector<Registered> commands;
  for (const Command& command : registeredCommands()) {
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    commands.push_back({sub, command.setUp(*sub)});
  }
  CLI::App* help = app.add_subcommand("help", "this help, or a command's");
  help->add_option("COMMAND", options.helpTopic, "the command to describe");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return kExitOk;
  } catch (const CLI::ParseError& error) {
    return usageError(app, messageFor(app, error));
  }
  if (help->parsed()) return showHelp(app, options.helpTopic);

  HostModule module;
  if (options.version) return printVersion(module, options);
  for (const Registered& command : commands) {
    if (!command.app->parsed()) continue;
    if (const int loaded = loadModule(module, options); loaded != kExitOk) return loaded;
    return command.run(module);
  }
  std::fprintf(stderr, "usage: rarhost [OPTIONS] COMMAND [ARGUMENTS]\nTry 'rarhost --help' for more.\n");
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  terminal::useBinaryStandardOutput();  // extracted data leaves byte for byte
  // An interrupted extraction leaves nothing: no output appears that is not whole.
  terminal::watchInterrupts([](int) { StagingFolder::removeAll(); });
  return finishStandardOutput(run(argc, argv));
}
