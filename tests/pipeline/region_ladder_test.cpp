// The region road's ladder, its rungs swapped through StrategyCalls::rungs: each reason a rung
// gives way for leads to the rungs the road's table names, climbed in turn until one is kept,
// and what a rung that stands built is what remains where no rung after it is kept.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/workbench/fixtures.hpp"
#include "tests/pipeline/pipeline_fixture.hpp"
#include "zr_vx_core/pipeline/region_road/ladder.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/pipeline/walled_holes.hpp"

namespace pipeline_test {
namespace {

namespace fx = platform::workbench::fixtures;
using namespace zr_vx_core::region_road;
using zr_vx_core::BuildRunState;

constexpr Rung kEveryRung[] = {Rung::own_cage,       Rung::faces_one_by_one,     Rung::legacy_sheet,
                               Rung::closed_patches, Rung::crossing_faces_first, Rung::faces_alone,
                               Rung::holed_faces_last};

class RegionLadder : public PipelineTest {
 protected:
  // The rounded box: 26 faces, one smooth region.
  BuildRunState set_up() {
    use(fx::boxAllEdgesFilleted());
    zr_vx_core::BuildRequest r;
    r.faces = faces_of_body();
    r.confirm_neck_split = false;
    BuildRunState s(r);
    zr_vx_core::stage_setup(s);
    return s;
  }
};

// Where each reason leads, as the road's table gives it: the rungs climbed in turn.
struct Lead {
  GiveWay reason;
  std::vector<Rung> rungs;
  bool stops;  // where none is kept and no failure names the region, the walled holes' stop
};

const std::vector<Lead> kLeads = {
    {GiveWay::built_last, {Rung::faces_one_by_one}, false},
    {GiveWay::walled_holes_fail_output, {Rung::faces_one_by_one, Rung::faces_alone}, true},
    {GiveWay::held_build_fails, {Rung::faces_one_by_one, Rung::faces_alone}, true},
    {GiveWay::walled_holes_stay_filled, {Rung::faces_one_by_one, Rung::faces_alone}, true},
    {GiveWay::rims_walled, {Rung::closed_patches}, false},
    {GiveWay::hole_partly_walled, {Rung::faces_one_by_one, Rung::own_cage}, false},
    {GiveWay::no_outer_perimeter, {Rung::closed_patches}, false},
    {GiveWay::far_off_faces, {Rung::closed_patches}, false},
    {GiveWay::faces_left_bare, {Rung::faces_one_by_one}, false},
    {GiveWay::crosses_built, {Rung::faces_one_by_one}, false},
    {GiveWay::crosses_built_in_output, {Rung::faces_one_by_one, Rung::faces_alone}, false},
    {GiveWay::build_fails, {Rung::legacy_sheet}, false},
    {GiveWay::sheet_fails, {Rung::faces_one_by_one, Rung::faces_alone}, false},
    {GiveWay::sheet_fills_walled_holes, {Rung::faces_one_by_one}, false},
    {GiveWay::patch_folds, {Rung::faces_alone}, false},
    {GiveWay::holed_patches_cross, {Rung::holed_faces_last, Rung::faces_one_by_one}, false},
    {GiveWay::patches_cross, {Rung::crossing_faces_first}, false},
    {GiveWay::fails, {}, false},
};

TEST(RegionLadderTable, EachReasonLeadsToTheRungsOfTheRoadsTable) {
  for (const Lead& lead : kLeads) {
    SCOPED_TRACE(static_cast<int>(lead.reason));
    EXPECT_EQ(leads_to(lead.reason), lead.rungs);
  }
  EXPECT_EQ(leads_to(GiveWay::none), std::vector<Rung>{Rung::own_cage});
  // The rungs are numbered in the ladder's order.
  for (std::size_t k = 0; k < std::size(kEveryRung); ++k)
    EXPECT_EQ(rung_number(kEveryRung[k]), k + 1);
}

// Its own cage gives way once for each reason in turn; every other rung is swapped for one that
// notes it was climbed and why, and gives way in its turn too, or is kept. The climb follows the
// reason's rungs in turn, each told the reason, and ends at the first rung kept; where none is,
// the walled holes' reasons end the run on their stop.
TEST_F(RegionLadder, EachGiveWayReasonLeadsWhereTheTableSaysAndEndsAtTheFirstRungKept) {
  for (const Lead& lead : kLeads)
    for (const bool first_kept : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "reason " << static_cast<int>(lead.reason) << (first_kept ? ", kept" : ""));
      BuildRunState s = set_up();
      std::vector<Rung> climbed;
      std::vector<GiveWay> told;
      zr_vx_core::StrategyCalls calls;
      for (const Rung rung : kEveryRung)
        calls.rungs[rung] = [&, rung](BuildRunState&, OnRung& on) {
          climbed.push_back(rung);
          if (rung == Rung::own_cage && climbed.size() == 1) {
            Climbed out = Climbed::gives_way(lead.reason, "swapped");
            out.stop = std::make_exception_ptr(zr_vx_core::WalledHolesStop("the walled holes' stop"));
            return out;
          }
          told.push_back(on.why);
          EXPECT_EQ(on.detail, "swapped");
          // The region's own cage, climbed again after its faces were tried first, is kept.
          if (first_kept || rung == Rung::own_cage) return Climbed::kept_as();
          return Climbed::gives_way(GiveWay::not_whole_and_clear);
        };
      std::vector<Rung> expected{Rung::own_cage};
      for (const Rung rung : lead.rungs) {
        expected.push_back(rung);
        if (first_kept) break;
      }
      if (lead.stops && !first_kept) {
        EXPECT_THROW(zr_vx_core::stage_region_strategy(s, calls), zr_vx_core::WalledHolesStop);
      } else {
        ASSERT_NO_THROW(zr_vx_core::stage_region_strategy(s, calls));
      }
      EXPECT_EQ(climbed, expected);
      EXPECT_EQ(told, std::vector<GiveWay>(expected.size() - 1, lead.reason));
    }
}

// A rung that gives way and stands leaves what it built, and the rungs after it start from the
// run before it: where one is kept, only its build remains; where none is, the standing build
// does, with what keeping it means (its report) done then alone.
TEST_F(RegionLadder, WhatAStandingRungBuiltRemainsWhereNoRungAfterItIsKept) {
  for (const bool later_kept : {false, true}) {
    SCOPED_TRACE(later_kept);
    BuildRunState s = set_up();
    const std::int64_t ok_before = s.ok_faces;
    int own_kept = 0, later_started_clean = 0;
    zr_vx_core::StrategyCalls calls;
    calls.rungs[Rung::own_cage] = [&](BuildRunState& st, OnRung&) {
      Climbed out = Climbed::stands_for(GiveWay::crosses_built_in_output);
      out.before.emplace(st, Attempt::Reach::run);
      st.ok_faces += 100;  // what its own cage built
      out.on_keep = [&](BuildRunState&) { ++own_kept; };
      return out;
    };
    for (const Rung rung : {Rung::faces_one_by_one, Rung::faces_alone})
      calls.rungs[rung] = [&, rung](BuildRunState& st, OnRung& on) {
        if (st.ok_faces == ok_before && on.before && on.before->ok_faces == ok_before &&
            on.standing && on.standing->ok_faces == ok_before + 100)
          ++later_started_clean;
        st.ok_faces += 1;  // what this rung built
        return later_kept && rung == Rung::faces_alone ? Climbed::kept_as()
                                                       : Climbed::gives_way(GiveWay::not_whole_and_clear);
      };
    ASSERT_NO_THROW(zr_vx_core::stage_region_strategy(s, calls));
    EXPECT_EQ(later_started_clean, 2);
    EXPECT_EQ(s.ok_faces, ok_before + (later_kept ? 1 : 100));
    EXPECT_EQ(own_kept, later_kept ? 0 : 1);
  }
}

// An attempt takes the run back as far as it reaches: the vertices, the cages' content (what the
// attempt set besides stays, as a failed build's flags do), or the whole run; an attempt on the
// whole run gives back its cages alone where a failed build keeps what it set besides.
TEST_F(RegionLadder, AnAttemptTakesTheRunBackAsFarAsItReaches) {
  const struct {
    Attempt::Reach reach;
    bool quads_back, flags_back;
  } cases[] = {{Attempt::Reach::vertices, false, false},
               {Attempt::Reach::cages, true, false},
               {Attempt::Reach::run, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reach));
    BuildRunState s = set_up();
    s.builder.add_grid("Before", {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}});
    const auto vertices = s.builder.vertices;
    const auto quads = s.builder.quads;
    const Attempt attempt(s, c.reach);
    const auto change = [&] {
      s.builder.vertices[0] = {5.0, 5.0, 5.0};
      s.builder.add_grid("Attempt", {{{2, 0, 0}, {3, 0, 0}}, {{2, 1, 0}, {3, 1, 0}}});
      s.compensation_applied_any = true;
    };
    change();
    attempt.take_back(s);
    EXPECT_EQ(s.builder.vertices[0], vertices[0]);
    EXPECT_EQ(s.builder.quads == quads, c.quads_back);
    EXPECT_EQ(s.compensation_applied_any, !c.flags_back);
    if (c.reach != Attempt::Reach::run) continue;
    change();
    attempt.take_back_cages(s);
    EXPECT_EQ(s.builder.vertices, vertices);
    EXPECT_EQ(s.builder.quads, quads);
    EXPECT_TRUE(s.compensation_applied_any);
  }
}

}  // namespace
}  // namespace pipeline_test
