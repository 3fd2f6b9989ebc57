// The triangle-mesh disk domain: construction (weld, stitch, topology) and solve at about 1k, 6k
// and 12k triangles, one conjugate-gradient iteration, closest-point queries on, near and far
// from the mesh, lifts inside, at the rim and outside the disk, and the grid fill of a mesh
// where one large slanted triangle lies beside a finely meshed fillet.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/mesh_shapes.hpp"
#include "zr_vantro_engine/tri_mesh_domain.hpp"

using namespace zr_vantro_engine;

namespace {

struct Soup {
  std::vector<Vec3> verts;
  std::vector<TriIndices> tris;
};

// A lattice patch z = patch_height(x, y) over [x0, x1] x [0, 10] with nx x ny cells, appended
// with vertices of its own.
void append_patch(Soup& s, double x0, double x1, int nx, int ny) {
  const long long base = static_cast<long long>(s.verts.size());
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      const double x = x0 + (x1 - x0) * i / nx, y = 10.0 * j / ny;
      s.verts.push_back({x, y, zrv_test::patch_height(x, y)});
    }
  auto id = [&](int j, int i) { return base + static_cast<long long>(j * (nx + 1) + i); };
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i) {
      s.tris.push_back({id(j, i), id(j, i + 1), id(j + 1, i + 1)});
      s.tris.push_back({id(j, i), id(j + 1, i + 1), id(j + 1, i)});
    }
}

// Two faces meeting at x = 5, sampled differently along their seam (about 2 n^2 triangles).
Soup two_faces(int n) {
  Soup s;
  append_patch(s, 0.0, 5.0, n / 2, n);
  append_patch(s, 5.0, 10.0, n / 2 + 1, n + 3);
  return s;
}

// Large enough that the stitching tolerance (4 x weld) covers the chord height of the coarsest
// lattice along the seam, so every size closes into one boundary loop.
constexpr double kWeld = 0.012;

