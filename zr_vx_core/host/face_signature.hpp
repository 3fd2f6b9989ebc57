// A small value that identifies a face by its geometry alone (area to six significant digits,
// bounding box quantised to a step), so that a face can be recognised again after an
// operation that changes tokens but not geometry.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/tolerances.hpp"

namespace zr_vx_core {

struct FaceSignature {
  // (exponent, mantissa): exponent = floor(log10(area)), mantissa = area / 10^(exponent - 5)
  // rounded half to even; (0, 0) when the area is not positive or cannot be read.
  std::pair<std::int64_t, std::int64_t> area_sig{0, 0};
  // min x, y, z and max x, y, z of the bounding box, each / q rounded half to even; all
  // zeros when any of them cannot be computed.
  std::array<std::int64_t, 6> box{0, 0, 0, 0, 0, 0};
  auto operator<=>(const FaceSignature&) const = default;
};

// The signature of `face` with the box step `q` (cm). Never fails.
FaceSignature _face_signature_v1740(const platform::Ptr<platform::BRepFace>& face, double q = SIGNATURE_BOX_STEP);

// The two parts of the signature on their own: a face whose area part differs from every face
// sought matches none of them, whatever its box, and its box need not be measured.
std::pair<std::int64_t, std::int64_t> _face_area_signature(const platform::Ptr<platform::BRepFace>& face);
std::array<std::int64_t, 6> _face_box_signature(const platform::Ptr<platform::BRepFace>& face,
                                                double q = SIGNATURE_BOX_STEP);

}  // namespace zr_vx_core

template <>
struct std::hash<zr_vx_core::FaceSignature> {
  std::size_t operator()(const zr_vx_core::FaceSignature& s) const noexcept {
    std::size_t h = std::hash<std::int64_t>()(s.area_sig.first) * 1000003u ^ std::hash<std::int64_t>()(s.area_sig.second);
    for (auto v : s.box) h = h * 1000003u ^ std::hash<std::int64_t>()(v);
    return h;
  }
};
