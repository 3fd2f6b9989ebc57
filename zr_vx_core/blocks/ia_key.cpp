/*
 * Renders interval keys as text and hashes them over all their atoms. Strings inside a tuple are
 * quoted and integers are not, so ('1',) and (1,) stay distinct in text form.
 */
#include "zr_vx_core/blocks/ia_key.hpp"

namespace zr_vx_core {

std::string ia_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\\' || c == '\'') out.push_back('\\');
    // A newline is written as a backslash and the letter n, which keeps the literal on one line.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

namespace {
std::string atom_literal(const IAKeyAtom& a) {
  if (const auto* s = std::get_if<std::string>(&a)) return ia_quote(*s);
  return std::to_string(std::get<std::int64_t>(a));
}
}  // namespace

std::string IAKey::text_form() const {
  if (is_text()) return text();
  const Tuple& t = items();
  std::string out = "(";
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i) out += ", ";
    out += atom_literal(t[i]);
  }
  if (t.size() == 1) out += ",";
  out += ")";
  return out;
}

std::string IAKey::literal_form() const { return is_text() ? ia_quote(text()) : text_form(); }

std::size_t IAKey::hash() const {
  if (is_text()) return std::hash<std::string>()(text());
  std::size_t h = 0x9e3779b97f4a7c15ULL;
  for (const auto& a : items()) {
    std::size_t x = std::holds_alternative<std::string>(a)
                        ? std::hash<std::string>()(std::get<std::string>(a))
                        : std::hash<std::int64_t>()(std::get<std::int64_t>(a)) * 31u + 7u;
    // The running hash feeds into each step, so atom order counts: (1, 2) and (2, 1) generally
    // hash apart.
    h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

}  // namespace zr_vx_core
