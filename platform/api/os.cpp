#include "platform/api/os.hpp"

#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <mutex>
#include <vector>

extern char** environ;

namespace platform {
namespace {

class RealOperatingSystem : public OperatingSystem {
 public:
  OsKind kind() override {
#if defined(_WIN32)
    return OsKind::Windows;
#elif defined(__APPLE__)
    return OsKind::MacOS;
#else
    return OsKind::Other;
#endif
  }

  std::string tempFolder() override {
    for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
      const char* v = std::getenv(name);
      if (v && *v) return v;
    }
    return "/tmp";
  }

  std::string homeFolder() override {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    struct passwd* pw = getpwuid(getuid());
    if (pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    throw HostError("the home folder cannot be determined");
  }

  std::optional<std::string> env(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  }

  void openFolder(const std::string& path) override {
    // Only where a desktop session runs; the folder is passed as one argument (no shell).
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      throw HostError("no desktop session to show the folder in");
    std::string opener = "xdg-open";
#if defined(__APPLE__)
    opener = "open";
#endif
    std::vector<char*> argv{opener.data(), const_cast<char*>(path.c_str()), nullptr};
    // The browser takes signals as any program does, whatever this process holds back.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, opener.c_str(), nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) throw HostError("the file browser cannot be started");
  }

  std::string localeLanguage() override {
    const char* loc = std::setlocale(LC_CTYPE, nullptr);
    if (!loc) throw HostError("the locale cannot be queried");
    std::string name = language_of(loc);
    // A program that never chose a locale runs in the portable one; the user's choice is
    // then the one the environment gives for character handling.
    for (const char* var : {"LC_ALL", "LC_CTYPE"}) {
      if (!name.empty()) break;
      const char* v = std::getenv(var);
      if (v && *v) name = language_of(v);
    }
    return name;
  }

 private:
  // "ja_JP.UTF-8" gives "ja_JP"; the portable locale names no language.
  static std::string language_of(std::string name) {
    auto dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    if (name == "C" || name == "POSIX") return "";
    return name;
  }
};

std::mutex g_os_mutex;
Ptr<OperatingSystem> g_os;

}  // namespace

Ptr<OperatingSystem> OperatingSystem::real() {
  static Ptr<OperatingSystem> os = std::make_shared<RealOperatingSystem>();
  return os;
}

Ptr<OperatingSystem> OperatingSystem::get() {
  std::lock_guard<std::mutex> lock(g_os_mutex);
  return g_os ? g_os : real();
}

void OperatingSystem::set(Ptr<OperatingSystem> os) {
  std::lock_guard<std::mutex> lock(g_os_mutex);
  g_os = std::move(os);
}

}  // namespace platform
