// Small helpers that reproduce the arithmetic and text conventions the geometry code was
// designed around: floored modulo, negative indices, round-half-even, division that fails on
// zero, and the shortest round-trip text form of a double with its fixed and general formats.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace zr_vantro_engine {

// Raised by the checked divisions and modulo operations below when the divisor is zero.
struct ZeroDivisionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Raised by py_at / py_index for an index outside [-n, n).
struct IndexError : std::out_of_range {
  using std::out_of_range::out_of_range;
};

// ---- floored division and modulo ------------------------------------------------------------

// a mod b with the sign of b (floored). Raises ZeroDivisionError when b == 0.
long long py_mod(long long a, long long b);
// Floor of a / b. Raises ZeroDivisionError when b == 0.
long long py_floordiv(long long a, long long b);
// Float modulo with the sign of b; a zero result carries the sign of b.
// Raises ZeroDivisionError when b == 0.
double py_mod(double a, double b);
// Float floor division, consistent with py_mod: a == py_floordiv(a, b) * b + py_mod(a, b)
// up to rounding. Raises ZeroDivisionError when b == 0.
double py_floordiv(double a, double b);
// True division a / b that raises ZeroDivisionError when b is zero (either sign).
double py_div(double a, double b);

// Integer modulo for loop indices: i mod n in [0, n). n must be positive.
inline std::size_t wrap_index(long long i, std::size_t n) {
  return static_cast<std::size_t>(py_mod(i, static_cast<long long>(n)));
}

// ---- negative indices -----------------------------------------------------------------------

// Resolves a possibly negative index (counted from the end) into [0, n). Raises IndexError
// when i is outside [-n, n).
std::size_t py_index(long long i, std::size_t n);

template <class T>
const T& py_at(const std::vector<T>& v, long long i) {
  return v[py_index(i, v.size())];
}
template <class T>
T& py_at(std::vector<T>& v, long long i) {
  return v[py_index(i, v.size())];
}

// ---- rounding -------------------------------------------------------------------------------

// Nearest integer, ties to even (0.5 -> 0, 1.5 -> 2, -2.5 -> -2). Non-finite values pass through.
double round_half_even(double x);
// round(x) as an integer, ties to even. Raises std::overflow_error for infinities and
// std::domain_error for NaN (there is no integer to give).
long long py_round_int(double x);
// round(x, ndigits): x rounded to a multiple of 10**-ndigits, computed on the exact binary
// value of x, ties to even (round(2.675, 2) == 2.67 because 2.675 is stored just below).
// ndigits may be negative (round(1250.0, -2) == 1200.0). Non-finite values pass through.
double py_round(double x, int ndigits);

// int(x) for a float: truncation toward zero. Raises std::domain_error for NaN and
// std::overflow_error for infinities or values outside the range of long long.
long long py_int(double x);

// math.degrees: x * (180 / pi), with the factor formed first.
inline double py_degrees(double radians) { return radians * (180.0 / std::numbers::pi); }

// ---- compensated summation -------------------------------------------------------------------

// Neumaier's compensated sum, fed term by term in sequence order. The running sum starts at the
// first term; the compensation is added once at the end, and only when it is non-zero and finite.
class NeumaierSum {
 public:
  void add(double x) {
    if (!started_) {
      sum_ = x;
      started_ = true;
      return;
    }
    const double t = sum_ + x;
    if (std::fabs(sum_) >= std::fabs(x))
      comp_ += (sum_ - t) + x;
    else
      comp_ += (x - t) + sum_;
    sum_ = t;
  }
  double value() const {
    if (comp_ != 0.0 && std::isfinite(comp_)) return sum_ + comp_;
    return sum_;
  }

 private:
  double sum_ = 0.0;
  double comp_ = 0.0;
  bool started_ = false;
};

// The compensated sum of a whole sequence (0.0 for an empty one).
inline double neumaier_sum(const std::vector<double>& xs) {
  NeumaierSum s;
  for (double x : xs) s.add(x);
  return s.value();
}

// ---- text forms -----------------------------------------------------------------------------

// The shortest text that reads back to the same double: "1.0", "0.1", "1e-05", "1e+16",
// "-0.0", "inf", "-inf", "nan". Fixed notation for decimal exponents -4..15, exponent form
// otherwise (at least two exponent digits, with sign).
std::string py_repr(double x);
// Same as py_repr (a float's str and repr agree).
inline std::string py_str(double x) { return py_repr(x); }
// "{:.Nf}": fixed notation with N digits after the point, correctly rounded.
std::string py_format_fixed(double x, int precision);
// "{:,.Nf}": fixed notation as py_format_fixed, with "," between groups of three integer digits
// (1234.4 -> "1,234" with N = 0).
std::string py_format_fixed_grouped(double x, int precision);
// "{:.N%}": x times 100 in fixed notation with N digits after the point, then "%" (0.1 -> "10%"
// with N = 0, 0.05 -> "5%", 0.125 -> "12%": halves go to the even digit).
std::string py_format_percent(double x, int precision);
// "{:.Ng}" / "%.Ng": general format with N significant digits, trailing zeros removed.
std::string py_format_g(double x, int precision);
// "{:.Ne}": exponent format with N digits after the point.
std::string py_format_e(double x, int precision);
// "True" / "False".
inline std::string py_bool_str(bool b) { return b ? "True" : "False"; }
// "{:+d}".
std::string py_format_signed(long long v);

}  // namespace zr_vantro_engine