void BM_DomainConstruction(benchmark::State& st) {
  const Soup s = two_faces(static_cast<int>(st.range(0)));
  long long loops = 0, tris = 0;
  for (auto _ : st) {
    TriMeshDomain d(s.verts, s.tris, kWeld, true);
    loops = d.stat("boundary_loops");
    tris = d.stat("tris");
    benchmark::DoNotOptimize(d.tris.data());
  }
  st.counters["soup_tris"] = static_cast<double>(s.tris.size());
  st.counters["tris"] = static_cast<double>(tris);
  st.counters["loops"] = static_cast<double>(loops);
  st.counters["per_tri"] = benchmark::Counter(static_cast<double>(s.tris.size()),
                                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DomainConstruction)->Arg(22)->Arg(54)->Arg(77)->Unit(benchmark::kMillisecond);

void BM_DomainSolve(benchmark::State& st) {
  const Soup s = two_faces(static_cast<int>(st.range(0)));
  TriMeshDomain d(s.verts, s.tris, kWeld, true);
  for (auto _ : st) {
    d.solve();
    benchmark::DoNotOptimize(d.uv->data());
  }
  st.counters["tris"] = static_cast<double>(d.tris.size());
}
BENCHMARK(BM_DomainSolve)->Arg(22)->Arg(54)->Arg(77)->Unit(benchmark::kMillisecond);

// A fixed budget of 100 iterations per coordinate and no polish: the cost of one iteration.
void BM_DomainCgIteration(benchmark::State& st) {
  const Soup s = two_faces(static_cast<int>(st.range(0)));
  TriMeshDomain d(s.verts, s.tris, kWeld, true);
  DomainSolveOptions o;
  o.cg_iters = 100;
  o.cg_tol = 0.0;
  o.polish_iters = 0;
  long long free_verts = 0;
  for (const auto& nb : d.nbrs) free_verts += nb.empty() ? 0 : 1;
  free_verts -= static_cast<long long>(d._loops[0].size());
  for (auto _ : st) {
    d.solve(o);
    benchmark::DoNotOptimize(d.uv->data());
  }
  st.counters["free_verts"] = static_cast<double>(free_verts);
  // Two coordinate solves of 100 iterations each per run (plus the grid build).
  st.counters["per_iter"] =
      benchmark::Counter(200.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DomainCgIteration)->Arg(22)->Arg(54)->Arg(77)->Unit(benchmark::kMillisecond);

// A solved domain of about 2 n^2 triangles and query points around it.
struct Solved {
  std::unique_ptr<TriMeshDomain> d;
  explicit Solved(int n) {
    const Soup s = two_faces(n);
    d = std::make_unique<TriMeshDomain>(s.verts, s.tris, kWeld, true);
    d->solve();
  }
};

const Solved& solved(int n) {
  static std::map<int, std::unique_ptr<Solved>> cache;
  auto& slot = cache[n];
  if (!slot) slot = std::make_unique<Solved>(n);
  return *slot;
}

// 0: on the mesh; 1: near it (within a fine cell); 2: far from it (well outside the box).
void BM_DomainProject(benchmark::State& st) {
  const TriMeshDomain& d = *solved(static_cast<int>(st.range(0))).d;
  const int where = static_cast<int>(st.range(1));
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Vec3> pts;
  for (int k = 0; k < 256; ++k) {
    const TriIndices& t = d.tris[static_cast<std::size_t>(u(rng) * (d.tris.size() - 1))];
    Vec3 p = _scale(_add(_add(d.verts[t[0]], d.verts[t[1]]), d.verts[t[2]]), 1.0 / 3.0);
    const double off = where == 0 ? 0.0 : where == 1 ? 0.5 * d._g3cell : 40.0;
    p = _add(p, _scale(_normalize(Vec3{u(rng) - 0.5, u(rng) - 0.5, u(rng) - 0.5}), off));
    pts.push_back(p);
  }
  std::size_t i = 0;
  for (auto _ : st) benchmark::DoNotOptimize(d.project(pts[i++ & 255]));
  st.counters["tris"] = static_cast<double>(d.tris.size());
}
BENCHMARK(BM_DomainProject)->ArgsProduct({{22, 54, 77}, {0, 1, 2}});

// 0: inside the disk image; 1: at the rim (radius 1); 2: outside (radius 1.5 to 3).
void BM_DomainTo3d(benchmark::State& st) {
  const TriMeshDomain& d = *solved(static_cast<int>(st.range(0))).d;
  const int where = static_cast<int>(st.range(1));
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Vec2> pts;
  for (int k = 0; k < 256; ++k) {
    const double a = 6.283185307179586 * u(rng);
    const double r = where == 0 ? 0.9 * std::sqrt(u(rng)) : where == 1 ? 1.0 : 1.5 + 1.5 * u(rng);
    pts.push_back({r * std::cos(a), r * std::sin(a)});
  }
  std::size_t i = 0;
  for (auto _ : st) benchmark::DoNotOptimize(d.to3d(pts[i++ & 255]));
  st.counters["tris"] = static_cast<double>(d.tris.size());
}
BENCHMARK(BM_DomainTo3d)->ArgsProduct({{22, 54, 77}, {0, 1, 2}});

// A finely meshed quarter-cylinder fillet (radius 0.5, 10 long) beside one large triangle that
// slants across the whole box: the grid fill enters that triangle into every cell of its box.
void BM_DomainGridFill(benchmark::State& st) {
  const int rows = static_cast<int>(st.range(0));
  Soup s;
  const int arc = 24;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= arc; ++i) {
      const double a = 1.5707963267948966 * i / arc;
      s.verts.push_back({0.5 * std::cos(a), 10.0 * j / rows, 0.5 * std::sin(a)});
    }
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < arc; ++i) {
      const long long a = j * (arc + 1) + i, b = a + 1, c = a + arc + 1, e = c + 1;
      s.tris.push_back({a, b, e});
      s.tris.push_back({a, e, c});
    }
  const long long big = static_cast<long long>(s.verts.size());
  s.verts.push_back({1.0, 0.0, 0.0});
  s.verts.push_back({10.0, 10.0, 8.0});
  s.verts.push_back({1.0, 10.0, 0.0});
  s.tris.push_back({big, big + 1, big + 2});
  TriMeshDomain d(s.verts, s.tris, 1e-6, false);
  d.solve();
  for (auto _ : st) {
    d._build_grids();
    benchmark::DoNotOptimize(d._g3.size());
  }
  double entries = 0.0, cells = 0.0;
  for (const auto* g : {&d._g3, &d._g3coarse}) {
    cells += static_cast<double>(g->size());
    for (const auto& [k, list] : *g) entries += static_cast<double>(list.size());
  }
  for (const auto& [k, list] : d._g2) entries += static_cast<double>(list.size());
  cells += static_cast<double>(d._g2.size());
  st.counters["tris"] = static_cast<double>(d.tris.size());
  st.counters["cells"] = cells;
  st.counters["entries"] = entries;
  // Lower bound of the grids' memory: one index per entry plus key, list and node per cell.
  st.counters["MB"] = (entries * 8.0 + cells * 64.0) / 1e6;
}
BENCHMARK(BM_DomainGridFill)->Arg(40)->Arg(120)->Arg(240)->Unit(benchmark::kMillisecond);

}  // namespace
