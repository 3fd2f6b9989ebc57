/*
 * Reads the text of a setting into a number in steps that each narrow what the next one sees. The
 * form of the text is tested by hand first, std::from_chars then converts it, and the range is
 * checked last. Both readers word their range before any test, so each refusal can quote it in its
 * SettingError, and a value that is returned lies within its limits.
 */
#include "apps/zrvantro/setting_values.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

namespace zrvantro {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// True when `s` is a decimal number: [+-] digits [. digits] [(e|E) [+-] digits], with at least one
// digit before the exponent.
bool decimal(const std::string& s) {
  // The digit count runs on across the point, so "5." and ".5" both pass while "." and "+" fail.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && digit(s[i])) ++i, ++exponent;
    // An exponent mark needs digits of its own: "1e" and "1e-" fail here, "1e-3" passes.
    if (exponent == 0) return false;
  }
  return i == s.size();
}

// The words of a number that is not finite.
bool non_finite_word(std::string s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.erase(0, 1);
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s == "nan" || s == "inf" || s == "infinity";
}

}  // namespace

double length_mm(const std::string& s, const std::string& option, double lo, double hi) {
  const std::string range = lo > 0 ? fmt::format("a length from {:g} to {:g} mm", lo, hi)
                                   : fmt::format("a length from 0 to {:g} mm (0 = off)", hi);
  // Tested before the decimal form, which would refuse "nan" or "-inf" too, but with the less
  // exact message.
  if (non_finite_word(s)) throw SettingError(fmt::format("{} {}: not a finite number; expected {}", option, s, range));
  if (!decimal(s)) throw SettingError(fmt::format("{} {}: not a number; expected {}", option, s, range));
  // std::from_chars takes a leading minus but no plus, so a plus is stepped over. Reading s[0] is
  // sound because decimal() has already refused empty text.
  const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v, std::chars_format::general);
  // Beyond (or, for an underflow, below) every range.
  if (ec == std::errc::result_out_of_range) v = std::numeric_limits<double>::max();
  else if (ec != std::errc() || end != s.data() + s.size())
    throw SettingError(fmt::format("{} {}: not a number; expected {}", option, s, range));
  if (v < lo || v > hi) throw SettingError(fmt::format("{} {}: out of range; expected {}", option, s, range));
  return v;
}

int integer(const std::string& s, const std::string& option, int lo, int hi) {
  const std::string range = fmt::format("an integer from {} to {}", lo, hi);
  const std::size_t start = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  // Empty text and a lone sign both leave start equal to the size and are refused here, as are
  // "1.5" and "1e3".
  if (start == s.size() || s.find_first_not_of("0123456789", start) != std::string::npos)
    throw SettingError(fmt::format("{} {}: not an integer; expected {}", option, s, range));
  // Wider than the result, so that a value beyond int, such as 3000000000, is compared with the
  // limits before it is narrowed.
  long long v = 0;
  const auto [end, ec] = std::from_chars(s.data() + (s[0] == '+' ? 1 : 0), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range || (ec == std::errc() && (v < lo || v > hi)))
    throw SettingError(fmt::format("{} {}: out of range; expected {}", option, s, range));
  if (ec != std::errc() || end != s.data() + s.size())
    throw SettingError(fmt::format("{} {}: not an integer; expected {}", option, s, range));
  return static_cast<int>(v);
}

}  // namespace zrvantro
