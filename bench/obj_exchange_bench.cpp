// Building, writing and verifying quad-cage OBJ files of growing size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace {

// An n x n grid on a wavy sheet, welded at 1e-4 cm.
zr_vx_core::QuadObjBuilder sheet(int n) {
  // n + 1 points along each side bound n x n quads, so n = 1000 means 1,002,001 points and
  // 1,000,000 quads.
  std::vector<std::vector<zr_vx_core::CagePoint>> g(n + 1, std::vector<zr_vx_core::CagePoint>(n + 1));
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      g[j][i] = {0.01 * i, 0.01 * j, 0.05 * std::sin(0.1 * i) * std::cos(0.07 * j)};
  // Neighbouring points lie at least 0.01 apart, a hundred times the weld tolerance.
  zr_vx_core::QuadObjBuilder b(1e-4);
  b.add_grid("Sheet", g);
  return b;
}

// The process id keeps two bench processes from writing the same file. Within one process the name
// is always the same, so each benchmark removes the file when it ends.
std::string bench_path() {
  return (std::filesystem::temp_directory_path() / ("zrv_bench_" + std::to_string(::getpid()) + ".obj"))
      .string();
}

void BM_AddGridWelded(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The whole sheet is rebuilt in each iteration, so computing the wavy points is timed together
  // with the welding.
  for (auto _ : state) benchmark::DoNotOptimize(sheet(n).quads.size());
  state.SetItemsProcessed(state.iterations() * n * n);
}

void BM_WriteObj(benchmark::State& state) {
  const auto b = sheet(static_cast<int>(state.range(0)));
  const std::string p = bench_path();
  for (auto _ : state) b.write_obj(p, "mm");
  // The rate counts vertices here; the other benchmarks count quads.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.vertices.size()));
  std::filesystem::remove(p);
}

void BM_VerifyObj(benchmark::State& state) {
  const auto b = sheet(static_cast<int>(state.range(0)));
  const std::string p = bench_path();
  // Written once ahead of the loop, so that only reading and checking the file is timed.
  b.write_obj(p, "mm");
  for (auto _ : state) benchmark::DoNotOptimize(zr_vx_core::_verify_obj_quad_only(p));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.quads.size()));
  std::filesystem::remove(p);
}

void BM_SplitComponents(benchmark::State& state) {
  const auto b = sheet(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(zr_vx_core::_split_builder_components_v1796(b).size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(b.quads.size()));
}

}  // namespace

// The sizes give 10,000, 99,856 and 1,000,000 quads, steps of about ten.
BENCHMARK(BM_AddGridWelded)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteObj)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyObj)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitComponents)->Arg(100)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
