#include "zr_vx_core/host/periodic.hpp"

#include <cmath>
#include <string>

namespace zr_vx_core {

namespace {

// Single steps left after the computed multiple; one or two are needed to absorb the rounding
// of the multiple, the rest is margin.
constexpr int kMaxSteps = 8;

[[noreturn]] void cannot_shift(double x) {
  throw PeriodicShiftError("parameter cannot be shifted by whole periods: " + std::to_string(x));
}

// Adds `step` (signed, |step| = period) while `outside(x)`, after a precomputed jump of
// (k - 1) steps where k is the estimated number of steps.
template <class Outside>
double shift_while(double x, double step, double estimate, Outside outside) {
  if (!outside(x)) return x;
  // A value whose spacing of doubles exceeds the period has no position within a period.
  if (x + step == x) cannot_shift(x);
  const double k = std::ceil(estimate);
  if (k > 1.0) x = x + (k - 1.0) * step;
  for (int i = 0; outside(x); ++i) {
    const double next = x + step;
    if (i >= kMaxSteps || next == x || !std::isfinite(next)) cannot_shift(x);
    x = next;
  }
  return x;
}

}  // namespace

double wrap_periodic(double x, double lo, double hi, double period) {
  if (!std::isfinite(x) || !std::isfinite(period) || !(period > 0.0)) cannot_shift(x);
  x = shift_while(x, period, (lo - x) / period, [lo](double t) { return t < lo; });
  x = shift_while(x, -period, (x - hi) / period, [hi](double t) { return t > hi; });
  return x;
}

double unwrap_near(double x, double ref, double period) {
  if (!std::isfinite(x) || !std::isfinite(ref) || !std::isfinite(period) || !(period > 0.0)) {
    cannot_shift(x);
  }
  const double half = 0.5 * period;
  x = shift_while(x, -period, (x - ref - half) / period,
                  [ref, half](double t) { return t - ref > half; });
  x = shift_while(x, period, (ref - half - x) / period,
                  [ref, half](double t) { return t - ref < -half; });
  return x;
}

}  // namespace zr_vx_core
