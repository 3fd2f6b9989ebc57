#pragma once
// The display language (Japanese or English) and the settings file that stores the
// user's choice.
#include <string>

namespace zr_vx_core {

// Full path of settings.json in the per-user data folder.
std::string _settings_path();
// "ja", "en" or "" (no valid stored choice); the file is read at most once per process.
std::string _load_saved_language();
// Stores the code in the settings file, keeping its other members; true when written.
bool _save_language(const std::string& code);
// Asks for the language with a Yes/No box when no valid choice is stored, and stores it.
void _ensure_language_selected();
// "ja" when the locale (or else LANG) names Japanese, otherwise "en".
std::string _os_language_code();
// The current display language: the stored choice, else the operating system's.
std::string _language_code();
// The text of the current display language.
std::string _tr(const std::string& ja_text, const std::string& en_text);

}  // namespace zr_vx_core
