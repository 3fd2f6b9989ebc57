#pragma once
// The region stage's builds beside the cages built before them: a region whose rims take the
// rim vertices of the cages it meets, and an item whose walled holes are cut open and ringed to
// the cages of the faces on their rims.
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "zr_vx_core/pipeline/stages.hpp"

namespace zr_vx_core {

// What a region build returns: the cage and its report.
using RegionBuild = std::pair<zr_vantro_engine::QuadMesh, RegionMeshInfo>;
// The region build the strategy calls (StrategyCalls::region_build).
using RegionBuildCall = decltype(StrategyCalls::region_build);

inline std::string method_of(const RegionMeshInfo& i) { return i.method.empty() ? "VANTRO" : i.method; }

// The stop for walled holes that cannot be left open, told apart from other failures so that a
// region whose own cage cannot open them can be built face by face before the run stops.
class WalledHolesStop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stop naming the holes `found` (item, loop, faces on the rim and why each cannot be left
// open) that another selected face stands on; stop_on_walled_holes throws it.
WalledHolesStop walled_holes_stop(const std::vector<std::string>& found);
[[noreturn]] void stop_on_walled_holes(const std::vector<std::string>& found);

// An item with walled holes, built with its holes filled, waiting for its turn to open them.
struct OpenHoleItem {
  RegionBuild build;
  std::vector<std::vector<Vec3>> loops;  // each walled hole's loop, sampled finely from its edges
  std::vector<Vec3> outer;               // the outer loop so sampled, when the item's one other loop is its one walled hole
  bool touches_outline = false;          // that hole touches the outer loop (within the rim tolerance at a point)
  std::vector<std::string> names;        // each walled hole as the stop names it
  std::vector<std::string> log_names;    // and as the log does
  std::vector<std::size_t> faces;        // the item's faces: positions in the run's face list
  std::set<std::size_t> walls;           // and those on its walled holes' rims
  std::vector<std::set<std::size_t>> hole_walls;  // those on each walled hole's rim
  // The item's build again with `finer` times the cells along each side (the run's budget holds);
  // with `below_floor`, its cells may be shorter than the run's minimum element length; with
  // `finer` below one, that length grows with its cells.
  std::function<RegionBuild(double finer, bool below_floor)> rebuild;
};

// Items whose walled holes are left open: item position -> its build and holes.
struct OpenHoleBuilds {
  std::map<std::size_t, OpenHoleItem> builds;
  std::vector<std::string> holes;  // every walled hole as the stop names it, in item order
  std::set<std::size_t> walls;     // positions in the run's face list of the faces on those holes' rims
  // Items of wrapped faces alone (rings, tubes) whose walled "hole" is a rim of their own: built
  // face by face after the cages beside them, each face a lattice between its rims.
  std::set<std::size_t> rims_walled;
  // Faces with walled holes and no outline to fill them in, built by their fallback grid, which
  // leaves open the holes whose walls are built: they come after every other face but those
  // above.
  std::set<std::size_t> after_walls;
  std::map<std::size_t, std::set<std::size_t>> after_walls_on;  // such an item -> the faces on its walled loops
  std::vector<std::pair<std::size_t, std::size_t>> holed_quads;  // the run cage's quads [first, last) of each such item
  // Each item's walled hole loops (closed: the first point again at the end), by the group its
  // quads take in the cages ("Region_001", "Face_001").
  std::map<std::string, std::vector<std::vector<Vec3>>> loops_by_group;
  // Regions whose own cage fails with their holes filled: built face by face at their turn, each
  // face's walled holes left open, else by the last rung; where that names no face, the run stops
  // with the failure kept here.
  std::map<std::size_t, std::string> face_by_face;
  std::map<std::size_t, std::string> face_by_face_why;  // and why their own cage failed
  // Faces built one by one whose own cage fails with their holes filled: each gets its fallback
  // grid after the walls, its walled holes open on their rims (also in `after_walls`).
  std::set<std::size_t> grid_alone;
};

// Before any item is built, the holes of each item (`items`: positions in the run's face list,
// named `item_name` in the log) that another selected face stands on, each such item built with
// its holes filled to wait for its turn; see walled_hole_items.cpp.
OpenHoleBuilds build_open_holes_or_stop(const BuildRunState& s, const std::vector<std::vector<std::size_t>>& items,
                                        const char* item_name, const RegionBuildSettings& settings,
                                        const QuadBudgetValue& budget_value, const StrategyCalls& calls);

// The order the `count` items are built in, those with walled holes after the cages on their rims.
std::vector<std::size_t> build_order(std::size_t count, const OpenHoleBuilds& open_holes);

// The outside faces (positions in `other_keys`) that share an edge of one of `face`'s inner loops.
std::set<std::size_t> inner_loop_walls(const platform::Ptr<platform::BRepFace>& face,
                                       const std::vector<const std::vector<std::string>*>& other_keys);

// The region build `inner` (the add-in's own when empty) of item `n` (named `item_name` in the
// log) as a build beside the cages built before it in the run `s`: a cage that crosses them along
// an edge they share takes their rim vertices on its rims, built denser where its rims are
// coarser than theirs, or is drawn off them, or laid as grids of its faces on their rim vertices.
// With `unfollowed`, the item's cage gets no follow compensation. A face (`item_name` "Face")
// keeps clear of those cages on rim vertices of its own, as it converts alone, unless
// `face_meets_rims` (a face of a region built one by one, whose sheet is joined across the
// edges it shares with its neighbours): its cage is then laid on their rim vertices where it
// meets them on vertices of its own, as a region's is.
RegionBuildCall build_sharing_rims(BuildRunState& s, RegionBuildCall inner, double fit_tol, const char* item_name,
                                   std::size_t n, bool unfollowed, bool face_meets_rims = false);

// Item `n`'s build (`item`, its walled holes filled) with those holes cut open and ringed to the
// vertices that the cages built so far (the faces on their rims) have there, its other rims moved
// onto the vertices of those cages that lie on them. A hole that cannot be opened so stops the
// run (WalledHolesStop). With `own_rims_last`, where no way of opening them in a cage whose rims
// took those vertices serves, they are opened in the cage on its own rims before the run stops.
RegionBuild open_walled_holes_of_item(BuildRunState& s, OpenHoleItem item, std::size_t n,
                                      const std::vector<std::size_t>& item_faces, const char* item_name,
                                      const RegionBuildSettings& settings, bool own_rims_last = false);

}  // namespace zr_vx_core
