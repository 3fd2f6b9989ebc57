// Cut polylines, split directions, ruled strips and normal ribbons, and the cut spline sketch:
// the cases of their values and every failure they report.
#include <algorithm>

#include "split_cut_support.hpp"
#include "zr_vx_core/host/cut_polyline.hpp"
#include "zr_vx_core/host/cut_spline_sketch.hpp"
#include "zr_vx_core/host/cut_splitters.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/split_directions.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace splitcut_test {
namespace {

using namespace zr_vx_core;

class CutTools : public SplitCutTest {};

// Compares axis by axis, so tol bounds each coordinate's error and not the distance between the
// points; the default suits values that should come out almost exactly.
void expect_vec(const Vec3& got, const Vec3& want, double tol = 1e-12) {
  EXPECT_NEAR(got[0], want[0], tol);
  EXPECT_NEAR(got[1], want[1], tol);
  EXPECT_NEAR(got[2], want[2], tol);
}

// ---- cut polylines --------------------------------------------------------------------------

TEST_F(CutTools, PolylineLengthIsOpen) {
  EXPECT_EQ(_polyline_length3({}), 0.0);
  // An empty list and a lone point have no segment, so both must give exactly zero.
  EXPECT_EQ(_polyline_length3({{1, 2, 3}}), 0.0);
  // The 3-4-5 segment tells open from closed: adding a way back to the start would give 10.
  EXPECT_DOUBLE_EQ(_polyline_length3({{0, 0, 0}, {3, 4, 0}}), 5.0);
  // This path returns to the origin only because the origin is listed again; its last segment adds
  // sqrt(2) to the two sides of length 1.
  EXPECT_DOUBLE_EQ(_polyline_length3({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}), 2.0 + std::sqrt(2.0));
}

TEST_F(CutTools, DecimationCleansRepeatsAndBoundsTheCount) {
  struct Case {
    const char* name;
    std::vector<Vec3> in;
    double tol;
    std::vector<Vec3> want;
  };
  // The tolerance is a distance to the last point kept, and the end of the input gets no
  // exception. In the last row 2.5 lies 0.5 from the kept 2.0, within the tolerance of 1, so the
  // result ends at 2.0.
  const std::vector<Case> cases = {
      {"empty", {}, 1e-8, {}},
      {"one point", {{1, 1, 1}}, 1e-8, {{1, 1, 1}}},
      {"two apart", {{0, 0, 0}, {1, 0, 0}}, 1e-8, {{0, 0, 0}, {1, 0, 0}}},
      {"two within", {{0, 0, 0}, {1e-9, 0, 0}}, 1e-8, {{0, 0, 0}}},
      {"a run of repeats", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}}, 1e-8, {{0, 0, 0}, {1, 0, 0}}},
      // Against the last kept point: steps of 0.4 with tolerance 1 keep every third point.
      {"slow drift", straight({0, 0, 0}, {2.4, 0, 0}, 7), 1.0, {{0, 0, 0}, {1.2, 0, 0}, {2.4, 0, 0}}},
      {"last within the tolerance of the last kept", {{0, 0, 0}, {2, 0, 0}, {2.5, 0, 0}}, 1.0, {{0, 0, 0}, {2, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = _decimate_open_polyline_v152(c.in, 64, c.tol);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) expect_vec(got[i], c.want[i], 1e-12);
  }
}

TEST_F(CutTools, DecimationKeeps64AndResamples65To64) {
  std::vector<Vec3> pts;
  // Even indices are stretched by 1.1, which makes the spacing uneven. Any resampling of these 64
  // points would move them, so the exact comparison below proves they were passed through.
  for (int i = 0; i < 64; ++i) pts.push_back({double(i) * (i % 2 ? 1.0 : 1.1), std::sin(i * 0.3), 0.0});
  const auto kept = _decimate_open_polyline_v152(pts);
  EXPECT_EQ(kept, pts);
  // The 65th point exceeds the default limit and forces the resampling branch.
  pts.push_back({70.0, 0.0, 0.0});
  const auto res = _decimate_open_polyline_v152(pts);
  ASSERT_EQ(res.size(), 64u);
  expect_vec(res.front(), pts.front());
  // The far end gets a looser tolerance than the start because it is reached by adding up arc
  // length, which leaves rounding error.
  expect_vec(res.back(), pts.back(), 1e-9);
  // Equal arc-length spacing along the cleaned polyline.
  const double step = _polyline_length3(pts) / 63.0;
  // 64 points leave 63 equal steps. The distance between two neighbours is a straight chord and
  // can be shorter than the arc step where the polyline bends, hence an upper bound and not an
  // equality.
  EXPECT_LE(_dist(res[10], res[11]), step + 1e-9);
  // A count below 2 still gives both ends.
  EXPECT_EQ(_decimate_open_polyline_v152(pts, 1).size(), 2u);
  // Resampling needs the engine; cleaning alone does not.
  state()._vx.reset();
  EXPECT_THROW(_decimate_open_polyline_v152(pts), std::exception);
  EXPECT_EQ(_decimate_open_polyline_v152(straight({0, 0, 0}, {1, 0, 0}, 10)).size(), 10u);
}

// ---- split directions -----------------------------------------------------------------------

CutJobView job_with_normal(std::function<std::optional<Vec3>(const Vec3&)> fn) {
  // Only the normal query is set and the other fields keep their defaults; tests that depend on
  // mesh_tol or diag must assign them afterwards.
  CutJobView job;
  job.normal_at = std::move(fn);
  return job;
}

TEST_F(CutTools, CandidateDirectionsOfTheExamples) {
  const auto cut = straight({0, 0, 0}, {10, 0, 0}, 10);
  const double s = 1.0 / std::sqrt(3.0);
  struct Case {
    const char* name;
    CutJobView job;
    std::vector<Vec3> want;
  };
  CutJobView xy_outline;
  // This job has no normal query, so the plane of the outline has to supply the first direction.
  // The rectangle lies in z = 0, which gives a normal along Z.
  xy_outline.source_boundary3 = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
  // The unit normal comes first, then the axes from best to least aligned with it: in the first
  // row Z scores 0.8, X 0.6 and Y 0. Equal scores keep the order X, Y, Z, as the diagonal row
  // shows. An axis parallel to the normal is left out even when it points the other way, so the
  // rows along Z have three entries.
  const std::vector<Case> cases = {
      {"tilted normal", job_with_normal([](const Vec3&) { return Vec3{0.6, 0.0, 0.8}; }),
       {{0.6, 0, 0.8}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
      {"normal along Z", job_with_normal([](const Vec3&) { return Vec3{0, 0, 1}; }), {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
      {"normal against Z", job_with_normal([](const Vec3&) { return Vec3{0, 0, -3}; }),
       {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}}},
      {"no query, outline in XY", xy_outline, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
      {"diagonal normal keeps every axis", job_with_normal([](const Vec3&) { return Vec3{1, 1, 1}; }),
       {{s, s, s}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
      {"query failing everywhere", job_with_normal([](const Vec3&) -> std::optional<Vec3> { throw std::runtime_error("x"); }),
       {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = _candidate_split_directions_v152(c.job, cut);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // The outline's normal may come out either way up; only its line matters.
      if (std::string(c.name).find("outline") != std::string::npos && i == 0)
        EXPECT_NEAR(std::abs(got[0][2]), 1.0, 1e-12);
      else
        expect_vec(got[i], c.want[i], 1e-12);
    }
  }
}

TEST_F(CutTools, AverageNormalSamplingStridesAndFallbacks) {
  // The counts fit a stride of n / 24 rounded down, but at least 1: 47 points are all queried, 48
  // use stride 2 and give 24 calls, 100 use stride 4 and give 25.
  for (auto [n, calls] : std::vector<std::pair<int, int>>{{47, 47}, {48, 24}, {100, 25}}) {
    int seen = 0;
    auto job = job_with_normal([&](const Vec3&) {
      ++seen;
      // A length of 2 shows that the average is brought to unit length.
      return Vec3{0, 0, 2};
    });
    const auto [primary, sampled] = _average_cut_normal_v152(job, straight({0, 0, 0}, {1, 0, 0}, n));
    EXPECT_EQ(seen, calls) << n;
    EXPECT_EQ(static_cast<int>(sampled.size()), calls);
    expect_vec(primary, {0, 0, 1});
  }
  // Cancelling samples give the middle sample.
  int k = 0;
  // The counter makes the answer depend on call order: Z for the first point, -Z for the second.
  // They sum to zero, and the middle of two samples is index 1, so -Z is expected. Querying a
  // point twice would change the result.
  auto cancel = job_with_normal([&](const Vec3&) { return (k++ % 2) ? Vec3{0, 0, -1} : Vec3{0, 0, 1}; });
  auto [primary, sampled] = _average_cut_normal_v152(cancel, straight({0, 0, 0}, {1, 0, 0}, 2));
  ASSERT_EQ(sampled.size(), 2u);
  expect_vec(primary, {0, 0, -1});
  // No sample: an empty outline falls back to the cut points; too few points give Z.
  CutJobView none;
  // The three points span the plane x = 0, so the normal is along X. Its sign depends on the
  // winding, which is why only the magnitude is checked.
  auto [p1, s1] = _average_cut_normal_v152(none, {{0, 0, 0}, {0, 4, 0}, {0, 4, 3}});
  EXPECT_TRUE(s1.empty());
  EXPECT_NEAR(std::abs(p1[0]), 1.0, 1e-12);
  auto [p2, s2] = _average_cut_normal_v152(none, {{0, 0, 0}, {0, 4, 0}});
  expect_vec(p2, {0, 0, 1});
  // Tiny and missing normals lose their sample only.
  auto sparse = job_with_normal([](const Vec3& p) -> std::optional<Vec3> {
    if (p[0] < 0.5) return std::nullopt;
    if (p[0] < 0.7) return Vec3{1e-12, 0, 0};
    return Vec3{0, 1, 0};
  });
  auto [p3, s3] = _average_cut_normal_v152(sparse, straight({0, 0, 0}, {1, 0, 0}, 11));
  EXPECT_EQ(s3.size(), 4u);
  expect_vec(p3, {0, 1, 0});
}

// ---- ruled strips and normal ribbons --------------------------------------------------------

TEST_F(CutTools, RuledStripSpans) {
  struct Case {
    const char* name;
    double diag, mesh_tol, cut;
    Vec3 direction;
    double span;
  };
  // Here span is the reach to one side of the cut. The values fit the largest of 0.15 x diag, 0.12
  // x cut length, 30 x mesh_tol and 0.05. In the first row these are 3.0, 1.2, 0.03 and 0.05, so
  // 3.0 wins. The direction of length 5 still gives 1.2, because only its line counts and not its
  // length.
  const std::vector<Case> cases = {
      {"diagonal term", 20.0, 0.001, 10.0, {0, 0, 1}, 3.0},
      {"floor", 0.0, 0.0, 0.1, {0, 0, 1}, 0.05},
      {"cut-length term", 0.0, 0.001, 10.0, {0, 0, 5}, 1.2},
      {"tolerance term", 0.0, 0.1, 1.0, {0, 0, 1}, 3.0},
      {"zero direction sweeps along Z", 20.0, 0.001, 10.0, {0, 0, 0}, 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CutJobView job;
    job.diag = c.diag;
    job.mesh_tol = c.mesh_tol;
    auto strip = _create_ruled_splitter_v152(job, straight({0, 0, 0}, {c.cut, 0, 0}, 20), c.direction);
    ASSERT_TRUE(strip);
    const Vec3 e = extent(strip);
    EXPECT_NEAR(e[0], c.cut, 1e-6);
    // The strip reaches span to both sides of the cut, so its full height is twice the tabled
    // value.
    EXPECT_NEAR(e[2], 2 * c.span, 1e-6);
    // The area would differ from length times height if the strip were slanted, folded or had a
    // gap, which the extents alone could miss.
    EXPECT_NEAR(strip->area(), c.cut * 2 * c.span, 1e-6);
  }
}

TEST_F(CutTools, NormalRibbonSpansAndNormals) {
  auto up = job_with_normal([](const Vec3&) { return Vec3{0, 0, 1}; });
  up.mesh_tol = 0.001;
  // For a cut 10 long the reach to one side is 2.2 times the scale. Zero and negative scales both
  // give 0.11, the same as a scale of 0.05, so the ribbon never collapses or turns over.
  for (auto [scale, span] : std::vector<std::pair<double, double>>{{1.0, 2.2}, {2.2, 4.84}, {0.4, 0.88}, {0.0, 0.11}, {-1.0, 0.11}}) {
    SCOPED_TRACE(scale);
    auto ribbon = _create_normal_ribbon_splitter_v161(up, straight({0, 0, 0}, {10, 0, 0}, 30), scale);
    EXPECT_NEAR(extent(ribbon)[2], 2 * span, 1e-6);
  }
  // On a cut 0.2 long, 0.22 x length would be only 0.044, but the reach is held at 0.08. The scale
  // is applied after that minimum: 0.08 x 2.2 = 0.176 to each side, or 0.352 in all.
  auto r = _create_normal_ribbon_splitter_v161(up, straight({0, 0, 0}, {0.2, 0, 0}, 5), 1.0);
  EXPECT_NEAR(extent(r)[2], 0.16, 1e-6);
  r = _create_normal_ribbon_splitter_v161(up, straight({0, 0, 0}, {0.2, 0, 0}, 5), 2.2);
  EXPECT_NEAR(extent(r)[2], 0.352, 1e-6);

  // Alternating signs are turned to the first normal's side: a flat ribbon 10 x 4.4.
  int k = 0;
  // Without the turning, neighbouring offsets would point to opposite sides and the ribbon would
  // cross itself between samples.
  auto alternating = job_with_normal([&](const Vec3&) { return (k++ % 2) ? Vec3{0, -1, 0} : Vec3{0, 1, 0}; });
  alternating.mesh_tol = 0.001;
  r = _create_normal_ribbon_splitter_v161(alternating, straight({0, 0, 0}, {10, 0, 0}, 30));
  EXPECT_NEAR(extent(r)[1], 4.4, 1e-6);
  EXPECT_NEAR(extent(r)[2], 0.0, 1e-6);
  EXPECT_NEAR(r->area(), 44.0, 1e-6);
  // A query failing everywhere offsets along Z; a zero normal takes the previous one.
  auto failing = job_with_normal([](const Vec3&) -> std::optional<Vec3> { throw std::runtime_error("no"); });
  r = _create_normal_ribbon_splitter_v161(failing, straight({0, 0, 0}, {10, 0, 0}, 30));
  EXPECT_NEAR(extent(r)[2], 4.4, 1e-6);
  EXPECT_NEAR(extent(r)[1], 0.0, 1e-6);
  // Falling back to Z in the gap would give the ribbon some height in z; the zero z extent and the
  // full area of 44 show that the Y normal is carried through.
  auto gap = job_with_normal([](const Vec3& p) { return p[0] > 4 && p[0] < 6 ? Vec3{0, 0, 0} : Vec3{0, 1, 0}; });
  r = _create_normal_ribbon_splitter_v161(gap, straight({0, 0, 0}, {10, 0, 0}, 30));
  EXPECT_NEAR(extent(r)[2], 0.0, 1e-6);
  EXPECT_NEAR(r->area(), 44.0, 1e-6);
  // Two points: both normals kept as sampled, no smoothing.
  int j = 0;
  // The first query answers Z and the second Y, so each end must have its corners 2.2 away along
  // its own normal. Smoothing would blend the two and move all four corners.
  auto two = job_with_normal([&](const Vec3&) { return j++ ? Vec3{0, 1, 0} : Vec3{0, 0, 1}; });
  r = _create_normal_ribbon_splitter_v161(two, {{0, 0, 0}, {10, 0, 0}});
  std::vector<Vec3> corners;
  auto vs = r->vertices();
  for (std::size_t i = 0; i < vs->count(); ++i) corners.push_back(_p3(vs->item(i)->geometry()));
  // Looks the corner up by position, since the order in which the body lists its vertices is not
  // fixed.
  auto has = [&](Vec3 p) { return std::any_of(corners.begin(), corners.end(), [&](const Vec3& c) { return _dist(c, p) < 1e-9; }); };
  EXPECT_TRUE(has({0, 0, 2.2}));
  EXPECT_TRUE(has({0, 0, -2.2}));
  EXPECT_TRUE(has({10, 2.2, 0}));
  EXPECT_TRUE(has({10, -2.2, 0}));
}

TEST_F(CutTools, SplitterFailureTexts) {
  CutJobView job;
  const auto cut = straight({0, 0, 0}, {10, 0, 0}, 8);
  auto up = job_with_normal([](const Vec3&) { return Vec3{0, 0, 1}; });
  struct Case {
    const char* member;
    FaultKind kind;
    std::function<void()> call;
    std::string text;
  };
  // Both builders run against the same faults. The wire errors read the same for either, while the
  // ruled-surface error names the builder that failed.
  auto ruled = [&] { _create_ruled_splitter_v152(job, cut, {0, 0, 1}); };
  auto ribbon = [&] { _create_normal_ribbon_splitter_v161(up, cut); };
  const std::vector<Case> cases = {
      {"TemporaryBRepManager.get", FaultKind::Empty, ruled, "TemporaryBRepManager is unavailable"},
      {"TemporaryBRepManager.get", FaultKind::Empty, ribbon, "TemporaryBRepManager is unavailable"},
      {"TemporaryBRepManager.createWireFromCurves", FaultKind::Empty, ruled, "TemporaryBRep wire creation failed"},
      {"BRepBody.wires", FaultKind::Empty, ruled, "TemporaryBRep wire body contains no wire"},
      {"BRepBody.wires", FaultKind::Throw, ribbon, "TemporaryBRep wire body contains no wire"},
      {"TemporaryBRepManager.createRuledSurface", FaultKind::Empty, ruled, "TemporaryBRep ruled-surface creation failed"},
      {"TemporaryBRepManager.createRuledSurface", FaultKind::Empty, ribbon, "normal-ribbon ruled-surface creation failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Clearing before each row keeps a fault that the previous row did not use up from firing in
    // this one.
    Faults::instance().clear();
    Faults::instance().arm(c.member, c.kind);
    EXPECT_EQ(failure_text(c.call), c.text);
  }
  Faults::instance().clear();
  // The two equal points clean down to one, which is no cut; the ribbon below is refused for its
  // single point in the same words.
  EXPECT_EQ(failure_text([&] { _create_ruled_splitter_v152(job, {{1, 1, 1}, {1, 1, 1}}, {0, 0, 1}); }),
            "cut polyline is too short");
  EXPECT_EQ(failure_text([&] { _create_normal_ribbon_splitter_v161(up, {{1, 1, 1}}); }), "cut polyline is too short");
  // A ribbon without a normal query fails before any host geometry is made.
  EXPECT_EQ(failure_text([&] { _create_normal_ribbon_splitter_v161(job, cut); }),
            "normal_at is unavailable for the normal ribbon");
  // The count starts at the clear() above, so this also covers the two calls that were refused as
  // too short.
  EXPECT_EQ(Faults::instance().calls("TemporaryBRepManager.createWireFromCurves"), 0);
  auto manager = platform::TemporaryBRepManager::get();
  // The helper is called directly because the builders clean their input first. Steps of about
  // 1e-11 count as zero length, so no segment is left to make a curve from.
  EXPECT_EQ(failure_text([&] { _wire_from_offset_polyline_v152(manager, {{0, 0, 0}, {1e-11, 0, 0}, {0, 1e-11, 0}}, {5, 0, 0}); }),
            "split wire has no non-zero segments");
  // A host answering a sequence whose first item is the body.
  Faults::instance().arm("TemporaryBRepManager.createWireFromCurves.asSequence", FaultKind::Empty, 2);
  // Empty does not stand for a failure here: the builder has to take the body out of the sequence
  // and succeed. A ruled strip runs between two wires, so the answer is armed for two calls.
  EXPECT_TRUE(_create_ruled_splitter_v152(job, cut, {0, 1, 0}));
}

// ---- the cut spline sketch ------------------------------------------------------------------

std::vector<Vec3> fit_points(const CutSplineSketch& s) {
  // Keeps the order of the collection, so front() and back() are the two extended ends of the
  // spline.
  std::vector<Vec3> out;
  auto c = s.spline->fitPoints();
  for (std::size_t i = 0; i < c->count(); ++i) out.push_back(_p3(std::dynamic_pointer_cast<platform::Point3D>(c->item(i))));
  return out;
}

TEST_F(CutTools, CutSplineExtensionsAndFitPoints) {
  auto d = platform::workbench::fixtures::box();
  auto root = d->rootComponent();
  struct Case {
    const char* name;
    double mesh_tol, extend;
    double ext;
  };
  // Each end is extended by the larger of extend x length and five times mesh_tol: 0.02 x 10 = 0.2
  // against 0.005 in the first row, and 0.2 against 0.5 in the second.
  for (const auto& c : std::vector<Case>{{"fraction", 0.001, 0.02, 0.2}, {"five tolerances", 0.1, 0.02, 0.5}}) {
    SCOPED_TRACE(c.name);
    CutJobView job;
    job.mesh_tol = c.mesh_tol;
    const auto s = _create_cut_spline_sketch_v161(root, job, straight({0, 0, 5}, {10, 0, 5}, 11), c.extend);
    const auto fit = fit_points(s);
    // The 11 cut points are all kept, and one extension point is added at each end.
    ASSERT_EQ(fit.size(), 13u);
    expect_vec(fit.front(), {-c.ext, 0, 5}, 1e-12);
    expect_vec(fit.back(), {10 + c.ext, 0, 5}, 1e-12);
    EXPECT_EQ(s.sketch->name(), "ZR Neck Cut Curve");
  }
  CutJobView job;
  job.mesh_tol = 0.001;
  // More than 64 points: 66 fit points.
  std::vector<Vec3> wavy;
  // The 200 points are first reduced to 64, then the two extension points are added.
  for (int i = 0; i < 200; ++i) wavy.push_back({i * 0.05, std::sin(i * 0.05), 5.0});
  auto s = _create_cut_spline_sketch_v161(root, job, wavy);
  EXPECT_EQ(fit_points(s).size(), 66u);
  // Two points: four collinear fit points.
  s = _create_cut_spline_sketch_v161(root, job, {{0, 0, 0}, {0, 4, 0}});
  const auto four = fit_points(s);
  ASSERT_EQ(four.size(), 4u);
  for (const auto& p : four) EXPECT_NEAR(p[0], 0.0, 1e-12);
  // No extend argument is passed, so this pins the default fraction: 0.02 x 4 = 0.08 beyond the
  // start.
  EXPECT_NEAR(four[0][1], -0.08, 1e-12);
  // No extension and no tolerance: each end twice.
  s = _create_cut_spline_sketch_v161(root, CutJobView{}, {{0, 0, 0}, {0, 4, 0}, {1, 5, 0}}, 0.0);
  const auto twice = fit_points(s);
  ASSERT_EQ(twice.size(), 5u);
  EXPECT_EQ(twice[0], twice[1]);
  EXPECT_EQ(twice[3], twice[4]);
  // A cut at z = 5 is fitted at z = 5, not on the sketch plane.
  s = _create_cut_spline_sketch_v161(root, job, {{0, 0, 5}, {3, 1, 5}, {6, 0, 5}});
  auto ev = s.spline->evaluator();
  double t0 = 0, t1 = 0;
  ev->getParameterExtents(t0, t1);
  // Samples along the whole curve, because a spline could pass through its fit points at the right
  // height and still leave the plane between them.
  for (int i = 0; i <= 10; ++i) {
    Ptr<platform::Point3D> p;
    ev->getPointAtParameter(t0 + (t1 - t0) * i / 10.0, p);
    EXPECT_NEAR(p->z(), 5.0, 1e-9);
  }
  // Renaming may fail without failing the call.
  Faults::instance().arm("Sketch.name.set", FaultKind::Throw);
  EXPECT_NO_THROW(_create_cut_spline_sketch_v161(root, job, {{0, 0, 0}, {1, 0, 0}}));
}

TEST_F(CutTools, FailedCutSplineLeavesNoSketch) {
  auto d = platform::workbench::fixtures::box();
  auto root = d->rootComponent();
  CutJobView job;
  job.mesh_tol = 0.01;
  struct Case {
    const char* member;
    FaultKind kind;
    std::vector<Vec3> cut;
    std::string text;
  };
  // The first row arms no fault: its points lie only 0.0001 apart, well under the mesh_tol of
  // 0.01. An empty text means that the call must fail but its wording is not fixed.
  const std::vector<Case> cases = {
      {"", FaultKind::Empty, {{1, 1, 1}, {1, 1, 1.0001}, {1, 1, 1}}, "cut polyline is too short"},
      {"SketchFittedSplines.add", FaultKind::Empty, straight({0, 0, 0}, {5, 0, 0}, 5), "fitted spline creation failed"},
      {"Sketch.modelToSketchSpace", FaultKind::Throw, straight({0, 0, 0}, {5, 0, 0}, 5), ""},
      {"SketchFittedSplines.add", FaultKind::Throw, straight({0, 0, 0}, {5, 0, 0}, 5), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    Faults::instance().clear();
    if (*c.member) Faults::instance().arm(c.member, c.kind);
    const std::string text = failure_text([&] { _create_cut_spline_sketch_v161(root, job, c.cut); });
    if (!c.text.empty()) EXPECT_EQ(text, c.text);
    else EXPECT_NE(text, "(no failure)");
    // All rows share one design, so a sketch left by any of them would also show up in the rows
    // after it. The call has to delete its sketch on every failure, whether the host returns
    // nothing or throws.
    EXPECT_EQ(root->sketches()->count(), 0u);
  }
  // A deletion that fails as well does not hide the first error.
  Faults::instance().clear();
  Faults::instance().arm("SketchFittedSplines.add", FaultKind::Empty);
  // Both faults are armed together: the spline fails first, then the deletion throws during the
  // cleanup. The message must still be the spline's, so the cleanup has to swallow its own error.
  Faults::instance().arm("Sketch.deleteMe", FaultKind::Throw);
  EXPECT_EQ(failure_text([&] { _create_cut_spline_sketch_v161(root, job, straight({0, 0, 0}, {5, 0, 0}, 5)); }),
            "fitted spline creation failed");
}

}  // namespace
}  // namespace splitcut_test
