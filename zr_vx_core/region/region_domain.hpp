// The 2-D domain of a region: its mapping of the perimeter into the plane and back, its
// projection and outward-normal queries, its mode and its diagnostics.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zr_vantro_engine/frame.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

// The perimeter's 2-D points (one per perimeter point, same order) and the two lifts, as the
// engine's region functions take them. to3d and to2d may throw std::runtime_error.
struct RegionMapping {
  std::vector<Vec2> pts2;
  std::function<Vec3(const Vec2&)> to3d;
  std::function<Vec2(const Vec3&)> to2d;
};

// One diagnostic value of a domain maker.
using DomainStatValue = std::variant<std::int64_t, double, std::string>;

// Named diagnostics in the order the maker wrote them.
struct DomainStats {
  std::vector<std::pair<std::string, DomainStatValue>> entries;

  void set(const std::string& key, DomainStatValue value);
  const DomainStatValue* find(const std::string& key) const;
  // The value as a number (an integer read as a real), or no value.
  std::optional<double> number(const std::string& key) const;
  std::optional<std::string> text(const std::string& key) const;
  std::vector<std::string> keys() const;
};

inline constexpr const char* kModeExactUV = "exact UV";
inline constexpr const char* kModeHarmonicDisk = "harmonic disk";
// The "uv_form" statistic of an exact UV domain laid round a pole of its face.
inline constexpr const char* kPolarUvForm = "polar about the face's pole";
inline constexpr const char* kModeBestFitPlane = "best-fit plane fallback";

struct RegionDomain {
  std::optional<RegionMapping> mapping;  // no value in the best-fit plane mode
  // Carries the native accelerator's projection (for the cage relaxation) where the maker has
  // one; a plain callable otherwise.
  zr_vantro_engine::ProjectFn project;
  std::function<Vec3(const Vec3&)> normal_at;
  // normal_at of the point of the surface at a 2-D point of the mapping, found from the point's
  // parameters; no value where normal_at would need more than those (the host's probe of the
  // face's side, an empty or degenerate normal there). Empty for a domain without one.
  std::function<std::optional<Vec3>(const Vec2&)> normal_at2d;
  // Whether the host finds the parameters of a point off the surface by a search over the whole
  // surface (a free-form face), rather than in closed form.
  bool searched_surface = false;
  std::string mode;
  DomainStats stats;
};

}  // namespace zr_vx_core
