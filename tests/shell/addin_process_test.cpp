/*
 * Runs the built add-in program as a child process and judges it from outside, by what it prints
 * and by the log and settings files it leaves. Both runs share one scratch folder that serves as
 * HOME and TMPDIR, so the second run meets what the first one left, except for the stored
 * settings, which are removed in between.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A pipe that cannot be opened gives an empty text and the exit status is dropped, so callers must
// look for expected words in the output. Error output is included only when the command itself
// ends in 2>&1.
std::string run_command(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// A file that cannot be opened gives an empty text; a missing log therefore stops the test at the
// first getline below.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST(AddinProcess, HostLoadsTheLibraryRunsAndStopsIt) {
  // The process id keeps test programs that run at the same time in separate folders.
  fs::path dir = fs::temp_directory_path() / ("zrv_addin_process_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string out = run_command("HOME='" + dir.string() + "' TMPDIR='" + dir.string() + "' LC_ALL=C LANG=C '" +
                                ZRV_APP_BINARY + "' run-addin --language no 2>&1");
  EXPECT_NE(out.find("run: ok"), std::string::npos) << out;
  EXPECT_NE(out.find("stop: ok"), std::string::npos) << out;
  EXPECT_NE(out.find("button: FusionSolidEnvironment/SurfaceModifyPanel ZR_Vantro_Command_v150 (promoted)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("command definitions left: 0"), std::string::npos) << out;

  std::string log = read_text(dir / ("zrvantro-" + std::to_string(::geteuid())) / "ZRVantro.log");
  std::istringstream in(log);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line, "ZR Vantro v2.0.1 / Geometry v5.41 log");
  const std::regex entry(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] .*)");
  int entries = 0;
  // The header was consumed by the getline above, so the pattern is applied to the entries after
  // it.
  while (std::getline(in, line)) {
    EXPECT_TRUE(std::regex_match(line, entry)) << line;
    ++entries;
  }
  EXPECT_GT(entries, 2);
  EXPECT_NE(log.find("] VERSION: manifest=2.0.1 matches BUILD_TAG\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] UI: button placed in SurfaceModifyPanel / MODIFY\n"), std::string::npos) << log;
  EXPECT_EQ(read_text(dir / ".config" / "ZRVantro" / "settings.json"), "{\n  \"language\": \"en\"\n}");

  // Loaded while the host starts: the command is not opened and no question is asked.
  fs::remove_all(dir / ".config");
  out = run_command("HOME='" + dir.string() + "' TMPDIR='" + dir.string() + "' '" + ZRV_APP_BINARY +
                    "' run-addin --startup 2>&1");
  EXPECT_NE(out.find("run: ok"), std::string::npos) << out;
  EXPECT_NE(out.find("command opened: 0 time(s)"), std::string::npos) << out;
  EXPECT_EQ(out.find("box:"), std::string::npos) << out;
  fs::remove_all(dir);
}
