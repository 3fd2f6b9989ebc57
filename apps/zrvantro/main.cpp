// zrvantro: the host process and the command line a user runs.
#include <cstdio>
#include <string>

#include "apps/zrvantro/run_addin.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zrvantro <command> [arguments]\n");
    return 2;
  }
  if (std::string(argv[1]) == "run-addin") return zrvantro::run_addin_command(argc - 2, argv + 2);
  std::fprintf(stderr, "zrvantro: unknown command '%s'\n", argv[1]);
  return 2;
}
