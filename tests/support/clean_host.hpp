#pragma once
// A clean add-in in a fresh workbench host: scripted operating system with private temporary
// and home folders, the workbench's steady clock, no armed faults, default import switches, a fixed log clock and freshly
// loaded add-in state. Test fixtures of the shell and the pipeline derive from it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/os.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/clock.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/mesh_bodies.hpp"
#include "platform/workbench/ui_os.hpp"
#include "product_config/product_config.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zrv_test {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The entries of a log file with their "[time] " stamps removed.
inline std::vector<std::string> log_entries_without_stamps(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) {
    const auto pos = line.find("] ");
    out.push_back(pos == std::string::npos ? line : line.substr(pos + 2));
  }
  return out;
}

// A log file of the running test's own, "<prefix><pid>_<test name>.log" in the system temporary
// folder, made the add-in's log; test programs that run side by side never read each other's
// lines. Returns its path (removed first; remove it again when the test ends).
inline fs::path use_private_log(const std::string& prefix) {
  const fs::path path = fs::temp_directory_path() / (prefix + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
  fs::remove(path);
  zr_vx_core::state().LOG_PATH = path.string();
  return path;
}

class CleanHostTest : public ::testing::Test {
 protected:
  // `folder_prefix` names the test's scratch folder under the system temporary folder.
  explicit CleanHostTest(std::string folder_prefix) : prefix_(std::move(folder_prefix)) {}

  void SetUp() override {
    root = fs::temp_directory_path() / (prefix_ + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "home");
    os = std::make_shared<platform::workbench::ScriptedOperatingSystem>();
    os->temp = (root / "tmp").string();
    os->home = (root / "home").string();
    platform::OperatingSystem::set(os);
    reset_switches();
    app = std::make_shared<platform::workbench::WorkbenchApp>();
    platform::Application::set(app);
    steady = platform::workbench::WorkbenchClock::install();
    reload();
  }

  void TearDown() override {
    reset_switches();
    platform::Application::set(nullptr);
    platform::Clock::set(nullptr);
    zr_vx_core::reset_addin_state_for_tests();
    platform::OperatingSystem::set(nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Loads the add-in again (as a new process would), with a fixed log clock.
  void reload() {
    zr_vx_core::reset_addin_state_for_tests();
    zr_vx_core::state().clock_for_tests = [this] { return clock; };
  }

  std::string log_text() const { return read_text(zr_vx_core::state().LOG_PATH); }

  fs::path root;
  std::time_t clock = 1798200000;  // a fixed moment
  std::shared_ptr<platform::workbench::ScriptedOperatingSystem> os;
  std::shared_ptr<platform::workbench::WorkbenchApp> app;
  // The host's steady clock, installed for the test: waits cost nothing, tests advance it.
  std::shared_ptr<platform::workbench::WorkbenchClock> steady;

 private:
  static void reset_switches() {
    platform::workbench::Faults::instance().clear();
    platform::workbench::MeshImportSwitches::instance().reset();
    product_config::set_load_failure_for_tests(false);
    zr_vx_core::set_engine_load_failure_for_tests(false);
    zr_vantro_engine::reset_engine_state();
  }

  std::string prefix_;
};

}  // namespace zrv_test
