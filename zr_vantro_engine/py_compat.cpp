/*
 * Reproduces Python's number rules in C++: floored division and modulo, negative indices,
 * half-even rounding, and number-to-text conversion. Bad input such as a zero divisor or an index
 * out of range raises an exception. The text functions handle non-finite values first, then share
 * one printf helper or use std::to_chars. No state is kept between calls.
 */
#include "zr_vantro_engine/py_compat.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

namespace zr_vantro_engine {

// C++ gives the remainder the sign of a, and the correction gives it the sign of b: -7 mod 3
// starts at -1 and becomes 2, while 7 mod -3 starts at 1 and becomes -2.
long long py_mod(long long a, long long b) {
  if (b == 0) throw ZeroDivisionError("integer modulo by zero");
  long long r = a % b;
  if (r != 0 && ((r < 0) != (b < 0))) r += b;
  return r;
}

long long py_floordiv(long long a, long long b) {
  if (b == 0) throw ZeroDivisionError("integer division or modulo by zero");
  long long q = a / b;
  long long r = a % b;
  // C++ division truncates toward zero, so an inexact quotient with a negative true value is one
  // too high: -7 / 3 gives -2, corrected to -3.
  if (r != 0 && ((r < 0) != (b < 0))) --q;
  return q;
}

double py_mod(double a, double b) {
  if (b == 0.0) throw ZeroDivisionError("float modulo");
  double mod = std::fmod(a, b);
  if (mod != 0.0) {
    if ((b < 0) != (mod < 0)) mod += b;
  } else {
    // An exact multiple yields a zero with the sign of b, so -6.0 mod 3.0 is 0.0 rather than -0.0.
    mod = std::copysign(0.0, b);
  }
  return mod;
}

double py_floordiv(double a, double b) {
  if (b == 0.0) throw ZeroDivisionError("float floor division by zero");
  double mod = std::fmod(a, b);
  // Removing the remainder first leaves a near-exact multiple of b. For -7.5 and 2.0, mod is -1.5,
  // div is -3.0, and the sign correction makes it -4.0.
  double div = (a - mod) / b;
  if (mod != 0.0) {
    if ((b < 0) != (mod < 0)) div -= 1.0;
  }
  double floordiv;
  if (div != 0.0) {
    floordiv = std::floor(div);
    // Rounding in the division may leave div just below a whole number, where floor alone would be
    // one too low.
    if (div - floordiv > 0.5) floordiv += 1.0;
  } else {
    floordiv = std::copysign(0.0, a / b);
  }
  return floordiv;
}

double py_div(double a, double b) {
  if (b == 0.0) throw ZeroDivisionError("float division by zero");
  return a / b;
}

// Negative indices count from the end: with n = 4, -1 gives 3 and -5 throws. An empty list rejects
// every index.
std::size_t py_index(long long i, std::size_t n) {
  const long long ln = static_cast<long long>(n);
  long long j = i < 0 ? i + ln : i;
  if (j < 0 || j >= ln) throw IndexError("list index out of range");
  return static_cast<std::size_t>(j);
}

double round_half_even(double x) {
  if (!std::isfinite(x)) return x;
  double r = std::round(x);  // ties away from zero
  // Exact ties are rounded at half scale, so the doubled result is even: 2.5 becomes 1.25, then 1,
  // then 2, while 3.5 becomes 1.75, then 2, then 4.
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  return r == 0.0 ? std::copysign(0.0, x) : r;
}

long long py_round_int(double x) {
  if (std::isnan(x)) throw std::domain_error("cannot convert float NaN to integer");
  if (std::isinf(x)) throw std::overflow_error("cannot convert float infinity to integer");
  double r = round_half_even(x);
  // The limit is 2^63, one past the largest long long, hence >= above but < below, where -2^63
  // itself still fits. Casting an unchecked value outside that range would be undefined.
  if (r >= 9.2233720368547758e18 || r < -9.2233720368547758e18)
    throw std::overflow_error("rounded value does not fit an integer");
  return static_cast<long long>(r);
}

long long py_int(double x) {
  if (std::isnan(x)) throw std::domain_error("cannot convert float NaN to integer");
  if (std::isinf(x)) throw std::overflow_error("cannot convert float infinity to integer");
  // Truncates toward zero, so -2.7 gives -2, unlike the floored division above.
  const double t = std::trunc(x);
  if (t >= 9.2233720368547758e18 || t < -9.2233720368547758e18)
    throw std::overflow_error("value does not fit an integer");
  return static_cast<long long>(t);
}

namespace {

// The first call only measures the length. The buffer has one extra byte for the terminator, which
// the final resize removes. fmt must take one int precision and one double.
std::string printf_string(const char* fmt, int precision, double x) {
  int n = std::snprintf(nullptr, 0, fmt, precision, x);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, precision, x);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Adds one to a string of decimal digits (which may grow by one digit).
void increment_digits(std::string& d) {
  // Carries from the right: "199" becomes "200", and "99" turns to "00" before gaining a leading
  // 1.
  for (std::size_t i = d.size(); i-- > 0;) {
    if (d[i] == '9') {
      d[i] = '0';
    } else {
      ++d[i];
      return;
    }
  }
  d.insert(d.begin(), '1');
}

}  // namespace

double py_round(double x, int ndigits) {
  if (!std::isfinite(x) || x == 0.0) return x;
  if (ndigits > 323) return x;
  // Half of 10^309 already exceeds the largest double, so every finite value rounds to zero here.
  if (ndigits < -308) return std::copysign(0.0, x);
  double out;
  if (ndigits >= 0) {
    // printf rounds the exact binary value, ties to even, which is the rule wanted here.
    out = std::strtod(printf_string("%.*f", ndigits, x).c_str(), nullptr);
  } else {
    // Exact decimal expansion of |x|, then rounding at the 10**k digit on the exact digits.
    const std::size_t k = static_cast<std::size_t>(-ndigits);
    // A double has at most 1074 fractional digits, so this precision prints |x| without rounding.
    std::string s = printf_string("%.*f", 1100, std::fabs(x));
    const std::size_t dot = s.find('.');
    std::string ip = s.substr(0, dot);
    std::string frac = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    // Zero padding guarantees head at least one digit: 7 with k = 2 becomes "007", split into "0"
    // and "07".
    if (ip.size() < k + 1) ip.insert(0, k + 1 - ip.size(), '0');
    std::string head = ip.substr(0, ip.size() - k);
    std::string tail = ip.substr(ip.size() - k) + frac;
    bool up = false;
    if (tail[0] > '5') {
      up = true;
    } else if (tail[0] == '5') {
      // A tie needs every later digit to be zero, and then goes to the even head: with ndigits -2,
      // 250 gives 200, 350 gives 400, and 251 gives 300.
      bool rest_nonzero = tail.find_first_not_of('0', 1) != std::string::npos;
      up = rest_nonzero || ((head.back() - '0') % 2 == 1);
    }
    if (up) increment_digits(head);
    head.append(k, '0');
    out = std::strtod(head.c_str(), nullptr);
    out = std::copysign(out, x);
  }
  if (std::isinf(out)) throw std::overflow_error("rounded value too large");
  if (out == 0.0) out = std::copysign(0.0, x);
  return out;
}

// Takes the shortest digits that read back as x and lays them out by exponent: 1e16 gives "1e+16",
// 12345.0 gives "12345.0" and 0.00012 gives "0.00012".
std::string py_repr(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci looks like "-d.ddde+XX" with the shortest round-trip digits.
  bool neg = sci[0] == '-';
  if (neg) sci.erase(0, 1);
  const std::size_t epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  const int exp10 = std::atoi(sci.c_str() + epos + 1);
  std::string digits;
  for (char c : mant)
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  if (exp10 < -4 || exp10 >= 16) {
    out = digits.substr(0, 1);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
    out += eb;
  } else if (exp10 < 0) {
    out = "0.";
    out.append(static_cast<std::size_t>(-exp10 - 1), '0');
    out.append(digits);
  } else {
    const std::size_t ilen = static_cast<std::size_t>(exp10) + 1;
    if (digits.size() <= ilen) {
      out = digits;
      // Whole numbers are padded to their full integer length and given ".0", so the text still
      // reads as a float.
      out.append(ilen - digits.size(), '0');
      out.append(".0");
    } else {
      out = digits.substr(0, ilen);
      out.push_back('.');
      out.append(digits, ilen, std::string::npos);
    }
  }
  if (neg) out.insert(out.begin(), '-');
  return out;
}

namespace {
// Only for values already known to be non-finite. It drops the sign of a NaN, which printf may
// show.
std::string nonfinite_text(double x) {
  if (std::isnan(x)) return "nan";
  return x > 0 ? "inf" : "-inf";
}
}  // namespace

std::string py_format_fixed(double x, int precision) {
  if (!std::isfinite(x)) return nonfinite_text(x);
  // printf treats a negative precision as missing and would print six decimals, so it is raised to
  // 0.
  return printf_string("%.*f", precision < 0 ? 0 : precision, x);
}

std::string py_format_percent(double x, int precision) {
  return py_format_fixed(x * 100.0, precision) + "%";
}

std::string py_format_fixed_grouped(double x, int precision) {
  const std::string text = py_format_fixed(x, precision);
  if (!std::isfinite(x)) return text;
  const std::size_t begin = (!text.empty() && text[0] == '-') ? 1 : 0;
  std::size_t end = text.find('.');
  if (end == std::string::npos) end = text.size();
  std::string out = text.substr(0, begin);
  for (std::size_t i = begin; i < end; ++i) {
    // A comma goes in wherever a multiple of three integer digits remains, never right after the
    // sign: -1234567.891 with precision 2 gives "-1,234,567.89".
    if (i > begin && (end - i) % 3 == 0) out += ',';
    out += text[i];
  }
  out += text.substr(end);
  return out;
}

std::string py_format_g(double x, int precision) {
  if (!std::isfinite(x)) return nonfinite_text(x);
  // std::to_chars with a precision converts exactly as printf's %.*g in the "C" locale, and
  // several times faster (the OBJ writer formats three numbers per vertex).
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general,
                                 precision <= 0 ? 1 : precision);
  // to_chars reports an error when the text does not fit buf, and the printf route then sizes its
  // own buffer.
  if (res.ec == std::errc()) return std::string(buf, res.ptr);
  return printf_string("%.*g", precision <= 0 ? 1 : precision, x);
}

std::string py_format_e(double x, int precision) {
  if (!std::isfinite(x)) return nonfinite_text(x);
  return printf_string("%.*e", precision < 0 ? 0 : precision, x);
}

std::string py_format_signed(long long v) {
  std::string out = std::to_string(v);
  // Zero counts as non-negative and gives "+0".
  if (v >= 0) out.insert(out.begin(), '+');
  return out;
}

}  // namespace zr_vantro_engine
