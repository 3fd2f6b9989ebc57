// The two earlier neck pre-splits on real shapes: the dog-bone plate (one neck), the three-lobe
// prism (two waists), the project's sample part and a face of the assembly model, with scripted
// answers and host faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/api/features.hpp"
#include "platform/api/split_face.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/neck/neck_fixture.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/failure_text.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/superseded/presplit_flows.hpp"

namespace superseded_test {
namespace {

using platform::BRepFace;
using platform::Ptr;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using zr_vx_core::FaceList;
using zr_vx_core::Vec3;
namespace fx = platform::workbench::fixtures;
namespace wb = platform::workbench;
namespace zvc = zr_vx_core;

using Polyline = std::vector<Vec3>;

double dist(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Projects p onto the line through a and b and clamps the position to the segment, so a point past
// an end measures to that end. With a = (0,0,0), b = (2,0,0), p = (3,1,0): t = 6 / 4 = 1.5,
// clamped to 1, distance hypot(1, 1) = 1.414. A segment of zero length uses t = 0 and so measures
// to a, without dividing by zero.
double dist_to_segment(const Vec3& p, const Vec3& a, const Vec3& b) {
  const Vec3 ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  double t = len2 > 0 ? ((p[0] - a[0]) * ab[0] + (p[1] - a[1]) * ab[1] + (p[2] - a[2]) * ab[2]) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return dist(p, {a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]});
}

// An empty line gives infinity, so a comparison against a tolerance fails instead of passing by
// accident. A single point has no segment for the loop to visit and is measured directly.
double dist_to_polyline(const Vec3& p, const Polyline& line) {
  double best = std::numeric_limits<double>::infinity();
  if (line.size() == 1) return dist(p, line[0]);
  for (std::size_t i = 0; i + 1 < line.size(); ++i) best = std::min(best, dist_to_segment(p, line[i], line[i + 1]));
  return best;
}

Polyline sample_edge(const Ptr<platform::BRepEdge>& edge, int n) {
  Polyline out;
  for (const auto& p : zrv_test::edge_points(edge, n)) out.push_back({p[0], p[1], p[2]});
  return out;
}

// An empty list sums to 0, so the area checks below also catch a flow that hands back nothing.
double area_of(const FaceList& faces) {
  double a = 0;
  for (const auto& f : faces) a += f->area();
  return a;
}

// Every edge of the design as a dense polyline, to tell the edges a split adds from old ones.
std::vector<Polyline> edge_polylines(const Ptr<platform::Design>& design) {
  std::vector<Polyline> out;
  // The dense sampling keeps old curved edges recognisable, because new_edges measures to the
  // chords and not to the curve. On a full circle of radius 1 cm, 400 chords stray about (2 pi /
  // 400)^2 / 8 = 3.1e-5 cm, under its 1e-4 limit; a coarse polyline could make an untouched arc
  // count as new.
  for (const auto& e : zrv_test::edges_of(design)) out.push_back(sample_edge(e, 400));
  return out;
}

// The edges of the design that lie on none of `before` (their middle farther than 1e-4 cm).
std::vector<Polyline> new_edges(const Ptr<platform::Design>& design, const std::vector<Polyline>& before) {
  std::vector<Polyline> out;
  for (const auto& e : zrv_test::edges_of(design)) {
    const Polyline pts = sample_edge(e, 9);
    // The middle decides, since the ends of an added edge normally sit on the old outline and
    // would read as old. An old edge that a split has cut in two still has both halves' middles on
    // its former polyline, so neither half counts as added.
    const Vec3 mid = pts[pts.size() / 2];
    bool old = false;
    for (const auto& b : before) old = old || dist_to_polyline(mid, b) < 1e-4;
    if (!old) out.push_back(pts);
  }
  return out;
}

std::vector<Ptr<platform::SplitFaceFeature>> split_features(const Ptr<platform::Design>& design) {
  std::vector<Ptr<platform::SplitFaceFeature>> out;
  // Reads the live feature collection of the root component, so the result shows what is left
  // after a flow has removed its failed attempts.
  auto sf = design->rootComponent()->features()->splitFaceFeatures();
  for (std::size_t i = 0; i < sf->count(); ++i) out.push_back(sf->item(i));
  return out;
}

// The colour is how drawn_cuts tells a proposed cut from other drawn lines. If the flows draw in
// another colour, drawn_cuts comes back empty and the checks on the cuts fail or see nothing.
constexpr std::array<int, 4> kCutColour{255, 96, 0, 255};

// Shared fixture for both generations. A test opens a design, queues the user's answers, notes the
// existing edges, runs one flow and then compares three records: the features in the design, the
// cuts drawn for confirmation, and the texts in the report, the log and the message boxes.
class PresplitFlowTest : public neck_test::NeckEngineTest {
 protected:
  // Must come before a run, since the runners and the edge checks work on the design set here. It
  // does not empty the report or the boxes, so tests that loop over both flows clear those
  // themselves.
  void open(const Ptr<wb::WorkbenchDesign>& d) {
    design = d;
    app->setActiveProduct(design);
    zvc::state()._ui = ui;  // the diagnostic boxes need the add-in's user interface
  }

