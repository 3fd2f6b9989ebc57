// The rim of a large cage (_cage_rim): the edges that one quad alone uses, found among every
// side of the cage, then placed by position. A closed region built face by face measures its
// growing cage's rim again after each face it adds, so the finding must stay cheap on cages of
// a hundred thousand quads whose rim is small. The cage is an open sheet of n x n quads beside a
// sheet of half the cells along a shared border, unwelded, so two rims run along that border.
#include <benchmark/benchmark.h>

#include <vector>

#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

using zr_vx_core::CagePoint;
using zr_vx_core::QuadObjBuilder;

QuadObjBuilder two_sheets(int n) {
  QuadObjBuilder b(0.0);
  auto sheet = [&b](const char* group, int cells, double x0) {
    std::vector<std::vector<CagePoint>> grid;
    for (int j = 0; j <= cells; ++j) {
      std::vector<CagePoint> row;
      for (int i = 0; i <= cells; ++i) row.push_back(CagePoint{x0 + 10.0 * i / cells, 10.0 * j / cells, 0.0});
      grid.push_back(row);
    }
    b.add_grid(group, grid);
  };
  sheet("fine", n, 0.0);
  sheet("coarse", n / 2, 10.0);
  return b;
}

void BM_RimOfALargeCage(benchmark::State& state) {
  zr_vx_core::reset_addin_state_for_tests();
  const QuadObjBuilder b = two_sheets(static_cast<int>(state.range(0)));
  std::size_t edges = 0;
  for (auto _ : state) {
    const zr_vx_core::CageRim rim = zr_vx_core::_cage_rim(b);
    edges = rim.edges.size();
    benchmark::DoNotOptimize(edges);
  }
  state.counters["quads"] = static_cast<double>(b.quads.size());
  state.counters["rim_edges"] = static_cast<double>(edges);
}

}  // namespace

BENCHMARK(BM_RimOfALargeCage)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);
