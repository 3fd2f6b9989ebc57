/*
 * Exercises the engine's process-wide state: its version and layout settings, the optional native
 * accelerator and the optional replacement vector operations. The tests pass loader callbacks to
 * load_engine, or to probe_native_accelerator, and then read the resulting globals or call free
 * functions such as native_projection and _dot. A fake accelerator hands out a simple plane
 * projection, and its switches select the failure to provoke. Because these globals outlive a
 * test, the fixture resets them around each one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "zr_vantro_engine/frame.hpp"

using namespace zr_vantro_engine;

namespace {

// Resetting on both sides means a test starts from load-time values and leaves no accelerator or
// replaced operation behind, even when one of its assertions fails midway.
struct FrameTest : ::testing::Test {
  void SetUp() override { reset_engine_state(); }
  void TearDown() override { reset_engine_state(); }
};

// A projection onto the plane z = 0 standing in for a triangle-mesh projection.
struct PlaneProjection : NativeTriProjection {
  bool ok = true;
  long long tris = 0;
  bool valid() const override { return ok; }
  long long tri_count() const override { return tris; }
  ProjectionHit project(const Vec3& p) const override {
    // The hit keeps x and y, drops z to 0 and reports |z| as the distance, so (1.5, -2, 3) lands
    // on (1.5, -2, 0) at distance 3.
    return ProjectionHit{Vec3{p[0], p[1], 0.0}, true, std::fabs(p[2])};
  }
};

// The switches are read at call time. A test can therefore keep its shared_ptr, flip a field after
// loading and change what the next native_projection call meets, without probing again.
struct FakeAccelerator : NativeAccelerator {
  std::optional<std::string> version;
  bool projection_valid = true;
  bool throw_in_constructor = false;
  bool interrupt_in_constructor = false;
  std::optional<std::string> native_version() const override { return version; }
  std::shared_ptr<NativeTriProjection> TriProjection(
      const std::vector<Vec3>& nodes, const std::vector<long long>& indices) const override {
    // Tested before throw_in_constructor, so the interrupt wins when both switches are on. The
    // last step of the failure test depends on this order.
    if (interrupt_in_constructor) throw EngineInterrupt("user abort");
    if (throw_in_constructor) throw std::runtime_error("constructor failed");
    for (long long i : indices)
      if (i < 0 || i >= static_cast<long long>(nodes.size())) throw std::out_of_range("index");
    auto p = std::make_shared<PlaneProjection>();
    p->ok = projection_valid;
    // Three indices make one triangle, so kIdx gives a count of 1.
    p->tris = static_cast<long long>(indices.size() / 3);
    return p;
  }
  NativeRelaxResult relax_native(const std::vector<Vec3>& vertices, const std::vector<bool>&,
                                 const std::vector<std::array<long long, 4>>&,
                                 const std::shared_ptr<NativeTriProjection>&, long long, double,
                                 std::optional<long long>, const ProgressFn&) const override {
    return NativeRelaxResult{vertices, 0};
  }
};

const std::vector<Vec3> kTri{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const std::vector<long long> kIdx{0, 1, 2};

}  // namespace

TEST_F(FrameTest, VersionAndComponentWideValues) {
  EXPECT_STREQ(ENGINE_VERSION, "ZRVX-GEOMETRY-5.41-2026-08-02");
  EXPECT_EQ(engine_version_short(), "v5.41");
  EXPECT_EQ(engine_version_short("ABCD-GEOMETRY-beta"), "v?");
  EXPECT_EQ(engine_version_short(""), "v?");
  // The 7.1 is again the third dash-separated part, as 5.41 is in ENGINE_VERSION; the second part
  // is empty here.
  EXPECT_EQ(engine_version_short("X--7.1-"), "v7.1");
  EXPECT_EQ(NODE_SPACING_MODE, "arc");
  EXPECT_EQ(NODE_SPACING_TOL, 0.002);
  EXPECT_EQ(NODE_SPACING_FLAT_W, 0.12);
  EXPECT_EQ(NODE_SPACING_ALPHA, 1.5);
  EXPECT_EQ(NODE_SPACING_HYBRID_ALPHA, 0.9);
  EXPECT_EQ(LAST_CORNER_REDUCTION, "");
  EXPECT_STREQ(WAIST_SELECTION_RULE, "corner-break-nearest");
  EXPECT_EQ(CORNER_WAIST_SCISSOR_DEG, 181.0);
  EXPECT_EQ(CORNER_WAIST_WINDOW_FRAC, 0.02);
  EXPECT_EQ(CORNER_WAIST_MIN_ARC_FRAC, 0.02);
  EXPECT_EQ(CORNER_WAIST_MIN_DETOUR, 1.5);
  EXPECT_EQ(CORNER_WAIST_MIN_CONCENTRATION, 0.75);
  EXPECT_EQ(CORNER_WAIST_MAX_TRIALS, 64);
  EXPECT_STREQ(INTERIOR_LAYOUT_MODE, "contour-offset");
  // The writable values go back to their load-time values on a reload.
  NODE_SPACING_MODE = "tolerance";
  // Each value written here differs from its default, otherwise the checks after the reset would
  // pass without any reset happening.
  NODE_SPACING_TOL = 0.01;
  LAST_CORNER_REDUCTION = "6 -> 4";
  reset_engine_state();
  EXPECT_EQ(NODE_SPACING_MODE, "arc");
  EXPECT_EQ(NODE_SPACING_TOL, 0.002);
  EXPECT_EQ(LAST_CORNER_REDUCTION, "");
}

TEST_F(FrameTest, LayoutComplexityErrorIsARuntimeErrorWithItsMessage) {
  try {
    throw LayoutComplexityError("too many corners");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "too many corners");
  }
  // An interrupt is not a std::runtime_error, so runtime-error handlers never swallow it.
  EXPECT_FALSE((std::is_base_of_v<std::runtime_error, EngineInterrupt>));
  EXPECT_TRUE((std::is_base_of_v<std::exception, EngineInterrupt>));
}

TEST_F(FrameTest, WithoutAcceleratorNothingIsProjected) {
  EXPECT_FALSE(NATIVE_AVAILABLE);
  EXPECT_EQ(NATIVE_VERSION, "");
  EXPECT_EQ(_zrvx_native, nullptr);
  // The triangle and its indices are well formed, so the null result comes from the absent
  // accelerator alone.
  EXPECT_EQ(native_projection(kTri, kIdx), nullptr);
  EXPECT_EQ(native_projection({}, {}), nullptr);
}

TEST_F(FrameTest, AcceleratorProbeRecordsItsOutcome) {
  auto acc = std::make_shared<FakeAccelerator>();
  acc->version = "1.2.3";
  load_engine([acc] { return acc; });
  EXPECT_TRUE(NATIVE_AVAILABLE);
  EXPECT_EQ(NATIVE_VERSION, "1.2.3");
  EXPECT_EQ(_zrvx_native, acc);

  // The version is recorded during the probe, so a second load is needed to see the change. An
  // accelerator without a version still counts as available and reads "unknown", while an empty
  // NATIVE_VERSION goes with no accelerator.
  acc->version.reset();
  load_engine([acc] { return acc; });
  EXPECT_TRUE(NATIVE_AVAILABLE);
  EXPECT_EQ(NATIVE_VERSION, "unknown");

  // A loader that fails leaves the accelerator absent without an error.
  EXPECT_NO_THROW(load_engine([]() -> std::shared_ptr<const NativeAccelerator> {
    throw std::runtime_error("cannot load");
  }));
  EXPECT_FALSE(NATIVE_AVAILABLE);
  EXPECT_EQ(NATIVE_VERSION, "");
  EXPECT_EQ(_zrvx_native, nullptr);
}

TEST_F(FrameTest, NativeProjectionGivesNoValueOnEveryFailure) {
  auto acc = std::make_shared<FakeAccelerator>();
  probe_native_accelerator([acc] { return acc; });
  auto proj = native_projection(kTri, kIdx);
  ASSERT_NE(proj, nullptr);
  EXPECT_EQ(proj->tri_count(), 1);

  EXPECT_EQ(native_projection(kTri, {0, 1, 7}), nullptr);  // constructor rejects the index
  std::vector<Vec3> bad = kTri;
  // The fake checks indices but not coordinates, so this NaN has to be turned away by
  // native_projection itself.
  bad[1][2] = std::nan("");
  EXPECT_EQ(native_projection(bad, kIdx), nullptr);
  // Now construction succeeds but valid() returns false, which must also end in null.
  acc->projection_valid = false;
  EXPECT_EQ(native_projection(kTri, kIdx), nullptr);
  // Restored so that the next null can only come from the throwing constructor.
  acc->projection_valid = true;
  acc->throw_in_constructor = true;
  EXPECT_EQ(native_projection(kTri, kIdx), nullptr);
  // An interrupt is never absorbed.
  acc->interrupt_in_constructor = true;
  EXPECT_THROW(native_projection(kTri, kIdx), EngineInterrupt);
}

TEST_F(FrameTest, ProjectFnGivesTheClosestPointAndCarriesTheObject) {
  auto proj = std::make_shared<PlaneProjection>();
  ProjectFn f = native_project_fn(proj);
  EXPECT_EQ(f({1.5, -2.0, 3.0}), (Vec3{1.5, -2.0, 0.0}));
  EXPECT_EQ(f._zrvx_native_proj, proj);
}

namespace {
Vec3 zero_sub(const Vec3&, const Vec3&) { return Vec3{0, 0, 0}; }
Vec3 zero_add(const Vec3&, const Vec3&) { return Vec3{0, 0, 0}; }
Vec3 zero_scale(const Vec3&, double) { return Vec3{0, 0, 0}; }
// Calls builtin::_dot because plain _dot goes through the installed operation, which would be this
// function again and recurse without end.
double tripled_dot(const Vec3& a, const Vec3& b) { return 3.0 * builtin::_dot(a, b); }
double one_length(const Vec3&) { return 1.0; }

// All twelve must be filled, even with the engine's own functions, since the probe stops at the
// first gap. The 42 from _dist2 is a value the real distance of 5 can't be mistaken for.
VectorOverrides all_twelve() {
  VectorOverrides o;
  o._sub = &zero_sub;
  o._add = &zero_add;
  o._scale = &zero_scale;
  o._dot = &tripled_dot;
  o._cross = &builtin::_cross;
  o._length = &builtin::_length;
  o._dist = &builtin::_dist;
  o._normalize = &builtin::_normalize;
  o._sub2 = &builtin::_sub2;
  o._dot2 = &builtin::_dot2;
  o._cross2 = &builtin::_cross2;
  o._dist2 = [](const Vec2&, const Vec2&) { return 42.0; };
  return o;
}
}  // namespace

TEST_F(FrameTest, OverrideProbeStopsAtTheFirstMissingName) {
  VectorOverrides o;
  o._sub = &zero_sub;
  o._add = &zero_add;
  o._scale = &zero_scale;
  o._length = &one_length;  // offered, but after the missing _dot: not taken
  load_engine({}, [o] { return std::optional<VectorOverrides>(o); });
  EXPECT_EQ(_sub({1, 2, 3}, {0, 0, 0}), (Vec3{0, 0, 0}));
  EXPECT_EQ(_add({1, 2, 3}, {1, 1, 1}), (Vec3{0, 0, 0}));
  EXPECT_EQ(_scale({1, 2, 3}, 2.0), (Vec3{0, 0, 0}));
  EXPECT_EQ(vector_ops()._dot, default_vector_ops()._dot);
  // 5 is sqrt(9 + 16); had one_length been taken, the result would be 1.
  EXPECT_EQ(_length({3, 4, 0}), 5.0);  // the engine's own _length with its own _dot
  // The engine's own _dist goes through the replaced _sub.
  EXPECT_EQ(_dist({5, 5, 5}, {0, 0, 0}), 0.0);
}

TEST_F(FrameTest, OverrideOfAllTwelveLeavesLen2AndNorm2Alone) {
  load_engine({}, [] { return std::optional<VectorOverrides>(all_twelve()); });
  EXPECT_EQ(_dot({1, 0, 0}, {1, 0, 0}), 3.0);
  // The built-in _length takes its square root from the replaced _dot, which gives 3 for a unit
  // vector, hence sqrt(3).
  EXPECT_DOUBLE_EQ(_length({1, 0, 0}), std::sqrt(3.0));
  EXPECT_EQ(_dist2(Vec2{0, 0}, Vec2{3, 4}), 42.0);
  EXPECT_EQ(_len2({3, 4}), 5.0);
  EXPECT_EQ(_norm2({0, 2}), (Vec2{0, 1}));
  // A reload without the component restores the engine's own operations.
  load_engine();
  EXPECT_EQ(_dot({1, 0, 0}, {1, 0, 0}), 1.0);
  EXPECT_EQ(_dist2(Vec2{0, 0}, Vec2{3, 4}), 5.0);
}

TEST_F(FrameTest, OverrideComponentAbsentOrFailing) {
  EXPECT_NO_THROW(load_engine({}, [] { return std::optional<VectorOverrides>(); }));
  EXPECT_EQ(_dot({1, 2, 3}, {1, 1, 1}), 6.0);
  // Unlike a failing accelerator loader, which is absorbed, an exception from the override loader
  // reaches the caller of load_engine.
  EXPECT_THROW(load_engine({},
                           []() -> std::optional<VectorOverrides> {
                             throw std::runtime_error("broken component");
                           }),
               std::runtime_error);
}
