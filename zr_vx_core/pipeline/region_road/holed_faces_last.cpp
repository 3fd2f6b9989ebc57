// Rung 7, its holed faces last: a closed region whose patches cross one another where a face has
// holes. A holed face's patch spans its outer loop and fills its holes, across the faces that
// stand on them; built as it converts alone instead, after the patches round it, it leaves its
// holes open and meets those patches on their rim vertices, while every other face keeps its patch
// laid on its edges. Patches that divide their edges each their own way (a face of more than four
// edges takes its perimeter grid) meet one another no better than the faces' own cages: where
// the region's faces built one by one meet on more vertices, those are kept instead.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/pipeline/region_road/closed_patches.hpp"
#include "zr_vx_core/pipeline/region_road/face_alone.hpp"
#include "zr_vx_core/pipeline/region_road/faces_one_by_one.hpp"
#include "zr_vx_core/pipeline/region_road/holed_faces_last.hpp"
#include "zr_vx_core/pipeline/region_road/ladder.hpp"
#include "zr_vx_core/pipeline/region_road/open_cage.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::region_road {

namespace {

// The quads among those of `cage` from `first_quad` on with a corner flatter than
// SLIVER_CORNER_DEG: slivers, three of whose vertices run along one line.
std::size_t flat_cornered_from(const QuadObjBuilder& cage, std::size_t first_quad) {
  auto at = [&](std::int64_t id) { return cage.vertices.at(static_cast<std::size_t>(id - 1)); };
  const double flat = std::cos(SLIVER_CORNER_DEG * std::numbers::pi / 180.0);
  std::size_t out = 0;
  for (std::size_t q = first_quad; q < cage.quads.size(); ++q) {
    const QuadIds& ids = cage.quads[q].second;
    for (std::size_t k = 0; k < 4; ++k) {
      const Vec3 p = at(ids[k]), u = _sub(at(ids[(k + 3) % 4]), p), v = _sub(at(ids[(k + 1) % 4]), p);
      const double lu = _length(u), lv = _length(v);
      if (lu <= 0.0 || lv <= 0.0) continue;
      if (_dot(u, v) / (lu * lv) < flat) {
        ++out;
        break;
      }
    }
  }
  return out;
}

// How a region's build meets itself: its open edges, its pieces, its slivers and its quads.
struct Meeting {
  std::size_t open = 0, pieces = 0, slivers = 0, quads = 0;
};

Meeting meeting_from(const QuadObjBuilder& cage, std::size_t first_quad) {
  const OpenCage open = open_cage(cage, first_quad);
  return {open.edges, open.pieces, flat_cornered_from(cage, first_quad),
          cage.quads.size() - std::min(first_quad, cage.quads.size())};
}

// Whether `ours` is in no more pieces and leaves no more open edges than `theirs`, with about as
// many slivers: a tenth more, one in SLIVERS_PER_QUADS of its quads more, or a few. Rims that take
// their neighbours' vertices leave a flat corner in the quad beside each vertex they gain, so two
// builds that meet alike count many of them alike; a ring of quads between rims of two counts is
// slivers all round. A build in fewer pieces is kept while it leaves about as many open edges (a
// tenth more): the pieces of the other are sheets of their own within one smooth region.
bool meets_as_well(const Meeting& ours, const Meeting& theirs) {
  const std::size_t about =
      theirs.slivers + std::max({SLIVERS_ABOUT_AS_MANY, theirs.slivers / 10, ours.quads / SLIVERS_PER_QUADS});
  const std::size_t open_allowed = ours.pieces < theirs.pieces ? theirs.open + theirs.open / 10 : theirs.open;
  return ours.pieces <= theirs.pieces && ours.open <= open_allowed && ours.slivers <= about;
}

constexpr const char* kHoledFacesLast =
    "Region {}: {} holed face(s) built last, as each converts alone, on the rims of the per-face patches round them";

}  // namespace

Climbed holed_faces_last(BuildRunState& s, OnRung& on) {
  Road& road = on.road;
  const std::size_t n = on.n, idx = n + 1;
  const std::vector<std::size_t>& positions = road.comps[n];
  const std::vector<std::size_t> ringed = ringed_of(road, n);
  std::vector<std::size_t> holed;  // run positions built after the patches
  Faces patch_faces;
  std::vector<std::size_t> patch_ringed;  // positions in `patch_faces` on the rims of walled holes
  for (std::size_t k = 0; k < positions.size(); ++k) {
    if (has_holed_face(s, {positions[k]})) {
      holed.push_back(positions[k]);
      continue;
    }
    if (std::find(ringed.begin(), ringed.end(), k) != ringed.end()) patch_ringed.push_back(patch_faces.size());
    patch_faces.push_back(s.req.faces.at(positions[k]));
  }
  if (holed.empty() || patch_faces.empty())
    return Climbed::gives_way(GiveWay::not_whole_and_clear, "it has no holed face to build after its patches");
  BuildRunState one_by_one = s;
  _log(fmt::format("Region {}: the patches of its {} face(s) without holes first, then its {} holed face(s) as each "
                   "converts alone, on their rims",
                   idx, patch_faces.size(), holed.size()));
  const Against at = against(s);
  const ClosedPatches patches =
      closed_region_fallback(s, idx, patch_faces, *road.in.calls, patch_rims_of(s, road, n), patch_ringed);
  if (patches.folded || !kept(s, at, Clear::cage))
    return Climbed::gives_way(GiveWay::not_whole_and_clear, "the patches of its faces without holes cross");
  if (!faces_kept(s, at, region_faces_alone(s, road, n, holed, WhereCrossing::own_cage_stays), on.clear))
    return Climbed::gives_way(GiveWay::not_whole_and_clear, "with its holed faces built last its cage crosses");
  const Meeting ours = meeting_from(s.builder, at.first_quad);
  const std::string holed_line = fmt::format(fmt::runtime(kHoledFacesLast), idx, holed.size());
  const auto report_holed = [holed_line](BuildRunState& kept) { report_line(kept, holed_line); };

  // The region's faces one by one, as the rung after this one builds them, where they meet on
  // more of their rim vertices.
  const Against at_one_by_one = against(one_by_one);
  if (!faces_kept(one_by_one, at_one_by_one,
                  region_faces_alone(one_by_one, road, n, positions, WhereCrossing::own_cage_stays), on.clear))
    return Climbed::kept_as({}, report_holed);
  const Meeting theirs = meeting_from(one_by_one.builder, at_one_by_one.first_quad);
  _log(fmt::format("Region {}: with its holed faces last pieces={} / open edges={} / slivers={}; with its faces one "
                   "by one pieces={} / open edges={} / slivers={}",
                   idx, ours.pieces, ours.open, ours.slivers, theirs.pieces, theirs.open, theirs.slivers));
  // A build in more pieces leaves sheets of their own within one smooth region, however many
  // fewer open edges it leaves between them.
  if (meets_as_well(ours, theirs) || theirs.pieces > ours.pieces) return Climbed::kept_as({}, report_holed);
  s = std::move(one_by_one);
  return Climbed::kept_as({}, [idx](BuildRunState& kept) {
    report_line(kept, fmt::format(fmt::runtime(FACES_ON_SHARED_RIMS_LINE), idx));
  });
}

}  // namespace zr_vx_core::region_road