  // The cuts drawn for the confirmations so far.
  std::vector<Polyline> drawn_cuts() const {
    std::vector<Polyline> out;
    for (const auto& lines : graphics()->drawn) {
      if (lines->color != kCutColour) continue;
      Polyline pts;
      for (const auto& p : lines->points()) pts.push_back({p[0], p[1], p[2]});
      out.push_back(pts);
    }
    return out;
  }

  // Passes the same numbers as run_v1754, so a difference between the two results comes from the
  // flow and not from its settings. Keep the two calls in step.
  zvc::LegacyPresplitResult run_legacy(const FaceList& faces) {
    return zvc::_presplit_necks_on_source_v160_legacy(design->rootComponent(), design, faces, 24, 24, 48, 0.001, 0.001,
                                                      1024, 512, report);
  }
  // Returns a different type from run_legacy: this outcome also tells whether the user kept just
  // some of the parts. Tests that run both flows therefore copy the shared fields into locals.
  zvc::PresplitOutcome run_v1754(const FaceList& faces) {
    return zvc::_presplit_necks_on_source_v1754(design->rootComponent(), design, faces, 24, 24, 48, 0.001, 0.001, 1024,
                                                512, report);
  }

  // The text has to lie within a single report line; a phrase spread over two entries is not
  // found.
  bool reported(const std::string& text) const {
    for (const auto& line : report)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::size_t log_count(const std::string& text) const {
    std::size_t n = 0;
    // Adds 1 for a line that contains the text, so two occurrences on one line still count once.
    for (const auto& line : zrv_test::lines_of(log_text())) n += line.find(text) != std::string::npos;
    return n;
  }

  // Every new edge lies within `tol` of one drawn cut.
  void expect_new_edges_on_cuts(const std::vector<Polyline>& before, double tol) const {
    const auto cuts = drawn_cuts();
    // The polylines in `before` must have been taken before the flow ran; taken afterwards they
    // would contain the added edges and nothing would look new.
    const auto added = new_edges(design, before);
    // Without this check a run that added no edge would pass, because the loop below would have
    // nothing to test.
    EXPECT_FALSE(added.empty());
    for (const auto& edge : added) {
      // For each cut the farthest sample of the edge counts, and then the best cut is taken. The
      // edge must thus follow one cut along its whole length: if it starts on cut A and ends on
      // cut B, both give a large worst distance. With no cut drawn the value stays infinite and
      // the check fails.
      double worst_best = std::numeric_limits<double>::infinity();
      for (const auto& cut : cuts) {
        double worst = 0;
        for (const auto& p : edge) worst = std::max(worst, dist_to_polyline(p, cut));
        worst_best = std::min(worst_best, worst);
      }
      EXPECT_LE(worst_best, tol) << "a new edge strays from every drawn cut";
    }
  }

  // Collects the report lines of successive runs. A test that looks for a text of its second run
  // clears it first, or a line from the first run could satisfy the check.
  std::vector<std::string> report;
};

// The two-lobe prism's top (z = 1): two 6 x 6 lobes joined by one waist 2 wide at x = 6, pinched
// by V notches 2 wide at the mouth: 72 - 2 x 2 = 68 cm2.
constexpr double kLobesArea = 68.0;
// The largest edge tolerance of a region of that top: max(25 x mesh_tol, 0.01 x diag, 0.05)
// with mesh_tol 4 x fit (0.004) and diag at most sqrt(12^2 + 6^2).
const double kLobesEdgeTol = std::max(0.1, 0.01 * std::hypot(12.0, 6.0));

FaceList top_faces(const Ptr<platform::Design>& design) {
  // Both the low and the high corner must be at z = 1, which leaves the flat top. A side wall that
  // merely reaches up to z = 1 fails on its low corner.
  return zrv_test::faces_where(zrv_test::faces_of(design), [](const auto& l, const auto& h) {
    return std::abs(l[2] - 1.0) < 1e-9 && std::abs(h[2] - 1.0) < 1e-9;
  });
}

// A cut from one notch tip to the other.
void expect_cut_across_waist(const Polyline& cut) {
  // Guards front() and back() below. A failed ASSERT leaves this helper but not the calling test,
  // which goes on with its own checks.
  ASSERT_GE(cut.size(), 2u);
  // The cut may run from either notch tip to the other, so its ends are sorted by y before they
  // are compared: the tips lie at y = 2 and y = 4, the 2 cm waist centred in a lobe 6 cm high.
  const double y_lo = std::min(cut.front()[1], cut.back()[1]), y_hi = std::max(cut.front()[1], cut.back()[1]);
  EXPECT_NEAR(y_lo, 2.0, 1e-6);
  EXPECT_NEAR(y_hi, 4.0, 1e-6);
  // Checks the samples in between as well, so a cut that joins the right tips but bulges into a
  // lobe is caught.
  for (const auto& p : cut) EXPECT_NEAR(p[0], 6.0, 0.05);
}

TEST_F(PresplitFlowTest, FirstGenerationSplitsAWaistOnceAndMeetsTheCutAgain) {
  open(fx::twoLobePrism(2.0));
  const FaceList faces = top_faces(design);
  ASSERT_EQ(faces.size(), 1u);
  const auto before = edge_polylines(design);
  const auto result = run_legacy(faces);

  const auto features = split_features(design);
  ASSERT_EQ(features.size(), 1u);
  // rfind with start position 0 can match at the beginning alone, so this tests for a prefix and
  // leaves the rest of the name free.
  EXPECT_EQ(features[0]->name().rfind("ZR Split Source Face at Neck", 0), 0u) << features[0]->name();
  ASSERT_EQ(result.faces.size(), 2u);
  EXPECT_NEAR(area_of(result.faces), kLobesArea, 1e-6);
  EXPECT_FALSE(result.fallback_needed);
  // The next iteration proposes the same cut and counts it as present: 2 cuts for one split.
  EXPECT_EQ(result.cuts, 2);
  EXPECT_EQ(log_count("presplit: proposed neck cut already exists as BRep edges; left for downstream part selection"),
            1u);
  ASSERT_EQ(drawn_cuts().size(), 1u) << "one confirmation";
  expect_cut_across_waist(drawn_cuts()[0]);
  expect_new_edges_on_cuts(before, kLobesEdgeTol);
  EXPECT_TRUE(reported("presplit: source faces split at neck #1 ("));
  EXPECT_TRUE(logged("presplit start [build v2.0.1] / rule=multiFaceSmoothRegion OR outerEdges>4 OR "
                     "geometricCorners!=4"));
  EXPECT_TRUE(logged("presplit: registered 2 face token(s) from the split feature; working set now resolves to 2 face(s)"));
  // One confirmed cut leaves one remembered answer, although the flow met that cut a second time.
  EXPECT_EQ(zvc::state().NECK_SPLIT_ANSWER.size(), 1u);

  // A second call on the faces it returned: the cut lies on the edges now; nothing is added.
  report.clear();
  const auto again = run_legacy(result.faces);
  EXPECT_EQ(split_features(design).size(), 1u);
  // The seam found on the existing edges is counted although no feature is added, so `cuts` is not
  // the number of splits made. Here it is 1 while the feature count stays at the 1 from the first
  // call.
  EXPECT_EQ(again.cuts, 1);
  EXPECT_FALSE(again.fallback_needed);
  EXPECT_NEAR(area_of(again.faces), kLobesArea, 1e-6);
  EXPECT_EQ(drawn_cuts().size(), 1u) << "no confirmation for a present cut";
}

TEST_F(PresplitFlowTest, LaterGenerationKeepsBothPartsAsScopesOfTheirOwn) {
  open(fx::twoLobePrism(2.0));
  const FaceList faces = top_faces(design);
  const auto before = edge_polylines(design);
  // This flow also asks which parts to keep. The answer has to be queued before the run, because
  // the question comes up inside it, ahead of the split.
  ui->scriptInput("all");
  const auto result = run_v1754(faces);

  const auto features = split_features(design);
  ASSERT_EQ(features.size(), 1u);
  EXPECT_EQ(features[0]->name().rfind("ZR Split Source Face at Neck", 0), 0u) << features[0]->name();
  ASSERT_EQ(result.faces.size(), 2u);
  EXPECT_NEAR(area_of(result.faces), kLobesArea, 1e-6);
  EXPECT_EQ(result.cuts, 1) << "the kept parts are searched apart: the cut is never proposed again";
  EXPECT_FALSE(result.fallback_needed);
  EXPECT_FALSE(result.partial_selection);
  ASSERT_EQ(drawn_cuts().size(), 1u);
  expect_cut_across_waist(drawn_cuts()[0]);
  expect_new_edges_on_cuts(before, kLobesEdgeTol);
  EXPECT_EQ(log_count("presplit: completed cut proposed again"), 0u);
  EXPECT_TRUE(logged("presplit: Split Face starts after part selection / selected=[1, 2] / all=True"));
  EXPECT_TRUE(logged("presplit grouping: selectedFaces=2 / candidates=2 / searchScopes=2 / smoothGroups=2"));
  EXPECT_TRUE(reported("presplit: source neck #1 Split Face OK ("));
  // Builds the key from the cut as it was drawn, which ties the stored choice to the curve the
  // user saw: the map must hold exactly this key with the answer \"all\".
  const auto key = zvc::_neck_cut_cache_key_v1754(drawn_cuts()[0]).text();
  EXPECT_EQ(zvc::state().NECK_PART_SELECTION, (std::map<std::string, std::string>{{key, "all"}}));

  // A second call on its faces: the cut is an existing seam now; no feature is added.
  report.clear();
  ui->scriptInput("all");
  const auto again = run_v1754(result.faces);
  EXPECT_EQ(split_features(design).size(), 1u);
  EXPECT_EQ(again.cuts, 1);
  EXPECT_FALSE(again.fallback_needed);
  // The area shows that the seam did not cost a face: both parts come back although nothing was
  // split this time.
  EXPECT_NEAR(area_of(again.faces), kLobesArea, 1e-6);
  EXPECT_TRUE(reported("presplit: existing source neck seam selected (part1="));
  EXPECT_TRUE(logged("presplit: existing-edge validation: True / "));
}

TEST_F(PresplitFlowTest, LaterGenerationWithPartOneKeepsTheLargerSide) {
  open(fx::twoLobePrism(2.0));
  ui->scriptInput("1");
  const auto result = run_v1754(top_faces(design));
  ASSERT_EQ(split_features(design).size(), 1u);
  ASSERT_EQ(result.faces.size(), 1u);
  EXPECT_TRUE(result.partial_selection);
  EXPECT_EQ(result.cuts, 1);
  const double kept = result.faces[0]->area();
  // Equivalent to kept >= 34 for a top of 68 cm2. The 1e-9 matters because the two lobes are
  // alike: with 34 on both sides, rounding alone could otherwise fail the comparison.
  EXPECT_GE(kept, kLobesArea - kept - 1e-9) << "the larger side is part 1";
  // At least 1 cm2 must have been left out, so getting the whole unsplit top back does not pass as
  // a kept part.
  EXPECT_LT(kept, kLobesArea - 1.0);
  // A choice of some parts is not remembered, in contrast to the answer \"all\" in the test
  // before.
  EXPECT_TRUE(zvc::state().NECK_PART_SELECTION.empty());
  EXPECT_TRUE(logged("presplit: Split Face starts after part selection / selected=[1] / all=False"));
}

// The dog bone's neck is a bar 6 long and 1 wide (x 6 .. 12, y 2.5 .. 3.5) between two 6 x 6
// pads; each end of the bar is a waist. Each flow cuts the bar off the pads, every cut running
// across the bar, and hands back the whole plate (78 cm2).
TEST_F(PresplitFlowTest, BothFlowsCutTheDogBonesNeckBarAcross) {
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "v1754" : "v160");
    // Opens a fresh plate in each pass, so the second flow does not find the seams made by the
    // first.
    open(fx::dogBonePlate(1.0));
    report.clear();
    const auto before = edge_polylines(design);
    // Four answers are queued for the two cuts expected below, so a run that asks more often fails
    // on the counts and not for want of an answer.
    for (int i = 0; i < 4; ++i) ui->scriptInput("all");
    const FaceList faces = zrv_test::faces_of(design);
    FaceList out;
    // Starts at the value that fails the check, so the test passes only if a result was really
    // copied in.
    bool fallback = true;
    if (later) {
      const auto r = run_v1754(faces);
      out = r.faces, fallback = r.fallback_needed;
    } else {
      const auto r = run_legacy(faces);
      out = r.faces, fallback = r.fallback_needed;
    }
    EXPECT_FALSE(fallback);
    // Two pads of 36 cm2 and a bar of 6 cm2 make 78. A lost piece or one returned twice changes
    // the sum.
    EXPECT_NEAR(area_of(out), 78.0, 1e-6);
    const auto features = split_features(design);
    EXPECT_FALSE(features.empty());
    for (const auto& f : features) EXPECT_EQ(f->name().rfind("ZR Split Source Face at Neck", 0), 0u);
    for (const auto& cut : drawn_cuts()) {
      ASSERT_GE(cut.size(), 2u);
      EXPECT_NEAR(std::min(cut.front()[1], cut.back()[1]), 2.5, 1e-6);
      EXPECT_NEAR(std::max(cut.front()[1], cut.back()[1]), 3.5, 1e-6);
      // The slack of 1e-6 admits cuts that lie exactly on the bar's ends at x = 6 and x = 12.
      for (const auto& p : cut) EXPECT_TRUE(p[0] > 6.0 - 1e-6 && p[0] < 12.0 + 1e-6);
    }
    // For this 18 x 6 plate the diagonal rule wins: 0.01 x 18.97 = 0.19 cm, above the floor of
    // 0.1.
    expect_new_edges_on_cuts(before, std::max(0.1, 0.01 * std::hypot(18.0, 6.0)));
    // One cut at each end of the bar: the plate comes back as the two pads and the bar.
    EXPECT_EQ(features.size(), 2u);
    EXPECT_EQ(out.size(), 3u);
  }
}

// Each flow on a real model with OK and "all": every split face keeps its area in its pieces,
// the new edges follow the cuts drawn at the confirmations, and the faces handed back cover the
// selection.
struct ModelCase {
  const char* file;
  bool one_face;  // face 0:2 only, else every face
};

// The second parameter picks the flow: false runs the first generation, true the later one. Both
// take the same checks, so the body must not rely on results that one flow alone returns.
class PresplitModelTest : public PresplitFlowTest, public ::testing::WithParamInterface<std::tuple<ModelCase, bool>> {};

TEST_P(PresplitModelTest, SplitsKeepAreaAndFollowTheirCuts) {
  const auto [model, later] = GetParam();
  open(wb::WorkbenchDesign::fromStepFile(zrv_test::step_model_path(model.file)));
  FaceList faces = model.one_face ? FaceList{zrv_test::faces_of(zrv_test::bodies_of(design)[0])[2]}
                                  : zrv_test::faces_of(design);
  // Tokens and areas are read before the run and share their index. Afterwards tokens[i] is
  // resolved to the pieces of face i, whose areas must add up to areas[i].
  std::vector<std::string> tokens;
  std::vector<double> areas;
  for (const auto& f : faces) {
    tokens.push_back(zvc::_entity_token(f));
    areas.push_back(f->area());
  }
  const double selected_area = area_of(faces);
  // Starts from the first face's box and widens it over the rest, so the selection must not be
  // empty. The diagonal from lo to hi later sets the edge tolerance.
  auto [lo, hi] = zrv_test::face_bounds(faces[0]);
  for (const auto& f : faces) {
    const auto [l, h] = zrv_test::face_bounds(f);
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], l[k]), hi[k] = std::max(hi[k], h[k]);
  }
  const auto before = edge_polylines(design);
  // Queued for both flows and more generously than for the small shapes, since the number of necks
  // in the model is not fixed by this test.
  for (int i = 0; i < 30; ++i) ui->scriptInput("all");

  FaceList out;
  if (later)
    out = run_v1754(faces).faces;
  else
    out = run_legacy(faces).faces;

  EXPECT_NEAR(area_of(out), selected_area, 1e-6 * selected_area);
  // The total alone could hide one face losing what another gains, so each original face is
  // checked by itself. The allowed error is still a share of the whole selection's area.
  for (std::size_t i = 0; i < tokens.size(); ++i)
    EXPECT_NEAR(area_of(zvc::_resolve_faces_from_tokens_v152(design, {tokens[i]})), areas[i], 1e-6 * selected_area)
        << "face " << i;
  const auto features = split_features(design);
  for (const auto& f : features) EXPECT_EQ(f->name().rfind("ZR Split Source Face at Neck", 0), 0u) << f->name();
  // No component's edge tolerance exceeds max(0.1, 0.01 x the selection's diagonal).
  const double tol = std::max(0.1, 0.01 * dist(lo, hi));
  // The helper insists on at least one new edge, so it is skipped when the flow made no split.
  if (!features.empty()) expect_new_edges_on_cuts(before, tol);
  // Not an equality: a cut may be confirmed and drawn and its split then fail, which leaves more
  // cuts than features.
  EXPECT_GE(drawn_cuts().size(), features.size()) << "every split was confirmed on its drawn cut";
  if (model.one_face) {
    // The assembly's face 0:2 is a plate with six holes whose outer loop is a plain rectangle:
    // no candidate, so it comes back alone and unsplit.
    EXPECT_TRUE(features.empty());
    // Compares the face handles themselves, so the very face passed in has to come back, not just
    // one of equal area.
    EXPECT_EQ(out, faces);
  } else {
    EXPECT_FALSE(features.empty());
  }
  // Writes the count into the test's result record for reading; it decides nothing about passing.
  RecordProperty("split_features", static_cast<int>(features.size()));
}

