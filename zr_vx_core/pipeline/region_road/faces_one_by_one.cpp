// Rung 2, faces one by one: each face of the region built as the per-face stage builds it (its
// walled holes left open, its rims on the vertices of the cages built before it, its legacy grid
// where its own build fails), the region kept where every face is built and its cage is clear.
#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/pipeline/region_road/faces_one_by_one.hpp"
#include "zr_vx_core/pipeline/region_road/face_alone.hpp"
#include "zr_vx_core/region/hole_rims.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core::region_road {

bool has_holed_face(const BuildRunState& s, const std::vector<std::size_t>& positions) {
  for (const std::size_t f : positions) {
    const std::size_t loops = absorb_failure(
        [&] {
          const auto l = s.req.faces.at(f)->loops();
          return l ? l->count() : std::size_t{0};
        },
        std::size_t{0});
    if (loops > 1) return true;
  }
  return false;
}

bool hole_partly_walled_within(const BuildRunState& s, const std::vector<std::size_t>& positions) {
  if (positions.size() < 2) return false;
  return absorb_failure(
      [&] {
        std::map<std::string, std::set<std::size_t>> used_by;
        for (const std::size_t f : positions)
          for (const std::string& key : _face_edge_keys(s.req.faces.at(f))) used_by[key].insert(f);
        for (const std::size_t f : positions) {
          const auto loops = s.req.faces.at(f)->loops();
          for (std::size_t l = 0; loops && l < loops->count(); ++l) {
            const auto loop = loops->item(l);
            if (!loop || loop->isOuter()) continue;
            const auto edges = loop->edges();
            std::size_t on_others = 0, count = 0;
            for (std::size_t e = 0; edges && e < edges->count(); ++e) {
              const auto& users = used_by[_edge_key(edges->item(e))];
              ++count;
              if (std::any_of(users.begin(), users.end(), [&](std::size_t g) { return g != f; })) ++on_others;
            }
            if (on_others > 0 && on_others < count) return true;
          }
        }
        return false;
      },
      false);
}

Climbed faces_one_by_one(BuildRunState& s, OnRung& on) {
  const Against at = against(s);
  const bool every_face =
      region_faces_alone(s, on.road, on.n, on.road.comps[on.n], WhereCrossing::own_cage_stays);
  if (faces_kept(s, at, every_face, on.clear)) return Climbed::kept_as();
  return Climbed::gives_way(GiveWay::not_whole_and_clear, every_face ? "their cages cross" : "a face is not built");
}

}  // namespace zr_vx_core::region_road
