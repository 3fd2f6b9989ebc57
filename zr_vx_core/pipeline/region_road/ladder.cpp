// The region road's two tables and the climb of one region.
//
// The rung table lists the ways a region is built, in the ladder's order. The lead table says,
// for each reason a rung gives way (or a region starts other than on its own cage), which rungs
// are climbed next, in turn, how clear each one's build must be, what the summary says where one
// is kept, and what stands where none is. The rebuild table lists the builds of the selection
// after its first, with how many builds each may make.
#include <array>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/pipeline/region_road/closed_patches.hpp"
#include "zr_vx_core/pipeline/region_road/crossing_faces_first.hpp"
#include "zr_vx_core/pipeline/region_road/crossings.hpp"
#include "zr_vx_core/pipeline/region_road/even_cells.hpp"
#include "zr_vx_core/pipeline/region_road/faces_alone.hpp"
#include "zr_vx_core/pipeline/region_road/faces_one_by_one.hpp"
#include "zr_vx_core/pipeline/region_road/holed_faces_last.hpp"
#include "zr_vx_core/pipeline/region_road/legacy_sheet.hpp"
#include "zr_vx_core/pipeline/region_road/own_cage.hpp"
#include "zr_vx_core/pipeline/region_road/rebuilds.hpp"
#include "zr_vx_core/pipeline/region_road/region_builds.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core::region_road {

