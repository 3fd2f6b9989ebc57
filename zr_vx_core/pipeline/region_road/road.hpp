#pragma once
// The road of one build of the selection region by region: what the build is given, its regions
// and their walled holes, what their builds are given, and what it keeps of the regions as it
// goes. The run's state is no part of it: every function of the road takes it beside the road.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zr_vx_core/pipeline/region_road/ladder.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/pipeline/walled_holes.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core::region_road {

namespace zve = zr_vantro_engine;

using Faces = std::vector<platform::Ptr<platform::BRepFace>>;
// Region position -> the longest cell its build may have (cm).
using RimCells = std::map<std::size_t, double>;
// The run's regions, each the positions of its faces in the run's face list.
using Regions = std::vector<std::vector<std::size_t>>;

// How many crossings the search for the holed cages' crossings lists before it stops: enough to
// see every crossing of a cage that fails the output contract.
constexpr long long ALL_CROSSINGS = 1000000;
// How many faces of a closed region whose patches cross are built before the others at most.
constexpr std::size_t CROSSING_FACES_BUILT_FIRST = 3;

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

// What one build of the selection region by region is given: the calls its builds make, the
// regions it builds with finer cells (no longer than these, cm), and what the rebuild it belongs
// to asks of it.
struct RoadInput {
  explicit RoadInput(const StrategyCalls& c, RimCells finer = {}) : calls(&c), denser(std::move(finer)) {}
  const StrategyCalls* calls;
  RimCells denser;
  std::set<std::size_t> last;        // regions it builds after all others, face by face
  bool alone_where_crossing = false;  // a region whose own cage and faces one by one cross takes the last rung
  // The regions whose cages with open holes failed the output check in an earlier build, each
  // with the stop it gave way; with `may_give_way`, this build may give way so too.
  std::map<std::size_t, std::exception_ptr> walled_alone;
  bool may_give_way = true;
};

// A region waiting for the closed regions' turn, and the reason it came to wait.
struct Waiting {
  std::size_t n = 0;
  GiveWay reason = GiveWay::none;
  std::string detail;
};

// The cages the closed regions' patches meet beside them: the held builds of the regions with
// open holes (their holes filled) by body, and whether each body's patches meet its own cages
// alone.
struct ClosedNeighbours {
  bool by_body = false;
  std::map<std::string, std::vector<const zve::QuadMesh*>> held_meshes;
};

// The quads a region's own build added to the output cage: its position and their range.
struct BuiltRegionQuads {
  std::size_t region, first, last;
};

// One build of the selection region by region: what it is given, its regions and their walled
// holes, what their builds are given, and what it keeps of the regions as it goes. The run's
// state is no part of it: every function takes it beside the road.
struct Road {
  Road(const RoadInput& input, RimCells& coarse_rims) : in(input), coarse(coarse_rims) {}
  const RoadInput& in;
  RimCells& coarse;  // the regions whose rims the closed regions' patches take, with the cells they ask for
  Regions comps;
  RegionBuildSettings settings;
  QuadBudgetValue budget;
  OpenHoleBuilds open_holes;
  // The regions built with their walled holes filled, waiting to open them at their turn (their
  // builds leave open_holes.builds when their own cage takes them).
  std::set<std::size_t> holed;
  std::vector<std::size_t> built_last;     // the regions of `in.last` it builds after all others
  std::vector<Waiting> waiting;            // closed regions waiting for their turn
  std::optional<ClosedNeighbours> closed_turn;  // while the closed regions are built: the cages they meet
  std::vector<BuiltRegionQuads> built;     // each region's own cage in the run's cage
  std::vector<std::size_t> holed_regions;  // the region of each range of open_holes.holed_quads
  bool several_bodies = false;
};

}  // namespace zr_vx_core::region_road