// Two models times two flows give four runs.
INSTANTIATE_TEST_SUITE_P(Models, PresplitModelTest,
                         ::testing::Combine(::testing::Values(ModelCase{"face_recognition_sample_part.stp", false},
                                                              ModelCase{"as1_pe_203.stp", true}),
                                            ::testing::Bool()));

// ---- failure paths --------------------------------------------------------------------------

TEST_F(PresplitFlowTest, CancelEndsTheCallAndTheEarlierSplitRemains) {
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "v1754" : "v160");
    open(fx::threeLobePrism(2.0));
    const FaceList top = zrv_test::faces_where(zrv_test::faces_of(design), [](const auto& l, const auto& h) {
      return std::abs(l[2] - 1.0) < 1e-9 && std::abs(h[2] - 1.0) < 1e-9;
    });
    ASSERT_EQ(top.size(), 1u);
    // The order follows the dialogue: OK confirms the first waist, \"all\" answers the later
    // flow's question about parts, and Cancel meets the confirmation of the second waist. Without
    // the extra answer for the later flow, Cancel would come one question too early.
    ui->answerInOrder("OK");
    if (later) ui->answerInOrder("all");
    ui->answerInOrder("Cancel");
    const std::string failure = zrv_test::failure_text([&] {
      try {
        // The flows return different types, which a conditional expression cannot combine, so both
        // sides are cast to void.
        later ? (void)run_v1754(top) : (void)run_legacy(top);
      } catch (const zvc::OperationCancelled& e) {
        // Rethrown with a prefix so the comparison below also proves the exception type: another
        // error with the same text would lack \"cancelled: \".
        throw std::runtime_error(std::string("cancelled: ") + e.what());
      }
    });
    EXPECT_EQ(failure, "cancelled: Operation cancelled at the neck-split confirmation.");
    EXPECT_EQ(split_features(design).size(), 1u) << "the first waist's split stays";
  }
}