namespace {

// When a rung is climbed: in the region's turn, or in the turn of the closed regions, which are
// built after the regions beside them and before the regions with open holes.
enum class Turn { in_order, with_closed_regions };

// The rung table, in the ladder's order: each rung's name and when it is climbed. A rung's
// build is the function of its own name, in the file of its own name. A new rung takes its value
// in Rung, its row here, its case in build_rung and the lead table's rows that lead to it; what
// every build of the selection is given besides (a division of the selection's edges, say) is
// RoadInput's.
struct RungRow {
  Rung rung;
  const char* name;
  Turn turn;
};

constexpr RungRow kRungs[] = {
    {Rung::own_cage, "its own cage", Turn::in_order},
    {Rung::faces_one_by_one, "faces one by one", Turn::in_order},
    {Rung::legacy_sheet, "the legacy sheet", Turn::in_order},
    {Rung::closed_patches, "the closed region's patches", Turn::with_closed_regions},
    {Rung::crossing_faces_first, "its crossing faces first", Turn::in_order},
    {Rung::faces_alone, "faces built alone", Turn::in_order},
    {Rung::holed_faces_last, "its holed faces last", Turn::in_order},
};

// The build of rung `rung`: the function of its own name.
Climbed build_rung(Rung rung, BuildRunState& s, OnRung& on) {
  // clang-format off
  switch (rung) {
    case Rung::own_cage:             return own_cage(s, on);
    case Rung::faces_one_by_one:     return faces_one_by_one(s, on);
    case Rung::legacy_sheet:         return legacy_sheet(s, on);
    case Rung::closed_patches:       return closed_patches(s, on);
    case Rung::crossing_faces_first: return crossing_faces_first(s, on);
    case Rung::faces_alone:          return faces_alone(s, on);
    case Rung::holed_faces_last:     return holed_faces_last(s, on);
  }
  // clang-format on
  throw std::logic_error("a rung without a build");
}

// What stands where no rung a reason leads to is kept: the build that gave way (or the run as it
// stood, where nothing was built), the same with the last rung's failures naming why, or that
// with the walled holes' stop where no failure names the region.
enum class Then { stands, stands_named, walled_holes_stop };

// One rung a reason leads to: how clear its build must be to be kept, and the summary's line
// where it is ("{}": the region's number, then the words that gave way or the rung's own),
// another where the region has one face.
struct LeadStep {
  Rung rung;
  Clear clear;
  const char* kept_line;
  const char* kept_line_one_face;
};

struct Lead {
  GiveWay reason;
  Then then;
  std::array<LeadStep, 2> steps;
  std::size_t count;
};

constexpr LeadStep step(Rung rung, Clear clear = Clear::not_asked, const char* line = nullptr,
                        const char* one_face = nullptr) {
  return LeadStep{rung, clear, line, one_face ? one_face : line};
}

constexpr Lead lead(GiveWay reason, Then then) { return Lead{reason, then, {}, 0}; }
constexpr Lead lead(GiveWay reason, Then then, LeadStep first) { return Lead{reason, then, {first}, 1}; }
constexpr Lead lead(GiveWay reason, Then then, LeadStep first, LeadStep second) {
  return Lead{reason, then, {first, second}, 2};
}

// The summary's lines where a rung is kept: the region's number, then the words of what gave way
// or the rung's own.
constexpr const char* kBuiltLast =
    "Region {}: built after the regions whose cages crossed it, faces one by one, their cages on the rims of the "
    "cages round them";
constexpr const char* kWalledHolesOpenOnRims =
    "Region {}: built as its face converts alone, its walled holes open on the rims of the cages on them";
constexpr const char* kWalledHolesLeftOpen =
    "Region {}: walled holes left open with its faces built one by one, their cages on shared rims";
constexpr const char* kFacesWithWalledHolesOpen =
    "Region {}: faces built one by one, their walled holes open and their cages on shared rims";
constexpr const char* kFacesAloneOnSharedRims =
    "Region {}: {}; faces built one by one as each converts alone, their cages on shared rims";
constexpr const char* kFacesBesideBare =
    "Region {}: faces built one by one, its own cage leaving part of them bare";
constexpr const char* kFacesOnBuiltRims =
    "Region {}: faces built one by one, their cages on the rims of the cages built before it";
constexpr const char* kFacesAloneClear =
    "Region {}: faces built one by one as each converts alone, clear of the cages built before it";
constexpr const char* kFacesAfterSheet =
    "Region {}: VANTRO and legacy fallback failed ({}); faces built one by one, their cages on shared rims";
constexpr const char* kFacesForSheet =
    "Region {}: VANTRO failed ({}); faces built one by one, their cages on shared rims";
constexpr const char* kFacesOnSharedRims = FACES_ON_SHARED_RIMS_LINE;
constexpr const char* kCrossingFacesFirst =
    "Region {}: {} face(s) built first, as each converts alone, the per-face patches on their rims";

constexpr Rung kOwnCage = Rung::own_cage, kFacesOneByOne = Rung::faces_one_by_one, kSheet = Rung::legacy_sheet,
               kPatches = Rung::closed_patches, kCrossingFirst = Rung::crossing_faces_first,
               kFacesAlone = Rung::faces_alone, kHoledLast = Rung::holed_faces_last;

// The lead table: a reason, what stands where no rung it leads to is kept, and those rungs in
// turn, each with how clear its build must be, the summary's line where it is kept and another
// for a region of one face.
// clang-format off
constexpr Lead kLeads[] = {
    // Where a region starts.
    lead(GiveWay::none, Then::stands, step(kOwnCage)),
    lead(GiveWay::built_last, Then::stands, step(kFacesOneByOne, Clear::own_quads_as_left, kBuiltLast)),
    lead(GiveWay::walled_holes_fail_output, Then::walled_holes_stop,
         step(kFacesOneByOne, Clear::own_quads, kWalledHolesLeftOpen, kWalledHolesOpenOnRims),
         step(kFacesAlone, Clear::own_quads, kFacesAloneOnSharedRims)),
    lead(GiveWay::held_build_fails, Then::walled_holes_stop,
         step(kFacesOneByOne, Clear::own_quads, kFacesWithWalledHolesOpen, kWalledHolesOpenOnRims),
         step(kFacesAlone, Clear::own_quads, kFacesAloneOnSharedRims)),
    lead(GiveWay::rims_walled, Then::stands, step(kPatches)),
    lead(GiveWay::hole_partly_walled, Then::stands, step(kFacesOneByOne, Clear::cage, kFacesWithWalledHolesOpen),
         step(kOwnCage)),
    // Given by its own cage (1).
    lead(GiveWay::walled_holes_stay_filled, Then::walled_holes_stop,
         step(kFacesOneByOne, Clear::own_quads, kWalledHolesLeftOpen),
         step(kFacesAlone, Clear::own_quads, kFacesAloneOnSharedRims)),
    lead(GiveWay::no_outer_perimeter, Then::stands, step(kPatches)),
    lead(GiveWay::far_off_faces, Then::stands, step(kPatches)),
    lead(GiveWay::faces_left_bare, Then::stands, step(kFacesOneByOne, Clear::cage, kFacesBesideBare)),
    lead(GiveWay::crosses_built, Then::stands, step(kFacesOneByOne, Clear::cage, kFacesOnBuiltRims)),
    lead(GiveWay::crosses_built_in_output, Then::stands, step(kFacesOneByOne, Clear::cage, kFacesOnBuiltRims),
         step(kFacesAlone, Clear::cage, kFacesAloneClear)),
    lead(GiveWay::build_fails, Then::stands, step(kSheet)),
    // Given by the legacy sheet (3).
    lead(GiveWay::sheet_fails, Then::stands, step(kFacesOneByOne, Clear::cage, kFacesAfterSheet),
         step(kFacesAlone, Clear::cage, kFacesAloneClear)),
    lead(GiveWay::sheet_fills_walled_holes, Then::stands, step(kFacesOneByOne, Clear::cage, kFacesForSheet)),
    // Given by the closed region's patches (4).
    lead(GiveWay::patch_folds, Then::stands_named, step(kFacesAlone, Clear::cage, kFacesAloneOnSharedRims)),
    lead(GiveWay::holed_patches_cross, Then::stands, step(kHoledLast, Clear::cage),
         step(kFacesOneByOne, Clear::cage, kFacesOnSharedRims)),
    lead(GiveWay::patches_cross, Then::stands, step(kCrossingFirst, Clear::cage, kCrossingFacesFirst)),
    // Given by any rung: nothing more is tried; the next rung for the same reason (no route of its own).
    lead(GiveWay::fails, Then::stands),
    lead(GiveWay::not_whole_and_clear, Then::stands),
};

// Each reason in the log's words.
constexpr std::pair<GiveWay, const char*> kWords[] = {
    {GiveWay::none, ""},
    {GiveWay::built_last, "the build of the selection puts it after all others"},
    {GiveWay::walled_holes_fail_output, "the cages with its walled holes open fail the output check"},
    {GiveWay::held_build_fails, "its build with its walled holes filled fails"},
    {GiveWay::rims_walled, "it wraps round between rims, one of them on another selected face"},
    {GiveWay::hole_partly_walled, "a hole of one of its faces has other faces of the region on part of its edge"},
    {GiveWay::walled_holes_stay_filled, "its own cage cannot leave its walled holes open"},
    {GiveWay::no_outer_perimeter, "it has no outer perimeter"},
    {GiveWay::far_off_faces, "its cage lies far off its faces"},
    {GiveWay::faces_left_bare, "its cage leaves part of its faces bare"},
    {GiveWay::crosses_built, "its cage still crosses the cages built before it"},
    {GiveWay::crosses_built_in_output, "its cage still crosses the cages built before it, as the output check counts"},
    {GiveWay::build_fails, "its own cage fails"},
    {GiveWay::sheet_fails, "its own cage and its one sheet both fail"},
    {GiveWay::sheet_fills_walled_holes, "its one sheet fills its walled holes across the cages on their rims"},
    {GiveWay::patch_folds, "a face's patch folds over itself"},
    {GiveWay::holed_patches_cross, "its per-face patches cross one another"},
    {GiveWay::patches_cross, "its per-face patches cross, as the output check counts"},
    {GiveWay::fails, "it fails"},
    {GiveWay::not_whole_and_clear, "its build is not whole and clear"},
};
// clang-format on

const RungRow& row_of(Rung rung) { return kRungs[static_cast<std::size_t>(rung)]; }

const Lead& lead_of(GiveWay reason) {
  for (const Lead& lead : kLeads)
    if (lead.reason == reason) return lead;
  return kLeads[0];
}

const char* words_of(GiveWay reason) {
  for (const auto& [said, words] : kWords)
    if (said == reason) return words;
  return "";
}

// The reason's words with what gave way, as the log gives them.
std::string reason_text(GiveWay reason, const std::string& detail) {
  const std::string words = words_of(reason);
  if (detail.empty() || detail == words) return words;
  return reason == GiveWay::not_whole_and_clear ? detail : words + ": " + detail;
}

void log_rung(std::size_t n, Rung rung, const Climbed& c) {
  _log(c.is_kept() ? fmt::format("region {} rung {} {}: kept", n + 1, rung_number(rung), rung_name(rung))
                   : fmt::format("region {} rung {} {}: gave way: {}", n + 1, rung_number(rung), rung_name(rung),
                                 reason_text(c.reason, c.detail)));
}

// The climb of one region: the reason it is on, the rungs it leads to climbed so far, the run
// before them (where a rung after the first needs it) and the build that stands where none of
// them is kept.
struct Route {
  const Lead* lead;
  std::size_t step = 0;
  std::string detail;
  std::exception_ptr stop;
};

struct Standing {
  BuildRunState state;
  std::function<void(BuildRunState&)> on_keep;
};

struct ClimbState {
  Route route;
  std::optional<Attempt> before;     // the run before the route's rungs
  std::optional<Standing> standing;  // what stands where none of them is kept
  std::vector<FailureCause> causes;  // the last rung's failures, naming why
  std::shared_ptr<void> hold;        // held while the rungs of the route are climbed
};

// What stands where the route's rungs are all climbed and none is kept.
Climb end_of_route(BuildRunState& s, std::size_t n, ClimbState& c) {
  if (c.standing) {
    s = std::move(c.standing->state);
    if (c.standing->on_keep) c.standing->on_keep(s);
  }
  const Then then = c.route.lead->then;
  if (then == Then::stands || !c.before) return Climb::stands;
  const BuildRunState& before = c.before->state();
  if (!c.causes.empty()) {
    // A run that stops says, under its message, which faces of the region the last rung could not
    // build: the region's failures give way to those.
    s.failed.resize(before.failed.size());
    s.failure_causes.resize(before.failure_causes.size());
    for (FailureCause& cause : c.causes) {
      const std::string text = cause.reason;
      record_failure(s, fmt::format("{}-{}", n + 1, cause.face), text, std::move(cause));
    }
  }
  if (then == Then::walled_holes_stop && c.route.stop &&
      (!s.req.abort_on_quad_failure || s.failed.size() == before.failed.size()))
    std::rethrow_exception(c.route.stop);
  return Climb::stands;
}

// The run where the next rung of the route starts: the run before the route.
void start_next_rung(BuildRunState& s, const ClimbState& c) {
  if (c.before && c.route.step < c.route.lead->count) c.before->take_back(s);
}

// The climb goes on after rung `c` gave way for a new reason: what that rung built stands where
// it says so, and the rungs of the new reason start from the run before it.
void turn_to(BuildRunState& s, ClimbState& c, Climbed&& way) {
  if (way.hold) c.hold = std::move(way.hold);
  if (way.stands && (way.before || c.before)) {
    c.standing = Standing{std::move(s), std::move(way.on_keep)};
    if (way.before) c.before = std::move(way.before);
  } else {
    c.standing.reset();
    c.before.reset();
  }
  c.route = Route{&lead_of(way.reason), 0, std::move(way.detail), way.stop ? way.stop : c.route.stop};
  c.causes.clear();
  if (!c.standing && c.route.lead->count > 1) c.before.emplace(s, Attempt::Reach::run);
  if (c.standing) start_next_rung(s, c);
}

// The climb goes on after a rung that was not kept: what it built stands where nothing stood
// before it, and the next rung of the route starts from the run before the route.
void next_on_route(BuildRunState& s, ClimbState& c, Climbed&& not_kept) {
  if (!c.standing) c.standing = Standing{std::move(s), std::move(not_kept.on_keep)};
  c.causes = std::move(not_kept.causes);
  ++c.route.step;
  start_next_rung(s, c);
}

Climbed call_rung(const Road& road, Rung rung, BuildRunState& s, OnRung& on) {
  if (const auto swapped = road.in.calls->rungs.find(rung); swapped != road.in.calls->rungs.end())
    return swapped->second(s, on);
  return build_rung(rung, s, on);
}

}  // namespace

