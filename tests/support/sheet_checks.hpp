#pragma once
// How a cage's sheets meet, as a user who wants one shared-node body per smooth region sees them:
// the components of the OBJ as written (quads joined through the vertices they share), and the
// open edges left once the vertices that coincide are merged. Neighbouring sheets that meet on
// the same rim vertices weld shut; where two sheets divide the edge they share differently, the
// weld leaves T-junctions and gaps, edges used by one quad that lie inside the selection rather
// than on its outline. The outline is read from the selected faces with the host's evaluators.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/api/brep.hpp"
#include "platform/api/evaluators.hpp"
#include "tests/support/edge_uses.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zrv_test {

// The components of a cage as written: sets of quads joined through the vertices (indices) they
// share. Vertices that coincide without being shared do not join two quads.
inline std::size_t quad_components(const zr_vantro_engine::QuadMesh& m) {
  return quad_components_of(m.verts.size(), m.quads,
                            [](const auto& q, int k) { return static_cast<std::size_t>(q[k]); });
}

// The vertex each vertex of `verts` merges into: the first earlier vertex within `eps` of it
// (itself where there is none), found through a grid of cells `eps` wide.
inline std::vector<std::size_t> weld_map(const std::vector<zr_vantro_engine::Vec3>& verts, double eps) {
  std::map<std::array<std::int64_t, 3>, std::vector<std::size_t>> cells;
  std::vector<std::size_t> into(verts.size());
  for (std::size_t i = 0; i < verts.size(); ++i) {
    std::array<std::int64_t, 3> cell{};
    for (int c = 0; c < 3; ++c) cell[c] = static_cast<std::int64_t>(std::floor(verts[i][c] / eps));
    std::optional<std::size_t> found;
    for (std::int64_t dx = -1; dx <= 1 && !found; ++dx)
      for (std::int64_t dy = -1; dy <= 1 && !found; ++dy)
        for (std::int64_t dz = -1; dz <= 1 && !found; ++dz) {
          const auto it = cells.find({cell[0] + dx, cell[1] + dy, cell[2] + dz});
          if (it == cells.end()) continue;
          for (const std::size_t j : it->second)
            if (zr_vantro_engine::_dist(verts[i], verts[j]) <= eps) {
              found = j;
              break;
            }
        }
    into[i] = found ? *found : i;
    if (!found) cells[cell].push_back(i);
  }
  return into;
}

// The edges used by one quad only once the vertices within `eps` of each other are merged, each
// by its two end points (an edge whose ends merge into one vertex is none).
using CageEdge = std::array<zr_vantro_engine::Vec3, 2>;
inline std::vector<CageEdge> open_edges_after_weld(const zr_vantro_engine::QuadMesh& m, double eps) {
  const std::vector<std::size_t> into = weld_map(m.verts, eps);
  std::map<std::pair<std::size_t, std::size_t>, int> uses;
  for (const auto& q : m.quads)
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t a = into[static_cast<std::size_t>(q[k])], b = into[static_cast<std::size_t>(q[(k + 1) % 4])];
      if (a != b) ++uses[{std::min(a, b), std::max(a, b)}];
    }
  std::vector<CageEdge> out;
  for (const auto& [e, n] : uses)
    if (n == 1) out.push_back({m.verts[e.first], m.verts[e.second]});
  return out;
}

// The selection's outline: the edges of the selected faces that one of them uses once (a free
// edge, or one whose other face is not selected). An edge two selected faces share, or a seam its
// face uses twice, lies inside the selection. For a whole closed body there is none.
inline std::vector<platform::Ptr<platform::BRepEdge>> selection_outline(
    const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::vector<platform::Ptr<platform::BRepEdge>> out;
  for (const auto& [key, use] : edge_uses(faces))
    if (use.faces.size() == 1) out.push_back(use.edge);
  return out;
}

