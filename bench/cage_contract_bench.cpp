// The output-cage contract on box surfaces of six separate grids: welded along the edges (one
// spacing everywhere), or unwelded with the top and bottom sampled at `n` cells per edge and the
// sides at about 2.1 n, so every box edge is a seam whose quads touch without sharing vertices
// and each touching pair goes through the rim-contact test. The crossing check alone of a cage
// just changed, its crossing index made afresh each time (a run checks its cage so after each
// item it adds), shows what making the index costs. Joining a region's pieces into one sheet
// is measured on a plane of k x k patches of 8 x 8 quads, each with vertices of its own, as a
// closed region's faces built one patch each leave them: meeting edge to edge (one sheet), or a
// cell apart (a sheet each, every one looked for among all the pieces after it).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/sheet_weld.hpp"
#include "zr_vx_core/shell/tolerances.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

using zr_vx_core::CagePoint;
using zr_vx_core::QuadObjBuilder;

QuadObjBuilder box_of_grids(int n, bool unwelded) {
  QuadObjBuilder b(unwelded ? 0.0 : 1e-6);
  const int m = unwelded ? (21 * n) / 10 : n;
  auto face = [&b](const char* group, int nu, int nv, const std::function<CagePoint(double, double)>& at) {
    std::vector<std::vector<CagePoint>> grid;
    for (int j = 0; j <= nv; ++j) {
      std::vector<CagePoint> row;
      for (int i = 0; i <= nu; ++i) row.push_back(at(double(i) / nu, double(j) / nv));
      grid.push_back(row);
    }
    b.add_grid(group, grid);
  };
  const double s = 10.0, h = 4.0;
  face("bottom", n, n, [&](double u, double v) { return CagePoint{v * s, u * s, 0.0}; });
  face("top", n, n, [&](double u, double v) { return CagePoint{u * s, v * s, h}; });
  face("front", m, m / 2, [&](double u, double v) { return CagePoint{u * s, 0.0, v * h}; });
  face("back", m / 2, m, [&](double u, double v) { return CagePoint{v * s, s, u * h}; });
  face("left", m / 2, m, [&](double u, double v) { return CagePoint{0.0, v * s, u * h}; });
  face("right", m, m / 2, [&](double u, double v) { return CagePoint{s, u * s, v * h}; });
  return b;
}

void BM_OutputCageContract(benchmark::State& state) {
  zr_vx_core::reset_addin_state_for_tests();
  const bool unwelded = state.range(0) != 0;
  const QuadObjBuilder b = box_of_grids(static_cast<int>(state.range(1)), unwelded);
  zr_vx_core::CageContract c;
  for (auto _ : state) {
    c = zr_vx_core::_builder_topology_contract_v1763(b, 0.0, false);
    benchmark::DoNotOptimize(c);
  }
  state.counters["quads"] = static_cast<double>(c.quads);
  state.counters["components"] = static_cast<double>(c.components);
  state.counters["tested_pairs"] = static_cast<double>(c.self_intersection_tested_pairs);
  state.SetLabel(unwelded ? "unwelded, seams of two spacings" : "welded");
}

