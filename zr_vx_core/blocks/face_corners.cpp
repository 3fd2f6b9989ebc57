/*
 * Chooses up to four corners on a face's outer loop and expresses each as an edge and a fraction
 * along it. The edges are first strung into one closed run of samples with a parallel list of edge
 * references. Sharp junctions become the raw corners, which are then augmented, reduced or left
 * alone depending on whether there are fewer than four, more or exactly four. Any shortfall is
 * filled from the longest gaps, and the surviving sample indices are finally translated through
 * the references.
 */
#include "zr_vx_core/blocks/face_corners.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/corner_reduction.hpp"
#include "zr_vx_core/blocks/polyline_fractions.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/vx_calls.hpp"
#include "zr_vx_core/host/face_normal_sampler.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

// Corners are compared for equality later, and rounding to nine decimals keeps tiny arithmetic
// differences from making one position look like two.
double _corner_fraction_round(double f) { return zr_vantro_engine::py_round(f, 9); }

bool _loop_runs_edge_forward(const Polyline3& oriented, const Polyline3& canonical) {
  // On a closed edge both end pairings give nearly the same sum, so the second sample shows the
  // direction instead.
  if (canonical.size() >= 3 && oriented.size() >= 3 && _dist(canonical.front(), canonical.back()) <= CLOSED_POLYLINE_GAP) {
    const Vec3& probe = oriented[1];
    return _dist(probe, canonical[1]) <= _dist(probe, canonical[canonical.size() - 2]);
  }
  const double fwd = _dist(oriented.front(), canonical.front()) + _dist(oriented.back(), canonical.back());
  const double rev = _dist(oriented.front(), canonical.back()) + _dist(oriented.back(), canonical.front());
  return fwd <= rev;
}

namespace {

FaceCornerInfo early(const char* method) {
  FaceCornerInfo info;
  info.method = method;
  return info;
}

double clamp01(double f) { return std::min(1.0, std::max(0.0, f)); }

}  // namespace

FaceCornerLoop _face_corner_loop_v1752(const std::vector<OuterLoopEdge>& items,
                                       const EdgePolylineCache& physical_edge_cache) {
  FaceCornerLoop L;
  static const Polyline3 kNone;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Polyline3& oriented = items[i].points;
    const Polyline3* cached = physical_edge_cache.find(items[i].edge_key);
    const Polyline3& canonical = cached ? *cached : kNone;
    // A skipped edge adds no start index, so the count check at the end then marks the whole loop
    // unusable.
    if (oriented.size() < 2 || canonical.size() < 2) continue;
    const bool forward = _loop_runs_edge_forward(oriented, canonical);
    const FractionTable ft = _polyline_fraction_table_v1752(oriented);
    L.edge_start_indices.push_back(static_cast<std::int64_t>(L.points.size()));
    double angle = 0.0;
    // A loop of one edge has no other edge to turn from, and its single junction keeps the angle
    // 0.
    if (items.size() > 1) {
      const Polyline3& prev = items[i == 0 ? items.size() - 1 : i - 1].points;
      angle = _turn_angle_deg_v1734(prev, oriented);
    }
    L.junction_angles.push_back(angle);
    // The last sample of an edge is left to the next edge, which begins there. Two edges of 5
    // samples each give 8 loop points, with starts at 0 and 4.
    for (std::size_t j = 0; j + 1 < oriented.size(); ++j) {
      L.points.push_back(oriented[j]);
      // Fractions follow the cached polyline's direction, not the loop's: 0.25 along an edge
      // walked backwards is stored as 0.75. Faces that walk the edge in opposite directions thus
      // name a place alike.
      const double f = forward ? ft.fractions[j] : 1.0 - ft.fractions[j];
      L.refs.emplace_back(items[i].edge_key, clamp01(f));
    }
  }
  L.usable = L.points.size() >= 4 && L.edge_start_indices.size() >= items.size();
  return L;
}