TEST_F(PresplitFlowTest, FourInvalidPartNumbersCancelTheLaterGeneration) {
  open(fx::dogBonePlate(1.0));
  // Covers four ways to be invalid: below the first part number, not a number, empty, and beyond
  // the parts on offer. The fourth bad answer is the one that ends the call.
  for (const char* answer : {"0", "x", "", "9"}) ui->scriptInput(answer);
  EXPECT_THROW(run_v1754(zrv_test::faces_of(design)), zvc::OperationCancelled);
  EXPECT_TRUE(split_features(design).empty()) << "parts are chosen before the split";
}

TEST_F(PresplitFlowTest, ARefusedSplitIsReportedShownAndLeavesNoAttempt) {
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "v1754" : "v160");
    open(fx::twoLobePrism(2.0));
    report.clear();
    // Boxes from the earlier pass would otherwise still be listed, and back() could then show the
    // other flow's message.
    ui->clearBoxes();
    if (later) ui->scriptInput("all");
    Faults::instance().arm("SplitFaceFeatures.add", FaultKind::Empty, 100000);
    const FaceList faces = top_faces(design);
    const FaceList out = later ? run_v1754(faces).faces : run_legacy(faces).faces;
    // The fault registry is shared by the whole process, so the fault is lifted before the next
    // pass runs.
    Faults::instance().clear();
    EXPECT_TRUE(split_features(design).empty());
    // A refused neck is no reason to drop the face: the selection comes back whole and unsplit.
    EXPECT_EQ(out.size(), 1u);
    const std::string head = later ? "presplit: a complete source Split Face could not be made; this neck was left "
                                     "unsplit: conversion-outline Split Face failed: "
                                   : "presplit: source Split Face failed; this neck was left unsplit: "
                                     "conversion-outline Split Face failed: ";
    EXPECT_TRUE(reported(head));
    EXPECT_TRUE(logged(later ? "presplit: source Split Face failed:\n" : "presplit: source SplitFace failed:\n"));
    const auto& boxes = ui->boxes();
    ASSERT_FALSE(boxes.empty());
    const auto& box = boxes.back();
    EXPECT_EQ(box.title, "ZR Vantro - Split processing");
    std::string message;
    // The wanted message starts inside the matching line. Both heads end with the same inner
    // prefix, so subtracting its length from the head's length keeps that prefix and drops the
    // flow's own introduction.
    for (const auto& line : report)
      if (line.rfind(head, 0) == 0) message = line.substr(head.size() - std::string("conversion-outline Split Face failed: ").size());
    ASSERT_FALSE(message.empty());
    const std::size_t reason = box.text.find("Reason:\n");
    ASSERT_NE(reason, std::string::npos);
    // The 8 is the length of \"Reason:\" plus its line break. Here substr counts bytes, which
    // equals characters as long as the message is ASCII; the last test of the file covers longer
    // characters.
    EXPECT_EQ(box.text.substr(reason + 8), message.substr(0, 1200));
    EXPECT_EQ(box.text.rfind("[build v2.0.1]\n\n", 0), 0u);
  }
}

