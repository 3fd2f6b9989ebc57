// Ctrl-C and SIGTERM in the command line's process: the signal is taken by the program's own
// thread, never by a thread at work, waits while the --obj copy is put in place and ends the
// process by itself once it is; a stopped process leaves neither the copy's hidden file nor an
// unfinished file it was making. Each case runs in a child process that takes the signals as the
// program does, with a second thread busy beside the one at work.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apps/zrvantro/obj_copy.hpp"
#include "apps/zrvantro/stop_signals.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/shell/files.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::Folder;
using cli_test::slurp;

// How a child process ended.
struct Ending {
  int signal = 0;  // the signal that ended it, 0 when it exited
  int code = -1;   // its exit code, when it exited
};

// Runs `body` in a child process that takes the stopping signals as the program does and keeps a
// second thread busy (a signal delivered to any thread but the program's own would end the
// process there and then). A child that outlives `body` by 10 s exits 99.
Ending in_child(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    zrvantro::take_stop_signals();
    std::atomic<bool> spin{true};
    std::thread busy([&] {
      while (spin.load()) {
      }
    });
    busy.detach();
    try {
      body();
    } catch (...) {
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    ::_exit(99);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Ending e;
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  return e;
}

bool hidden_file_in(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".partial-") != std::string::npos) return true;
  return false;
}

TEST(ZrvantroStopSignals, SignalsSentWhileTheCopyIsWrittenWaitUntilItIsInPlaceOrGone) {
  const Folder dir("stop_copy");
  const fs::path source = dir.path / "run.obj", target = dir.path / "cage.obj", seen = dir.path / "seen";
  std::string cage;
  for (int i = 0; i < 40000; ++i) cage += "v " + std::to_string(i) + " 0 0\n";
  std::ofstream(source) << cage;
  const zrvantro::CopyCalls real = zrvantro::system_copy_calls();
  enum class Then { completes, write_fails, rename_fails };
  struct Case {
    const char* name;
    Then then;
  };
  for (const Case& c : {Case{"the copy completes", Then::completes}, Case{"a write fails", Then::write_fails},
                        Case{"the rename fails", Then::rename_fails}}) {
    SCOPED_TRACE(c.name);
    std::ofstream(target) << "the user's own file\n";
    fs::remove(seen);
    int writes = 0;
    zrvantro::CopyCalls calls{[&](int fd, const void* data, size_t size) -> ssize_t {
                                // The user presses Ctrl-C, then the system asks the program to
                                // stop, while the hidden file is there and half written.
                                if (++writes == 2) {
                                  if (hidden_file_in(dir.path)) std::ofstream(seen) << "hidden file there\n";
                                  ::kill(::getpid(), SIGINT);
                                  ::kill(::getpid(), SIGTERM);
                                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                }
                                if (writes > 2 && c.then == Then::write_fails) {
                                  errno = EIO;
                                  return -1;
                                }
                                return real.write(fd, data, size);
                              },
                              [&](const char* from, const char* to) {
                                if (c.then == Then::rename_fails) {
                                  errno = EXDEV;
                                  return -1;
                                }
                                return real.rename(from, to);
                              }};
    const Ending e = in_child([&] { zrvantro::write_file_whole(source.string(), target.string(), "", calls); });
    // The signal ended the process, once the copy had come to its end.
    EXPECT_TRUE(e.signal == SIGINT || e.signal == SIGTERM) << "signal " << e.signal << ", exit " << e.code;
    EXPECT_EQ(slurp(seen), "hidden file there\n");
    EXPECT_EQ(slurp(target), c.then == Then::completes ? cage : std::string("the user's own file\n"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"cage.obj", "run.obj", "seen"}));
  }
}

TEST(ZrvantroStopSignals, AStopRemovesTheFilesBeingMadeAndKeepsTheFinishedOnes) {
  const Folder dir("stop_unfinished");
  const fs::path done = dir.path / "done.obj", half = dir.path / "half.obj", empty = dir.path / "empty.obj";
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const Ending e = in_child([&] {
      zr_vx_core::OutputFile finished(done.string(), zr_vx_core::OutputFile::Mode::CreateNew);
      finished.write("v 0 0 0\n");
      finished.close();
      zr_vx_core::OutputFile written(half.string(), zr_vx_core::OutputFile::Mode::CreateNew);
      written.write("v 0 0");
      zr_vx_core::OutputFile made(empty.string(), zr_vx_core::OutputFile::Mode::CreateNew);
      ::kill(::getpid(), sig);
      // The signal is taken by the program's thread; this one would go on writing.
      std::this_thread::sleep_for(std::chrono::seconds(5));
      written.write(" 0\n");
      written.close();
    });
    EXPECT_EQ(e.signal, sig) << "exit " << e.code;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"done.obj"});
    EXPECT_EQ(slurp(done), "v 0 0 0\n");
    fs::remove(done);
  }
  // Without a stop, a file made new whose writing failed (it is never closed) goes with it.
  {
    zr_vx_core::OutputFile failed(half.string(), zr_vx_core::OutputFile::Mode::CreateNew);
    failed.write("v 0 0");
    EXPECT_TRUE(fs::exists(half));
  }
  EXPECT_FALSE(fs::exists(half));
}

TEST(ZrvantroStopSignals, AProgramStoppedWhileItConvertsEndsByTheSignalAndLeavesNoUnfinishedFile) {
  // The program itself, stopped at moments of a conversion of the sample part's 23 faces: while
  // it plans, while it builds, and as its OBJ files appear.
  const Folder dir("stop_program");
  const std::string model = zrv_test::step_model_path("face_recognition_sample_part.stp");
  for (const int sig : {SIGINT, SIGTERM}) {
    for (const int ms : {300, 1500, 4000}) {
      SCOPED_TRACE(std::to_string(sig) + " after " + std::to_string(ms) + " ms");
      const fs::path tmp = dir.path / ("tmp_" + std::to_string(sig) + "_" + std::to_string(ms));
      fs::create_directories(tmp);
      const fs::path target = tmp / "cage.obj";
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::setenv("TMPDIR", tmp.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(ZRV_APP_BINARY, ZRV_APP_BINARY, "convert", model.c_str(), "--faces", "all", "--all-regions",
                "--all-parts", "--output", "obj", "--quiet", "--obj", target.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      ::kill(pid, sig);
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal";
      EXPECT_EQ(WTERMSIG(status), sig);
      // Whatever the moment, no OBJ file is empty or cut short, and --obj's path holds nothing.
      for (const auto& e : fs::recursive_directory_iterator(tmp)) {
        if (!e.is_regular_file() || e.path().extension() != ".obj") continue;
        const std::string text = slurp(e.path());
        EXPECT_FALSE(text.empty()) << e.path();
        EXPECT_EQ(text.back(), '\n') << e.path();
      }
      EXPECT_FALSE(fs::exists(target));
      EXPECT_FALSE(hidden_file_in(tmp));
    }
  }
}

}  // namespace