Attempt::Attempt(const BuildRunState& s, Reach reach) : reach_(reach) {
  if (reach == Reach::run) {
    run_.emplace(s);
    return;
  }
  verts_ = s.builder.vertices;
  raw_verts_ = s.raw_builder.vertices;
  if (reach == Reach::vertices) return;
  quads_ = s.builder.quads;
  map_ = s.builder._map;
  raw_quads_ = s.raw_builder.quads;
  raw_map_ = s.raw_builder._map;
}

Attempt Attempt::holding(BuildRunState&& s) {
  Attempt out(Reach::run);
  out.run_.emplace(std::move(s));
  return out;
}

void Attempt::take_back(BuildRunState& s) const& {
  if (reach_ == Reach::run) {
    s = *run_;
    return;
  }
  s.builder.vertices = verts_;
  s.raw_builder.vertices = raw_verts_;
  if (reach_ == Reach::vertices) return;
  s.builder.quads = quads_;
  s.builder._map = map_;
  s.raw_builder.quads = raw_quads_;
  s.raw_builder._map = raw_map_;
}

void Attempt::take_back(BuildRunState& s) && {
  if (reach_ == Reach::run) {
    s = std::move(*run_);
    return;
  }
  s.builder.vertices = std::move(verts_);
  s.raw_builder.vertices = std::move(raw_verts_);
  if (reach_ == Reach::vertices) return;
  s.builder.quads = std::move(quads_);
  s.builder._map = std::move(map_);
  s.raw_builder.quads = std::move(raw_quads_);
  s.raw_builder._map = std::move(raw_map_);
}

