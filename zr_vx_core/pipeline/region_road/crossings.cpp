// The crossings of the run's cage as the road measures them.
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <string_view>

#include <fmt/format.h>

#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/pipeline/region_road/crossings.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::region_road {

namespace {

// As crosses_from, where the output check is known to find a crossing in the run's cage.
bool own_quads_cross(const BuildRunState& s, std::size_t first_quad);

}  // namespace

void log_crossing_groups(const QuadObjBuilder& cage, const zve::SelfIntersectionReport& report) {
  // Keyed by views of the quads' own group names (ordered as the names are): a cage of touching
  // bodies lists tens of thousands of pairs, mostly of the same two groups in a row.
  using Groups = std::pair<std::string_view, std::string_view>;
  std::map<Groups, std::pair<std::size_t, Vec3>> by_groups;
  auto centre = [&](long long q) {
    Vec3 c{0.0, 0.0, 0.0};
    for (const std::int64_t id : cage.quads.at(static_cast<std::size_t>(q)).second) {
      const CagePoint& v = cage.vertices.at(static_cast<std::size_t>(id - 1));
      c = _add(c, Vec3{v[0], v[1], v[2]});
    }
    return _scale(c, 0.25);
  };
  std::pair<std::size_t, Vec3>* last = nullptr;
  Groups last_key;
  for (const auto& [a, b] : report.intersections) {
    const Groups key{cage.quads.at(static_cast<std::size_t>(a)).first, cage.quads.at(static_cast<std::size_t>(b)).first};
    if (!last || key != last_key) {
      auto [it, fresh] = by_groups.try_emplace(key, 0, Vec3{0.0, 0.0, 0.0});
      if (fresh) it->second.second = centre(a);
      last = &it->second;
      last_key = key;
    }
    ++last->first;
  }
  std::string text;
  for (const auto& [groups, found] : by_groups)
    text += fmt::format("{}{} x {}: {} pair(s) near ({:.4g}, {:.4g}, {:.4g})", text.empty() ? "" : "; ", groups.first,
                        groups.second, found.first, found.second[0], found.second[1], found.second[2]);
  if (!report.self_crossing_quads.empty())
    text += fmt::format("{}self-crossing quads: {}", text.empty() ? "" : "; ", report.self_crossing_quads.size());
  _log("VANTRO hole rim: the cages cross at " + (text.empty() ? std::string("no quad pair") : text));
}

