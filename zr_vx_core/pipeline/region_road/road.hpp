#pragma once
// The region road's pieces, shared by its files: the builds of a region, of its faces one by one
// and of its fallbacks, the crossings the road measures, and the builds of the selection.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/cage_coverage.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/pipeline/cage_deviation.hpp"
#include "zr_vx_core/pipeline/face_blocks_alone.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/region/boundary_fallback_grids.hpp"
#include "zr_vx_core/region/combined_projection.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/region/split_triangle_cage.hpp"
#include "zr_vx_core/region/tube_strip.hpp"
#include "zr_vx_core/blocks/face_grid.hpp"
#include "zr_vx_core/host/edge_vertex_point.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_membership.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/grid_output.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/pipeline/walled_holes.hpp"
#include "zr_vx_core/region/hole_rims.hpp"
#include "zr_vx_core/neck/keyhole_region.hpp"
#include "zr_vx_core/region/open_holes.hpp"
#include "zr_vx_core/region/shared_rims.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/region/region_domain.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"
#include "zr_vx_core/neck/region_result.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/smooth_components.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core::region_road {

namespace zve = zr_vantro_engine;

using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

// The cage content of both builders before an attempt; an attempt that fails puts it back, so a
// failed attempt leaves no vertex, quad or weld entry behind. Flags such as preserve_groups stay
// as the attempt set them.
class CageSnapshot {
 public:
  explicit CageSnapshot(const BuildRunState& s)
      : verts_(s.builder.vertices), quads_(s.builder.quads), map_(s.builder._map),
        raw_verts_(s.raw_builder.vertices), raw_quads_(s.raw_builder.quads), raw_map_(s.raw_builder._map) {}
  void restore(BuildRunState& s) const {
    s.builder.vertices = verts_;
    s.builder.quads = quads_;
    s.builder._map = map_;
    s.raw_builder.vertices = raw_verts_;
    s.raw_builder.quads = raw_quads_;
    s.raw_builder._map = raw_map_;
  }
  // As restore, handing the content over instead of copying it.
  void move_into(BuildRunState& s) && {
    s.builder.vertices = std::move(verts_);
    s.builder.quads = std::move(quads_);
    s.builder._map = std::move(map_);
    s.raw_builder.vertices = std::move(raw_verts_);
    s.raw_builder.quads = std::move(raw_quads_);
    s.raw_builder._map = std::move(raw_map_);
  }

 private:
  std::vector<CagePoint> verts_;
  std::vector<GroupedQuad> quads_;
  std::map<WeldKey, std::int64_t> map_;
  std::vector<CagePoint> raw_verts_;
  std::vector<GroupedQuad> raw_quads_;
  std::map<WeldKey, std::int64_t> raw_map_;
};

// What one successful region-build attempt added.
struct RegionRoute {
  std::int64_t qn = 0;
  RegionMeshInfo info;
  std::optional<CageDeviation> deviation;  // of the cage it added, where that was measured
};

// The grid counts every fallback gets from the run, each held to its floor.
struct GridCounts {
  std::int64_t u_div, v_div, samples_per_coedge, max_face_div;
  double fit_tol_cm;
};

// What a closed region's patches left: whether a face's patch was left crossing the patches built
// before it (drawing its rim in off them did not clear it), and the failure of the last face whose
// grid folds over itself, if any.
struct ClosedPatches {
  bool cross = false;
  std::optional<std::string> folded;
};

// How many crossings the search for the holed cages' crossings lists before it stops: enough to
// see every crossing of a cage that fails the output contract.
constexpr long long ALL_CROSSINGS = 1000000;

// How many faces of a closed region whose patches cross are built before the others at most.
constexpr std::size_t CROSSING_FACES_BUILT_FIRST = 3;

// Where the cages with open holes fail the output contract as they stand after every item is
// built: each hole as the stop names it with why, and the cages at fault (positions in the holed
// quads' ranges).
struct OpenHolesFailure {
  std::vector<std::string> found;
  std::set<std::size_t> at_fault;
};

// The run's state before a face: `rest` as state_without_cages took it, and the cage content
// region_route started from.
struct StateBeforeFace {
  std::optional<BuildRunState> rest;
  std::optional<CageSnapshot> cages;
  BuildRunState take() && {
    BuildRunState out = std::move(*rest);
    std::move(*cages).move_into(out);
    return out;
  }
};

