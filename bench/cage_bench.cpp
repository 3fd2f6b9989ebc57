// Relaxation and surface-follow compensation of quad cages of about 1k, 10k and 50k quads:
// a closed sphere cage (cube lattice projected onto the sphere) and an open curved sheet.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "tests/support/cage_reference.hpp"
#include "zr_vantro_engine/cage_follow.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

namespace zve = zr_vantro_engine;
using zve::Vec3;

namespace {

constexpr double kRadius = 10.0;

// Scales p along its ray from the origin until its length is kRadius, so {0, 3, 4} with length 5
// becomes {0, 6, 8}. The origin has no direction and must not be passed.
Vec3 onto_sphere(const Vec3& p) {
  const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  return {kRadius * p[0] / l, kRadius * p[1] / l, kRadius * p[2] / l};
}

// A saddle, rising along x and falling along y, with a long sine wave added. Cells are one unit
// wide, so a larger sheet also reaches steeper ground: at x = 224, y = 0 the quadratic term alone
// is about 100.
double sheet_height(double x, double y) { return 0.002 * (x * x - 0.5 * y * y) + 0.3 * std::sin(0.05 * x); }
// Moves the point straight up or down, keeping x and y, so the result is generally not the nearest
// point of the sheet.
Vec3 onto_sheet(const Vec3& p) { return {p[0], p[1], sheet_height(p[0], p[1])}; }

// 6 k^2 quads.
zve::QuadMesh sphere_cage(int k) { return cage_ref::cube_sphere(kRadius, k); }

// n x n quads; the border is locked for the relaxation.
zve::QuadMesh sheet_cage(int n) {
  zve::QuadMesh m;
  for (int r = 0; r <= n; ++r)
    for (int c = 0; c <= n; ++c) {
      const bool border = r == 0 || c == 0 || r == n || c == n;
      // A slightly uneven interior so that relaxation has work to do.
      const double x = c + (border ? 0.0 : 0.2 * std::sin(0.7 * r + 1.3 * c));
      const double y = r + (border ? 0.0 : 0.2 * std::cos(1.1 * r - 0.4 * c));
      // Each shift is at most 0.2 per axis against a spacing of 1, so neighbours stay at least 0.6
      // apart and keep their order.
      m.add_point(onto_sheet({x, y, 0.0}), border);
    }
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      // Relies on the points having been added row by row, n + 1 to a row. With n = 4, r = 1, c =
      // 2 the quad is 7, 8, 13, 12.
      const int a = r * (n + 1) + c;
      m.add_quad(a, a + 1, a + n + 2, a + n + 1);
    }
  return m;
}

// Rounds to the nearest whole grid, so the count is approximate: 1000 gives 6 x 13 x 13 = 1014
// quads on the sphere and 32 x 32 = 1024 on the sheet.
zve::QuadMesh make(bool sphere, int quads) {
  if (sphere) return sphere_cage(static_cast<int>(std::lround(std::sqrt(quads / 6.0))));
  return sheet_cage(static_cast<int>(std::lround(std::sqrt(double(quads)))));
}

constexpr int kRelaxIters = 10;

void BM_Relax(benchmark::State& state, bool sphere) {
  const zve::QuadMesh base = make(sphere, static_cast<int>(state.range(0)));
  const auto project = sphere ? zve::RelaxProjection(onto_sphere) : zve::RelaxProjection(onto_sheet);
  for (auto _ : state) {
    // Every iteration starts from a fresh copy of base, or later ones would time an already
    // relaxed cage; the copying stays off the clock.
    state.PauseTiming();
    zve::QuadMesh m = base;
    state.ResumeTiming();
    benchmark::DoNotOptimize(m.relax(project, kRelaxIters));
  }
  // The fit uses the real quad count, not the rounded request.
  state.SetComplexityN(static_cast<benchmark::IterationCount>(base.quads.size()));
  state.counters["quads"] = static_cast<double>(base.quads.size());
}

void BM_FollowCompensation(benchmark::State& state, bool sphere) {
  const zve::QuadMesh base = make(sphere, static_cast<int>(state.range(0)));
  double residual = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    zve::QuadMesh m = base;
    state.ResumeTiming();
    const auto r = zve::compensate_surface_follow(m);
    residual = r.max_residual;
    benchmark::DoNotOptimize(m.verts.data());
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(base.quads.size()));
  state.counters["quads"] = static_cast<double>(base.quads.size());
  state.counters["max_residual"] = residual;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Relax, sphere, true)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_Relax, sheet, false)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_FollowCompensation, sphere, true)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_FollowCompensation, sheet, false)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
