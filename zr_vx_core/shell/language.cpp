/*
 * Decides between Japanese and English for the display texts. The stored choice is read from the
 * settings file into the shared state and served from there; without a valid one the operating
 * system's locale decides. Saving updates both the file and the state, so the next text looked up
 * uses the new language.
 */
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/language.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/api/os.hpp"
#include "platform/api/ui.hpp"
#include "zr_vx_core/shell/json_text.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

namespace fs = std::filesystem;

std::string lower(std::string s) {
  // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
  // which is undefined.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string data_folder() {
  auto os = platform::OperatingSystem::get();
  switch (os->kind()) {
    case platform::OsKind::Windows: {
      auto appdata = os->env("APPDATA");
      // An empty APPDATA is treated like a missing one, and the home folder is used.
      std::string base = (appdata && !appdata->empty()) ? *appdata : os->homeFolder();
      return (fs::path(base) / "ZRVantro").string();
    }
    case platform::OsKind::MacOS:
      return (fs::path(os->homeFolder()) / "Library" / "Application Support" / "ZRVantro").string();
    default:
      return (fs::path(os->homeFolder()) / ".config" / "ZRVantro").string();
  }
}

}  // namespace

std::string _settings_path() {
  std::string folder;
  try {
    folder = data_folder();
  } catch (...) {
    rethrow_interrupt();
    folder = (fs::path(platform::OperatingSystem::get()->homeFolder()) / ".zrvantro").string();
  }
  return (fs::path(folder) / "settings.json").string();
}

std::string _load_saved_language() {
  auto& s = state();
  // LANG_SAVED has three cases: unset means not read yet, empty means read without a valid choice,
  // otherwise it is the code.
  if (s.LANG_SAVED) return *s.LANG_SAVED;
  std::string code;
  try {
    ordered_json data = _parse_json_text(_read_file_text(_settings_path()));
    if (!data.is_object()) throw std::runtime_error("the settings are not an object");
    auto it = data.find("language");
    if (it != data.end() && it->is_string()) {
      std::string v = lower(it->get<std::string>());
      // The case is ignored, so "JA" is taken as "ja", while a code such as "fr" counts as no
      // choice.
      if (v == "ja" || v == "en") code = v;
    }
  } catch (...) {
    rethrow_interrupt();
    code.clear();
  }
  // A failed read is remembered as well, so the file is not tried again; only _save_language
  // replaces the value here.
  s.LANG_SAVED = code;
  return code;
}

bool _save_language(const std::string& code) {
  bool written = false;
  try {
    fs::path path = _settings_path();
    fs::path parent = path.parent_path();
    if (!parent.empty() && !fs::is_directory(parent)) fs::create_directories(parent);
    ordered_json data;
    try {
      data = _parse_json_text(_read_file_text(path.string()));
      // An empty value such as null or [] is replaced by a new object. A non-empty array is kept,
      // so the check below throws and the file is left as it is.
      if (!_json_truthy(data)) data = ordered_json::object();
    } catch (...) {
      rethrow_interrupt();
      data = ordered_json::object();
    }
    if (!data.is_object()) throw std::runtime_error("the settings are not an object");
    data["language"] = code;
    // Made before the file is opened, because opening empties it. A code with invalid UTF-8 throws
    // here and leaves the old settings intact.
    std::string text = data.dump(2, ' ', false, ordered_json::error_handler_t::strict);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.string());
    out << text;
    // Closed by hand so that a failure while flushing shows in the stream's state; the destructor
    // would hide it.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
    written = true;
  } catch (...) {
    rethrow_interrupt();
    written = false;
  }
  // Set even when the write failed, so that the choice holds at least for this process.
  state().LANG_SAVED = code;
  return written;
}

void _ensure_language_selected() {
  std::string saved = _load_saved_language();
  if (saved == "ja" || saved == "en") return;
  std::string code;
  auto ui = state()._ui;
  if (ui) {
    try {
      auto answer = ui->messageBox(
          "表示言語を選択してください。 / Choose the display language.\n\nはい (Yes) = 日本語\nいいえ (No) = English",
          "ZR Vantro - Language", platform::MessageBoxButtonTypes::YesNoButtonType,
          platform::MessageBoxIconTypes::QuestionIconType);
      // Every answer other than Yes, including a closed box, selects English.
      code = answer == platform::DialogResults::DialogYes ? "ja" : "en";
    } catch (...) {
      rethrow_interrupt();
      code.clear();
    }
  }
  // Reached without a choice when there is no user interface or the box failed. The system's
  // language is then stored like an answer, so a successful write means the question is not asked
  // at the next start.
  if (code.empty()) code = _os_language_code();
  _save_language(code);
}

std::string _os_language_code() {
  auto os = platform::OperatingSystem::get();
  std::string name;
  try {
    name = os->localeLanguage();
  } catch (...) {
    rethrow_interrupt();
    name.clear();
  }
  // LANG is consulted when the locale is empty or could not be read.
  if (name.empty()) {
    try {
      name = os->env("LANG").value_or("");
    } catch (...) {
      rethrow_interrupt();
      name.clear();
    }
  }
  // Tests the beginning only: "ja_JP.UTF-8" and "ja-JP" give "ja", while "en_US" or an empty name
  // gives "en".
  return lower(name).rfind("ja", 0) == 0 ? "ja" : "en";
}

std::string _language_code() {
  std::string saved = _load_saved_language();
  if (saved == "ja" || saved == "en") return saved;
  return _os_language_code();
}

std::string _tr(const std::string& ja_text, const std::string& en_text) {
  return _language_code() == "ja" ? ja_text : en_text;
}

}  // namespace zr_vx_core