// How the last rung came to a region: the earlier attempt's failure, and whether it was the
// build of the region's walled holes face by face, whose cages are held as the output check holds
// them (the cages of touching bodies may touch; crossings the faces' own cages take no part in,
// left by regions before it, are theirs).
struct LastRungEntry {
  std::string failure;
  bool walled_holes = false;
};

// Region position -> the longest cell its build may have (cm).
using RimCells = std::map<std::size_t, double>;

// The run's regions, each the positions of its faces in the run's face list.
using Regions = std::vector<std::vector<std::size_t>>;

// What a build of the selection region by region tells its caller: its regions, those it built
// after all others, and those of these whose own cages still cross the cages built before them.
// A build whose cages with open holes fail the output check gives way instead of stopping: it
// names the regions at fault, each with the walled holes' stop, for the next build to build face
// by face.
struct RegionPass {
  Regions regions;
  std::set<std::size_t> built_last;
  std::set<std::size_t> last_crossing;
  std::map<std::size_t, std::exception_ptr> walled_alone;  // not empty: the build gave way
};

// Holds the run's maximum element length at `len` or shorter while it lives, when there is one:
// every region build of the run meanwhile, the region's and those its faces or holes ask for,
// whichever state of the run they restore.
class ScopedMaxElementLength {
 public:
  ScopedMaxElementLength(RunSettings& run, std::optional<double> len) : run_(run), kept_(run.MAX_ELEMENT_LEN_CM) {
    if (len) run_.MAX_ELEMENT_LEN_CM = kept_ > 0.0 ? std::min(kept_, *len) : *len;
  }
  ~ScopedMaxElementLength() { run_.MAX_ELEMENT_LEN_CM = kept_; }
  ScopedMaxElementLength(const ScopedMaxElementLength&) = delete;
  ScopedMaxElementLength& operator=(const ScopedMaxElementLength&) = delete;

 private:
  RunSettings& run_;
  double kept_;
};

// The quads a region's own build added to the output cage: its position and their range.
struct BuiltRegionQuads {
  std::size_t region, first, last;
};

// The settings every region build gets from the run, each held to its floor.
RegionBuildSettings region_settings(const BuildRunState& s);

std::string region_ok_line(std::size_t idx, std::size_t faces, std::int64_t qn, const RegionMeshInfo& i);

// The follow-compensation line of a built region or face, when compensation was requested.
void report_follow_compensation(BuildRunState& s, const std::string& item, const RegionMeshInfo& i);

// Reports one built region: OK, follow-compensation, domain and neck lines.
void report_region(BuildRunState& s, std::size_t idx, std::size_t faces, std::int64_t qn, const RegionMeshInfo& i);

QuadBudgetValue budget_of(const BuildRequest& r);

// One attempt of the region build on `comp_faces`: the build, its pitch facts, both cages under
// `group`, the compensation flags, group preservation, the no-quads check, then the tokens (or the
// partial job), the neck counter and ok_faces. A failure leaves the cages as the attempt found
// them; the caller decides what follows. With `cages_before`, an attempt that succeeds leaves the
// cage content it started from there.
RegionRoute region_route(BuildRunState& s, const Faces& comp_faces, const RegionBuildSettings& settings,
                         const QuadBudgetValue& budget_value, const std::string& label, const std::string& group,
                         const char* no_quads_message, const StrategyCalls& calls,
                         std::optional<CageSnapshot>* cages_before = nullptr);

std::string face_ok_line(std::size_t idx, std::int64_t qn, const RegionMeshInfo& i);

GridCounts grid_counts(const BuildRequest& r, std::int64_t max_face_div);

// Records an item of which every attempt failed: its entry of `failed` and what the user is told
// of it.
void record_failure(BuildRunState& s, const std::string& item, const std::string& text, FailureCause cause);

FailureCause region_cause(std::size_t idx, const Faces& faces, const std::string& reason);

// A closed region (no perimeter edges): every face as a patch of its own. The attempt adds its
// patches to the output cage or, when it fails as a whole, nothing.
ClosedPatches closed_region_fallback(BuildRunState& s, std::size_t idx, const Faces& comp_faces, const StrategyCalls& calls,
                            const std::function<CageRim(const QuadObjBuilder&)>& cage_rims,
                            const std::vector<std::size_t>& ringed);

