#pragma once
// The printed forms of texts and lists of texts in log entries and boxes.
#include <string>
#include <vector>

namespace zr_vx_core {

inline std::string list_text(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += "'" + items[i] + "'";
  }
  return out + "]";
}

// The last `keep` texts of `lines` (all of them when there are fewer) joined with `sep`.
inline std::string last_joined(const std::vector<std::string>& lines, std::size_t keep, const std::string& sep) {
  std::string out;
  const std::size_t from = lines.size() > keep ? lines.size() - keep : 0;
  for (std::size_t k = from; k < lines.size(); ++k) {
    if (k > from) out += sep;
    out += lines[k];
  }
  return out;
}

// The first `n` characters (code points) of a UTF-8 text, as the boxes that quote a long failure
// message show it.
inline std::string utf8_prefix(const std::string& text, std::size_t n) {
  std::size_t count = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == n) break;
      ++count;
    }
  }
  return text.substr(0, i);
}

}  // namespace zr_vx_core
