// zrvantro: the host process and the command line a user runs. Each command lives in its own
// file beside this one; this table only dispatches, and answers help and version requests.
#include <iostream>
#include <string>

#include "apps/zrvantro/convert_command.hpp"
#include "apps/zrvantro/faces_command.hpp"
#include "apps/zrvantro/help.hpp"
#include "apps/zrvantro/run_addin.hpp"
#include "apps/zrvantro/stop_signals.hpp"
#include "platform/workbench/kernel_version.hpp"
#include "product_config/product_config.hpp"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  void (*usage)(std::ostream& out);
  const char* summary;
};

const Command kCommands[] = {
    {"faces", zrvantro::faces_command, zrvantro::faces_usage,
     "faces MODEL.step   list each body and face of a STEP model"},
    {"convert", zrvantro::convert_command, zrvantro::convert_usage,
     "convert MODEL --faces LIST [...]   convert faces into a quad cage (OBJ + mesh body)"},
    {"demo", zrvantro::demo_command, zrvantro::demo_usage, "demo               the main job on the bundled sample"},
    {"run-addin", zrvantro::run_addin_command, zrvantro::run_addin_usage,
     "run-addin [...]    load the add-in in a workbench host and run it"},
};

const Command* command_named(const std::string& name) {
  for (const auto& c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

void program_usage(std::ostream& out) {
  out << "usage: zrvantro <command> [arguments]\n"
         "       zrvantro help [command] | --help | --version\n"
         "commands:\n";
  for (const auto& c : kCommands) out << "  " << c.summary << "\n";
  out << "'zrvantro help COMMAND' or 'zrvantro COMMAND --help' prints a command's arguments.\n";
}

// A request the program cannot take: the usage on standard error, exit code 2.
int usage_error() {
  program_usage(std::cerr);
  return 2;
}

int print_version() {
  const auto& id = product_config::load();
  std::cout << id.PRODUCT_NAME << " " << id.PRODUCT_VERSION << " (geometry " << id.GEOMETRY_VERSION << ", "
            << id.BUILD_CHANNEL << ")\n"
            << "kernel: " << platform::workbench::kernelVersion() << "\n";
  return 0;
}

// `zrvantro help [COMMAND]`: the program's usage, or the command's.
int help(int argc, char** argv) {
  if (argc == 0) {
    program_usage(std::cout);
    return 0;
  }
  const Command* c = argc == 1 ? command_named(argv[0]) : nullptr;
  if (!c) {
    std::cerr << "zrvantro: help: " << (argc == 1 ? "unknown command '" + std::string(argv[0]) + "'" : "one command at most")
              << "\n";
    return usage_error();
  }
  c->usage(std::cout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that no thread at work ever takes Ctrl-C or a SIGTERM.
  zrvantro::take_stop_signals();
  if (argc < 2) return usage_error();
  const std::string first = argv[1];
  if (first == "help") return help(argc - 2, argv + 2);
  if (zrvantro::is_help_flag(first)) return help(argc - 2, argv + 2);
  if (first == "--version") {
    if (argc > 2) {
      std::cerr << "zrvantro: --version takes no arguments\n";
      return usage_error();
    }
    return print_version();
  }
  if (const Command* c = command_named(first)) return c->run(argc - 2, argv + 2);
  std::cerr << "zrvantro: unknown command '" << first << "'\n";
  return usage_error();
}