// The end of an item whose region build and legacy grid both failed: the cages go back to
// `before`, the item is recorded in `failed` with both failures, skipped in the report, and the
// legacy failure's traceback is logged.
void both_failed(BuildRunState& s, const CageSnapshot& before, const char* item, std::size_t idx,
                 const Faces& item_faces, const std::string& vx_message, const std::exception_ptr& legacy_error,
                 const char* fallback_name);

// The cage of a face whose four-sided grids fold or cannot follow its outline (a tube whose rims
// are notched, a plate whose outline turns back on itself round deep notches): its tessellation,
// each triangle cut into three quads, added to the output cage as `group` and reported as
// `item`'s legacy result, `why` saying what the grid did, its rim drawn in off the cages built
// before it where it would cross them. False, with nothing added, where the item is more than
// one face or no such cage can be made.
bool add_split_triangle_cage(BuildRunState& s, const std::string& item, const std::string& group,
                             const Faces& item_faces, const GridCounts& g, std::size_t first_quad,
                             std::size_t first_raw_quad, const std::string& why, const StrategyCalls& calls);

// Any other failure: the legacy four-side grid of the whole region, added to the output cage
// whole or not at all.
void legacy_region_fallback(BuildRunState& s, std::size_t idx, const Faces& comp_faces,
                            const std::string& vx_message, const StrategyCalls& calls);

// The legacy perimeter grid of one face whose region build failed, added to the output cage
// whole or not at all.
void legacy_face_fallback(BuildRunState& s, std::size_t idx, const platform::Ptr<platform::BRepFace>& face,
                          const std::string& vx_message, const StrategyCalls& calls);

// Logs the cages' crossings by the groups of the two quads, each pair of groups with its count and
// the centre of its first crossing quad, so that a refused run says where its cages cross.
void log_crossing_groups(const QuadObjBuilder& cage, const zve::SelfIntersectionReport& report);

// Whether a face of the item (positions `item_faces` in the run's face list) folds back at a
// knife edge onto a selected face outside the item: beside such an edge the two sheets stay
// within a hair of each other, and the follow compensation of a curved face moves its cage
// across the other face's sheet, where the other face's cage then crosses it.
bool folds_onto_other_selected(const Faces& faces, const std::vector<std::size_t>& item_faces);

// The strategy's calls for item `n`: an item with walled holes hands over its build (once) in
// place of the region build, with its walled holes cut open and ringed to the vertices that the
// cages built so far (the faces on the rims) have there, and its other rims moved onto the
// vertices of those cages that lie on them. A hole that cannot be opened so stops the run.
StrategyCalls calls_for_item(BuildRunState& s, const StrategyCalls& calls, OpenHoleBuilds& open_holes,
                             std::size_t n, const std::vector<std::size_t>& item_faces, const char* item_name,
                             const RegionBuildSettings& settings);

// After every item of a run with open holes is built: the cages must meet the output contract
// (no self-intersection above all) as they stand, or the open holes are refused, with the same
// stop, instead of the run failing later at the output. Quads that cross only where no cage with
// an open hole takes part (two other regions' cages), away from the open holes, or where bodies
// touch are no fault of the holes: the run goes on and the output's own check stops it with its
// own message. The failure, where the open holes are at fault; the stop is check_open_holes'.
std::optional<OpenHolesFailure> open_holes_failure(const BuildRunState& s, const OpenHoleBuilds& open_holes);

// Stops the run where open_holes_failure finds the open holes at fault.
void check_open_holes(const BuildRunState& s, const OpenHoleBuilds& open_holes);

// The crossings of the run's cage as the output check counts them: quads of different bodies'
// cages that only touch where the bodies touch do not cross. `limit` at most.
zve::SelfIntersectionReport output_crossings(const BuildRunState& s, long long limit);

// Whether the run's cage crosses itself as the output check counts it, asked as that check asks
// (its first eight crossings), so that the check after the region stage finds the answer kept.
bool output_crosses(const BuildRunState& s);

// Whether a face of a region (run positions `positions`) has a hole: the per-face patches of a
// closed region span each face's outer loop and fill its holes.
bool has_holed_face(const BuildRunState& s, const std::vector<std::size_t>& positions);