TEST_F(PresplitFlowTest, AFaceWithoutTokenEndsTheCallAtOnce) {
  open(fx::threeLobePrism(2.0));
  const FaceList faces = zrv_test::faces_of(design);
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "v1754" : "v160");
    report.clear();
    // Stale values are planted so the checks can tell a reset from a value that was empty anyway.
    zvc::state().NECK_SPLIT_ANSWER = {{"earlier", true}};
    zvc::state().NECK_PART_SELECTION = {{"earlier", "all"}};
    zvc::state().LAST_RUN_DAMAGED = true;
    Faults::instance().arm("BRepFace.entityToken", FaultKind::Throw, 1, 2);
    FaceList out;
    // -1 and false are values the checks below reject, so they must be overwritten by a real
    // result.
    std::int64_t cuts = -1;
    bool fallback = false;
    if (later) {
      const auto r = run_v1754(faces);
      out = r.faces, cuts = r.cuts, fallback = r.fallback_needed;
      EXPECT_FALSE(r.partial_selection);
      // The later flow clears its remembered state before it looks at the tokens, while the first
      // flow looks at the tokens first and returns with the state untouched. Moving either step
      // changes what survives an early return.
      EXPECT_TRUE(zvc::state().NECK_SPLIT_ANSWER.empty()) << "reset all the same";
      EXPECT_TRUE(zvc::state().NECK_PART_SELECTION.empty());
      EXPECT_FALSE(zvc::state().LAST_RUN_DAMAGED);
    } else {
      const auto r = run_legacy(faces);
      out = r.faces, cuts = r.cuts, fallback = r.fallback_needed;
      EXPECT_EQ(zvc::state().NECK_SPLIT_ANSWER.size(), 1u) << "left as it was";
      EXPECT_TRUE(zvc::state().LAST_RUN_DAMAGED);
    }
    Faults::instance().clear();
    EXPECT_EQ(out, faces);
    EXPECT_EQ(cuts, 0);
    EXPECT_TRUE(fallback);
    EXPECT_EQ(report, (std::vector<std::string>{"presplit: missing entity tokens; source-side neck split skipped"}));
    // The early return comes before the flow's first log line, so the report is the one place
    // where this outcome can be seen.
    EXPECT_EQ(log_count("presplit"), 0u);
  }
}

