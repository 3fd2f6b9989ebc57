// Quad-cage self-intersection search on clean cages of 1k, 10k and 100k quads: a curved sheet,
// a flat sheet lying in a YZ plane (every quad overlaps every other in x) and a long tube
// along y (the same for x within its diameter); a double-walled tube, whose walls lie closer
// than one quad size, makes pairs of vertex-disjoint quads with overlapping boxes reach the
// triangle test. Then the same cages made ready once and searched twice (a search that stops at
// the first crossing, then one that lists them all), and the add-in's crossing check of a cage
// asked twice so, of three cages in turn (each check making its cage ready anew) or of one cage
// again and again (the cage's index and answers kept), and of a cage that grows and is pinned
// between its checks, in a few wide steps or many thin ones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"

using namespace zr_vantro_engine;

namespace {

struct Cage {
  std::vector<Vec3> verts;
  std::vector<std::array<long long, 4>> quads;
};

// nu x nv quads on a grid; `closed_u` joins the last column back to the first.
template <class F>
Cage grid_cage(int nu, int nv, bool closed_u, F&& point) {
  Cage c;
  const int cols = closed_u ? nu : nu + 1;
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i < cols; ++i) c.verts.push_back(point(i, j));
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const long long a = j * cols + i;
      const long long b = j * cols + (i + 1) % cols;
      c.quads.push_back({a, b, b + cols, a + cols});
    }
  return c;
}

Cage make_cage(int kind, int quads) {
  // Shapes with unit-sized quads: sheets of about 5:4, tubes of 40 quads around.
  const int nu = kind >= 2 ? 40 : static_cast<int>(std::lround(std::sqrt(quads * 1.25)));
  const int nv = quads / nu;
  switch (kind) {
    case 0:  // curved sheet: a cylinder-like bend of radius 3x its width plus a saddle wave
      return grid_cage(nu, nv, false, [nu](int i, int j) {
        const double r = 3.0 * nu;
        const double a = double(i) / r;
        return Vec3{r * std::sin(a), double(j), r * (1 - std::cos(a)) + 0.5 * std::sin(0.2 * j)};
      });
    case 1:  // flat sheet in the plane x = 0
      return grid_cage(nu, nv, false, [](int i, int j) { return Vec3{0.0, double(i), double(j)}; });
    case 2:  // long tube along y
      return grid_cage(nu, nv, true, [nu](int i, int j) {
        const double r = nu / (2 * M_PI);
        const double a = 2 * M_PI * i / nu;
        return Vec3{r * std::cos(a), double(j), r * std::sin(a)};
      });
    default: {  // double-walled tube: two coaxial tubes 0.2 apart, half the quads each
      Cage outer = grid_cage(nu, nv / 2, true, [nu](int i, int j) {
        const double a = 2 * M_PI * i / nu;
        const double r = nu / (2 * M_PI);
        return Vec3{r * std::cos(a), double(j), r * std::sin(a)};
      });
      const Cage inner = grid_cage(nu, nv / 2, true, [nu](int i, int j) {
        const double a = 2 * M_PI * (i + 0.5) / nu;
        const double r = nu / (2 * M_PI) - 0.2;
        return Vec3{r * std::cos(a), double(j) + 0.5, r * std::sin(a)};
      });
      const long long off = static_cast<long long>(outer.verts.size());
      outer.verts.insert(outer.verts.end(), inner.verts.begin(), inner.verts.end());
      for (auto q : inner.quads) outer.quads.push_back({q[0] + off, q[1] + off, q[2] + off, q[3] + off});
      return outer;
    }
  }
}

void BM_SelfIntersection(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Cage cage = make_cage(kind, static_cast<int>(state.range(1)));
  const long long nq = static_cast<long long>(cage.quads.size());
  const long long budget = std::max(600000LL, std::min(2000000LL, 64 * nq));
  SelfIntersectionReport rep;
  for (auto _ : state) {
    rep = quad_mesh_self_intersections(cage.verts, cage.quads, 1e-6, 8, budget);
    benchmark::DoNotOptimize(rep);
  }
  state.counters["quads"] = static_cast<double>(nq);
  state.counters["candidate_pairs"] = static_cast<double>(rep.candidate_pairs);
  state.counters["tested_pairs"] = static_cast<double>(rep.tested_pairs);
  state.counters["hits"] = static_cast<double>(rep.intersections.size());
  state.counters["truncated"] = rep.truncated ? 1 : 0;
  state.SetLabel(kind == 0   ? "curved sheet"
                 : kind == 1 ? "flat YZ sheet"
                 : kind == 2 ? "long tube"
                             : "double-walled tube");
}

}  // namespace

BENCHMARK(BM_SelfIntersection)
    ->ArgsProduct({{0, 1, 2, 3}, {1000, 10000, 100000}})
    ->Unit(benchmark::kMillisecond);