// Whether a face of a region (run positions `positions`) has a hole whose edge other faces of the
// region stand on along part of it only (a floor's hole with some of its fillets): the region's
// own hole loop then runs up those faces and back along the rest of the hole's edge, and its cage
// would fill the hole across it. A hole ringed all round by faces of the region is not one of
// these: the region's hole loop is then the far rim of those faces.
bool hole_partly_walled_within(const BuildRunState& s, const std::vector<std::size_t>& positions);

// The rims of the cages built before face `f` (a run position) that lie on the face's edges go
// back onto them, where follow compensation moved them off: the face's rim takes their vertices
// only where they lie on its own. Where moving them makes those cages cross (a rim narrower than
// its move), they stay, and so does a vertex that lies nearer the far edge of a narrow face beside
// it among `positions` (the rim of a wall across a flat strip narrower than that wall's rim step).
void pin_built_rims_to_face(BuildRunState& s, std::size_t f, const std::vector<std::size_t>& positions,
                            const RegionBuildSettings& settings);

// A face (run position `f`, numbered `face_idx` in the log) whose own cage, in `s` from
// `first_quad` on, still crosses the cages built before it whatever its rims take (a narrow cone
// among a wheel's fins, its chords across theirs): its fallback grid from `before`, the run's state
// before that cage, laid on the rims of those cages or drawn in off them. True when that grid is
// built and clear of them, and `s` then holds it; otherwise `s` keeps the face's own cage.
bool fallback_grid_clear_beside(BuildRunState& s, StateBeforeFace&& before, std::size_t face_idx, std::size_t f,
                                std::size_t first_quad, const StrategyCalls& calls);

// The faces of a region (run positions `positions`, region `idx`) built one by one as the
// per-face strategy builds them: each face's own region build, its walled holes left open and
// its rims on the vertices of the cages built before it, the legacy grid of the face where that
// build fails. `run_walls` are the faces (run positions) on the rims of the walled holes of the
// run's other regions. True when every face is built and the cage does not cross itself (with
// `bodies_touch`, as the output check counts crossings: cages of touching bodies may touch; with
// `own_crossings_only` too, the faces' own cages take part in no crossing); otherwise the run's
// state may be left anywhere and the caller restores it. With `last_rung` (no attempt after this
// one but the stop), a face whose own cage still crosses the cages built before it gets its
// fallback grid where that is clear of them.
bool region_face_by_face(BuildRunState& s, std::size_t idx, const std::vector<std::size_t>& positions,
                         const StrategyCalls& calls, const RegionBuildSettings& given,
                         const QuadBudgetValue& budget_value, const std::set<std::size_t>& run_walls,
                         bool bodies_touch = false, bool last_rung = false, bool own_crossings_only = false);

// The faces of region `idx` built one by one from `before`, the run's state before the region's
// own attempt, in place of what that attempt left in `s` (`run_walls` and `last_rung` as for
// region_face_by_face). True when that build is kept (every face built, the cage clear);
// otherwise `s` holds what the attempt left, as it did.
bool rebuild_face_by_face(BuildRunState& s, const BuildRunState& before, std::size_t idx,
                          const std::vector<std::size_t>& positions, const StrategyCalls& calls,
                          const RegionBuildSettings& settings, const QuadBudgetValue& budget_value,
                          const std::set<std::size_t>& run_walls, bool last_rung = false);

// A closed region (run positions `positions`, region `idx`) whose per-face patches, left in `s`
// from `before`, cross one another where no holed face explains it: the face whose patch crosses
// the patches of the most other faces (a sphere's few cells whose chords cut past the roots of the
// fins round it, its outline of many edges on a four-sided grid) is built first, from `before`, as
// it converts alone (its own cage, whose rim follows every edge), and the other faces' patches
// after it, on its rim vertices or drawn in off them; while the cage still crosses, so is the next
// such face, up to CROSSING_FACES_BUILT_FIRST of them. True when that build is kept (every face
// built, the cage clear); otherwise `s` holds what the patches left, as it did. `cage_rims` and
// `ringed` are the patches' as for closed_region_fallback, `run_walls` as for region_face_by_face.
bool build_crossing_faces_first(BuildRunState& s, const BuildRunState& before, std::size_t idx,
                               const std::vector<std::size_t>& positions, const StrategyCalls& calls,
                               const RegionBuildSettings& settings, const QuadBudgetValue& budget_value,
                               const std::set<std::size_t>& run_walls,
                               const std::function<CageRim(const QuadObjBuilder&)>& cage_rims,
                               const std::vector<std::size_t>& ringed);

