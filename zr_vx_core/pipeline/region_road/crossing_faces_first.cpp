// Rung 5, the crossing faces first: a closed region whose patches cross one another where no
// holed face explains it has the faces whose patches cross the most built first, as each converts
// alone, and the other faces' patches after them, on their rims.
#include <algorithm>

#include <fmt/format.h>

#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/pipeline/region_road/crossing_faces_first.hpp"
#include "zr_vx_core/pipeline/region_road/closed_patches.hpp"
#include "zr_vx_core/pipeline/region_road/face_alone.hpp"
#include "zr_vx_core/region/shared_rims.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::region_road {

namespace {

// The position (in `kept`) of the face whose patch, among the per-face patches of region `idx`
// built for the faces `kept` (each group "Region_{idx}_FaceFallback_{k + 1}"), crosses the most
// other patches of that region in `cage`; no value where no two of its patches cross. Building
// the region's faces in another order mends only what its own patches do to one another: a patch
// that crosses only other regions' cages (another body's, where the solids touch) gives none.
std::optional<std::size_t> patch_crossing_most(const QuadObjBuilder& cage, std::size_t idx, std::size_t kept) {
  std::map<std::string, std::size_t> patch_of;
  for (std::size_t k = 0; k < kept; ++k) patch_of[fmt::format("Region_{:03d}_FaceFallback_{:03d}", idx, k + 1)] = k;
  std::map<std::size_t, std::set<std::string>> partners;
  for (const auto& [a, b] : cage_crossings(cage, ALL_CROSSINGS).intersections) {
    const std::string& ga = cage.quads.at(static_cast<std::size_t>(a)).first;
    const std::string& gb = cage.quads.at(static_cast<std::size_t>(b)).first;
    if (ga == gb) continue;
    const auto ia = patch_of.find(ga), ib = patch_of.find(gb);
    if (ia == patch_of.end() || ib == patch_of.end()) continue;
    partners[ia->second].insert(gb);
    partners[ib->second].insert(ga);
  }
  std::optional<std::size_t> most;
  for (const auto& [k, groups] : partners)
    if (!most || groups.size() > partners[*most].size()) most = k;
  return most;
}

}  // namespace

Climbed crossing_faces_first(BuildRunState& s, OnRung& on) {
  Road& road = on.road;
  const std::size_t n = on.n, idx = n + 1;
  const std::vector<std::size_t>& positions = road.comps[n];
  const std::vector<std::size_t> ringed = ringed_of(road, n);
  const std::function<CageRim(const QuadObjBuilder&)> cage_rims = patch_rims_of(s, road, n);
  std::vector<std::size_t> patched(positions.size());  // positions in `positions` built as patches
  for (std::size_t k = 0; k < patched.size(); ++k) patched[k] = k;
  std::vector<std::size_t> first;  // run positions built before the patches
  // `s` holds the run before the patches; which patch crosses the most is read off the patches
  // that gave way, and then off the build of the round before.
  for (std::size_t round = 0; round < CROSSING_FACES_BUILT_FIRST && patched.size() > 1; ++round) {
    const std::optional<std::size_t> most =
        patch_crossing_most(round == 0 ? on.standing->builder : s.builder, idx, patched.size());
    if (!most) break;
    first.push_back(positions[patched[*most]]);
    patched.erase(patched.begin() + static_cast<std::ptrdiff_t>(*most));
    _log(fmt::format("Region {}: the patch of face {} crosses the patches of the most faces beside it; it is built "
                     "first, as it converts alone, and the patches after it",
                     idx, first.back() + 1));
    if (round > 0) s = *on.before;
    Faces patch_faces;
    std::vector<std::size_t> patch_ringed;
    for (std::size_t k = 0; k < patched.size(); ++k) {
      patch_faces.push_back(s.req.faces.at(positions[patched[k]]));
      if (std::find(ringed.begin(), ringed.end(), patched[k]) != ringed.end()) patch_ringed.push_back(k);
    }
    const Against at = against(s);
    const bool every_face = region_faces_alone(s, road, n, first, WhereCrossing::own_cage_stays);
    if (!faces_kept(s, at, every_face, Clear::cage)) break;
    closed_region_fallback(s, idx, patch_faces, *road.in.calls, cage_rims, patch_ringed);
    if (!kept(s, at, Clear::not_asked)) break;
    if (clear(s, at, Clear::cage)) return Climbed::kept_as(std::to_string(first.size()));
  }
  return Climbed::gives_way(GiveWay::not_whole_and_clear, "with its crossing faces built first its cage crosses");
}

}  // namespace zr_vx_core::region_road
