/*
 * Finds the quads of a built cage near another mesh by comparing axis-aligned boxes, not the quads
 * themselves. Each usable quad on either side becomes one box; a uniform grid over the query boxes
 * supplies candidates, and a box overlap test decides. The search runs twice, first against the
 * mesh and then against the built quads the first pass marked, which brings in their neighbours.
 * The flags returned follow the order of the built quads.
 */
#include "zr_vx_core/region/near_quads.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "zr_vantro_engine/predicates.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

using Box = zve::Box3;  // lowest x, y, z, then highest
constexpr double kInf = std::numeric_limits<double>::infinity();
// The ends are inverted so that the first point grown into the box sets both: x = 5 gives 5 to 5.
constexpr Box kEmpty{kInf, kInf, kInf, -kInf, -kInf, -kInf};

void grow(Box& b, const CagePoint& p) {
  for (std::size_t a = 0; a < 3; ++a) {
    b[a] = std::min(b[a], p[a]);
    b[a + 3] = std::max(b[a + 3], p[a]);
  }
}

// Which of the boxes `targets` come within `margin` of one of `queries`. The queries sit in the
// cells of a grid about their mean size; a target spanning more cells than a few dozen is held to
// every query, which only a quad much larger than the queries' is.
std::vector<bool> near_any(const std::vector<Box>& targets, const std::vector<Box>& queries, double margin) {
  std::vector<bool> near(targets.size(), false);
  if (queries.empty()) return near;
  Box all = kEmpty;
  double size = 0.0;
  for (const Box& q : queries) {
    for (std::size_t a = 0; a < 3; ++a) {
      all[a] = std::min(all[a], q[a] - margin);
      all[a + 3] = std::max(all[a + 3], q[a + 3] + margin);
    }
    size += std::max({q[3] - q[0], q[4] - q[1], q[5] - q[2]});
  }
  // A query of mean extent, grown by the margin on both sides, spans at most two cells per axis.
  // One unit cube with margin 0.5 gives cell 2 and covers cells 0 to 1 on each axis, 8 in all.
  const double cell = size / static_cast<double>(queries.size()) + 2.0 * margin;
  constexpr std::int64_t kMostCells = 64;
  using Span = std::array<std::int64_t, 6>;
  // The cells of the grid that the box (grown by `by`) covers, clipped to the grid.
  auto span_of = [&](const Box& b, double by) {
    Span s{};
    for (std::size_t a = 0; a < 3; ++a) {
      const double lo = std::max(b[a] - by, all[a]), hi = std::min(b[a + 3] + by, all[a + 3]);
      s[a] = static_cast<std::int64_t>(std::floor((lo - all[a]) / cell));
      s[a + 3] = static_cast<std::int64_t>(std::floor((hi - all[a]) / cell));
    }
    return s;
  };
  auto cells_of = [](const Span& s) {
    std::int64_t n = 1;
    for (std::size_t a = 0; a < 3; ++a) n *= std::max<std::int64_t>(0, s[a + 3] - s[a] + 1);
    return n;
  };
  // Cells that happen to share a key only add candidates, since meets still tests each box.
  auto key = [](std::int64_t x, std::int64_t y, std::int64_t z) { return (x * 1048576 + y) * 1048576 + z; };
  std::unordered_map<std::int64_t, std::vector<std::size_t>> grid;
  std::vector<std::size_t> wide;  // queries spanning too many cells, held to every target
  for (std::size_t i = 0; i < queries.size(); ++i) {
    // Queries are entered grown by the margin and targets are looked up ungrown, so a pair within
    // the margin shares a cell even across a cell border.
    const Span s = span_of(queries[i], margin);
    if (cells_of(s) > kMostCells) {
      wide.push_back(i);
      continue;
    }
    for (std::int64_t x = s[0]; x <= s[3]; ++x)
      for (std::int64_t y = s[1]; y <= s[4]; ++y)
        for (std::int64_t z = s[2]; z <= s[5]; ++z) grid[key(x, y, z)].push_back(i);
  }
  for (std::size_t t = 0; t < targets.size(); ++t) {
    const Box& b = targets[t];
    // The margin is 0 here because the bounds in all already include it.
    if (!zve::_aabb_overlap3(b, all, 0.0)) continue;
    auto meets = [&](std::size_t q) { return zve::_aabb_overlap3(b, queries[q], margin); };
    bool hit = std::any_of(wide.begin(), wide.end(), meets);
    const Span s = span_of(b, 0.0);
    if (!hit && cells_of(s) > kMostCells) {
      for (std::size_t q = 0; q < queries.size() && !hit; ++q) hit = meets(q);
    } else {
      for (std::int64_t x = s[0]; x <= s[3] && !hit; ++x)
        for (std::int64_t y = s[1]; y <= s[4] && !hit; ++y)
          for (std::int64_t z = s[2]; z <= s[5] && !hit; ++z) {
            const auto it = grid.find(key(x, y, z));
            if (it != grid.end()) hit = std::any_of(it->second.begin(), it->second.end(), meets);
          }
    }
    near[t] = hit;
  }
  return near;
}

}  // namespace

std::vector<bool> _built_quads_near(const QuadObjBuilder& built, const zve::QuadMesh& mesh, double margin) {
  std::vector<Box> built_boxes(built.quads.size(), kEmpty);
  // Built vertex ids count from 1, so id 1 reads vertices[0]; mesh indices count from 0.
  for (std::size_t q = 0; q < built.quads.size(); ++q)
    for (const std::int64_t id : built.quads[q].second) grow(built_boxes[q], built.vertices[static_cast<std::size_t>(id - 1)]);
  std::vector<Box> mesh_boxes;
  mesh_boxes.reserve(mesh.quads.size());
  for (const zve::Quad& q : mesh.quads) {
    Box b = kEmpty;
    bool usable = true;
    for (const int v : q) {
      if (v < 0 || static_cast<std::size_t>(v) >= mesh.verts.size()) {
        usable = false;
        break;
      }
      const zve::Vec3& p = mesh.verts[static_cast<std::size_t>(v)];
      usable = usable && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
      grow(b, CagePoint{p[0], p[1], p[2]});
    }
    // An infinite corner would stretch the bounds and cell size shared by all queries, and a NaN
    // is dropped by min and max, which would leave the box too small.
    if (usable) mesh_boxes.push_back(b);
  }
  const std::vector<bool> first = near_any(built_boxes, mesh_boxes, margin);
  std::vector<Box> first_boxes;
  for (std::size_t q = 0; q < first.size(); ++q)
    if (first[q]) first_boxes.push_back(built_boxes[q]);
  // With a margin of zero or more a marked quad meets its own box and stays marked. If the first
  // pass marked nothing, the empty query list gives all false.
  return near_any(built_boxes, first_boxes, margin);
}

}  // namespace zr_vx_core