void Attempt::take_back_cages(BuildRunState& s) const {
  if (reach_ != Reach::run) {
    Attempt(*this).take_back(s);
    return;
  }
  s.builder.vertices = run_->builder.vertices;
  s.builder.quads = run_->builder.quads;
  s.builder._map = run_->builder._map;
  s.raw_builder.vertices = run_->raw_builder.vertices;
  s.raw_builder.quads = run_->raw_builder.quads;
  s.raw_builder._map = run_->raw_builder._map;
}

void Attempt::keep() && { *this = Attempt(reach_); }

const BuildRunState& Attempt::state() const& {
  if (!run_) throw std::logic_error("an attempt that holds the run's cages alone has no state to give");
  return *run_;
}

BuildRunState Attempt::state() && {
  if (!run_) throw std::logic_error("an attempt that holds the run's cages alone has no state to give");
  return std::move(*run_);
}

Against against(const BuildRunState& s) { return Against{s.failed.size(), s.ok_faces, s.builder.quads.size(), &s}; }

bool clear(const BuildRunState& after, const Against& before, Clear how) {
  switch (how) {
    case Clear::not_asked:
      return true;
    case Clear::cage:
      return !cage_crosses(after.builder);
    case Clear::output:
      return !output_crosses(after);
    case Clear::own_quads:
    case Clear::own_quads_as_left:
      return !crosses_from(after, before.first_quad);
    case Clear::cage_where_clear:
      return !cage_crosses(after.builder) || (before.state && cage_crosses(before.state->builder));
    case Clear::output_where_clear:
      return !output_crosses(after) || (before.state && output_crosses(*before.state));
  }
  return false;
}