// Whether the cage region `idx` added lies over every face of `faces`: its cage before follow
// compensation where it added one (from `first_raw_quad`), else its output cage (from
// `first_quad`), each sample point of a face within the run's tolerance, the compensation's
// largest move `max_shift` and twice the cage's measured deviation from its faces `deviation`
// (cm) of a quad, as the output's check holds it, and the sag share of the quad besides.
bool region_cage_covers(const BuildRunState& s, std::size_t idx, const Faces& faces, std::size_t first_quad,
                        std::size_t first_raw_quad, double max_shift, double deviation);

// The failures of region `idx` (run positions `positions`) whose faces, each built as it converts
// alone, are all built but whose cages cross in `cage`: one per pair of its faces whose cages
// cross each other, one per face whose cage crosses itself, and one per face whose cage crosses a
// cage of no face of the region, each with how many quad pairs cross. None where no crossing
// names a face of the region.
std::vector<FailureCause> crossing_face_causes(const BuildRunState& s, std::size_t idx,
                                               const std::vector<std::size_t>& positions, const QuadObjBuilder& cage);

// The last rung of a region whose earlier attempt failed on one of its faces: every face of the
// region built from `before` (the run's state before that attempt) as it converts alone, its
// rims on the vertices of the cages built before it, so that two cages meet on the same rim
// vertices. True when that build is kept (every face built, the cage clear); otherwise `s` holds
// what the earlier attempt left, its failure standing, or, where the run stops on failures, the
// failures of this rung (the face not built alone and why, or the faces whose cages cross).
bool build_faces_alone(BuildRunState& s, const BuildRunState& before, std::size_t idx,
                       const std::vector<std::size_t>& positions, const StrategyCalls& calls,
                       const RegionBuildSettings& settings, const QuadBudgetValue& budget_value,
                       const std::set<std::size_t>& run_walls, const LastRungEntry& entry = {});

// Whether the run stops for an item that failed, whatever the items not built yet would give: a
// failure stays recorded to the generation gate, and with no walled hole left open no later item
// can end the run with another message. Those items are not built, so a run that must stop asks
// no more boxes and says so at once.
bool run_stops_already(const BuildRunState& s, const OpenHoleBuilds& open_holes, const char* item_name,
                       std::size_t idx);

// Adds to `out` the regions of `built` whose rim edges the quads of `cage` from `first_quad` on
// (a closed region's per-face patches on `patch_faces`) take as edges of their own where such a
// chord leaves those faces by more than the run's tolerance `tol` and by a good part of its
// quad's height, tilting the quad off its face. A patch on a face standing on a curved edge of
// a coarser cage follows that cage's chords across the curve, as far off its face as they sag: a
// pocket's floor with four rim vertices round each 5 mm corner lays its fillets' middle columns a
// third of a millimetre off them, more than their lowest quads are tall, and those quads, nearer
// the floor than the fillets, face into the part. Each such region gets the longest chord of
// that curvature that keeps within the tolerance (a chord's sag grows with its square), held to
// the minimum element length, where that is well short of the chord it has.
void coarse_rims_under_patches(const QuadObjBuilder& cage, const std::vector<BuiltRegionQuads>& built,
                               std::size_t first_quad, const Faces& patch_faces, double tol, double min_pitch,
                               RimCells& out);

// The regions whose cages cross the cages of regions built after them in `report` (crossings of
// `cage`), each crossing naming the one of its two regions whose first quad came first. Crossings
// within one region, or with a region of `passed` (one whose own cage is at fault), name none.
std::set<std::size_t> regions_crossed_by_later(const QuadObjBuilder& cage, const zve::SelfIntersectionReport& report,
                                               const std::set<std::size_t>& passed);

// Whether region `n` (faces `positions`) may be built after every other region: not one whose
// walled holes, or the walls of others' holes, tie it to its place in the build order.
bool may_build_last(const OpenHoleBuilds& open_holes, std::size_t n, const std::vector<std::size_t>& positions);

