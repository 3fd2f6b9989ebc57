/*
 * Replaces characters outside a table of ranges while walking UTF-8 text. The decoder reports each
 * sequence's length and the filter advances by it, or by one byte after a failed decode, so the
 * walk ends for any input. Kept characters are copied as their original bytes.
 */
#include "zr_vx_core/host/safe_name.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace zr_vx_core {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Both ends of a range are inclusive. The ranges must be in ascending order and must not overlap,
// since the lookup is a binary search on `first`.
constexpr Range kNameChars[] = {
#include "zr_vx_core/host/name_chars_table.inc"
};

}  // namespace

// The caller must ensure i < s.size(). When 0 is returned, cp may hold a partial value and must
// not be used.
std::size_t _utf8_decode_one(const std::string& s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9 and pass, while C0 80 gives 0, below the two-byte
  // minimum 0x80, and is refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_unicode_alnum(char32_t cp) {
  const Range* end = std::end(kNameChars);
  const Range* it = std::upper_bound(std::begin(kNameChars), end, cp,
                                     [](char32_t c, const Range& r) { return c < r.first; });
  // The search finds the first range starting after cp, so only the one before it can contain cp.
  if (it == std::begin(kNameChars)) return false;
  --it;
  return cp <= it->last;
}

std::string _keep_name_chars(const std::string& s, const std::string& empty_text) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const std::size_t len = _utf8_decode_one(s, i, cp);
    if (len == 0) {
      out.push_back('_');
      ++i;
      continue;
    }
    if (cp == U'_' || cp == U'-' || cp == U'.' || is_unicode_alnum(cp)) {
      out.append(s, i, len);
    } else {
      out.push_back('_');
    }
    i += len;
  }
  // Each step appends something, so this happens only for empty input; empty_text itself is not
  // filtered.
  if (out.empty()) return empty_text;
  return out;
}

std::string _safe_name(const std::string& s) { return _keep_name_chars(s, "BoundaryQuadMesh"); }

}  // namespace zr_vx_core