bool kept(const BuildRunState& after, const Against& before, Clear how) {
  return after.failed.size() <= before.failed && after.ok_faces >= before.ok_faces && clear(after, before, how);
}

Climbed Climbed::kept_as(std::string words, std::function<void(BuildRunState&)> on_keep) {
  Climbed out;
  out.detail = std::move(words);
  out.on_keep = std::move(on_keep);
  return out;
}

Climbed Climbed::gives_way(GiveWay reason, std::string detail) {
  Climbed out;
  out.reason = reason;
  out.detail = std::move(detail);
  return out;
}

Climbed Climbed::stands_for(GiveWay reason, std::string detail) {
  Climbed out = gives_way(reason, std::move(detail));
  out.stands = true;
  return out;
}

std::size_t rung_number(Rung rung) { return static_cast<std::size_t>(rung) + 1; }

std::string_view rung_name(Rung rung) { return row_of(rung).name; }

std::vector<Rung> leads_to(GiveWay reason) {
  const Lead& lead = lead_of(reason);
  std::vector<Rung> out;
  for (std::size_t k = 0; k < lead.count; ++k) out.push_back(lead.steps[k].rung);
  return out;
}

Climb climb(BuildRunState& s, Road& road, std::size_t n, Entry entry) {
  ClimbState c{Route{&lead_of(entry.reason), 0, std::move(entry.detail), entry.stop}, {}, {}, {}, {}};
  if (c.route.lead->count > 1) c.before.emplace(s, Attempt::Reach::run);
  if (entry.reason != GiveWay::none)
    _log(fmt::format("region {}: {}", n + 1, reason_text(entry.reason, c.route.detail)));
  // Each rung is climbed once for each reason at most: a bound the tables keep by themselves.
  for (std::size_t climbed = 0; climbed < std::size(kLeads) * 2; ++climbed) {
    if (c.route.step >= c.route.lead->count) return end_of_route(s, n, c);
    const LeadStep& next = c.route.lead->steps[c.route.step];
    const RungRow& row = row_of(next.rung);
    if (row.turn == Turn::with_closed_regions && !road.closed_turn) {
      road.waiting.push_back(Waiting{n, c.route.lead->reason, c.route.detail});
      return Climb::waits;
    }
    OnRung on{road,
              n,
              c.route.lead->reason,
              c.route.detail,
              c.route.stop,
              next.clear,
              c.before ? &c.before->state() : nullptr,
              c.standing ? &c.standing->state : nullptr,
              c.route.lead->then != Then::stands};
    Climbed done = call_rung(road, next.rung, s, on);
    log_rung(n, next.rung, done);
    if (done.is_kept()) {
      if (done.on_keep) done.on_keep(s);
      const char* line = road.comps[n].size() > 1 ? next.kept_line : next.kept_line_one_face;
      if (line)
        report_line(s, fmt::format(fmt::runtime(line), n + 1, done.detail.empty() ? c.route.detail : done.detail));
      return Climb::kept;
    }
    if (done.reason == GiveWay::not_whole_and_clear)
      next_on_route(s, c, std::move(done));
    else
      turn_to(s, c, std::move(done));
  }
  return end_of_route(s, n, c);
}

