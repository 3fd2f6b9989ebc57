// Every test program runs with a home folder of its own, made fresh when the program starts and
// removed when it ends. The add-in keeps the user's settings (the display language among them)
// under the home folder: without this, a test or a hand-run of the program that saved a choice
// there would change what every later test reads.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

struct PrivateHome {
  std::string dir;
  PrivateHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zrv-test-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir = pattern;
    ::setenv("HOME", dir.c_str(), 1);
  }
  ~PrivateHome() {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const PrivateHome private_home;

}  // namespace