std::pair<std::vector<CornerSpec>, FaceCornerInfo> _face_corner_specs_v1752(
    const platform::Ptr<platform::BRepFace>& face, const std::vector<OuterLoopEdge>& items,
    const EdgePolylineCache& physical_edge_cache, double corner_deg) {
  if (items.empty()) return {{}, early("empty outer loop")};
  FaceCornerLoop L = _face_corner_loop_v1752(items, physical_edge_cache);
  if (!L.usable) return {{}, early("outer-loop sampling failed")};
  Polyline3& loop_points = L.points;
  const auto& loop_refs = L.refs;
  const auto& edge_start_indices = L.edge_start_indices;
  std::vector<double>& junction_angles = L.junction_angles;
  const std::int64_t n = static_cast<std::int64_t>(loop_points.size());

  std::vector<std::int64_t> raw_indices;
  // Start indices and junction angles were appended together, so one index serves both.
  for (std::size_t i = 0; i < edge_start_indices.size(); ++i)
    if (junction_angles[i] >= corner_deg) raw_indices.push_back(edge_start_indices[i]);

  // The extra last entry includes the closing step back to the first sample, which makes it the
  // full length of the loop.
  std::vector<double> cumulative(static_cast<std::size_t>(n) + 1, 0.0);
  for (std::int64_t i = 0; i < n; ++i)
    cumulative[i + 1] = cumulative[i] + _dist(loop_points[i], loop_points[(i + 1) % n]);
  // The loop's samples are asked in their order, each beside the one before.
  const NormalAtFn normal_at =
      _seeded_face_normal_sampler(face, SEEDED_LOOP_FOOT_FRACTION * _estimate_outer_diag_cm(loop_points));
  const double perimeter = std::max(cumulative[n], PERIMETER_FLOOR);

  std::vector<std::int64_t> final_indices = raw_indices;
  std::string method = "BRep junction corners";
  if (final_indices.size() < 4) {
    try {
      zr_vantro_engine::ItemLoop loop_items;
      loop_items.reserve(static_cast<std::size_t>(n));
      for (std::int64_t i = 0; i < n; ++i) {
        auto it = std::make_shared<zr_vantro_engine::LoopItem>();
        it->p3 = loop_points[i];
        // Each sample is placed on a unit circle by its share of the perimeter, so a quarter of
        // the way round lands at (0, 1). The 2-D positions therefore carry order and arc length,
        // not the face's shape.
        const double a = 2.0 * std::numbers::pi * cumulative[i] / perimeter;
        it->p2 = {std::cos(a), std::sin(a)};
        it->locked = true;
        it->forced = false;
        loop_items.push_back(std::move(it));
      }
      final_indices = vx_augment_corners_to_four(loop_items, final_indices, corner_deg, normal_at);
      // The label is set only once the call has returned. After a failure the junction label
      // stays, and the fill further down supplies the lacking corners.
      method = "virtual corner augmentation";
    } catch (const std::exception& e) {
      rethrow_interrupt();
      _log("BLOCKS 5.25: virtual corner augmentation failed:\n" + traceback_text(e));
    }
  } else if (final_indices.size() > 4) {
    final_indices = _reduce_corner_indices_v1752(loop_points, final_indices, normal_at, 4);
    method = "strongest-corner reduction";
  }
  auto normalise = [&](std::vector<std::int64_t> v) {
    // The modulo is never negative here: with 20 samples, -1 becomes 19 and 20 becomes 0.
    for (auto& i : v) i = zr_vantro_engine::py_mod(static_cast<long long>(i), static_cast<long long>(n));
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
  };
  final_indices = normalise(final_indices);

  // Fill up to four corners at the middles of the longest gaps. A step that adds nothing
  // ends the fill: the face then keeps fewer than four corners.
  while (final_indices.size() < 4) {
    // With no corner to measure gaps from, the first sample becomes the first corner.
    std::int64_t candidate = 0;
    if (!final_indices.empty()) {
      const std::size_t m = final_indices.size();
      double best_gap = -1.0;
      std::int64_t best_start = -1;
      for (std::size_t k = 0; k < m; ++k) {
        // A lone corner is its own successor, and the wrapped branch then gives the full perimeter
        // as its gap. On a perimeter of 40 with a corner at 0, the fill aims at 20, then 30, then
        // 10, because equal gaps go to the later start.
        const std::int64_t start = final_indices[k], end = final_indices[(k + 1) % m];
        const double gap = end > start ? cumulative[end] - cumulative[start]
                                       : perimeter - cumulative[start] + cumulative[end];
        if (gap > best_gap || (gap == best_gap && start > best_start)) {
          best_gap = gap;
          best_start = start;
        }
      }
      const double target = zr_vantro_engine::py_mod(cumulative[best_start] + best_gap / 2.0, perimeter);
      double best_d = INFINITY;
      for (std::int64_t i = 0; i < n; ++i) {
        // This is the distance the short way round: with a perimeter of 40, a sample at 39 and a
        // target at 1, the inner modulo gives 18 and the result is 2.
        const double d =
            std::fabs(zr_vantro_engine::py_mod((cumulative[i] - target) + perimeter / 2.0, perimeter) - perimeter / 2.0);
        if (d < best_d) {
          best_d = d;
          candidate = i;
        }
      }
    }
    // If the nearest sample is already a corner, the next one is tried. Should that be taken as
    // well, removing duplicates leaves the size unchanged and the loop ends.
    if (std::find(final_indices.begin(), final_indices.end(), candidate) != final_indices.end())
      candidate = (candidate + 1) % n;
    const std::size_t before = final_indices.size();
    final_indices.push_back(candidate);
    final_indices = normalise(final_indices);
    if (final_indices.size() == before) break;
  }
  // The fill stops at four, so a surplus here can only come from the augmentation.
  if (final_indices.size() > 4) final_indices = _reduce_corner_indices_v1752(loop_points, final_indices, normal_at, 4);

  std::vector<CornerSpec> specs;
  std::int64_t virtual_corners = 0;
  for (std::int64_t idx : final_indices) {
    const auto& [key, f] = loop_refs[idx];
    CornerSpec corner_spec{key, _corner_fraction_round(f)};
    // Two samples can round to the same edge and fraction, so fewer corners than indices may come
    // out.
    if (std::find(specs.begin(), specs.end(), corner_spec) != specs.end()) continue;
    specs.push_back(corner_spec);
    // A corner counts as virtual when its sample is not one of the sharp junctions found at the
    // start.
    if (std::find(raw_indices.begin(), raw_indices.end(), idx) == raw_indices.end()) ++virtual_corners;
  }
  FaceCornerInfo info;
  info.raw_corners = static_cast<std::int64_t>(raw_indices.size());
  info.final_corners = static_cast<std::int64_t>(specs.size());
  info.virtual_corners = virtual_corners;
  info.method = method;
  info.junction_angles = std::move(junction_angles);
  return {std::move(specs), std::move(info)};
}

}  // namespace zr_vx_core
