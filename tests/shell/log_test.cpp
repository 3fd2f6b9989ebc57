#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "shell_fixture.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"

using namespace shell_test;
using namespace zr_vx_core;

TEST_F(ShellTest, LogEntriesAreStampedOnTheirFirstLineOnly) {
  _log("first");
  _log("");
  _log("Run failed:\nstd::runtime_error: boom\ncaused by: x");
  EXPECT_EQ(log_text(), "[" + stamp() + "] first\n[" + stamp() + "] \n[" + stamp() +
                            "] Run failed:\nstd::runtime_error: boom\ncaused by: x\n");
}

TEST_F(ShellTest, LogFolderIsPrivateAndMadeAtFirstWrite) {
  EXPECT_FALSE(fs::exists(private_tmp()));
  _log("hello");
  struct stat st{};
  ASSERT_EQ(::lstat(private_tmp().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder left open to others is closed again before it is used.
  ::chmod(private_tmp().c_str(), 0777);
  _log("again");
  ASSERT_EQ(::lstat(private_tmp().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(lines_of(log_text()).size(), 2u);
}

TEST_F(ShellTest, LogNeverWritesThroughASymbolicLink) {
  fs::create_directories(private_tmp());
  write_text(root / "victim.txt", "someone else's data");
  fs::create_symlink(root / "victim.txt", private_tmp() / "ZRVantro.log");
  _log("entry");
  EXPECT_EQ(read_text(root / "victim.txt"), "someone else's data");
  // The entry went to the fallback file instead.
  EXPECT_TRUE(state().LOG_FALLBACK_TRIED);
  EXPECT_EQ(fs::path(state().LOG_PATH), private_tmp() / ("ZRVantro_" + stamp("%Y%m%d_%H%M%S") + ".log"));
  EXPECT_EQ(log_text(), "[" + stamp() + "] entry\n");
}

TEST_F(ShellTest, FailedWriteMovesTheLogOncePerProcess) {
  // The primary log path is a folder, so it cannot be written.
  fs::create_directories(private_tmp() / "ZRVantro.log");
  _log("one");
  std::string fallback = state().LOG_PATH;
  EXPECT_EQ(fs::path(fallback), private_tmp() / ("ZRVantro_" + stamp("%Y%m%d_%H%M%S") + ".log"));
  const std::string first = stamp();
  clock += 3600;
  _log("two");
  EXPECT_EQ(state().LOG_PATH, fallback);
  EXPECT_EQ(read_text(fallback), "[" + first + "] one\n[" + stamp() + "] two\n");
  // Every later message names the fallback file.
  EXPECT_NE(_status_message(std::nullopt).find(fallback), std::string::npos);

  // When the fallback fails as well, entries are dropped and no third file is tried.
  fs::remove(fallback);
  fs::create_directories(fallback);
  clock += 3600;
  _log("three");
  EXPECT_EQ(state().LOG_PATH, fallback);
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(private_tmp())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 0u);
}

TEST_F(ShellTest, EntryFailingOnceIsRetriedOnTheCurrentPath) {
  // A private folder that cannot be made (a file stands in its place): both attempts fail.
  write_text(private_tmp(), "not a folder");
  _log("lost");
  EXPECT_TRUE(state().LOG_FALLBACK_TRIED);
  std::string after_first = state().LOG_PATH;
  // Once the folder is usable, the current path takes the entries again; the path does not
  // move a second time.
  fs::remove(private_tmp());
  _log("kept");
  EXPECT_EQ(state().LOG_PATH, after_first);
  EXPECT_EQ(read_text(after_first), "[" + stamp() + "] kept\n");
}

// The log file is the user's, shared by every run of the add-in: a capture holds what this
// process wrote, in order, whatever another run appends or empties meanwhile, and across a move
// of the log to its fallback file. Entries that reach no file are not held.
TEST_F(ShellTest, ACaptureHoldsWhatThisProcessLogged) {
  _log("before");
  std::optional<LogCapture> outer;
  outer.emplace();
  _log("one");
  write_text(fs::path(state().LOG_PATH), "[2026-01-01 00:00:00] another run starts\n");
  {
    LogCapture inner;
    _log("two\nsecond line");
    std::ofstream(state().LOG_PATH, std::ios::app) << "[2026-01-01 00:00:01] DEFERRED[0] another run's step\n";
    // A log that cannot be written moves to its fallback file.
    const std::string primary = state().LOG_PATH;
    fs::remove(primary);
    fs::create_directories(primary);
    _log("three");
    EXPECT_NE(state().LOG_PATH, primary);
    EXPECT_EQ(inner.text(), "[" + stamp() + "] two\nsecond line\n[" + stamp() + "] three\n");
  }
  // Neither the fallback nor the folder that stands in for it can take an entry now.
  fs::remove(state().LOG_PATH);
  fs::create_directories(state().LOG_PATH);
  _log("lost");
  EXPECT_EQ(outer->text(),
            "[" + stamp() + "] one\n[" + stamp() + "] two\nsecond line\n[" + stamp() + "] three\n");
  outer.reset();
  fs::remove(state().LOG_PATH);
  _log("after");
  EXPECT_EQ(log_text(), "[" + stamp() + "] after\n");
}

TEST_F(ShellTest, StatusMessageLines) {
  state().LANG_SAVED = "en";
  const std::string path = state().LOG_PATH;
  EXPECT_EQ(_status_message(std::nullopt), "Operation completed.\nDetailed log: " + path);
  EXPECT_EQ(_status_message(std::string("")), "Operation completed.\nDetailed log: " + path);
  EXPECT_EQ(_status_message(std::string("Done"), std::string("")), "Done\nDetailed log: " + path);
  EXPECT_EQ(_status_message(std::string("Done"), std::string("3 faces")), "Done\n3 faces\nDetailed log: " + path);
  state().LANG_SAVED = "ja";
  EXPECT_EQ(_status_message(std::nullopt), "処理が完了しました。\n詳細ログ: " + path);
  // A title is never translated.
  EXPECT_EQ(_status_message(std::string("Add-in startup failed.")), "Add-in startup failed.\n詳細ログ: " + path);
}