namespace {

// The builds of the selection after its first, each where the builds before it left what a build
// from the start could mend, with how many builds it may make. The first row is no rebuild of its
// own: every build of the selection, the first among them, may be made that many times where the
// cages with its walled holes open fail the output check (each time with the regions at fault
// built face by face), so that one run builds the selection at most 3 + 3 + 3 + 3 x 3 + 3 times.
enum class Rebuild {
  walled_holes_face_by_face,
  finer_rims,
  even_cells,
  crossed_regions_last,
  faces_alone_where_crossing
};

struct RebuildRow {
  Rebuild rebuild;
  const char* name;
  int builds;
};

constexpr RebuildRow kRebuilds[] = {
    {Rebuild::walled_holes_face_by_face, "walled holes face by face", 3},
    {Rebuild::finer_rims, "finer rims", 1},
    {Rebuild::even_cells, "even cells", 1},
    {Rebuild::crossed_regions_last, "crossed regions last", 3},
    {Rebuild::faces_alone_where_crossing, "faces alone where crossing", 1},
};

void rebuild(const RebuildRow& row, BuildRunState& s, const BuildRunState& start, Selection& sel) {
  // clang-format off
  switch (row.rebuild) {
    case Rebuild::walled_holes_face_by_face:  return;  // within every build
    case Rebuild::finer_rims:                 return rebuild_with_finer_rims(s, start, sel, row.builds);
    case Rebuild::even_cells:                 return rebuild_with_even_cells(s, start, sel, row.builds);
    case Rebuild::crossed_regions_last:       return rebuild_crossed_regions_last(s, start, sel, row.builds);
    case Rebuild::faces_alone_where_crossing: return rebuild_faces_alone_where_crossing(s, start, sel, row.builds);
  }
  // clang-format on
}

}  // namespace

namespace {

// The selection's first build and its rebuilds, from `start`.
Regions build_and_rebuild(BuildRunState& s, const BuildRunState& start, const StrategyCalls& calls) {
  Selection sel{calls, kRebuilds[0].builds, {}, {}, {}, {}};
  sel.regions = build_selection_again_for_walled_holes(s, start, sel, RoadInput(calls), sel.coarse).regions;
  for (const RebuildRow& row : kRebuilds) rebuild(row, s, start, sel);
  return sel.regions;
}

}  // namespace

std::vector<std::vector<std::size_t>> build_region_road(BuildRunState& s, const StrategyCalls& calls) {
  BuildRunState start = s;
  const Regions regions = build_and_rebuild(s, start, calls);
  // A region's coarsest build drawn off the cages built before it keeps clear of them, not of
  // the cages built after it: where the run's cage crosses itself, each region takes its
  // densest build drawn off instead, as its rims then meet the later cages.
  if (s.coarsest_builds_drawn_off == 0 || !output_crosses(s)) return regions;
  _log(fmt::format("VANTRO shared rims: the cage crosses itself with {} region build(s) drawn off at their coarsest; "
                   "the selection is built again with their densest builds drawn off",
                   s.coarsest_builds_drawn_off));
  start.coarsest_drawn_off_first = false;
  s = start;
  return build_and_rebuild(s, start, calls);
}

}  // namespace zr_vx_core::region_road