namespace {

const char* kind_label(int kind) {
  return kind == 0 ? "curved sheet" : kind == 1 ? "flat YZ sheet" : kind == 2 ? "long tube" : "double-walled tube";
}

void BM_SelfIntersectionIndexSearchedTwice(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Cage cage = make_cage(kind, static_cast<int>(state.range(1)));
  const long long nq = static_cast<long long>(cage.quads.size());
  const long long budget = std::max(600000LL, std::min(2000000LL, 64 * nq));
  const QuadBoxIndex index(cage.verts, to_quad_indices(cage.quads));
  for (auto _ : state) {
    benchmark::DoNotOptimize(quad_mesh_self_intersections(index, 1e-6, 1, budget));
    benchmark::DoNotOptimize(quad_mesh_self_intersections(index, 1e-6, 1000000, budget));
  }
  state.counters["quads"] = static_cast<double>(nq);
  state.SetLabel(kind_label(kind));
}

void BM_CageCrossingChecks(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const Cage cage = make_cage(kind, static_cast<int>(state.range(1)));
  const bool one_cage = state.range(2) != 0;
  std::vector<std::array<std::int64_t, 4>> quads;
  for (const auto& q : cage.quads) quads.push_back({q[0], q[1], q[2], q[3]});
  // Three cages that differ in one vertex.
  std::vector<std::vector<zr_vx_core::CagePoint>> cages(3, cage.verts);
  for (std::size_t k = 1; k < cages.size(); ++k) cages[k][0][2] += 1e-3 * static_cast<double>(k);
  std::size_t turn = 0;
  zr_vantro_engine::SelfIntersectionReport all;
  for (auto _ : state) {
    const auto& verts = cages[one_cage ? 0 : turn++ % cages.size()];
    benchmark::DoNotOptimize(zr_vx_core::_cage_self_intersections(verts, quads, 1e-6, 1));
    all = zr_vx_core::_cage_self_intersections(verts, quads, 1e-6, 1000000);
    benchmark::DoNotOptimize(all);
  }
  state.counters["quads"] = static_cast<double>(cage.quads.size());
  state.counters["hits"] = static_cast<double>(all.intersections.size());
  state.SetLabel(std::string(kind_label(kind)) + (one_cage ? ", one cage" : ", three cages in turn"));
}

}  // namespace

BENCHMARK(BM_SelfIntersectionIndexSearchedTwice)
    ->ArgsProduct({{0, 3}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CageCrossingChecks)
    ->ArgsProduct({{0, 3}, {10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

namespace {

// The add-in's crossing check of a cage as a run's cage grows: eight (or more) times a band of
// rows more of the curved sheet (the run's cage after one more face), each checked as it comes
// and again with the band's last row of vertices moved a little (its rim pinned onto the next
// face's edge). Many thin bands are a run of many faces, each a small share of the cage.
void BM_GrowingCageChecks(benchmark::State& state) {
  const Cage cage = make_cage(0, static_cast<int>(state.range(0)));
  const int nu = static_cast<int>(std::lround(std::sqrt(state.range(0) * 1.25)));
  std::vector<std::array<std::int64_t, 4>> all;
  for (const auto& q : cage.quads) all.push_back({q[0], q[1], q[2], q[3]});
  const int kSteps = static_cast<int>(state.range(1));
  long long crossings = 0;
  for (auto _ : state) {
    zr_vx_core::_forget_crossing_indexes();
    std::vector<zr_vx_core::CagePoint> verts(cage.verts.begin(), cage.verts.end());
    for (int step = 1; step <= kSteps; ++step) {
      const std::size_t rows = cage.quads.size() / static_cast<std::size_t>(nu) * static_cast<std::size_t>(step) / kSteps;
      const std::vector<std::array<std::int64_t, 4>> quads(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(rows * static_cast<std::size_t>(nu)));
      crossings += static_cast<long long>(zr_vx_core::_cage_self_intersections(verts, quads, 1e-6, 4096).intersections.size());
      for (int i = 0; i <= nu; ++i) verts[rows * static_cast<std::size_t>(nu + 1) + static_cast<std::size_t>(i)][2] += 1e-4;
      crossings += static_cast<long long>(zr_vx_core::_cage_self_intersections(verts, quads, 1e-6, 4096).intersections.size());
    }
  }
  zr_vx_core::_forget_crossing_indexes();
  state.counters["quads"] = static_cast<double>(cage.quads.size());
  state.counters["crossings"] = static_cast<double>(crossings);
}

}  // namespace

BENCHMARK(BM_GrowingCageChecks)->Args({100000, 8})->Args({200000, 8})->Args({100000, 64})->Unit(benchmark::kMillisecond);
