// zrvantro: the host process and the command line a user runs. Each command lives in its own
// file beside this one; this table only dispatches.
#include <cstdio>
#include <string>

#include "apps/zrvantro/convert_command.hpp"
#include "apps/zrvantro/faces_command.hpp"
#include "apps/zrvantro/run_addin.hpp"

namespace {

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

const Command kCommands[] = {
    {"faces", zrvantro::faces_command, "faces MODEL.step   list each body and face of a STEP model"},
    {"convert", zrvantro::convert_command, "convert MODEL --faces LIST [...]   convert faces into a quad cage (OBJ + mesh body)"},
    {"demo", zrvantro::demo_command, "demo               the main job on the bundled sample"},
    {"run-addin", zrvantro::run_addin_command, "run-addin [...]    load the add-in in a workbench host and run it"},
};

int usage() {
  std::fprintf(stderr, "usage: zrvantro <command> [arguments]\ncommands:\n");
  for (const auto& c : kCommands) std::fprintf(stderr, "  %s\n", c.summary);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  for (const auto& c : kCommands)
    if (std::string(argv[1]) == c.name) return c.run(argc - 2, argv + 2);
  std::fprintf(stderr, "zrvantro: unknown command '%s'\n", argv[1]);
  return usage();
}
