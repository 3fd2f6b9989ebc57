#pragma once
// Small helpers for JSON values read from files and from the host context.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zr_vx_core {

using ordered_json = nlohmann::ordered_json;

// Whether a JSON value counts as set: false for null, false, zero, the empty text, the
// empty array and the empty object; true for everything else.
bool _json_truthy(const ordered_json& value);

// Parses UTF-8 JSON text strictly: a byte-order mark or invalid UTF-8 is an error.
ordered_json _parse_json_text(const std::string& text);

// Reads a whole file as bytes. Throws when it cannot be read.
std::string _read_file_text(const std::string& path);

// The text form of a JSON value: a string as itself, anything else as JSON.
std::string _json_text_form(const ordered_json& value);

}  // namespace zr_vx_core
