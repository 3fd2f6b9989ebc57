// zrvantro: the host process and the command line a user runs.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zrvantro <command> [arguments]\n");
    return 2;
  }
  std::fprintf(stderr, "zrvantro: unknown command '%s'\n", argv[1]);
  return 2;
}
