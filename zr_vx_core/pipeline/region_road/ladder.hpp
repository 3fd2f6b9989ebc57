#pragma once
// The region road as data. Each smooth region climbs a ladder of rungs, one way of building it
// after another, until one is kept; a rung that is not kept gives way for a reason, and the
// reason says which rungs come next (ladder.cpp holds the tables). Every rung and every build of
// the selection is one Attempt, kept by one rule (`kept`).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zr_vx_core/pipeline/build_run.hpp"

namespace zr_vx_core {
struct StrategyCalls;
}

namespace zr_vx_core::region_road {

// The rungs, in the ladder's order (ladder.cpp's rung table names and numbers them).
enum class Rung {
  own_cage,              // one sheet over the region's domain, split at its necks
  faces_one_by_one,      // each face as the per-face stage builds it, on the rims of the cages beside it
  legacy_sheet,          // one four-sided grid over the whole region
  closed_patches,        // a region without an outer perimeter: one patch per face
  crossing_faces_first,  // the faces whose patches cross built first, as each converts alone
  faces_alone,           // the last rung: every face as it converts alone
  holed_faces_last,      // a closed region's patches without its holed faces, then those as each converts alone
};

// Why a region comes to a rung: where it starts (`none`, and the reasons its walled holes or the
// build of the selection give before any rung), or why the rung before gave way.
enum class GiveWay {
  none,                      // an ordinary region: its own cage first
  built_last,                // the build of the selection builds it after all others
  walled_holes_fail_output,  // the cages with its walled holes open failed the output check before
  held_build_fails,          // its build with its walled holes filled fails
  walled_holes_stay_filled,  // its own cage cannot leave its walled holes open
  rims_walled,               // it wraps round between rims, one of them on another selected face
  hole_partly_walled,        // a hole of a face has other faces of the region on part of its edge
  no_outer_perimeter,        // its own cage has no outer perimeter to map
  far_off_faces,             // its own cage lies far off its faces
  faces_left_bare,           // its own cage leaves part of its faces bare
  crosses_built,             // its own cage crosses the cages built before it
  crosses_built_in_output,   // and so the output check counts it, where the build asks for more
  build_fails,               // its own cage fails
  sheet_fails,               // its own cage and its one sheet both fail
  sheet_fills_walled_holes,  // its one sheet fills its walled holes across the cages on their rims
  patch_folds,               // a face's patch folds over itself
  holed_patches_cross,       // the patches of a region with a holed face cross one another
  patches_cross,             // its patches cross, as the output check counts crossings
  fails,                     // it fails, and nothing more is tried: its failures stand
  not_whole_and_clear,       // the rung's build is not whole and clear: the next rung for the same reason
};

// The run's state before an attempt, as far as the attempt reaches: the vertices of both cages
// (an attempt that only moves vertices), the cages' content (an attempt that adds to the cages
// and leaves the rest as it goes, its flags among it), or the whole run. The attempt is kept (its
// build stays and what was held is dropped) or taken back (the state goes back).
class Attempt {
 public:
  enum class Reach { vertices, cages, run };
  Attempt(const BuildRunState& s, Reach reach);
  // The whole run as `s` holds it, taken over: a build to go back to.
  static Attempt holding(BuildRunState&& s);

  // The state back into `s`: the vertices, the cages' content or the whole run, as far as the
  // attempt reaches. The copy leaves the attempt as it was, to go back to again.
  void take_back(BuildRunState& s) const&;
  void take_back(BuildRunState& s) &&;
  // The cages' content alone back into `s` (a failed build keeps what it set besides).
  void take_back_cages(BuildRunState& s) const;
  // The attempt's build stays: what was held is dropped.
  void keep() &&;
  // The whole run as it stood (Reach::run), or taken out of the attempt.
  const BuildRunState& state() const&;
  BuildRunState state() &&;

