// Corner detection, turning profiles and loop resampling on closed loops of 10k points: a
// circle (no corners: the worst case of the tight-bend scan) and a dog-bone outline.
#include <benchmark/benchmark.h>

#include <cmath>

#include "zr_vantro_engine/corners.hpp"
#include "zr_vantro_engine/polyline.hpp"

using namespace zr_vantro_engine;

namespace {

// The n points start at angle 0 and stop one step short of the full turn, so the first point is
// not repeated and the closing segment is implied. With n = 4 they lie at 0, 90, 180 and 270
// degrees.
std::vector<Vec2> circle(int n) {
  std::vector<Vec2> out;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    out.push_back({10 * std::cos(a), 10 * std::sin(a)});
  }
  return out;
}

// Two 4 x 4 lobes joined by a neck 1 wide, sampled evenly along its 12 sides.
std::vector<Vec2> dog_bone(int n) {
  const std::vector<Vec2> c{{0, 0}, {4, 0}, {4, 1.5}, {6, 1.5}, {6, 0}, {10, 0},
                            {10, 4}, {6, 4}, {6, 2.5}, {4, 2.5}, {4, 4}, {0, 4}};
  // The perimeter includes the side from the last corner back to the first, hence the modulo. Here
  // it is 34: six sides of 4, four of 1.5 and two of 2.
  double per = 0;
  for (std::size_t i = 0; i < c.size(); ++i) per += _dist2(c[i], c[(i + 1) % c.size()]);
  std::vector<Vec2> out;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Vec2& a = c[i];
    const Vec2& b = c[(i + 1) % c.size()];
    // Each side gets its share of n, rounded on its own, so the total can differ slightly from n.
    // For n = 10000 the sides of 4, 1.5 and 2 get 1176, 441 and 588 points, 9996 in all.
    const int k = static_cast<int>(std::lround(n * _dist2(a, b) / per));
    // s stops before k, leaving the end corner to the next side, which starts on it; otherwise
    // each corner would appear twice.
    for (int s = 0; s < k; ++s) out.push_back({a[0] + (b[0] - a[0]) * s / k, a[1] + (b[1] - a[1]) * s / k});
  }
  return out;
}

// Gives the flat outline a gentle wave in z, at most 0.1 either way, so the 3D functions work on
// points that do not share a plane.
std::vector<Vec3> lift(const std::vector<Vec2>& p) {
  std::vector<Vec3> out;
  for (const Vec2& q : p) out.push_back({q[0], q[1], 0.1 * std::sin(q[0])});
  return out;
}

// Both loops are built on the first call and kept until the program ends, so the returned
// reference stays valid. Kind 0 is the circle and any other value the dog bone.
const std::vector<Vec2>& loop2(int kind) {
  static const std::vector<Vec2> c = circle(10000), d = dog_bone(10000);
  return kind == 0 ? c : d;
}
const char* label(int kind) { return kind == 0 ? "circle 10k" : "dog bone 10k"; }

void BM_DetectCorners(benchmark::State& state) {
  const auto& poly = loop2(static_cast<int>(state.range(0)));
  // Declared outside the loop so that the count from the last iteration can be reported as a
  // counter.
  std::size_t found = 0;
  for (auto _ : state) {
    auto r = detect_corners(poly);
    found = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["corners"] = static_cast<double>(found);
  state.SetLabel(label(static_cast<int>(state.range(0))));
}

void BM_TurningProfile(benchmark::State& state) {
  const auto& poly = loop2(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(_turning_profile(poly));
  state.SetLabel(label(static_cast<int>(state.range(0))));
}

void BM_CurvatureResample(benchmark::State& state) {
  // Lifted before the loop starts, so the copy is not part of the measured time.
  const auto pts = lift(loop2(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(curvature_resample_closed_loop3(pts, 2000));
  state.SetLabel(label(static_cast<int>(state.range(0))));
}

void BM_FeatureSpacingResample(benchmark::State& state) {
  const auto pts = lift(loop2(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(feature_spacing_resample_closed_loop3(pts, 0.001, 2000));
  state.SetLabel(label(static_cast<int>(state.range(0))));
}

void BM_ResampleOpenPolyline(benchmark::State& state) {
  // The lifted points do not repeat the first one at the end, so read as an open line they lack
  // the segment that closes the outline.
  const auto pts = lift(loop2(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(resample_polyline3(pts, 10000));
  state.SetLabel(label(static_cast<int>(state.range(0))));
}

void BM_UniformDivisions(benchmark::State& state) {
  const auto pts = lift(loop2(static_cast<int>(state.range(0))));
  long long d = 0;
  for (auto _ : state) {
    d = uniform_tolerance_divisions_open_polyline3(pts, 1e-3);
    benchmark::DoNotOptimize(d);
  }
  state.counters["divisions"] = static_cast<double>(d);
  state.SetLabel(label(static_cast<int>(state.range(0))));
}

}  // namespace

// Arg is the loop kind handed to loop2 and label: 0 runs the circle, 1 the dog bone.
BENCHMARK(BM_DetectCorners)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurningProfile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurvatureResample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FeatureSpacingResample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleOpenPolyline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UniformDivisions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