namespace {

// Whether the cages' crossings are the open holes' fault: a quad of `holed` (ranges of the cage's
// quads: the cages with open holes) within two of its own longest sides of a walled hole's loop
// crosses itself, or crosses a quad of the same body's cages that does not lie on it. Two quads
// lying on one another (nearly parallel, the one's centre on the other's plane) from two bodies'
// cages are faces of touching bodies (a plate on a plate, a pin in a bore): then no way of
// opening the holes keeps the cages apart, and the holes are not at fault. A search cut short
// counts as the holes' fault. The cages at fault: positions in `holed`, every one for a search cut
// short; none where the holes are not at fault.
std::set<std::size_t> holed_cages_at_fault(const QuadObjBuilder& cage, const OpenHoleBuilds& open_holes,
                                           const std::map<std::string, std::set<std::string>>& bodies_by_group) {
  const auto& holed = open_holes.holed_quads;
  std::set<std::size_t> every;
  for (std::size_t h = 0; h < holed.size(); ++h) every.insert(h);
  auto corners = [&](long long q) {
    std::array<Vec3, 4> p;
    for (std::size_t k = 0; k < 4; ++k) {
      const CagePoint& v = cage.vertices.at(static_cast<std::size_t>(cage.quads.at(static_cast<std::size_t>(q)).second[k] - 1));
      p[k] = Vec3{v[0], v[1], v[2]};
    }
    return p;
  };
  // The cage with open holes that quad `q` lies within a walled hole's reach of, if any.
  auto at_hole = [&](long long q) -> std::optional<std::size_t> {
    const auto range = std::find_if(holed.begin(), holed.end(), [&](const auto& r) {
      return static_cast<std::size_t>(q) >= r.first && static_cast<std::size_t>(q) < r.second;
    });
    if (range == holed.end()) return std::nullopt;
    const std::array<Vec3, 4> p = corners(q);
    double longest = 0.0;
    for (std::size_t k = 0; k < 4; ++k) longest = std::max(longest, _dist(p[k], p[(k + 1) % 4]));
    for (const auto& [group, loops] : open_holes.loops_by_group)
      for (const auto& loop : loops)
        for (const Vec3& v : p)
          if (_point_polyline_distance3(v, loop) <= 2.0 * longest)
            return static_cast<std::size_t>(range - holed.begin());
    return std::nullopt;
  };
  auto lying_on = [&](long long a, long long b) {
    const std::array<Vec3, 4> pa = corners(a), pb = corners(b);
    const Vec3 na = _normalize(_cross(_sub(pa[2], pa[0]), _sub(pa[3], pa[1])), Vec3{0.0, 0.0, 0.0});
    const Vec3 nb = _normalize(_cross(_sub(pb[2], pb[0]), _sub(pb[3], pb[1])), Vec3{0.0, 0.0, 0.0});
    if (!(std::abs(_dot(na, nb)) >= TOUCHING_FACES_COS)) return false;
    const Vec3 ca = _scale(_add(_add(pa[0], pa[1]), _add(pa[2], pa[3])), 0.25);
    const Vec3 cb = _scale(_add(_add(pb[0], pb[1]), _add(pb[2], pb[3])), 0.25);
    return std::abs(_dot(_sub(cb, ca), na)) <= TOUCHING_FACES_GAP_FRACTION * _dist(pa[0], pa[2]);
  };
  auto bodies_of = [&](long long q) -> const std::set<std::string>* {
    const std::string& group = cage.quads.at(static_cast<std::size_t>(q)).first;
    for (const auto& [key, bodies] : bodies_by_group)
      if (group == key || group.rfind(key + "_", 0) == 0) return &bodies;
    return nullptr;
  };
  auto of_one_body = [&](long long a, long long b) {
    const std::set<std::string>* ba = bodies_of(a);
    const std::set<std::string>* bb = bodies_of(b);
    if (!ba || !bb) return true;
    return std::any_of(ba->begin(), ba->end(), [&](const std::string& t) { return bb->count(t) > 0; });
  };
  std::vector<std::array<std::int64_t, 4>> quads;
  quads.reserve(cage.quads.size());
  for (const auto& [group, ids] : cage.quads) quads.push_back({ids[0] - 1, ids[1] - 1, ids[2] - 1, ids[3] - 1});
  try {
    const zve::SelfIntersectionReport report = _cage_self_intersections(
        cage.vertices, quads, std::max(OBJ_EPSILON_FLOOR, cage._tol * OBJ_EPSILON_FRACTION), ALL_CROSSINGS);
    if (report.truncated || static_cast<long long>(report.intersections.size()) >= ALL_CROSSINGS) return every;
    log_crossing_groups(cage, report);
    // Faces of two bodies lying on one another give crossing cages however the holes are built.
    for (const auto& [a, b] : report.intersections)
      if (!of_one_body(a, b) && lying_on(a, b)) return {};
    std::set<std::size_t> at_fault;
    for (const auto& [a, b] : report.intersections) {
      const std::optional<std::size_t> ha = at_hole(a), hb = at_hole(b);
      if ((!ha && !hb) || !of_one_body(a, b) || lying_on(a, b)) continue;
      if (ha) at_fault.insert(*ha);
      if (hb) at_fault.insert(*hb);
    }
    for (const long long q : report.self_crossing_quads)
      if (const std::optional<std::size_t> h = at_hole(q)) at_fault.insert(*h);
    return at_fault;
  } catch (...) {
    rethrow_interrupt();
    return every;
  }
}

}  // namespace

std::optional<OpenHolesFailure> open_holes_failure(const BuildRunState& s, const OpenHoleBuilds& open_holes) {
  if (open_holes.holes.empty()) return std::nullopt;
  try {
    const CageBodies bodies = cage_bodies(s);
    _builder_topology_contract_v1763(s.builder, 0.0, false, &bodies);
    return std::nullopt;
  } catch (...) {
    rethrow_interrupt();
    const std::string why = error_message(std::current_exception());
    OpenHolesFailure failure;
    failure.at_fault = holed_cages_at_fault(s.builder, open_holes, s.bodies_by_group);
    if (failure.at_fault.empty()) {
      _log("VANTRO hole rim: the cages fail the output contract where no cage with an open hole takes part: " + why);
      return std::nullopt;
    }
    _log("VANTRO hole rim: the cages with open holes fail the output contract; the holes cannot be left open: " + why);
    for (const std::string& name : open_holes.holes)
      failure.found.push_back(fmt::format("{}: {}{}", name, _tr("開いた穴のケージが出力の条件を満たしません: ", "the cages with the hole open fail the output check: "), why));
    return failure;
  }
}

