#pragma once
// Texts made safe for use inside the names of created bodies.
#include <string>

namespace zr_vx_core {

// True for a letter of any script (general categories Lu, Ll, Lt, Lm, Lo) or a character with a
// numeric type (decimal digits, other digits such as superscripts, numeric characters such as
// Roman numerals, vulgar fractions and circled numbers).
bool is_unicode_alnum(char32_t cp);

// `s` (UTF-8) walked code point by code point: letters, numeric characters and "_", "-", "."
// are kept, every other character (a byte that is not valid UTF-8 counts as one) becomes one
// "_". An empty text gives "BoundaryQuadMesh".
std::string _safe_name(const std::string& s);

}  // namespace zr_vx_core