// The number of sets of the faces joined through the edges they share: the sheets a build that
// shares nodes across every shared edge makes.
inline std::size_t edge_connected_groups(const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::vector<std::size_t> up(faces.size());
  std::iota(up.begin(), up.end(), std::size_t{0});
  for (const auto& [key, use] : edge_uses(faces))
    for (const std::size_t f : use.faces)
      up[set_root(up, f)] = set_root(up, use.faces.front());
  std::set<std::size_t> roots;
  for (std::size_t i = 0; i < faces.size(); ++i) roots.insert(set_root(up, i));
  return roots.size();
}

// The outline edges with their boxes, so that a point is held against the few edges near it.
class OutlineProbe {
 public:
  // Each edge's box is that of EDGE_SAMPLES points along it, grown by the widest step between
  // them (a curve bulges past its samples by less than that).
  static constexpr int EDGE_SAMPLES = 32;

  explicit OutlineProbe(std::vector<platform::Ptr<platform::BRepEdge>> edges) {
    for (auto& e : edges) {
      Entry entry{e, {1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
      const auto ev = e->evaluator();
      double t0 = 0.0, t1 = 0.0;
      if (!ev || !ev->getParameterExtents(t0, t1)) continue;
      zr_vantro_engine::Vec3 last{0.0, 0.0, 0.0};
      double step = 0.0;
      for (int k = 0; k <= EDGE_SAMPLES; ++k) {
        platform::Ptr<platform::Point3D> q;
        if (!ev->getPointAtParameter(t0 + (t1 - t0) * k / EDGE_SAMPLES, q) || !q) continue;
        const zr_vantro_engine::Vec3 p{q->x(), q->y(), q->z()};
        if (k > 0) step = std::max(step, zr_vantro_engine::_dist(p, last));
        last = p;
        for (int c = 0; c < 3; ++c) {
          entry.lo[c] = std::min(entry.lo[c], p[c]);
          entry.hi[c] = std::max(entry.hi[c], p[c]);
        }
      }
      for (int c = 0; c < 3; ++c) {
        entry.lo[c] -= step;
        entry.hi[c] += step;
      }
      entries_.push_back(std::move(entry));
    }
  }

  bool empty() const { return entries_.empty(); }

  // Whether `p` lies within `reach` of an outline edge, measured to the nearest point of the
  // edge's curve within its parameter range.
  bool within(const zr_vantro_engine::Vec3& p, double reach) const {
    for (const Entry& e : entries_) {
      bool in_box = true;
      for (int c = 0; c < 3 && in_box; ++c) in_box = p[c] >= e.lo[c] - reach && p[c] <= e.hi[c] + reach;
      if (in_box && distance_to_edge(e.edge, p) <= reach) return true;
    }
    return false;
  }

 private:
  struct Entry {
    platform::Ptr<platform::BRepEdge> edge;
    zr_vantro_engine::Vec3 lo, hi;
  };

  std::vector<Entry> entries_;
};

// A cage edge lies on the outline when both its ends lie within the reach of it, and its midpoint
// within the reach and CHORD_SAG_SHARE of the edge's length: a chord of a curved outline edge
// stands off the curve at its middle by its sag, at most an eighth of the chord for an arc of 60
// degrees; an edge cutting across a right-angled corner stands off it by a third of its length.
constexpr double CHORD_SAG_SHARE = 0.15;

// The open edges of a cage after its weld, held against the selection's outline.
struct OffOutline {
  std::size_t open = 0;  // edges used by one quad after the weld
  std::size_t off = 0;   // of them, those that do not lie on the outline
  zr_vantro_engine::Vec3 first{0.0, 0.0, 0.0};  // the midpoint of the first edge off it
};

inline OffOutline open_edges_off_outline(const std::vector<CageEdge>& open, const OutlineProbe& outline,
                                         double reach) {
  OffOutline out;
  out.open = open.size();
  for (const CageEdge& e : open) {
    const zr_vantro_engine::Vec3 mid = zr_vantro_engine::_scale(zr_vantro_engine::_add(e[0], e[1]), 0.5);
    const double mid_reach = reach + CHORD_SAG_SHARE * zr_vantro_engine::_dist(e[0], e[1]);
    if (outline.within(e[0], reach) && outline.within(e[1], reach) && outline.within(mid, mid_reach)) continue;
    if (out.off++ == 0) out.first = mid;
  }
  return out;
}

// The sheets a run's log allows: the smooth regions its grouping line counts ("VANTRO grouping:
// groups=N"), and the parts of a region split at a neck that are built apart (a build of
// "connectedNeckMesh=False" that builds more than one part: each part beyond the first is a
// sheet of its own), the most any build of a region kept apart. Only the last build of the
// selection counts: the lines after its grouping line. A run that builds the selection as
// blocks logs no grouping line; its block build ("SYNC BLOCKS ... OK") shares nodes across
// every shared edge.
struct SheetAllowance {
  std::optional<std::size_t> groups;
  std::size_t parts_apart = 0;
  bool block_build = false;
};

inline SheetAllowance sheet_allowance(const std::string& log) {
  static const std::regex grouping(R"(VANTRO grouping: groups=([0-9]+))");
  static const std::regex region(R"(stage 1/6: prepare region / .*label=(.*)$)");
  static const std::regex apart(R"(stage 6/6: quad build start / connectedNeckMesh=False)");
  static const std::regex joined(R"(stage 6/6: quad build start / connectedNeckMesh=True)");
  static const std::regex part(R"(stage 6/6: building part [0-9]+/([0-9]+) )");
  static const std::regex blocks(R"(SYNC BLOCKS [0-9.]+ OK )");
  SheetAllowance out;
  std::map<std::string, std::size_t> apart_by_region;
  std::string label;
  bool building_apart = false;
  std::istringstream in(log);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, grouping)) {
      out.groups = std::stoul(m[1]);
      apart_by_region.clear();
    } else if (std::regex_search(line, m, region)) {
      label = m[1];
      building_apart = false;
    } else if (std::regex_search(line, apart)) {
      building_apart = true;
    } else if (std::regex_search(line, joined)) {
      building_apart = false;
    } else if (building_apart && std::regex_search(line, m, part)) {
      std::size_t& most = apart_by_region[label];
      most = std::max(most, static_cast<std::size_t>(std::stoul(m[1])) - 1);
    } else if (std::regex_search(line, blocks)) {
      out.block_build = true;
    }
  }
  for (const auto& [r, n] : apart_by_region) out.parts_apart += n;
  return out;
}

