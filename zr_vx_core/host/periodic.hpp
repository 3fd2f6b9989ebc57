#pragma once
// Whole-period shifts of one parameter value, the arithmetic behind bringing a parameter pair
// into a closed surface's range and making a sampled sequence continuous across a seam.
//
// Both shifts compute the multiple of the period first and then finish with at most a few single
// steps, so a huge value costs no more than a small one. A value that is not finite, or so large
// that a step of one period no longer changes it, cannot be shifted into place and throws
// PeriodicShiftError.
#include <stdexcept>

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

}  // namespace zr_vx_core
