// Cage relaxation: the Jacobi smoothing with its projection budget and progress events, and
// the hand-off of the whole loop to an installed accelerator.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/support/cage_reference.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

namespace zve = zr_vantro_engine;
using zve::Vec3;

namespace {

struct Event {
  std::string stage;
  zve::ProgressData data;
};

// A missing key throws, and so does std::get when the value is not a long long, so a renamed or
// retyped field fails the test and is not read as 0.
long long value_of(const zve::ProgressData& d, const std::string& key) {
  for (const auto& [k, v] : d)
    if (k == key) return std::get<long long>(v);
  throw std::out_of_range(key);
}

// A flat grid with its border locked and its interior jittered in the plane.
zve::QuadMesh jittered_plate(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> j(-0.3, 0.3);
  // Border vertices draw no random number, and the braces fix the order of the draws as x, y, z,
  // so a seed gives the same plate on each run of a given build. The interior gets z jitter too,
  // which onto_plane takes away again.
  auto m = cage_ref::grid_cage(n, n, [&](int r, int c) {
    const bool border = r == 0 || c == 0 || r == n - 1 || c == n - 1;
    return Vec3{c + (border ? 0.0 : j(rng)), r + (border ? 0.0 : j(rng)), border ? 0.0 : j(rng)};
  });
  // Vertices are numbered row by row. For n = 7 this locks 24 of 49 and leaves 25 free.
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) m.locked[r * n + c] = r == 0 || c == 0 || r == n - 1 || c == n - 1;
  return m;
}

Vec3 onto_plane(const Vec3& p) { return {p[0], p[1], 0.0}; }

class FakeProjection : public zve::NativeTriProjection {
 public:
  bool valid() const override { return true; }
  long long tri_count() const override { return 2; }
  zve::ProjectionHit project(const Vec3& p) const override { return {onto_plane(p), true, std::fabs(p[2])}; }
};

// Records what relax hands over and returns a canned answer. The overrides are const, so the
// recording fields have to be mutable. Their starting values differ from what the hand-off test
// expects, so a value that was never passed on shows up as a mismatch.
class FakeAccelerator : public zve::NativeAccelerator {
 public:
  mutable int calls = 0;
  mutable long long got_iters = -99;
  mutable double got_damp = 0.0;
  mutable std::optional<long long> got_budget;
  mutable bool got_progress = false;
  mutable std::size_t got_quads = 0;
  mutable std::shared_ptr<zve::NativeTriProjection> got_proj;
  mutable std::vector<bool> got_locked;
  // What relax_native answers: the given vertices shifted by +1 in z, unless told otherwise.
  std::function<zve::NativeRelaxResult(const std::vector<Vec3>&)> answer = [](const std::vector<Vec3>& v) {
    zve::NativeRelaxResult r;
    for (auto p : v) r.positions.push_back({p[0], p[1], p[2] + 1.0});
    r.iterations = 7;
    return r;
  };
  // The triangles are ignored. The hand-off test supplies its own handle, so finding that same
  // pointer in got_proj shows that relax passed it through.
  std::shared_ptr<zve::NativeTriProjection> TriProjection(const std::vector<Vec3>&,
                                                          const std::vector<long long>&) const override {
    return std::make_shared<FakeProjection>();
  }
  zve::NativeRelaxResult relax_native(const std::vector<Vec3>& vertices, const std::vector<bool>& locked,
                                      const std::vector<std::array<long long, 4>>& quads,
                                      const std::shared_ptr<zve::NativeTriProjection>& proj, long long iterations,
                                      double damping, std::optional<long long> update_budget,
                                      const zve::ProgressFn& progress) const override {
    // Counted before the answer is built, so a call whose result relax then refuses is counted as
    // well.
    ++calls;
    got_iters = iterations;
    got_damp = damping;
    got_budget = update_budget;
    got_progress = static_cast<bool>(progress);
    got_quads = quads.size();
    got_proj = proj;
    got_locked = locked;
    return answer(vertices);
  }
};