TEST_F(PresplitFlowTest, EachCallStartsWithTheProcessValuesReset) {
  open(fx::box());  // six plain four-sided faces meeting at creases: no candidate
  const FaceList faces = zrv_test::faces_of(design);
  for (const bool later : {false, true}) {
    // Planted anew in each pass, because the pass before has already emptied some of these values.
    zvc::state().NECK_SPLIT_ANSWER = {{"earlier", true}};
    zvc::state().NECK_PART_SELECTION = {{"earlier", "all"}};
    zvc::state().LAST_RUN_DAMAGED = true;
    if (later) {
      const auto r = run_v1754(faces);
      EXPECT_EQ(r.cuts, 0);
      EXPECT_TRUE(zvc::state().NECK_PART_SELECTION.empty());
    } else {
      EXPECT_EQ(run_legacy(faces).cuts, 0);
      EXPECT_EQ(zvc::state().NECK_PART_SELECTION.size(), 1u) << "the first generation leaves it alone";
    }
    EXPECT_TRUE(zvc::state().NECK_SPLIT_ANSWER.empty());
    EXPECT_FALSE(zvc::state().LAST_RUN_DAMAGED);
  }
  // An empty selection passes the token check and then finds nothing to resolve.
  EXPECT_EQ(zrv_test::failure_text([&] { run_legacy({}); }), "presplit: the selected faces no longer resolve");
  EXPECT_EQ(zrv_test::failure_text([&] { run_v1754({}); }), "presplit: the selected faces no longer resolve");
}