// Empty when the cage has no more components than the log allows sheets, else why not. A run
// whose log has no grouping line is held to `edge_groups` (the selection's edge-connected sets of
// faces) where it built blocks, and refused otherwise: its sheets cannot be told.
inline std::string sheets_fault(std::size_t components, const SheetAllowance& allowed, std::size_t edge_groups) {
  if (!allowed.groups) {
    if (!allowed.block_build)
      return fmt::format("sheets: the run's log has no grouping line, so its {} component(s) cannot be held to its "
                         "smooth regions",
                         components);
    if (components <= edge_groups) return {};
    return fmt::format("sheets: components {} / allowed {} (a block build of {} edge-connected face set(s))",
                       components, edge_groups, edge_groups);
  }
  const std::size_t most = *allowed.groups + allowed.parts_apart;
  if (components <= most) return {};
  return fmt::format("sheets: components {} / allowed {} (groups={} + neck parts kept apart {})", components, most,
                     *allowed.groups, allowed.parts_apart);
}

// Empty when every open edge lies on the outline, else how many do not. `mm_per_unit` gives the
// first edge's midpoint in millimetres.
inline std::string rims_fault(const OffOutline& o, double weld_mm, double mm_per_unit) {
  if (o.off == 0) return {};
  return fmt::format("meeting rims: open edges off the selection's outline {} of {} after the {:g} mm weld (the "
                     "first at {:.3f}, {:.3f}, {:.3f} mm)",
                     o.off, o.open, weld_mm, mm_per_unit * o.first[0], mm_per_unit * o.first[1],
                     mm_per_unit * o.first[2]);
}

}  // namespace zrv_test
