/*
 * Checks how the display language is found and kept: a stored choice comes first, then the
 * language of the operating system, and a question fills the store when it is empty. The choice is
 * held in state() after the first read, so the tests call reload() to act as a new process after
 * they change the settings file. The system and the user interface are the fixture's os and ui
 * objects; only the last test looks at the real environment.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/api/ui.hpp"
#include "shell_fixture.hpp"
#include "zr_vx_core/shell/language.hpp"

using namespace shell_test;
using namespace zr_vx_core;
using platform::DialogResults;

TEST_F(ShellTest, SettingsPathPerOperatingSystem) {
  EXPECT_EQ(fs::path(_settings_path()), settings_file());
  os->osKind = platform::OsKind::MacOS;
  EXPECT_EQ(fs::path(_settings_path()), root / "home" / "Library" / "Application Support" / "ZRVantro" / "settings.json");
  os->osKind = platform::OsKind::Windows;
  os->setEnv("APPDATA", "C:/Users/u/AppData/Roaming");
  EXPECT_EQ(fs::path(_settings_path()), fs::path("C:/Users/u/AppData/Roaming") / "ZRVantro" / "settings.json");
  // With an empty APPDATA the add-in's folder goes directly under the home folder.
  os->setEnv("APPDATA", "");
  EXPECT_EQ(fs::path(_settings_path()), root / "home" / "ZRVantro" / "settings.json");
}

// The code is matched without regard to case but not trimmed, so "JA" is accepted and " ja" is
// not. An unknown language, a value of another type and unreadable content all give the empty
// text, which means no stored choice.
TEST_F(ShellTest, StoredLanguageIsReadOnceAndMatchedStrictly) {
  struct Case {
    std::string content;
    std::string code;
  } cases[] = {
      {R"({"language": "ja"})", "ja"},
      {R"({"language": "JA"})", "ja"},
      {R"({"language": "En", "x": 1})", "en"},
      {R"({"language": " ja"})", ""},
      {R"({"language": "de"})", ""},
      {R"({"language": true})", ""},
      {R"({"other": 1})", ""},
      {"\xEF\xBB\xBF{\"language\": \"ja\"}", ""},  // a byte-order mark makes it unreadable
      {"{not json", ""},
      {R"(["ja"])", ""},
  };
  for (const auto& c : cases) {
    write_text(settings_file(), c.content);
    // Needed after each write, or the answer of the case before would still be given.
    reload();
    EXPECT_EQ(_load_saved_language(), c.code) << c.content;
    // Read once per process: an edit of the file is not seen.
    write_text(settings_file(), R"({"language": "en"})");
    // This covers the empty answers too: that nothing usable was stored is also remembered, and
    // the valid file written meanwhile is not picked up.
    EXPECT_EQ(_load_saved_language(), c.code) << c.content;
  }
  fs::remove(settings_file());
  reload();
  EXPECT_EQ(_load_saved_language(), "");
}

TEST_F(ShellTest, SaveKeepsOtherMembersInOrderWithTwoSpaceLayout) {
  // The language is replaced where it stands and not moved to the end. Non-ASCII text is written
  // as it is, without escapes, and the file ends without a line break.
  write_text(settings_file(), R"({"zeta": {"a": [1, 2]}, "language": "en", "名前": "日本語", "n": null})");
  EXPECT_TRUE(_save_language("ja"));
  EXPECT_EQ(read_text(settings_file()),
            "{\n  \"zeta\": {\n    \"a\": [\n      1,\n      2\n    ]\n  },\n  \"language\": \"ja\",\n"
            "  \"名前\": \"日本語\",\n  \"n\": null\n}");
  EXPECT_EQ(state().LANG_SAVED, "ja");
  // A missing member is added last.
  write_text(settings_file(), R"({"b": 2, "a": 1})");
  EXPECT_TRUE(_save_language("en"));
  EXPECT_EQ(read_text(settings_file()), "{\n  \"b\": 2,\n  \"a\": 1,\n  \"language\": \"en\"\n}");
}

TEST_F(ShellTest, SaveReplacesEmptyOrBrokenContentAndRefusesOtherValues) {
  // Empty JSON values of any type and content that cannot be parsed hold nothing worth keeping, so
  // a new object takes their place.
  for (std::string empty : {"null", "false", "0", "\"\"", "[]", "{}", "{broken", "\xEF\xBB\xBF{}"}) {
    write_text(settings_file(), empty);
    EXPECT_TRUE(_save_language("ja")) << empty;
    EXPECT_EQ(read_text(settings_file()), "{\n  \"language\": \"ja\"\n}") << empty;
  }
  // A value that is neither empty nor an object has no place for the member, and the file is left
  // as it was.
  for (std::string other : {"[1]", "3", "\"text\"", "true"}) {
    write_text(settings_file(), other);
    // Cleared so that the check below proves this call set the value; otherwise "en" from the
    // round before would satisfy it.
    state().LANG_SAVED.reset();
    EXPECT_FALSE(_save_language("en")) << other;
    EXPECT_EQ(read_text(settings_file()), other);
    // The answer holds for this process all the same.
    EXPECT_EQ(state().LANG_SAVED, "en");
    EXPECT_EQ(_language_code(), "en");
  }
}

TEST_F(ShellTest, SaveCreatesTheFolderOrFailsWhenAFileIsInTheWay) {
  EXPECT_FALSE(fs::exists(settings_file().parent_path()));
  EXPECT_TRUE(_save_language("en"));
  EXPECT_TRUE(fs::exists(settings_file()));
  fs::remove_all(root / "home" / ".config");
  // A plain file where the folder should be makes it impossible to create the path, yet the choice
  // still holds in memory.
  write_text(root / "home" / ".config", "a file");
  EXPECT_FALSE(_save_language("ja"));
  EXPECT_EQ(state().LANG_SAVED, "ja");
}

// A locale that is not empty decides alone: en_US gives en although LANG says ja_JP. LANG is asked
// only when the locale is empty or cannot be read, and whatever is not Japanese ends as en.
TEST_F(ShellTest, OperatingSystemLanguageFromLocaleThenLang) {
  struct Case {
    std::string locale;
    bool locale_fails;
    std::optional<std::string> lang;
    std::string code;
  } cases[] = {
      {"ja_JP", false, "en_US.UTF-8", "ja"},
      {"Japanese_Japan", false, std::nullopt, "ja"},
      {"en_US", false, "ja_JP.UTF-8", "en"},
      {"", false, "ja_JP.UTF-8", "ja"},
      {"", false, "JA", "ja"},
      {"", true, "ja_JP.UTF-8", "ja"},
      {"", false, std::nullopt, "en"},
      {"de_DE", false, std::nullopt, "en"},
  };
  for (const auto& c : cases) {
    os->locale = c.locale;
    if (c.lang)
      os->setEnv("LANG", *c.lang);
    else
      os->unsetEnv("LANG");
    if (c.locale_fails)
      platform::workbench::Faults::instance().arm("OperatingSystem.localeLanguage",
                                                  platform::workbench::FaultKind::Throw);
    EXPECT_EQ(_os_language_code(), c.code) << c.locale << " / " << c.lang.value_or("(unset)");
    // Disarms the fault so that it cannot reach the next case.
    platform::workbench::Faults::instance().clear();
  }
}

TEST_F(ShellTest, TrFollowsSavedChoiceElseOperatingSystem) {
  os->locale = "ja_JP";
  EXPECT_EQ(_tr("日本語", "English"), "日本語");
  os->locale = "en_GB";
  EXPECT_EQ(_tr("日本語", "English"), "English");  // not cached
  // The stored ja now wins over the system's en_GB, once reload() makes the file be read again.
  write_text(settings_file(), R"({"language": "ja"})");
  reload();
  EXPECT_EQ(_tr("日本語", "English"), "日本語");
}

TEST_F(ShellTest, LanguageQuestionAskedOnceAndStored) {
  // The question needs the interface in state(); without it no box appears, as the next test
  // shows. The answer is scripted beforehand because the box is shown and answered within the
  // call.
  state()._ui = ui;
  ui->scriptAnswer(DialogResults::DialogYes);
  _ensure_language_selected();
  ASSERT_EQ(ui->boxes().size(), 1u);
  const auto& box = ui->boxes()[0];
  EXPECT_EQ(box.text,
            "表示言語を選択してください。 / Choose the display language.\n\nはい (Yes) = 日本語\nいいえ (No) = English");
  EXPECT_EQ(box.title, "ZR Vantro - Language");
  EXPECT_EQ(box.buttons, platform::MessageBoxButtonTypes::YesNoButtonType);
  EXPECT_EQ(box.icon, platform::MessageBoxIconTypes::QuestionIconType);
  EXPECT_EQ(read_text(settings_file()), "{\n  \"language\": \"ja\"\n}");
  // The stored answer is found this time, so the number of boxes stays at one.
  _ensure_language_selected();
  EXPECT_EQ(ui->boxes().size(), 1u);
  // No, or a box closed another way, stores English.
  for (auto answer : {DialogResults::DialogNo, DialogResults::DialogCancel}) {
    fs::remove(settings_file());
    reload();
    state()._ui = ui;
    ui->scriptAnswer(answer);
    _ensure_language_selected();
    EXPECT_EQ(read_text(settings_file()), "{\n  \"language\": \"en\"\n}");
  }
}

TEST_F(ShellTest, WithoutBoxTheOperatingSystemLanguageIsStored) {
  os->locale = "ja_JP";
  _ensure_language_selected();  // no user interface
  EXPECT_TRUE(ui->boxes().empty());
  EXPECT_EQ(read_text(settings_file()), "{\n  \"language\": \"ja\"\n}");

  fs::remove(settings_file());
  reload();
  state()._ui = ui;
  os->locale = "en_US";
  // A box that fails to open is handled like a missing interface: the system's language is stored
  // and the failure does not leave the call.
  platform::workbench::Faults::instance().arm("UserInterface.messageBox", platform::workbench::FaultKind::Throw);
  _ensure_language_selected();
  EXPECT_EQ(read_text(settings_file()), "{\n  \"language\": \"en\"\n}");
}

// The settings a user (or another program run) saved in the real home folder never reach a test:
// each test program starts in a fresh home folder of its own.
TEST(TestIsolation, EachTestProgramStartsInAnEmptyHomeOfItsOwn) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  const struct passwd* pw = getpwuid(getuid());
  // The user database names the real home folder whatever HOME says. A user without an entry there
  // leaves nothing to compare, so the check is passed over.
  if (pw && pw->pw_dir) {
    EXPECT_NE(std::string(home), std::string(pw->pw_dir));
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(home) / ".config" / "ZRVantro" / "settings.json"));
}
