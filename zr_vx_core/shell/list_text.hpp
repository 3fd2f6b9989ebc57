#pragma once
// The printed form of a list of texts in log entries: "['a', 'b']", "[]" when empty.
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

}  // namespace zr_vx_core
