// The pure pieces of the earlier neck pre-splits: search scopes, the cut tests and the
// candidate grouping of both generations, on hand-made inputs and on real workbench shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/neck/neck_fixture.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/failure_text.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/superseded/presplit_scopes.hpp"
#include "zr_vx_core/superseded/presplit_steps.hpp"

namespace superseded_test {
namespace {

using platform::BRepFace;
using platform::Ptr;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using zr_vx_core::FaceList;
using zr_vx_core::SearchScope;
using zr_vx_core::Vec3;
namespace fx = platform::workbench::fixtures;
namespace zvc = zr_vx_core;

using PresplitStepsTest = neck_test::NeckTest;

using Scopes = std::vector<SearchScope>;
using Tokens = std::vector<std::string>;

// Each row runs one scope list against the tokens live now. A token belongs to the first scope
// that lists it, dead and empty tokens fall out, and unclaimed live tokens become single scopes in
// order of first appearance. In the third row b is already held by {a, b}, so {b, d} shrinks to
// {d}.
TEST(PresplitScopes, NormalisationKeepsEarlierClaimsAndAddsLoneLiveTokens) {
  struct Case {
    const char* name;
    Scopes in;
    Tokens live;
    Scopes want;
  };
  const std::vector<Case> cases = {
      {"empty list: one scope per distinct live token", {}, {"a", "b", "a", "c"}, {{"a"}, {"b"}, {"c"}}},
      {"dead token dropped, rest appended in live order", {{"b", "x"}}, {"a", "b", "a", "c"}, {{"b"}, {"a"}, {"c"}}},
      {"first scope keeps a shared token", {{"a", "b"}, {"c"}, {"b", "d"}}, {"a", "b", "c", "d"}, {{"a", "b"}, {"c"}, {"d"}}},
      {"a scope left empty disappears", {{"a"}, {"a", "x"}, {"c"}}, {"a", "c"}, {{"a"}, {"c"}}},
      {"empty texts never enter", {{"", "a"}, {""}}, {"", "a", "b", ""}, {{"a"}, {"b"}}},
      {"nothing live", {{"a"}}, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(zvc::_normalize_presplit_scopes_v1755(c.in, c.live), c.want) << c.name;
}

// Parts go in at the place of the first scope that shares a token with the component, ahead of
// what is left of that scope. Here {b, c} is the first one touched, so {p, q} and {r} stand before
// {b}; {d} is untouched, and {e, f} keeps only f at its own place.
TEST(PresplitScopes, ReplacementPutsThePartsWhereTheComponentFirstStood) {
  const SearchScope s1{"a"}, s2{"b", "c"}, s3{"d"}, s4{"e", "f"};
  const SearchScope component{"c", "e"};
  // The cut split c and e into the parts {p, q} and {r}; both parts are kept.
  const Tokens live{"a", "b", "d", "f", "p", "q", "r"};
  EXPECT_EQ(zvc::_replace_presplit_scopes_v1755({s1, s2, s3, s4}, component, {{"p", "q"}, {"r"}}, live),
            (Scopes{{"a"}, {"p", "q"}, {"r"}, {"b"}, {"d"}, {"f"}}));
  // No scope meets the component: the parts come after every scope.
  EXPECT_EQ(zvc::_replace_presplit_scopes_v1755({s1, s3}, {"z"}, {{"p"}, {"q"}}, {"a", "d", "p", "q"}),
            (Scopes{{"a"}, {"d"}, {"p"}, {"q"}}));
  // No child set (or empty ones only): the touched scope keeps its residual and live tokens left
  // without a scope become single scopes at the end.
  EXPECT_EQ(zvc::_replace_presplit_scopes_v1755({s1, s2}, {"c"}, {{}, {""}}, {"a", "b", "n"}),
            (Scopes{{"a"}, {"b"}, {"n"}}));
  // A part keeps its token against a later scope that still lists it.
  EXPECT_EQ(zvc::_replace_presplit_scopes_v1755({{"c"}, {"p", "d"}}, {"c"}, {{"p"}}, {"p", "d"}),
            (Scopes{{"p"}, {"d"}}));
}

TEST(PresplitScopes, LocalPositionsMapThroughTheScopesPositions) {
  // The list holds the face position behind each scope position: local 0 is global 2 and local 2
  // is global 7.
  const std::vector<std::int64_t> global{2, 5, 7};
  EXPECT_EQ(zvc::_scope_global_indices({0, 2}, global), (std::vector<std::int64_t>{2, 7}));
  // Local 3 is one past the end and -1 is below the start. Both are skipped without an error, and
  // the valid positions around them keep their order.
  EXPECT_EQ(zvc::_scope_global_indices({0, 3, 1, -1}, global), (std::vector<std::int64_t>{2, 5}));
  EXPECT_TRUE(zvc::_scope_global_indices({3}, global).empty());
}

// The L plate's top: three coplanar rectangles joined by smooth seams.
FaceList l_plate_top(const Ptr<platform::Design>& design) {
  return zrv_test::faces_where(zrv_test::faces_of(design), [](const auto& lo, const auto& hi) {
    // Both the low and the high z bound must lie at 1.0. A side wall reaches that height too, but
    // its low bound is further down, so it is left out.
    return std::abs(lo[2] - 1.0) < 1e-9 && std::abs(hi[2] - 1.0) < 1e-9;
  });
}

TEST_F(PresplitStepsTest, SmoothNeighboursInDifferentScopesAreNeverGrouped) {
  const auto design = fx::lPlateSplitTop();
  const FaceList top = l_plate_top(design);
  ASSERT_EQ(top.size(), 3u);
  Tokens tokens;
  // Position i in tokens belongs to face i in top; the checks below rely on this pairing.
  for (const auto& f : top) tokens.push_back(zvc::_entity_token(f));

  // All three tokens share one scope, so the smooth seams may join the faces into a single group.
  const auto one = zvc::_presplit_scoped_candidate_groups_v1755(top, {SearchScope(tokens.begin(), tokens.end())}, 0.001);
  ASSERT_EQ(one.candidates.size(), 1u);
  EXPECT_EQ(one.candidates[0].kind, "multi-face-region");
  // Compared as sets, so the order in which the grouping walks the faces is not fixed by this
  // test.
  EXPECT_EQ(std::set<std::int64_t>(one.candidates[0].indices.begin(), one.candidates[0].indices.end()),
            (std::set<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(one.candidates[0].scope_index, 0);
  EXPECT_EQ(one.stats.groups, 1);
  EXPECT_EQ(one.stats.scopes, 1);

  // The corner square alone, the two arms together: the arms touch only through the square.
  std::size_t square = 0;
  // The upper corner of the bounding box tells the square apart: it stays within 4 in both x and
  // y, while each arm runs past 4 in one of them.
  auto is_square = [&](std::size_t i) { const auto hi = zrv_test::face_bounds(top[i]).second; return hi[0] < 4.0 + 1e-9 && hi[1] < 4.0 + 1e-9; };
  while (square < 3 && !is_square(square)) ++square;
  // Stops the test if no face matched, because square is used as an index right after this.
  ASSERT_LT(square, 3u);
  Tokens arms;
  for (std::size_t i = 0; i < 3; ++i)
    if (i != square) arms.push_back(tokens[i]);
  // The square is the only link between the arms. With it in another scope, the arms share a scope
  // but have no smooth path inside it, so they must not come out as one region.
  const auto split =
      zvc::_presplit_scoped_candidate_groups_v1755(top, {{tokens[square]}, {arms[0], arms[1]}}, 0.001);
  EXPECT_EQ(split.stats.scopes, 2);
  for (const auto& c : split.candidates) {
    EXPECT_NE(c.kind, "multi-face-region") << "faces of one scope only";
    // Candidate indices count within the whole face list, not within the scope, so they can look
    // up tokens directly. Each token found must belong to the scope the candidate came from.
    for (const auto i : c.indices) EXPECT_TRUE(c.scope_tokens.count(tokens[static_cast<std::size_t>(i)]));
  }

  // Every face alone: each rectangle is a plain four-cornered patch, so no candidate at all.
  const auto alone = zvc::_presplit_scoped_candidate_groups_v1755(top, {}, 0.001);
  EXPECT_TRUE(alone.candidates.empty());
  // Groups are counted whether or not they yield a candidate: three lone faces make three groups
  // and no candidates.
  EXPECT_EQ(alone.stats.groups, 3);
  EXPECT_EQ(alone.stats.scopes, 3);

  // Without faces there is no live token, so the scope {a} vanishes as well and the statistics
  // stay at zero.
  const auto none = zvc::_presplit_scoped_candidate_groups_v1755({}, {{"a"}}, 0.001);
  EXPECT_TRUE(none.candidates.empty() && none.scopes.empty());
  EXPECT_EQ(none.stats.groups, 0);
  EXPECT_EQ(none.stats.crease_edges, 0);
  EXPECT_FALSE(none.stats.fallback);
  EXPECT_EQ(none.stats.scopes, 0);
}

// Four points or fewer give no samples. From five on, the middle sample is n / 2 and the outer two
// mirror each other: for 29 points the first is 4 and the last is 28 - 4 = 24.
TEST(PresplitCutTests, ExistingEdgeSamplesSkipTheCutsEnds) {
  struct Case {
    std::size_t n;
    std::optional<std::array<std::size_t, 3>> want;
  };
  using A = std::array<std::size_t, 3>;
  for (const auto& c : std::vector<Case>{{0, std::nullopt},
                                         {4, std::nullopt},
                                         {5, A{1, 2, 3}},
                                         {6, A{1, 3, 4}},
                                         {12, A{2, 6, 9}},
                                         {29, A{4, 14, 24}}})
    EXPECT_EQ(zvc::_existing_edge_sample_indices(c.n), c.want) << c.n << " points";
}

// A new cut matches a made one when its ends and its middle are near enough, in either direction.
// The allowance grows with the distance between the ends, a quarter of it for the ends and half
// for the middle, but never drops below 0.05 and 0.1.
TEST(PresplitCutTests, FirstGenerationRecognisesACutWithinItsEndTolerance) {
  struct Case {
    const char* name;
    std::vector<Vec3> done;  // first, middle, last of the made cut
    std::vector<Vec3> cut;
    bool want;
  };
  const std::vector<Vec3> long_cut{{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}};  // ends 1.0 apart: 0.25 / 0.5
  // A quarter of 0.1 is 0.025 and half is 0.05, both under the floors, so the floors decide the
  // rows that use this cut.
  const std::vector<Vec3> short_cut{{0, 0, 0}, {0.05, 0, 0}, {0.1, 0, 0}};  // 0.1 apart: 0.05 / 0.1
  // The rows sit in pairs just inside and just outside each limit. The last two cover short input:
  // with two points the middle index 2 / 2 = 1 is also the last point, and a single point is never
  // a match.
  const std::vector<Case> cases = {
      {"same cut", long_cut, {{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}}, true},
      {"reversed", long_cut, {{1, 0, 0}, {0.5, 0, 0}, {0, 0, 0}}, true},
      {"end 0.24 off", long_cut, {{0, 0.24, 0}, {0.5, 0, 0}, {1, 0, 0}}, true},
      {"end 0.26 off", long_cut, {{0, 0.26, 0}, {0.5, 0, 0}, {1, 0, 0}}, false},
      {"middle 0.49 off", long_cut, {{0, 0, 0}, {0.5, 0.49, 0}, {1, 0, 0}}, true},
      {"middle 0.51 off", long_cut, {{0, 0, 0}, {0.5, 0.51, 0}, {1, 0, 0}}, false},
      {"floor: end 0.049 off", short_cut, {{0, 0.049, 0}, {0.05, 0, 0}, {0.1, 0, 0}}, true},
      {"floor: end 0.051 off", short_cut, {{0, 0.051, 0}, {0.05, 0, 0}, {0.1, 0, 0}}, false},
      {"floor: middle 0.099 off", short_cut, {{0, 0, 0}, {0.05, 0.099, 0}, {0.1, 0, 0}}, true},
      {"floor: middle 0.101 off", short_cut, {{0, 0, 0}, {0.05, 0.101, 0}, {0.1, 0, 0}}, false},
      {"two points: the middle is the last", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}}, true},
      {"one point", long_cut, {{0, 0, 0}}, false},
  };
  for (const auto& c : cases) {
    const std::vector<zvc::CutEnds> done{zvc::CutEnds{c.done[0], c.done[1], c.done[2]}};
    const zvc::LegacyPresplitSteps steps(zvc::NeckRegionSettings{}, done);
    EXPECT_EQ(steps._cut_already_done(c.cut), c.want) << c.name;
  }
  const std::vector<zvc::CutEnds> none;
  EXPECT_FALSE(zvc::LegacyPresplitSteps(zvc::NeckRegionSettings{}, none)._cut_already_done(long_cut));
  // With an even count the middle is the upper of the two central points: 4 / 2 = 2 gives x = 2,
  // not x = 1.
  EXPECT_EQ(zvc::_cut_ends({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}), (zvc::CutEnds{Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{3, 0, 0}}));
}

// Here a cut is looked up by a key in a set instead of being measured against each made cut. The
// key must come out the same for both directions, and it depends only on the first, middle and
// last points.
TEST(PresplitCutTests, LaterGenerationKnowsACutByItsKeyInEitherDirection) {
  const std::vector<Vec3> cut{{9, 2.5, 0}, {9.1, 2.8, 0}, {9, 3, 0}, {8.9, 3.2, 0}, {9, 3.5, 0}};
  std::set<zvc::NeckCutKey> done;
  const Scopes scopes;
  // The steps refer to the caller's set instead of taking a copy, so done has to outlive them.
  const zvc::PresplitStepsV1754 steps(nullptr, zvc::NeckRegionSettings{}, scopes, done);
  EXPECT_FALSE(steps._cut_already_done(cut));
  done.insert(zvc::_neck_cut_cache_key_v1754(cut));  // the steps see the set as it grows
  EXPECT_TRUE(steps._cut_already_done(cut));
  // Five points have their middle at index 2 from either side, so reversing only swaps the ends.
  EXPECT_TRUE(steps._cut_already_done(std::vector<Vec3>(cut.rbegin(), cut.rend())));
  std::vector<Vec3> other_inside = cut;
  other_inside[1] = {9.4, 2.7, 0};  // away from the first, middle and last points
  EXPECT_TRUE(steps._cut_already_done(other_inside));
  std::vector<Vec3> moved = cut;
  // The middle point shifts by 0.3 in x while both ends stay, which is enough to make it a
  // different cut.
  moved[2] = {9.3, 3, 0};
  EXPECT_FALSE(steps._cut_already_done(moved));
  // One point or none cannot describe a cut, so the answer is false even though the set is not
  // empty.
  EXPECT_FALSE(steps._cut_already_done({cut[0]}));
  EXPECT_FALSE(steps._cut_already_done({}));
}

// The dog-bone plate's one face and points of its first edge at parameter fractions k / 8.
struct DogBone {
  Ptr<platform::Design> design = fx::dogBonePlate(1.0);
  Ptr<BRepFace> face = zrv_test::faces_of(design).front();
  // Fractions of eighths match the nine points, k = 0 to 8, that the tested function reads on each
  // edge, so these points coincide with its samples.
  Vec3 first_edge_point(double k) const {
    auto ev = face->edges()->item(0)->evaluator();
    double t0 = 0, t1 = 0;
    ev->getParameterExtents(t0, t1);
    Ptr<platform::Point3D> p;
    ev->getPointAtParameter(t0 + (t1 - t0) * k / 8.0, p);
    return {p->x(), p->y(), p->z()};
  }
};

TEST_F(PresplitStepsTest, ExistingEdgeTestMeasuresToTheSampledEdgePoints) {
  const DogBone bone;
  // Across the neck at x = 9: the neck's long edges are sampled at x = 9, 0.5 from the middle.
  const std::vector<Vec3> across{{9, 2.5, 0}, {9, 2.75, 0}, {9, 3.0, 0}, {9, 3.25, 0}, {9, 3.5, 0}};
  // Of the five points only 1, 2 and 3 are tested. Those at y = 2.75 and 3.25 are 0.25 from a long
  // edge and the middle one is 0.5 away; every tested point must be within the tolerance, so the
  // middle one decides.
  EXPECT_FALSE(zvc::_cut_on_existing_edges({bone.face}, across, 0.05));
  EXPECT_TRUE(zvc::_cut_on_existing_edges({bone.face}, across, 0.5 + 1e-12)) << "a sample exactly tol away passes";
  EXPECT_FALSE(zvc::_cut_on_existing_edges({bone.face}, across, 0.5 - 1e-9));
  // Four points give no sample positions, so the answer is false however wide the tolerance is.
  EXPECT_FALSE(zvc::_cut_on_existing_edges({bone.face}, {across.begin(), across.begin() + 4}, 10.0)) << "4 points";
  EXPECT_FALSE(zvc::_cut_on_existing_edges({}, across, 10.0));

  // Along the first edge's far half: its own sample points.
  std::vector<Vec3> along;
  // Five points, so the tested ones are k = 5, 6 and 7.
  for (int k = 4; k <= 8; ++k) along.push_back(bone.first_edge_point(k));
  EXPECT_TRUE(zvc::_cut_on_existing_edges({bone.face}, along, 0.05));
  // The ends of a cut are never tested: move them far off.
  std::vector<Vec3> far_ends = along;
  far_ends.front() = {100, 100, 100};
  far_ends.back() = {-100, 100, 100};
  EXPECT_TRUE(zvc::_cut_on_existing_edges({bone.face}, far_ends, 0.05));

  // The fifth point read raises: the first edge keeps its first four points (k = 0 .. 3) and
  // the other edges are still sampled.
  const int edges = static_cast<int>(bone.face->edges()->count());
  Faults::instance().clear();
  // The last two numbers are one failure after four good calls. It is armed only after along was
  // built, since building it reads points through the same evaluator call.
  Faults::instance().arm("CurveEvaluator3D.getPointAtParameter", FaultKind::Throw, 1, 4);
  // The tested points k = 5 to 7 were never gathered from the first edge, and no other edge passes
  // near enough to stand in for them.
  EXPECT_FALSE(zvc::_cut_on_existing_edges({bone.face}, along, 0.05));
  // Five reads on the first edge, counting the one that raised, then nine on each of the others.
  // The count is checked before head is built, because building it adds reads of its own.
  EXPECT_EQ(Faults::instance().calls("CurveEvaluator3D.getPointAtParameter"), 5 + 9 * (edges - 1));
  // The one armed failure is already spent, so these reads succeed. They must also come before the
  // next arming, or they would use up some of its four good calls.
  const std::vector<Vec3> head{{100, 100, 100}, bone.first_edge_point(1), bone.first_edge_point(2),
                                bone.first_edge_point(3), {-100, 100, 100}};
  Faults::instance().clear();
  Faults::instance().arm("CurveEvaluator3D.getPointAtParameter", FaultKind::Throw, 1, 4);
  // The tested points k = 1 to 3 are among the four that were kept, so they match even at 1e-9: a
  // failed read does not throw away what the edge gave before it.
  EXPECT_TRUE(zvc::_cut_on_existing_edges({bone.face}, head, 1e-9));

  // No edge gives a parameter range: nothing to measure against.
  Faults::instance().clear();
  // The count of 1000 is far more than the number of edges, so every range query fails. The
  // tolerance of 10 would accept the cut if even one edge still gave samples close by.
  Faults::instance().arm("CurveEvaluator3D.getParameterExtents", FaultKind::Fail, 1000);
  EXPECT_FALSE(zvc::_cut_on_existing_edges({bone.face}, along, 10.0));
  Faults::instance().clear();
  // An exception while listing the edges is absorbed too, and the face simply contributes no
  // points.
  Faults::instance().arm("BRepFace.edges", FaultKind::Throw, 1000);
  EXPECT_FALSE(zvc::_cut_on_existing_edges({bone.face}, along, 10.0));
}

TEST_F(PresplitStepsTest, ExactTokensRemoveRepeatsAndRefuseAFaceWithoutToken) {
  const auto design = fx::lPlateSplitTop();
  const FaceList top = l_plate_top(design);
  EXPECT_TRUE(zvc::_exact_tokens({}, "ctx").empty());
  // The order of first appearance is kept: face 1 comes before face 0, and the second mention of
  // face 1 is dropped.
  const Tokens once = zvc::_exact_tokens({top[1], top[0], top[1]}, "ctx");
  EXPECT_EQ(once, (Tokens{zvc::_entity_token(top[1]), zvc::_entity_token(top[0])}));
  // One good read, then a failure: the second of three faces has no token. That alone refuses the
  // whole list, and the caller's context text leads the message.
  Faults::instance().arm("BRepFace.entityToken", FaultKind::Throw, 1, 1);
  EXPECT_EQ(zrv_test::failure_text([&] { zvc::_exact_tokens(top, "presplit refresh"); }),
            "presplit refresh: one or more current source faces have no entity token");
  // The component key is a set: order and repeats do not matter, a face without token adds nothing.
  Faults::instance().clear();
  EXPECT_EQ(zvc::_presplit_component_key({top[0], top[1]}), zvc::_presplit_component_key({top[1], top[0], top[1]}));
  Faults::instance().arm("BRepFace.entityToken", FaultKind::Throw, 1000);
  EXPECT_TRUE(zvc::_presplit_component_key(top).empty());
}

// Both generations find the same single region, but the later one also logs the scope count, the
// scope number and the kind.
TEST_F(PresplitStepsTest, GroupingsLogTheirCandidatesInEachGenerationsForm) {
  const auto design = fx::lPlateSplitTop();
  const FaceList top = l_plate_top(design);
  const std::vector<zvc::CutEnds> done;
  const zvc::LegacyPresplitSteps legacy(zvc::NeckRegionSettings{}, done);
  const auto first = legacy._grouping(top);
  ASSERT_EQ(first.size(), 1u);
  // Taken from the candidate itself, so the expected log lines follow whatever face order the
  // grouping produced.
  const std::string faces = zvc::_face_number_text(first[0].indices);
  EXPECT_TRUE(logged("presplit grouping: selectedFaces=3 / candidates=1 / smoothGroups=1 / creaseEdges=0 / "
                     "groupingFallback=False"));
  EXPECT_TRUE(logged("presplit candidate: faces=" + faces + " / faceCount=3 / reason=smoothConnectedFaceCount>1 / "
                     "grouping=smooth connected regions"));

  // A component key is a set of tokens, so it can serve directly as one scope over all three
  // faces. The list is not const because it is emptied below while the steps still refer to it.
  Scopes scopes{zvc::_presplit_component_key(top)};
  const std::set<zvc::NeckCutKey> cuts;
  const zvc::PresplitStepsV1754 later(design, zvc::NeckRegionSettings{}, scopes, cuts);
  const auto second = later._grouping(top);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(logged("presplit grouping: selectedFaces=3 / candidates=1 / searchScopes=1 / smoothGroups=1 / "
                     "creaseEdges=0 / groupingFallback=False"));
  EXPECT_TRUE(logged("presplit candidate: scope=1 / faces=" + faces +
                     " / kind=multi-face-region / outerEdges=None / geometricCorners=None / "
                     "reason=smoothConnectedFaceCount>1"));
  // The steps read the scope list as it stands: one scope per face now, so no candidate.
  scopes = {};
  // An empty list turns into one scope per live token, which explains the three scopes and three
  // groups in the log.
  EXPECT_TRUE(later._grouping(top).empty());
  EXPECT_TRUE(logged("presplit grouping: selectedFaces=3 / candidates=0 / searchScopes=3 / smoothGroups=3 / "
                     "creaseEdges=0 / groupingFallback=False"));

  // A single face with its counts (the dog bone has 12 outer edges).
  const DogBone bone;
  // Only the log line matters here, so the returned candidates are ignored.
  legacy._grouping({bone.face});
  EXPECT_TRUE(logged("presplit candidate: faceIndex=1 outerEdges=12 / geometricCorners="));
  // Positions count from 0 and the log counts from 1.
  EXPECT_EQ(zvc::_face_number_text({0, 2, 5}), "1,3,6");
  EXPECT_EQ(zvc::_face_number_text({}), "");
}

// The grouping tolerance is the smaller of the given value and the run setting, raised to at least
// 1e-07: 0.01 is cut to 0.0001, while -1 is lifted to the floor.
TEST_F(PresplitStepsTest, GroupingToleranceAndEdgeToleranceFloors) {
  zvc::state().run_settings.BOUNDARY_DIV_TOL_CM = 0.0001;
  EXPECT_DOUBLE_EQ(zvc::_presplit_grouping_tol(0.00005), 0.00005);
  EXPECT_DOUBLE_EQ(zvc::_presplit_grouping_tol(0.01), 0.0001);
  EXPECT_DOUBLE_EQ(zvc::_presplit_grouping_tol(-1.0), 1e-07);
  zvc::state().run_settings.BOUNDARY_DIV_TOL_CM = 0.0;
  EXPECT_DOUBLE_EQ(zvc::_presplit_grouping_tol(0.0), 1e-07);
  zvc::RegionPrep prep;
  prep.mesh_tol = 0.001;
  prep.diag = 1.0;
  // A hundredth of the diagonal would be only 0.01 here, so the floor of 0.05 applies. Diagonals
  // of 10 and 20 below rise above it, with 0.1 and 0.2.
  EXPECT_DOUBLE_EQ(zvc::_presplit_edge_tolerance(prep), 0.05);
  prep.mesh_tol = 0.004;
  prep.diag = 10.0;
  EXPECT_DOUBLE_EQ(zvc::_presplit_edge_tolerance(prep), 0.1);
  prep.mesh_tol = 0.001;
  prep.diag = 20.0;
  EXPECT_DOUBLE_EQ(zvc::_presplit_edge_tolerance(prep), 0.2);
}

TEST_F(PresplitStepsTest, RegionPreparationRaisesTheSettingsToTheirFloors) {
  std::vector<double> passed;
  // Stands in for the real preparation and records the numbers it is handed, so the raised values
  // can be read without preparing any region.
  zvc::set_neck_region_prepare_for_tests([&](const FaceList&, const std::vector<double>& s) {
    passed = s;
    return zvc::RegionPrep{};
  });
  // Each of the seven numbers lies below its minimum, so each must change on the way: by position,
  // 1 becomes 2, 0 becomes 2, 3 becomes 4, 0 becomes 1e-08, -0.5 becomes 0, 1 becomes 2 and 5
  // becomes 8.
  const zvc::NeckRegionSettings low{1, 0, 3, 0, -0.5, 1, 5, {}};
  const std::vector<zvc::CutEnds> done;
  zvc::LegacyPresplitSteps(low, done)._prep_group({});
  EXPECT_EQ(passed, (std::vector<double>{2, 2, 4, 1e-08, 0.0, 2, 8}));
  // Emptied so that the second check cannot pass on values left by the first generation.
  passed.clear();
  const Scopes scopes;
  const std::set<zvc::NeckCutKey> cuts;
  zvc::PresplitStepsV1754(nullptr, low, scopes, cuts)._prepare({});
  EXPECT_EQ(passed, (std::vector<double>{2, 2, 4, 1e-08, 0.0, 2, 8}));
  // The hook outlives this test unless it is removed, and it holds a reference to the local
  // passed.
  zvc::set_neck_region_prepare_for_tests(nullptr);
}

TEST_F(PresplitStepsTest, PostCutStepsRefuseAnEmptyResult) {
  const Scopes scopes;
  const std::set<zvc::NeckCutKey> cuts;
  const zvc::PresplitStepsV1754 steps(design, zvc::NeckRegionSettings{}, scopes, cuts);
  const zvc::RegionPrep prep;
  // The message is fixed: the label given as the last argument does not appear in it, unlike the
  // context text in the next check.
  EXPECT_EQ(zrv_test::failure_text([&] { steps._selected_part_scopes(prep, {}, {}, {}, "Source neck split faces 1"); }),
            "post-cut neck selection produced no searchable side");
  EXPECT_EQ(zrv_test::failure_text([&] { steps._replace_working_faces({}, {}, "post-split neck selection"); }),
            "post-split neck selection: neck selection produced an empty working face set");
  // A face among the outside faces and the selected ones is listed once, at its outside place.
  const auto plate = fx::lPlateSplitTop();
  const FaceList top = l_plate_top(plate);
  const zvc::PresplitStepsV1754 on_plate(plate, zvc::NeckRegionSettings{}, scopes, cuts);
  const Tokens t{zvc::_entity_token(top[0]), zvc::_entity_token(top[1]), zvc::_entity_token(top[2])};
  // The outside tokens come first in their given order, then the selected faces that are not yet
  // listed. Face 1 is already there, so only the token of face 2 is added.
  EXPECT_EQ(on_plate._replace_working_faces({t[1], t[0]}, {top[2], top[1]}, "ctx"), (Tokens{t[1], t[0], t[2]}));
}

}  // namespace
}  // namespace superseded_test