// Installs the accelerator for the lifetime of the object. The engine state is global to the
// process, so the destructor resets it even when a test leaves the block early; otherwise later
// tests could run on the fake. The lambda holds its own shared pointer, which keeps the
// accelerator alive while the loader exists.
class AcceleratorScope {
 public:
  explicit AcceleratorScope(std::shared_ptr<const zve::NativeAccelerator> acc) {
    zve::load_engine([acc] { return acc; });
  }
  ~AcceleratorScope() { zve::reset_engine_state(); }
};

}  // namespace

TEST(CageRelax, LockedBorderPlateRelaxesOntoTheUniformGrid) {
  auto plate = jittered_plate(7, 5);
  int calls = 0;
  const int done = plate.relax([&](const Vec3& p) { ++calls; return onto_plane(p); }, 400, 0.5);
  EXPECT_EQ(done, 400);
  // Only the 25 unlocked vertices are projected, once per iteration, which makes 10000 calls.
  EXPECT_EQ(calls, 400 * 25);
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 7; ++c) {
      // With the border fixed on whole numbers, the uniform grid is the resting state: there each
      // interior vertex is already the mean of its four neighbours. z is compared exactly because
      // onto_plane writes 0.0 as the last step.
      EXPECT_NEAR(plate.verts[r * 7 + c][0], c, 1e-9);
      EXPECT_NEAR(plate.verts[r * 7 + c][1], r, 1e-9);
      EXPECT_EQ(plate.verts[r * 7 + c][2], 0.0);
    }
}

TEST(CageRelax, SphereCageEvensOutAndStaysOnTheSphere) {
  auto sphere = cage_ref::cube_sphere(2.0, 6);
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> j(-0.08, 0.08);
  // Scales a point to radius 2. It divides by the length, so the point must not be the origin.
  auto onto_sphere = [](const Vec3& p) {
    const double l = zve::_length(p);
    return Vec3{2.0 * p[0] / l, 2.0 * p[1] / l, 2.0 * p[2] / l};
  };
  // The jittered points go back onto the sphere first, so the edge lengths before and after are
  // both measured on the same surface.
  for (auto& p : sphere.verts) p = onto_sphere({p[0] + j(rng), p[1] + j(rng), p[2] + j(rng)});
  const auto before = sphere.edge_stats();
  sphere.relax(onto_sphere, 40);
  const auto after = sphere.edge_stats();
  // The ratio of longest to shortest edge does not depend on the size of the cage. It has to fall
  // by more than 30 percent.
  EXPECT_LT(after.longest / after.shortest, 0.7 * (before.longest / before.shortest));
  for (const auto& p : sphere.verts) EXPECT_NEAR(zve::_length(p), 2.0, 1e-12);
  // On a sphere around the origin the position itself is the outward direction, so it can serve as
  // the reference normal.
  EXPECT_EQ(sphere.fold_count([](const Vec3& p) { return p; }), 0);
}

