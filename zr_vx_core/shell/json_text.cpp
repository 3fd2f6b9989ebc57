/*
 * Reads files as raw bytes, parses them as JSON, and turns JSON values into a truth value or a
 * text. Errors in reading and parsing are thrown, so callers choose their own fallback.
 */
#include "zr_vx_core/shell/json_text.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zr_vx_core {

bool _json_truthy(const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::null:
    case ordered_json::value_t::discarded:
      return false;
    case ordered_json::value_t::boolean:
      return v.get<bool>();
    case ordered_json::value_t::number_integer:
      return v.get<std::int64_t>() != 0;
    case ordered_json::value_t::number_unsigned:
      return v.get<std::uint64_t>() != 0;
    case ordered_json::value_t::number_float:
      return v.get<double>() != 0.0;
    case ordered_json::value_t::string:
      return !v.get_ref<const std::string&>().empty();
    // Containers are left here, and they count by whether they have elements.
    default:
      return !v.empty();
  }
}

ordered_json _parse_json_text(const std::string& text) {
  // The parser would skip a byte-order mark silently, so it is refused here first. The casts
  // matter where char is signed, since 0xEF would never compare equal.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    throw std::runtime_error("unexpected byte-order mark at the start of the JSON text");
  return ordered_json::parse(text);
}

std::string _read_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  // An empty file sets the fail bit on ss, not the bad bit on in, so it gives an empty text.
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return ss.str();
}

std::string _json_text_form(const ordered_json& v) {
  if (v.is_string()) return v.get<std::string>();
  // Invalid UTF-8 is replaced rather than thrown on, and -1 keeps the text on one line.
  return v.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace zr_vx_core
