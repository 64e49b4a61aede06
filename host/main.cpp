// rarhost: loads the parser module exactly as the search engine does and offers its main jobs to
// a person on the command line.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "host_module.h"

namespace {

#ifdef _WIN32
constexpr char kModuleFileName[] = "rarparser.dll";
#else
constexpr char kModuleFileName[] = "rarparser.so";
#endif

void printUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: rarhost [--module PATH] [--log] COMMAND [ARGUMENTS]\n"
               "  --module PATH  the parser module to load (default: %s beside rarhost)\n"
               "  --log          show the module's log lines on standard error\n"
               "commands:\n",
               kModuleFileName);
  for (const Command& command : registeredCommands()) {
    const std::string call = std::string(command.name) + " " + command.arguments;
    std::fprintf(out, "  %-28s %s\n", call.c_str(), command.summary);
  }
}

// The module installed beside this program.
std::string defaultModulePath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return kModuleFileName;
  return (self.parent_path() / kModuleFileName).string();
}

struct Options {
  std::string modulePath;
  bool log = false;
  std::vector<std::string> words;  // the command and its arguments
};

bool parseOptions(int argc, char** argv, Options& options) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
      options.modulePath = argv[++i];
    } else if (std::strcmp(argv[i], "--log") == 0) {
      options.log = true;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      return false;
    } else {
      std::fprintf(stderr, "rarhost: unknown option %s\n", argv[i]);
      return false;
    }
  }
  options.words.assign(argv + i, argv + argc);
  if (options.modulePath.empty()) options.modulePath = defaultModulePath();
  return !options.words.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    printUsage(stderr);
    return kExitUsage;
  }
  const Command* command = findCommand(options.words.front());
  if (command == nullptr) {
    std::fprintf(stderr, "rarhost: unknown command '%s'\n", options.words.front().c_str());
    printUsage(stderr);
    return kExitUsage;
  }

  HostModule module;
  std::string error;
  if (!module.load(options.modulePath, error)) {
    std::fprintf(stderr, "rarhost: %s\n", error.c_str());
    return kExitFailure;
  }
  if (options.log) module.logToStandardError();

  const std::vector<std::string> arguments(options.words.begin() + 1, options.words.end());
  const int result = command->run(module, arguments);
  std::fflush(stdout);
  return result;
}