 private:
  explicit Attempt(Reach reach) : reach_(reach) {}
  Reach reach_;
  std::vector<CagePoint> verts_, raw_verts_;
  std::vector<GroupedQuad> quads_, raw_quads_;
  std::map<WeldKey, std::int64_t> map_, raw_map_;
  std::optional<BuildRunState> run_;
};

// What an attempt is held against: the run's state before it (or another build to do no worse
// than), as counted.
struct Against {
  std::size_t failed = 0;                // items recorded as failed
  std::int64_t ok_faces = 0;             // faces built
  std::size_t first_quad = 0;            // the attempt's own quads begin here in the run's cage
  const BuildRunState* state = nullptr;  // asked where crossings count only where it had none
};
Against against(const BuildRunState& s);

// How clear an attempt's cage must be.
enum class Clear {
  not_asked,           // its crossings are not asked
  cage,                // no crossing in the run's cage, as the cage's own check counts them
  output,              // no crossing as the output check counts them (cages of touching bodies may touch)
  own_quads,           // none of its own quads in a crossing, as the output check counts them
  own_quads_as_left,   // the same, held so however its build ended
  cage_where_clear,    // no crossing in the cage where the one held against had none
  output_where_clear,  // the same, as the output check counts them
};

// The summary's line of a region whose faces are built one by one on shared rims (its number).
inline constexpr const char* FACES_ON_SHARED_RIMS_LINE = "Region {}: faces built one by one, their cages on shared rims";

// Whether the cage of `after` is clear as `how` holds it against `before`.
bool clear(const BuildRunState& after, const Against& before, Clear how);

// The one rule an attempt is kept by: no item failed that had not failed before it, no fewer faces
// built, and its cage clear as `how` holds it.
bool kept(const BuildRunState& after, const Against& before, Clear how);

struct Road;

// A region on its rung: what the rung is given besides the run's state.
struct OnRung {
  Road& road;
  std::size_t n = 0;                          // the region's position in the run's region list
  GiveWay why = GiveWay::none;                // why it came to this rung
  std::string detail;                         // what gave way, in words, for the log and the summary
  std::exception_ptr stop;                    // the stop the climb ends with where nothing is kept
  Clear clear = Clear::cage;                  // how clear this rung's build must be to be kept
  const BuildRunState* before = nullptr;      // the run before the climb's current reason, where held
  const BuildRunState* standing = nullptr;    // what the rung that gave way built, where it stands
  bool names_failures = false;                // where nothing is kept, the last rung's failures name why
};

// What a rung did: kept, or gave way for `reason`. A rung that gives way and `stands` leaves what
// it built standing (it stays unless a later rung is kept), and the next rungs start from
// `before` (the run before it), or, without it, from the run before the climb's reason; a rung
// that does not stand leaves the run where the next rungs start.
struct Climbed {
  GiveWay reason = GiveWay::none;  // none: kept
  std::string detail;              // what gave way, in words (kept: the summary's words for it)
  bool stands = false;
  std::optional<Attempt> before;
  // What keeping this rung's build means besides its cages (the region's record and report),
  // done where it is kept or stands at the end.
  std::function<void(BuildRunState&)> on_keep;
  std::vector<FailureCause> causes;  // the last rung: the failures that name why it gave way
  std::exception_ptr stop;           // carried to the climb's end
  std::shared_ptr<void> hold;        // held while the rungs after it are climbed (finer cells)

  static Climbed kept_as(std::string words = {}, std::function<void(BuildRunState&)> on_keep = {});
  static Climbed gives_way(GiveWay reason, std::string detail = {});
  static Climbed stands_for(GiveWay reason, std::string detail = {});
  bool is_kept() const { return reason == GiveWay::none; }
};

// A rung's build of the region; tests swap one (StrategyCalls::rungs).
using RungCall = std::function<Climbed(BuildRunState&, OnRung&)>;
using RungCalls = std::map<Rung, RungCall>;

// The rung's number on the ladder (from 1) and its name, as the log gives them.
std::size_t rung_number(Rung rung);
std::string_view rung_name(Rung rung);
// The rungs a give-way reason leads to, in the order they are climbed.
std::vector<Rung> leads_to(GiveWay reason);

// Where a region starts on the ladder, and the stop its climb ends with where nothing is kept.
struct Entry {
  GiveWay reason = GiveWay::none;
  std::string detail;
  std::exception_ptr stop;
};

enum class Climb { kept, stands, waits };

// Region `n`'s climb (ladder.cpp): the rungs its reason leads to, in turn, until one is kept;
// where none is, what gave way stands. A rung climbed in the closed regions' turn (while
// `road.closed_turn` is not set) leaves the region waiting for it.
Climb climb(BuildRunState& s, Road& road, std::size_t n, Entry entry);

// The region strategy over the run: the selection built region by region, then the rebuilds.
// Returns the smooth regions the faces were grouped into, each the run positions of its faces.
std::vector<std::vector<std::size_t>> build_region_road(BuildRunState& s, const StrategyCalls& calls);

}  // namespace zr_vx_core::region_road