void check_open_holes(const BuildRunState& s, const OpenHoleBuilds& open_holes) {
  if (const std::optional<OpenHolesFailure> failure = open_holes_failure(s, open_holes))
    stop_on_walled_holes(failure->found);
}

zve::SelfIntersectionReport output_crossings(const BuildRunState& s, long long limit) {
  std::vector<std::array<std::int64_t, 4>> quads;
  quads.reserve(s.builder.quads.size());
  for (const auto& [group, ids] : s.builder.quads) quads.push_back({ids[0] - 1, ids[1] - 1, ids[2] - 1, ids[3] - 1});
  const CageBodies bodies = cage_bodies(s);
  return _cage_self_intersections(s.builder.vertices, quads,
                                  std::max(OBJ_EPSILON_FLOOR, s.builder._tol * OBJ_EPSILON_FRACTION), limit, false,
                                  std::nullopt, &bodies);
}

bool output_crosses(const BuildRunState& s) {
  const zve::SelfIntersectionReport report = output_crossings(s, 8);
  return report.truncated || !report.intersections.empty() || !report.self_crossing_quads.empty();
}

namespace {

// The region (position in the run's region list) whose cage quad `q` of `cage` belongs to, by its
// group ("Region_012_Part_001", "Region_001_Face_011_Part_000", "Region_001_FaceFallback_004");
// no value for a quad of no region.
std::optional<std::size_t> region_of_quad(const QuadObjBuilder& cage, std::size_t q) {
  static const std::string head = "Region_";
  const std::string& group = cage.quads.at(q).first;
  if (group.rfind(head, 0) != 0) return std::nullopt;
  std::size_t number = 0, at = head.size();
  for (; at < group.size() && std::isdigit(static_cast<unsigned char>(group[at])); ++at)
    number = number * 10 + static_cast<std::size_t>(group[at] - '0');
  if (at == head.size() || number == 0) return std::nullopt;
  return number - 1;
}

}  // namespace

std::set<std::size_t> regions_crossed_by_later(const QuadObjBuilder& cage, const zve::SelfIntersectionReport& report,
                                               const std::set<std::size_t>& passed) {
  std::map<std::size_t, std::size_t> first_quad;
  for (std::size_t q = 0; q < cage.quads.size(); ++q)
    if (const auto r = region_of_quad(cage, q)) first_quad.try_emplace(*r, q);
  std::set<std::size_t> out;
  for (const auto& [a, b] : report.intersections) {
    const auto ra = region_of_quad(cage, static_cast<std::size_t>(a));
    const auto rb = region_of_quad(cage, static_cast<std::size_t>(b));
    if (!ra || !rb || *ra == *rb || passed.count(*ra) || passed.count(*rb)) continue;
    out.insert(first_quad.at(*ra) < first_quad.at(*rb) ? *ra : *rb);
  }
  return out;
}

bool crosses_from(const BuildRunState& s, std::size_t first_quad) {
  return output_crosses(s) && own_quads_cross(s, first_quad);
}

namespace {

bool own_quads_cross(const BuildRunState& s, std::size_t first_quad) {
  const zve::SelfIntersectionReport report = output_crossings(s, ALL_CROSSINGS);
  if (report.truncated) return true;
  const auto own = [&](long long q) { return static_cast<std::size_t>(q) >= first_quad; };
  return std::any_of(report.intersections.begin(), report.intersections.end(),
                     [&](const auto& pair) { return own(pair.first) || own(pair.second); }) ||
         std::any_of(report.self_crossing_quads.begin(), report.self_crossing_quads.end(),
                     [&](auto q) { return own(static_cast<long long>(q)); });
}

}  // namespace

}  // namespace zr_vx_core::region_road
