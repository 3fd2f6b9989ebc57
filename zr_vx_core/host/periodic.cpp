#include "zr_vx_core/host/periodic.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/vec.hpp"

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

std::optional<CoverInterval> _minimal_cover_interval(const std::vector<double>& values,
                                                     std::optional<double> period, double base) {
  std::vector<double> vals;
  vals.reserve(values.size());
  for (double x : values) {
    if (_finite_num(x)) vals.push_back(x);
  }
  if (vals.empty()) return std::nullopt;
  if (period && !std::isfinite(*period)) {
    throw std::invalid_argument("_minimal_cover_interval: period is not finite");
  }
  if (!period || *period <= ZERO_PERIOD || vals.size() < 3) {
    const auto [lo, hi] = std::minmax_element(vals.begin(), vals.end());
    return CoverInterval{*lo, *hi};
  }
  const double p = *period;
  std::vector<double> norm;
  norm.reserve(vals.size());
  for (double x : vals) norm.push_back(base + zr_vantro_engine::py_mod(x - base, p));
  std::sort(norm.begin(), norm.end());
  const std::size_t n = norm.size();
  double best_gap = -1.0;
  std::size_t best_i = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = norm[i];
    double b = norm[(i + 1) % n];
    if (i == n - 1) b = b + p;
    const double gap = b - a;
    if (gap > best_gap) {
      best_gap = gap;
      best_i = i;
    }
  }
  const double start = norm[(best_i + 1) % n];
  double end = norm[best_i];
  if (end < start) end = end + p;
  return CoverInterval{start, end};
}

}  // namespace zr_vx_core
