// Closest-point projection: 100k queries against tessellations of about 10k and 200k triangles
// of a sphere and of a free-form patch, with near and far queries. Reports build time and the
// time per query (items_per_second = queries per second).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "tests/support/mesh_shapes.hpp"
#include "zr_vx_core/host/tri_projection.hpp"

using zr_vx_core::TriProjection;
using zr_vx_core::Vec3;

namespace {

// Returns the smallest mesh of the shape with at least `tris` triangles, so the real count is
// slightly higher and is reported separately.
zrv_test::TriMesh make_mesh(int shape, int tris) {
  if (shape == 0) {
    // stacks x slices x 2 - 2 slices triangles, slices = 2 stacks.
    int stacks = 4;
    while (4 * stacks * stacks - 4 * stacks < tris) ++stacks;
    // For 10,000 triangles, 50 stacks give only 9,800, so the loop stops at 51 stacks and 102
    // slices with 10,200.
    return zrv_test::sphere_mesh(5.0, stacks, 2 * stacks);
  }
  // Two triangles per grid cell: n = 70 gives 9,800, so 10,000 needs n = 71 with 10,082.
  int n = 2;
  while (2 * n * n < tris) ++n;
  return zrv_test::patch_mesh(10.0, n);
}

std::vector<Vec3> make_queries(int shape, bool far, std::size_t count) {
  // The fixed seed gives the same queries for the same arguments, which keeps runs comparable.
  // Adding or reordering draws changes all the points after them.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<Vec3> q(count);
  for (auto& p : q) {
    if (shape == 0) {
      // With a sphere of radius 5, near queries lie at radius 4.75 to 5.25, on both sides of the
      // surface, and far ones at 15 to 65.
      const double r = far ? 5.0 * (3.0 + 5.0 * (u(rng) + 1.0)) : 5.0 * (1.0 + 0.05 * u(rng));
      Vec3 d{u(rng), u(rng), u(rng)};
      // The small addend keeps the divisions below from dividing by zero if all three draws are
      // zero.
      const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-12;
      p = {r * d[0] / l, r * d[1] / l, r * d[2] / l};
    } else {
      const double x = 5.0 + 5.0 * u(rng), y = 5.0 + 5.0 * u(rng);
      // Near points stay within 0.1 of the patch height over x and y from 0 to 10. Far points fill
      // a box from -35 to 45 in x and y and from -30 to 30 in z, so a few of them can still fall
      // close to the patch.
      p = far ? Vec3{5.0 + 40.0 * u(rng), 5.0 + 40.0 * u(rng), 30.0 * u(rng)}
              : Vec3{x, y, zrv_test::patch_height(x, y) + 0.1 * u(rng)};
    }
  }
  return q;
}

// Arguments: shape (0 sphere, 1 patch), triangle count, far queries (0/1).
void BM_Project100k(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const zrv_test::TriMesh mesh = make_mesh(shape, static_cast<int>(state.range(1)));
  // The projector and the queries are made before the loop; building is measured by BM_Build.
  const TriProjection proj(mesh.nodes, mesh.indices);
  const std::vector<Vec3> queries = make_queries(shape, state.range(2) != 0, 100000);
  for (auto _ : state) {
    double sum = 0.0;
    // Each distance goes into the sum, so the compiler cannot drop a projection as unneeded.
    for (const Vec3& p : queries) sum += proj.project(p).dist;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(queries.size()));
  state.counters["tris"] = static_cast<double>(proj.tris().size());
  // The inverted rate is in seconds per query and is printed with an SI prefix, so half a
  // microsecond appears as 500n.
  state.counters["ns_per_query"] = benchmark::Counter(
      static_cast<double>(queries.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel(shape == 0 ? "sphere" : "patch");
}
// Eight combinations of shape, size and distance, each run three times, or 300,000 queries.
BENCHMARK(BM_Project100k)
    ->ArgsProduct({{0, 1}, {10000, 200000}, {0, 1}})
    ->ArgNames({"shape", "tris", "far"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_Build(benchmark::State& state) {
  const zrv_test::TriMesh mesh = make_mesh(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    // The projector is destroyed at the end of each iteration, so the time covers freeing it as
    // well as building it.
    auto proj = std::make_unique<TriProjection>(mesh.nodes, mesh.indices);
    benchmark::DoNotOptimize(proj.get());
  }
}
BENCHMARK(BM_Build)->ArgsProduct({{0, 1}, {10000, 200000}})->ArgNames({"shape", "tris"})->Unit(benchmark::kMillisecond);

}  // namespace
