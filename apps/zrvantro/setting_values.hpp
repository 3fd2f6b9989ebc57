#pragma once
// The numbers a `zrvantro convert` setting takes, each read one way: decimal digits only (an
// optional sign, a fraction, an exponent; no hexadecimal, no spaces, no unit), checked against the
// setting's range. A value that is not such a number or lies outside the range is refused with
// one line naming the option, the value and the range.
#include <stdexcept>
#include <string>

namespace zrvantro {

// A setting's value outside what it takes: exit code 2 with this one line, without the usage text.
class SettingError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A length in millimetres, finite and within [lo, hi] (lo 0 means "0 = off").
double length_mm(const std::string& text, const std::string& option, double lo, double hi);

// An integer within [lo, hi].
int integer(const std::string& text, const std::string& option, int lo, int hi);

}  // namespace zrvantro
