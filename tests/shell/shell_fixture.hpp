#pragma once
// A clean add-in in a fresh workbench host, with the shell's own helpers: the private temporary
// folder, the settings file and the log's time stamps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "tests/support/clean_host.hpp"

namespace shell_test {

namespace fs = std::filesystem;
using zrv_test::lines_of;
using zrv_test::read_text;
using zrv_test::write_text;

class ShellTest : public zrv_test::CleanHostTest {
 protected:
  ShellTest() : CleanHostTest("zrv_shell_test_") {}

  void SetUp() override {
    CleanHostTest::SetUp();
    ui = app->ui();
  }

  fs::path private_tmp() const { return root / "tmp" / ("zrvantro-" + std::to_string(::geteuid())); }
  fs::path settings_file() const { return root / "home" / ".config" / "ZRVantro" / "settings.json"; }

  // The local-time stamp of `clock` in the log's format.
  std::string stamp(const char* format = "%Y-%m-%d %H:%M:%S") const {
    std::tm tm{};
    localtime_r(&clock, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
  }

  std::shared_ptr<platform::workbench::WorkbenchUserInterface> ui;
};

}  // namespace shell_test
