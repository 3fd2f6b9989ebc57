/*
 * Reduces a face's area and its bounding box to integers that can be compared exactly. Each part
 * is computed on its own and falls back to zeros when the host cannot supply its input, so a face
 * can keep a usable area part beside an all-zero box.
 */
#include "zr_vx_core/host/face_signature.hpp"

#include <cmath>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {
// round-half-even to an integer; throws for values that are not finite or too large.
std::int64_t to_int(double x) {
  const double r = zr_vantro_engine::round_half_even(x);
  // The bound lies just under the 64-bit limit of about 9.22e18, because casting a larger double
  // is undefined.
  if (!std::isfinite(r) || std::fabs(r) > 9.0e18) throw std::domain_error("not representable");
  return static_cast<std::int64_t>(r);
}
}  // namespace

std::pair<std::int64_t, std::int64_t> _face_area_signature(const platform::Ptr<platform::BRepFace>& face) {
  double area = 0.0;
  try {
    if (face) area = face->area();
  } catch (...) {
    rethrow_interrupt();
    area = 0.0;
  }
  // Written as a negation so that a NaN area is also turned away here.
  if (!(area > 0.0)) return {0, 0};
  try {
    if (!std::isfinite(area)) throw std::domain_error("area");
    const std::int64_t e = static_cast<std::int64_t>(std::floor(std::log10(area)));
    // An area of 123.456789 has e = 2, is divided by 10^-3 to 123456.789 and gives {2, 123457}.
    const std::int64_t m = to_int(area / std::pow(10.0, static_cast<double>(e - 5)));
    return {e, m};
  } catch (...) {
    rethrow_interrupt();
    return {0, 0};
  }
}

std::array<std::int64_t, 6> _face_box_signature(const platform::Ptr<platform::BRepFace>& face, double q) {
  try {
    if (!face) throw std::invalid_argument("face");
    auto bb = face->boundingBox();
    if (!bb) throw std::invalid_argument("box");
    auto lo = bb->minPoint();
    auto hi = bb->maxPoint();
    if (!lo || !hi) throw std::invalid_argument("corner");
    if (q == 0.0) throw std::domain_error("step");
    return {to_int(lo->x() / q), to_int(lo->y() / q), to_int(lo->z() / q),
            to_int(hi->x() / q), to_int(hi->y() / q), to_int(hi->z() / q)};
  } catch (...) {
    rethrow_interrupt();
    return {0, 0, 0, 0, 0, 0};
  }
}

FaceSignature _face_signature_v1740(const platform::Ptr<platform::BRepFace>& face, double q) {
  FaceSignature sig;
  sig.area_sig = _face_area_signature(face);
  sig.box = _face_box_signature(face, q);
  return sig;
}

}  // namespace zr_vx_core
