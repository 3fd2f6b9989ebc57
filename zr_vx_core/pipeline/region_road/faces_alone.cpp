// The last rung: every face of a region built as it converts alone.
#include "zr_vx_core/pipeline/region_road/road.hpp"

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

}  // namespace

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

bool build_faces_alone(BuildRunState& s, const BuildRunState& before, std::size_t idx,
                       const std::vector<std::size_t>& positions, const StrategyCalls& calls,
                       const RegionBuildSettings& settings, const QuadBudgetValue& budget_value,
                       const std::set<std::size_t>& run_walls, const LastRungEntry& entry) {
  const std::string& failure = entry.failure;
  _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" tried ({})", idx, failure));
  BuildRunState attempt = std::move(s);
  s = before;
  if (region_face_by_face(s, idx, positions, calls, settings, budget_value, run_walls, entry.walled_holes, true,
                          entry.walled_holes)) {
    _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" built the region", idx));
    report_line(s, fmt::format("Region {}: {}; faces built one by one as each converts alone, their cages on shared "
                               "rims",
                               idx, failure));
    return true;
  }
  // The first face that is not built alone either, and why.
  std::optional<std::pair<std::string, std::string>> alone;
  for (std::size_t f = before.failed.size(); f < s.failed.size() && !alone; ++f) alone = s.failed[f];
  // Where every face is built and their cages cross, the faces whose cages cross.
  std::vector<FailureCause> crossing;
  if (!alone && s.req.abort_on_quad_failure)
    crossing = absorb_failure([&] { return crossing_face_causes(s, idx, positions, s.builder); },
                              std::vector<FailureCause>{});
  s = std::move(attempt);
  _log(fmt::format("VANTRO ladder: Region {}: rung \"faces built alone\" gave way: {}", idx,
                   alone ? fmt::format("face {} is not built alone: {}", alone->first, alone->second)
                         : std::string("the faces' cages cross")));
  if (!alone && !crossing.empty()) {
    // A run that stops where the faces' cages cross says, under its message, which faces of the
    // region they are: the region's failures before the rung give way to those crossings.
    s.failed.resize(before.failed.size());
    s.failure_causes.resize(before.failure_causes.size());
    for (FailureCause& cause : crossing) {
      const std::string text = cause.reason;
      record_failure(s, fmt::format("{}-{}", idx, cause.face), text, std::move(cause));
    }
    return false;
  }
  if (!alone || !s.req.abort_on_quad_failure) return false;
  // A run that stops on a face that cannot be built alone either says, under its message, which
  // face of the region it was and why: the region's failures give way to that one.
  FailureCause cause{FailureCause::Item::region_face, static_cast<std::int64_t>(idx), 0, {},
                     fmt::format(fmt::runtime(_tr("領域としても単独でも作れません（{}）",
                                                  "cannot be built, neither with its region nor alone ({})")),
                                 alone->second)};
  absorb_failure([&] {
    const std::size_t at = static_cast<std::size_t>(std::stoul(alone->first)) - 1;
    cause.faces.push_back(s.req.faces.at(at));
    for (std::size_t p = 0; p < positions.size(); ++p)
      if (positions[p] == at) cause.face = static_cast<std::int64_t>(p) + 1;
  });
  s.failed.resize(before.failed.size());
  s.failure_causes.resize(before.failure_causes.size());
  const std::string text = cause.reason;
  record_failure(s, fmt::format("{}-{}", idx, cause.face), text, std::move(cause));
  return false;
}

}  // namespace zr_vx_core::region_road