// Whether a quad of the run's cage from `first_quad` on crosses another as the output check
// counts crossings.
bool crosses_from(const BuildRunState& s, std::size_t first_quad);

// As crosses_from, where the output check is known to find a crossing in the run's cage.
bool own_quads_cross(const BuildRunState& s, std::size_t first_quad);

// The regions `last` (positions in `comps`) built after every other region, each face by face as
// it converts alone, so that the edges its faces share with the cages all round them take those
// cages' rim vertices. The regions whose own cage, so built, still crosses the cages built before
// it (as the output check counts crossings) or whose faces are not all built.
std::set<std::size_t> build_regions_last(BuildRunState& s, const std::vector<std::size_t>& last, const Regions& comps,
                                         const StrategyCalls& calls, const RegionBuildSettings& settings,
                                         const QuadBudgetValue& budget_value, const std::set<std::size_t>& run_walls);

// One build of the selection region by region. A region of `denser` is built with cells no longer
// than it gives; `coarse` gets the regions whose rims the closed regions' per-face patches take
// along curved edges where those sag off the patches' faces beyond the run's tolerance. The
// regions of `last` that may go last (may_build_last) are built after all others, face by face.
// With `alone_where_crossing`, a region whose own cage and faces built one by one both cross the
// cages built before it has its faces built alone. `s` holds `start` when it is called: a build
// whose cages with open holes fail the output check is made again from `start` with the regions
// at fault built face by face, else alone, after every other region, up to three builds; the last
// stops the run on the walled holes where it fails so too.
RegionPass region_strategy_pass(BuildRunState& s, const BuildRunState& start, const StrategyCalls& calls,
                                const RimCells& denser, RimCells& coarse, const std::set<std::size_t>& last = {},
                                bool alone_where_crossing = false);

// The selection built again from `start` where the first build `s` (from `coarse`, the regions
// whose rims the closed regions' patches take) has coarse rims: those regions with finer cells.
// That build is kept unless it fails where the first did not or crosses itself where the first
// did not. The cells the kept build took: `coarse` or none.
RimCells build_with_finer_rims(BuildRunState& s, const BuildRunState& start, const StrategyCalls& calls,
                               const RimCells& coarse);

// The first build `s` of the selection (from `start`, its regions `regions`, the regions of
// `denser` with finer cells) where its cage crosses itself as the output check counts it, and
// crossings join a region's cage to that of a region built after it: each region built later
// has had its own rebuilds (its rims on the cages built before it, its faces one by one), and
// where those did not clear it, it is the earlier cage that stands in the way (a face's coarse
// grid whose rim a finer neighbour cannot meet, a single face beside a closed region whose
// faces' fine sheets cross it). The selection is built again with those earlier regions built
// after all others, face by face, their edges shared with the cages round them divided as
// those cages' rims are. A build is kept when every face the first built is built and its cage
// is clear. Otherwise a region whose own cage built last still crosses goes back to its place,
// the regions the new build's crossings name besides are added, and the selection is built
// again, up to three builds. Where none is whole and clear the first build stays, and the
// output check stops the run.
void build_crossed_regions_last(BuildRunState& s, const BuildRunState& start, const StrategyCalls& calls,
                                const RimCells& denser, const Regions& regions);

// The build `s` of the selection (from `start`, the regions of `denser` with finer cells) whose
// cage still crosses itself as the output check counts it when the regions it crosses are built
// last too: a region whose own cage crossed the cages built before it and whose faces built one
// by one crossed them as well kept its own cage. The selection is built again with each such
// region on the last rung, its faces built alone, a face whose own cage still crosses those cages
// on its fallback grid where that is clear of them. That build is kept when every face the first
// built is built and its cage is clear; otherwise the first stays, and the output check stops the
// run.
void build_faces_alone_where_crossing(BuildRunState& s, const BuildRunState& start, const StrategyCalls& calls,
                                      const RimCells& denser);

// The region strategy over the run: the selection built region by region, then built again
// where its first build left coarse rims, crossed regions or crossing cages.
void build_region_road(BuildRunState& s, const StrategyCalls& calls);

}  // namespace zr_vx_core::region_road
