// Connected selections against their whole model: a user who selects a patch of touching faces
// expects it to take no longer than converting every face of the part. For the moulded handset
// (110 faces) and the machined lever (49 faces), patches of 16 faces are grown over shared edges
// (breadth first) from four faces spread over the model, each converted with every region and
// part kept (`--all-regions`, as the whole model), and the whole model once. Each patch reports
// its processor seconds ("cpu_s_<first face>"), its share of the whole model's
// ("per_whole_<first face>") and the largest share ("worst_per_whole"); each share is also
// printed on a line of its own. Takes several minutes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_host.hpp"
#include "bench/model_runs.hpp"
#include "tests/support/step_models.hpp"

namespace {

// The faces of the model as "B:F" in the order `zrvantro faces` lists them, with the tokens of
// each face's edges.
struct ModelFaces {
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> edges;
};

ModelFaces model_faces(const std::string& model) {
  ModelFaces m;
  auto design = zrvantro::open_model(model);
  auto bodies = design->rootComponent()->bRepBodies();
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto faces = bodies->item(b)->faces();
    for (std::size_t f = 0; f < faces->count(); ++f) {
      m.names.push_back(std::to_string(b) + ":" + std::to_string(f));
      m.edges.emplace_back();
      auto edges = faces->item(f)->edges();
      for (std::size_t e = 0; e < edges->count(); ++e) m.edges.back().push_back(edges->item(e)->entityToken());
    }
  }
  return m;
}

// Up to `count` faces reached breadth first over shared edges from face `start`, as a list.
std::string patch_from(const ModelFaces& m, std::size_t start, std::size_t count) {
  std::map<std::string, std::vector<std::size_t>> by_edge;
  for (std::size_t i = 0; i < m.edges.size(); ++i)
    for (const std::string& e : m.edges[i]) by_edge[e].push_back(i);
  std::vector<std::size_t> order{start};
  std::vector<bool> reached(m.names.size(), false);
  reached[start] = true;
  for (std::size_t next = 0; next < order.size() && order.size() < count; ++next)
    for (const std::string& e : m.edges[order[next]])
      for (const std::size_t n : by_edge[e])
        if (!reached[n] && order.size() < count) {
          reached[n] = true;
          order.push_back(n);
        }
  std::sort(order.begin(), order.end());
  std::string list;
  for (const std::size_t i : order) list += (list.empty() ? "" : ",") + m.names[i];
  return list;
}

void connected_selections(benchmark::State& state, const std::string& file) {
  zrv_bench::BenchHost host("zrv_connected_selection_bench");
  const std::string model = zrv_test::step_model_path(file);
  const ModelFaces faces = model_faces(model);
  const std::size_t n = faces.names.size();
  const std::vector<std::size_t> starts = {0, n / 4, n / 2, 3 * n / 4};
  for (auto _ : state) {
    const zrv_bench::ConversionRun whole = zrv_bench::convert_all_parts(model, "all");
    double worst = 0.0, total = whole.time.cpu_s;
    for (const std::size_t start : starts) {
      const std::string list = patch_from(faces, start, 16);
      const zrv_bench::ConversionRun patch = zrv_bench::convert_all_parts(model, list);
      const std::string key = faces.names[start];
      const double share = whole.time.cpu_s > 0.0 ? patch.time.cpu_s / whole.time.cpu_s : 0.0;
      state.counters["cpu_s_" + key] = patch.time.cpu_s;
      state.counters["per_whole_" + key] = share;
      state.counters["exit_code_" + key] = patch.exit_code;
      std::printf("%s: 16 faces from %s / whole model (cpu) %.3f (--faces %s)\n", file.c_str(), key.c_str(), share,
                  list.c_str());
      std::fflush(stdout);
      worst = std::max(worst, share);
      total += patch.time.cpu_s;
    }
    state.counters["whole_cpu_s"] = whole.time.cpu_s;
    state.counters["worst_per_whole"] = worst;
    state.SetIterationTime(total);
  }
}

void BM_HandsetSelections(benchmark::State& s) { connected_selections(s, "bug27693_cornetta-step.stp"); }
void BM_LeverSelections(benchmark::State& s) { connected_selections(s, "bm2_ec_lever-A.stp"); }

}  // namespace

BENCHMARK(BM_HandsetSelections)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_LeverSelections)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