TEST_F(PresplitFlowTest, JapaneseTextsOfTheReportAndTheBox) {
  zvc::state().LANG_SAVED = "ja";
  open(fx::twoLobePrism(2.0));
  ui->scriptInput("all");
  Faults::instance().arm("SplitFaceFeatures.add", FaultKind::Empty, 100000);
  run_v1754(top_faces(design));
  Faults::instance().clear();
  EXPECT_TRUE(reported("presplit: 元面の完全なSplit Faceに失敗したため、この箇所は元面分割せず継続します: "));
  ASSERT_FALSE(ui->boxes().empty());
  EXPECT_NE(ui->boxes().back().text.find("元面くびれ分割: 提案線の両側を完全に分離できませんでした。\n試行したSplit Faceは削除済みです。\n\n理由:\n"),
            std::string::npos);
  // The log line stays in English although the report and the box are translated, so searches in
  // the log do not depend on the chosen language.
  EXPECT_TRUE(logged("presplit: Split Face starts after part selection / selected=[1, 2] / all=True"));

  // Removes the later flow's lines, so the text checked next has to come from the first flow.
  report.clear();
  open(fx::twoLobePrism(2.0));
  Faults::instance().arm("SplitFaceFeatures.add", FaultKind::Empty, 100000);
  run_legacy(top_faces(design));
  Faults::instance().clear();
  EXPECT_TRUE(reported("presplit: 元面のSplit Faceに失敗したため、この箇所は分割せず継続します: "));
  EXPECT_NE(ui->boxes().back().text.find("元面くびれ分割: 元面のSplit Faceに失敗しました。"), std::string::npos);
}

}  // namespace
}  // namespace superseded_test

