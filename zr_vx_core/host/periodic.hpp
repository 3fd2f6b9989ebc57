#pragma once
// Whole-period shifts of one parameter value, the arithmetic behind bringing a parameter pair
// into a closed surface's range and making a sampled sequence continuous across a seam.
//
// Both shifts compute the multiple of the period first and then finish with at most a few single
// steps, so a huge value costs no more than a small one. A value that is not finite, or so large
// that a step of one period no longer changes it, cannot be shifted into place and throws
// PeriodicShiftError.
#include <optional>
#include <stdexcept>
#include <vector>

namespace zr_vx_core {

struct PeriodicShiftError : std::domain_error {
  using std::domain_error::domain_error;
};

// x brought into the closed range [lo, hi] of a direction with period `period` > 0 (normally
// hi - lo): a value below the range ends in [lo, lo + period), a value above it in
// (hi - period, hi], a value inside the range (either end included) is returned unchanged.
double wrap_periodic(double x, double lo, double hi, double period);

// x shifted by whole periods until it lies within half a period of `ref`: first down while
// x - ref > period / 2, then up while x - ref < -period / 2. A difference of exactly half a
// period is left unchanged.
double unwrap_near(double x, double ref, double period);

// The shortest interval (start <= end) that covers a set of values on a circle of
// circumference `period`.
struct CoverInterval {
  double start = 0.0;
  double end = 0.0;
  bool operator==(const CoverInterval&) const = default;
};

// Non-finite values are skipped; no value remains: no interval. With no period, a period of
// 1e-12 or less, or fewer than three values, the interval is (min, max) of the values.
// Otherwise every value is brought into [base, base + period) by a floored modulo, and the
// interval runs from the value after the largest gap between neighbours on the circle to the
// value before it (the first of equal largest gaps wins), its end moved up by a period when it
// would lie before its start; start lies in [base, base + period). A period that is not finite
// throws std::invalid_argument.
std::optional<CoverInterval> _minimal_cover_interval(const std::vector<double>& values,
                                                     std::optional<double> period = 0.0,
                                                     double base = 0.0);

}  // namespace zr_vx_core