void BM_CrossingCheckOfAChangedCage(benchmark::State& state) {
  zr_vx_core::reset_addin_state_for_tests();
  const bool unwelded = state.range(0) != 0;
  const QuadObjBuilder b = box_of_grids(static_cast<int>(state.range(1)), unwelded);
  std::vector<std::array<std::int64_t, 4>> quads;
  for (const auto& [group, ids] : b.quads) quads.push_back({ids[0] - 1, ids[1] - 1, ids[2] - 1, ids[3] - 1});
  std::size_t hits = 0;
  for (auto _ : state) {
    zr_vx_core::_forget_crossing_indexes();
    hits = zr_vx_core::_cage_self_intersections(b.vertices, quads, 1e-6, 1).intersections.size();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["quads"] = static_cast<double>(quads.size());
  state.counters["crossings"] = static_cast<double>(hits);
  state.SetLabel(unwelded ? "unwelded, seams of two spacings" : "welded");
}

// The crossing check of a cage grown from the one checked before it, as the run's cage grows
// after each face: a patch of 8 x 8 quads laid on vertices of its own along a box edge (meeting
// the cage on coincident vertices) and a rim vertex of the cage moved off its twin, the cage
// before it checked first (untimed) so that its index is the one kept.
void BM_CrossingCheckOfAGrownCage(benchmark::State& state) {
  zr_vx_core::reset_addin_state_for_tests();
  const QuadObjBuilder before = box_of_grids(static_cast<int>(state.range(0)), true);
  QuadObjBuilder after = before;
  const double step = 10.0 / 8.0 / 8.0;
  std::vector<std::vector<std::int64_t>> id(9);
  for (int j = 0; j <= 8; ++j)
    for (int i = 0; i <= 8; ++i)
      id[static_cast<std::size_t>(j)].push_back(after.append_vertex(CagePoint{i * step, -j * step, 0.0}));
  for (std::size_t j = 0; j < 8; ++j)
    for (std::size_t i = 0; i < 8; ++i) after.append_quad("added", {id[j][i], id[j + 1][i], id[j + 1][i + 1], id[j][i + 1]});
  after.vertices[0][2] -= 1e-7;
  auto zero_based = [](const QuadObjBuilder& b) {
    std::vector<std::array<std::int64_t, 4>> quads;
    for (const auto& [group, ids] : b.quads) quads.push_back({ids[0] - 1, ids[1] - 1, ids[2] - 1, ids[3] - 1});
    return quads;
  };
  const std::vector<std::array<std::int64_t, 4>> quads_before = zero_based(before), quads_after = zero_based(after);
  std::size_t hits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    zr_vx_core::_forget_crossing_indexes();
    benchmark::DoNotOptimize(zr_vx_core::_cage_self_intersections(before.vertices, quads_before, 1e-6, 64));
    state.ResumeTiming();
    hits = zr_vx_core::_cage_self_intersections(after.vertices, quads_after, 1e-6, 64).intersections.size();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["quads"] = static_cast<double>(quads_after.size());
  state.counters["crossings"] = static_cast<double>(hits);
}

// A plane of k x k patches, each of `cells` x `cells` quads of unit size with vertices of its
// own, all of one region, `gap` cells apart; the patches come row by row.
QuadObjBuilder plane_of_patches(int k, int cells, int gap) {
  QuadObjBuilder b;
  for (int pj = 0; pj < k; ++pj)
    for (int pi = 0; pi < k; ++pi) {
      std::vector<std::vector<std::int64_t>> id(static_cast<std::size_t>(cells) + 1);
      for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
          id[static_cast<std::size_t>(j)].push_back(
              b.append_vertex(CagePoint{double(pi * (cells + gap) + i), double(pj * (cells + gap) + j), 0.0}));
      const std::string group = "Region_001_FaceFallback_" + std::to_string(pj * k + pi + 1);
      for (std::size_t j = 0; j < static_cast<std::size_t>(cells); ++j)
        for (std::size_t i = 0; i < static_cast<std::size_t>(cells); ++i)
          b.append_quad(group, {id[j][i], id[j][i + 1], id[j + 1][i + 1], id[j + 1][i]});
    }
  return b;
}

void BM_JoinRegionSheets(benchmark::State& state) {
  zr_vx_core::reset_addin_state_for_tests();
  const bool apart = state.range(0) != 0;
  const QuadObjBuilder built = plane_of_patches(static_cast<int>(state.range(1)), 8, apart ? 1 : 0);
  zr_vx_core::SheetsJoined joined;
  for (auto _ : state) {
    state.PauseTiming();
    QuadObjBuilder cage = built;
    state.ResumeTiming();
    joined = zr_vx_core::_join_region_sheets(cage, nullptr, zr_vx_core::WELD_TOLERANCE);
    benchmark::DoNotOptimize(joined);
  }
  state.counters["quads"] = static_cast<double>(built.quads.size());
  state.counters["pieces"] = static_cast<double>(joined.pieces);
  state.counters["sheets"] = static_cast<double>(joined.sheets);
  state.SetLabel(apart ? "patches a cell apart" : "patches edge to edge");
}

}  // namespace

BENCHMARK(BM_JoinRegionSheets)->ArgsProduct({{0, 1}, {8, 16, 24}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossingCheckOfAChangedCage)->ArgsProduct({{0, 1}, {48, 96, 192}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossingCheckOfAGrownCage)->Arg(96)->Arg(192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputCageContract)->ArgsProduct({{0, 1}, {24, 48, 96}})->Unit(benchmark::kMillisecond);
