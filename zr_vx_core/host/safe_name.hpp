#pragma once
// Texts made safe for use inside the names of created bodies.
#include <cstddef>
#include <string>

namespace zr_vx_core {

// Decodes one UTF-8 code point at s[i]; returns its byte length, or 0 for a byte that does not
// start a valid, shortest-form sequence (surrogates and values past U+10FFFF are invalid).
std::size_t _utf8_decode_one(const std::string& s, std::size_t i, char32_t& cp);

// True for a letter of any script (general categories Lu, Ll, Lt, Lm, Lo) or a character with a
// numeric type (decimal digits, other digits such as superscripts, numeric characters such as
// Roman numerals, vulgar fractions and circled numbers).
bool is_unicode_alnum(char32_t cp);

// `s` (UTF-8) walked code point by code point: letters, numeric characters and "_", "-", "."
// are kept, every other character (a byte that is not valid UTF-8 counts as one) becomes one
// "_". An empty result gives `empty_text`.
std::string _keep_name_chars(const std::string& s, const std::string& empty_text);

// `s` (UTF-8) walked code point by code point: letters, numeric characters and "_", "-", "."
// are kept, every other character (a byte that is not valid UTF-8 counts as one) becomes one
// "_". An empty text gives "BoundaryQuadMesh".
std::string _safe_name(const std::string& s);

}  // namespace zr_vx_core