TEST(CageRelax, BudgetCutsIterationsAndProgressReportsThem) {
  struct Case {
    int iters;
    std::optional<long long> budget;
    bool all_locked;
    int expect;
  };
  // 300 movable vertices: a 22 x 22 plate has 20 x 20 = 400 interior ones; lock 100 of them.
  auto make = [](bool all_locked) {
    auto m = jittered_plate(22, 1);
    int extra = 100;
    for (std::size_t i = 0; i < m.locked.size(); ++i) {
      if (all_locked) m.locked[i] = true;
      else if (!m.locked[i] && extra > 0) { m.locked[i] = true; --extra; }
    }
    return m;
  };
  // A budget buys whole iterations only: 1000 / 300 gives 3, since a fourth would need 1200
  // projections. Zero or negative budgets and negative iteration counts give none. With everything
  // locked an iteration costs no projections, so even a budget of 0 allows all 40.
  const Case cases[] = {{40, 1000, false, 3}, {40, 0, false, 0}, {40, -5, false, 0}, {-3, std::nullopt, false, 0},
                        {40, 0, true, 40},    {5, std::nullopt, false, 5}};
  for (const auto& c : cases) {
    auto m = make(c.all_locked);
    const auto start = m.verts;
    int calls = 0;
    std::vector<Event> events;
    const int done = m.relax([&](const Vec3& p) { ++calls; return onto_plane(p); }, c.iters, 0.5,
                             [&](const std::string& s, const zve::ProgressData& d) { events.push_back({s, d}); },
                             c.budget);
    EXPECT_EQ(done, c.expect);
    const int movable = c.all_locked ? 0 : 300;
    EXPECT_EQ(calls, c.expect * movable);
    // The start and complete events come even when no iteration runs, and front() and back() below
    // need them to exist.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().stage, "relax_start");
    EXPECT_EQ(value_of(events.front().data, "requested_iters"), std::max(0, c.iters));
    EXPECT_EQ(value_of(events.front().data, "actual_iters"), c.expect);
    EXPECT_EQ(value_of(events.front().data, "movable_vertices"), movable);
    // This entry is read by position, so the order of the fields in the event matters as well.
    // Without a budget the entry is still there and holds monostate.
    EXPECT_EQ(events.front().data[3].first, "update_budget");
    EXPECT_EQ(std::holds_alternative<std::monostate>(events.front().data[3].second), !c.budget.has_value());
    EXPECT_EQ(events.back().stage, "relax_complete");
    int iter_events = 0, batches = 0;
    for (const auto& e : events) {
      iter_events += e.stage == "relax_iter";
      if (e.stage == "relax_batch") {
        ++batches;
        EXPECT_EQ(value_of(e.data, "processed_vertices"), 256);
      }
    }
    EXPECT_EQ(iter_events, c.expect);
    // The batch event fires at 256 vertices and the remaining 44 raise none. Each one reports 256,
    // so the count starts again with every iteration.
    EXPECT_EQ(batches, c.all_locked ? 0 : c.expect);  // one batch event per iteration at 256 of 300
    if (c.expect == 0 || c.all_locked) {
      EXPECT_EQ(m.verts, start);
    }
  }
}

TEST(CageRelax, JacobiSweepMissingProjectionsAndCancellation) {
  // A 1 x 2 strip: vertices 1 and 4 are the only unlocked ones and neighbours of each other.
  auto strip = cage_ref::grid_cage(2, 3, [](int r, int c) { return Vec3{double(c), double(r), 0.0}; });
  // Vertex 1 has the neighbours 0, 2 and 4, and vertex 4 has 3, 5 and 1. Each therefore depends on
  // the other, which makes the update order visible.
  strip.locked = {true, false, true, true, false, true};
  strip.verts[1] = {1.0, 0.4, 0.0};
  strip.verts[4] = {1.0, 0.6, 0.0};
  auto jacobi = strip;
  jacobi.relax([](const Vec3& p) { return p; }, 1, 1.0);
  // Neighbour means from the positions at the start of the iteration.
  EXPECT_NEAR(jacobi.verts[1][1], (0.0 + 0.0 + 0.6) / 3, 1e-15);
  // This gives 0.8. A sweep that already used the new height 0.2 of vertex 1 would give 2.2 / 3,
  // about 0.733.
  EXPECT_NEAR(jacobi.verts[4][1], (1.0 + 1.0 + 0.4) / 3, 1e-15);

  auto partial = strip;
  // Vertex 4 would move to 0.8, gets no projection and keeps its old 0.6. Vertex 1 moves to 0.2,
  // so one missing answer does not stop the others.
  partial.relax([](const Vec3& p) -> std::optional<Vec3> { if (p[1] > 0.5) return std::nullopt; return p; }, 1, 1.0);
  EXPECT_EQ(partial.verts[4], strip.verts[4]);
  EXPECT_NE(partial.verts[1], strip.verts[1]);

  // A progress error cancels: the cage keeps the last completed iteration.
  auto cancelled = strip;
  auto one_step = strip;
  one_step.relax([](const Vec3& p) { return p; }, 1, 0.5);
  int iters_seen = 0;
  // The throw comes at the second relax_iter, yet the cage equals one_step. The event must
  // therefore fire before the positions of its iteration are stored; storing them first would
  // break this.
  EXPECT_THROW(cancelled.relax([](const Vec3& p) { return p; }, 10, 0.5,
                               [&](const std::string& s, const zve::ProgressData&) {
                                 if (s == "relax_iter" && ++iters_seen == 2) throw std::runtime_error("cancel");
                               }),
               std::runtime_error);
  EXPECT_EQ(cancelled.verts, one_step.verts);

  auto bad = strip;
  // Index 77 lies outside the six vertices. The check has to come before the first event, so that
  // a listener never sees a start for a run that can't proceed.
  bad.quads.push_back({0, 1, 2, 77});
  bool any_event = false;
  EXPECT_THROW(bad.relax([](const Vec3& p) { return p; }, 3, 0.5,
                         [&](const std::string&, const zve::ProgressData&) { any_event = true; }),
               std::out_of_range);
  EXPECT_FALSE(any_event);
  EXPECT_EQ(bad.verts, strip.verts);
}