namespace superseded_test {
namespace {

// The region preparation swapped for one that fails, or for the real one without projection
// (so that the preflight fails).
class PresplitPrepFaultTest : public PresplitFlowTest {
 protected:
  void TearDown() override {
    // The replacement is held outside the fixture and would outlive the test; left in place it
    // would feed the altered preparation to tests that run afterwards.
    zvc::set_neck_region_prepare_for_tests(nullptr);
    PresplitFlowTest::TearDown();
  }
};

TEST_F(PresplitPrepFaultTest, AFailedPreparationSkipsTheCandidate) {
  zvc::set_neck_region_prepare_for_tests([](const FaceList&, const std::vector<double>&) -> zvc::RegionPrep {
    throw std::runtime_error("region perimeter is degenerate");
  });
  open(fx::twoLobePrism(2.0));
  // Both flows can share one opened design here, since a failed preparation leaves no split behind
  // for the second run to find.
  const auto legacy = run_legacy(top_faces(design));
  EXPECT_EQ(legacy.cuts, 0);
  EXPECT_FALSE(legacy.fallback_needed) << "the first generation declines the group only";
  EXPECT_TRUE(logged("presplit: region prep failed; group skipped:\n"));
  EXPECT_TRUE(logged("region perimeter is degenerate"));
  const auto later = run_v1754(top_faces(design));
  EXPECT_EQ(later.cuts, 0);
  EXPECT_TRUE(later.fallback_needed) << "the later generation leaves the candidate to the mesh side";
  EXPECT_TRUE(logged("presplit: region prep failed; candidate skipped:\n"));
  EXPECT_TRUE(split_features(design).empty());
}

TEST_F(PresplitPrepFaultTest, AFailedPreflightIsANeckThatDidNotFire) {
  zvc::set_neck_region_prepare_for_tests([](const FaceList& faces, const std::vector<double>& c) {
    // Runs the real preparation, which reads the first seven values of c, so the region itself is
    // valid. Taking away the projection afterwards moves the failure on to the preflight, the
    // stage this test is about.
    zvc::RegionPrep prep = zvc::_prepare_vantro_region_v52(faces, c[0], c[1], c[2], c[3], c[4], c[5], c[6], zvc::RunSettings{});
    prep.project.fn = nullptr;
    return prep;
  });
  open(fx::twoLobePrism(2.0));
  const auto legacy = run_legacy(top_faces(design));
  EXPECT_EQ(legacy.cuts, 0);
  EXPECT_FALSE(legacy.fallback_needed);
  EXPECT_TRUE(logged("presplit: neck preflight failed:\n"));
  EXPECT_TRUE(logged("the prepared region has no projection"));
  // The measured values print as None because the preflight failed before it had a neck to
  // measure. The first flow's line also lists the two arc values, which the later flow's line ends
  // without.
  EXPECT_TRUE(logged("presplit: neck preflight not fired / faces=1 / kind=single-face / score=None / contrast=None / "
                     "width=None / arcSmall=None / arcBig=None"));
  const auto later = run_v1754(top_faces(design));
  EXPECT_EQ(later.cuts, 0);
  EXPECT_FALSE(later.fallback_needed) << "a candidate without a neck needs no fallback";
  EXPECT_TRUE(logged("presplit: neck preflight not fired / faces=1 / kind=single-face / score=None / contrast=None / "
                     "width=None\n"));
  EXPECT_TRUE(ui->boxes().empty()) << "nothing was asked";
}

}  // namespace
}  // namespace superseded_test

namespace superseded_test {
namespace {

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. The two
// characters added per loop step in the test below take 6 bytes and count as 2.
std::size_t code_points(const std::string& s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST_F(PresplitFlowTest, ALongSplitFailureShowsItsFirst1200Characters) {
  std::string long_text;
  // 1400 characters are 4200 bytes. A limit applied to bytes would stop after about 400 of these
  // characters, so the check for 1200 tells the two ways of counting apart.
  for (int i = 0; i < 700; ++i) long_text += "分割";  // 1400 characters, 3 bytes each
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "v1754" : "v160");
    open(fx::twoLobePrism(2.0));
    report.clear();
    ui->clearBoxes();
    if (later) ui->scriptInput("all");
    Faults::instance().arm_error("SplitFaceFeatures.add", std::make_exception_ptr(platform::HostError(long_text)), 100000);
    const auto faces = top_faces(design);
    const bool fallback = later ? run_v1754(faces).fallback_needed : run_legacy(faces).fallback_needed;
    Faults::instance().clear();
    EXPECT_TRUE(fallback);
    const std::string head = "conversion-outline Split Face failed: ";
    std::string message;
    // Searches anywhere in the line, because the two flows put different introductions before the
    // shared head; the text kept starts at that head.
    for (const auto& line : report)
      if (const auto at = line.find(head); at != std::string::npos) message = line.substr(at);
    // Makes sure there is something to cut: with a message of 1200 characters or fewer the box
    // could show all of it and the limit would go untested.
    ASSERT_GT(code_points(message), 1200u) << "the report carries the whole message";
    ASSERT_FALSE(ui->boxes().empty());
    const std::string& text = ui->boxes().back().text;
    // Takes the rest of the box text, so the reason must be its last section; text added after it
    // would raise the count above 1200.
    const std::string shown = text.substr(text.find("Reason:\n") + 8);
    EXPECT_EQ(code_points(shown), 1200u);
    EXPECT_EQ(message.rfind(shown, 0), 0u) << "the box shows the message's beginning";
  }
}

}  // namespace
}  // namespace superseded_test
