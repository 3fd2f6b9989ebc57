// Rung 6, the last: every face of a region built as it converts alone (its own region build, else
// its fallback grid), each after the cages beside it, whose rim vertices it takes along the edges
// they share, so the cages meet on the same rim vertices.
#include <algorithm>
#include <cctype>
#include <map>

#include <fmt/format.h>

#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/pipeline/region_road/faces_alone.hpp"
#include "zr_vx_core/pipeline/region_road/face_alone.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/language.hpp"

namespace zr_vx_core::region_road {

namespace {

// The run position of the face whose own cage quad `q` of `cage` belongs to, by its group
// ("Face_012_LEGACY", "Region_001_Face_012_Part_000": the face's number in the run from 1); no
// value for a quad of no one face (a region's cage, a closed region's patches).
std::optional<std::size_t> face_of_quad(const QuadObjBuilder& cage, std::size_t q) {
  static const std::string head = "Face_";
  const std::string& group = cage.quads.at(q).first;
  for (std::size_t at = group.find(head); at != std::string::npos; at = group.find(head, at + 1)) {
    if (at > 0 && group[at - 1] != '_') continue;
    std::size_t number = 0, end = at + head.size();
    for (; end < group.size() && std::isdigit(static_cast<unsigned char>(group[end])); ++end)
      number = number * 10 + static_cast<std::size_t>(group[end] - '0');
    if (end > at + head.size() && number > 0) return number - 1;
  }
  return std::nullopt;
}

// The failures of region `idx` (run positions `positions`) whose faces, each built as it converts
// alone, are all built but whose cages cross in `cage`: one per pair of its faces whose cages
// cross each other, one per face whose cage crosses itself, and one per face whose cage crosses a
// cage of no face of the region, each with how many quad pairs cross. None where no crossing
// names a face of the region.
std::vector<FailureCause> crossing_face_causes(const BuildRunState& s, std::size_t idx,
                                               const std::vector<std::size_t>& positions, const QuadObjBuilder& cage) {
  std::map<std::size_t, std::size_t> in_region;  // run position -> number in the region from 1
  for (std::size_t p = 0; p < positions.size(); ++p) in_region.emplace(positions[p], p + 1);
  const auto face_at = [&](long long q) -> std::optional<std::size_t> {
    const auto f = face_of_quad(cage, static_cast<std::size_t>(q));
    return f && in_region.count(*f) ? f : std::nullopt;
  };
  // (earlier face, later face or none) -> quad pairs; a face with itself where its cage crosses itself.
  std::map<std::pair<std::size_t, std::optional<std::size_t>>, std::size_t> pairs;
  const zve::SelfIntersectionReport report = cage_crossings(cage, ALL_CROSSINGS);
  for (const auto& [a, b] : report.intersections) {
    const auto fa = face_at(a), fb = face_at(b);
    if (fa && fb) ++pairs[{std::min(*fa, *fb), std::max(*fa, *fb)}];
    else if (fa || fb) ++pairs[{fa ? *fa : *fb, std::nullopt}];
  }
  for (const long long q : report.self_crossing_quads)
    if (const auto f = face_at(q)) ++pairs[{*f, *f}];
  std::vector<FailureCause> out;
  for (const auto& [faces, count] : pairs) {
    const auto& [first, second] = faces;
    FailureCause cause{FailureCause::Item::region_face, static_cast<std::int64_t>(idx),
                       static_cast<std::int64_t>(in_region.at(first)), {s.req.faces.at(first)}, {}};
    if (second && *second != first) {
      cause.faces.push_back(s.req.faces.at(*second));
      cause.reason = fmt::format(fmt::runtime(_tr("単独で作った面のケージどうしが交差します（四辺形{}組）",
                                                  "built alone, their cages cross each other ({} quad pair(s))")),
                                 count);
    } else if (second) {
      cause.reason = fmt::format(fmt::runtime(_tr("単独で作った面のケージが自分自身と交差します（四辺形{}組）",
                                                  "built alone, its cage crosses itself ({} quad pair(s))")),
                                 count);
    } else {
      cause.reason = fmt::format(fmt::runtime(_tr("単独で作った面のケージが領域外のケージと交差します（四辺形{}組）",
                                                  "built alone, its cage crosses the cages of other regions ({} quad "
                                                  "pair(s))")),
                                 count);
    }
    out.push_back(std::move(cause));
  }
  return out;
}

// The failure of the first face of region `n` that is not built alone either (`alone`: its item
// and why), naming the region, the face and why, in the user's language.
FailureCause face_not_built_alone(const BuildRunState& s, const Road& road, std::size_t n,
                                  const std::pair<std::string, std::string>& alone) {
  FailureCause cause{FailureCause::Item::region_face, static_cast<std::int64_t>(n + 1), 0, {},
                     fmt::format(fmt::runtime(_tr("領域としても単独でも作れません（{}）",
                                                  "cannot be built, neither with its region nor alone ({})")),
                                 alone.second)};
  absorb_failure([&] {
    const std::size_t at = static_cast<std::size_t>(std::stoul(alone.first)) - 1;
    cause.faces.push_back(s.req.faces.at(at));
    for (std::size_t p = 0; p < road.comps[n].size(); ++p)
      if (road.comps[n][p] == at) cause.face = static_cast<std::int64_t>(p) + 1;
  });
  return cause;
}

}  // namespace

Climbed faces_alone(BuildRunState& s, OnRung& on) {
  const Road& road = on.road;
  const std::size_t n = on.n;
  const Against at = against(s);
  const bool every_face = region_faces_alone(s, on.road, n, road.comps[n], WhereCrossing::fallback_grid_if_clear);
  if (faces_kept(s, at, every_face, on.clear)) return Climbed::kept_as();
  // The first face that is not built alone either, and why.
  std::optional<std::pair<std::string, std::string>> alone;
  if (s.failed.size() > at.failed) alone = s.failed[at.failed];
  Climbed out = Climbed::gives_way(GiveWay::not_whole_and_clear,
                                   alone ? fmt::format("face {} is not built alone: {}", alone->first, alone->second)
                                         : std::string("the faces' cages cross"));
  // A run that stops says, under its message, which faces of the region they are: the face not
  // built alone either and why, or, where every face is built and their cages cross, the faces
  // whose cages cross.
  if (!on.names_failures || !s.req.abort_on_quad_failure) return out;
  if (alone)
    out.causes.push_back(face_not_built_alone(s, road, n, *alone));
  else
    out.causes = absorb_failure([&] { return crossing_face_causes(s, n + 1, road.comps[n], s.builder); },
                                std::vector<FailureCause>{});
  return out;
}

}  // namespace zr_vx_core::region_road