TEST(CageRelax, HandsTheWholeLoopToAnInstalledAccelerator) {
  auto fake = std::make_shared<FakeAccelerator>();
  const auto plate = jittered_plate(5, 2);
  const auto handle = std::make_shared<FakeProjection>();
  // Wraps the handle in an ordinary projection function. relax can still get the handle back out
  // of it, which is what selects the accelerator path.
  const zve::ProjectFn native = zve::native_project_fn(handle);
  {
    AcceleratorScope scope(fake);
    auto m = plate;
    int events = 0;
    // The 7 comes from the fake's answer and not from the requested count. The budget of 123 is
    // passed on as it is, without being turned into iterations first.
    const int done = m.relax(native, -4, 0.25, [&](const std::string&, const zve::ProgressData&) { ++events; }, 123);
    EXPECT_EQ(done, 7);
    EXPECT_EQ(fake->calls, 1);
    EXPECT_EQ(fake->got_iters, 0);  // max(0, iters)
    EXPECT_EQ(fake->got_damp, 0.25);
    EXPECT_EQ(fake->got_budget, 123);
    EXPECT_TRUE(fake->got_progress);
    EXPECT_EQ(fake->got_quads, plate.quads.size());
    EXPECT_EQ(fake->got_proj.get(), handle.get());
    EXPECT_EQ(fake->got_locked, plate.locked);
    EXPECT_EQ(events, 0);  // no event of relax's own on this path
    // The fake shifts locked vertices too, and they arrive shifted: relax takes the positions over
    // whole and leaves it to the accelerator to honour the locks.
    for (std::size_t i = 0; i < m.verts.size(); ++i) EXPECT_EQ(m.verts[i][2], plate.verts[i][2] + 1.0);

    // A plain projection runs the engine's own relaxation even with the accelerator present.
    auto plain = plate;
    plain.relax([](const Vec3& p) { return onto_plane(p); }, 2);
    EXPECT_EQ(fake->calls, 1);

    // A result of the wrong size, or with a non-finite point, is refused and changes nothing.
    fake->answer = [](const std::vector<Vec3>& v) {
      // One position short, 24 for 25 vertices.
      zve::NativeRelaxResult r;
      r.positions.assign(v.begin(), v.end() - 1);
      return r;
    };
    auto short_result = plate;
    EXPECT_THROW(short_result.relax(native), std::runtime_error);
    EXPECT_EQ(short_result.verts, plate.verts);
    fake->answer = [](const std::vector<Vec3>& v) {
      // The count is right this time and a single coordinate is NaN, so the check has to look at
      // each point before any is stored.
      zve::NativeRelaxResult r{v, 3};
      r.positions[2][1] = std::nan("");
      return r;
    };
    auto nan_result = plate;
    EXPECT_THROW(nan_result.relax(native), std::runtime_error);
    EXPECT_EQ(nan_result.verts, plate.verts);
  }
  // Without the accelerator the handle is ignored and the pure path projects every point.
  auto m = plate;
  EXPECT_EQ(m.relax(native, 3), 3);
  // The three calls are the accepted run and the two refused ones. Neither the plain projection
  // nor the run after the scope reached the fake.
  EXPECT_EQ(fake->calls, 3);
  for (const auto& p : m.verts) EXPECT_EQ(p[2], 0.0);
}
