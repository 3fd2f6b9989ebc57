// What a conversion costs against what reading its model costs, as a user meets it on real
// models: one face of the cornetta handset, three single faces of the soapbox housing, one
// fuselage patch at the default tolerance (a run that ends in the reachability stop) and every
// face of the torus fixture, each converted with the dialog's defaults as `zrvantro convert`
// runs it; and the dialog's neck calculation of every face of the cornetta and of the soapbox.
// Each reports the wall time of reading the model ("read_s"), of the whole convert command
// including its reading ("convert_s", or the neck calculation after the reading: "neck_s") and
// their ratio; the neck calculations also report the time per face.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "apps/zrvantro/convert_command.hpp"
#include "bench/bench_host.hpp"
#include "platform/workbench/faults.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/neck/neck_plan_calc.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(const std::function<void()>& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string model_of(const std::string& source) {
  return source.rfind("fixture:", 0) == 0 ? source : zrv_test::step_model_path(source);
}

// `source` is a model file of the project's STEP models or a fixture name ("fixture:torus").
void convert_selection(benchmark::State& state, const std::string& source, const std::string& faces) {
  zrv_bench::BenchHost host("zrv_selection_cost_bench");
  const std::string model = model_of(source);
  double read_s = 0.0, convert_s = 0.0;
  int code = -1;
  for (auto _ : state) {
    read_s = seconds([&] { benchmark::DoNotOptimize(zrvantro::open_model(model)); });
    std::ostringstream out, err;
    convert_s = seconds([&] {
      auto design = zrvantro::open_model(model);
      code = zrvantro::run_convert(design, faces, zrvantro::ConvertSettings{}, out, err);
    });
    state.SetIterationTime(convert_s);
  }
  state.counters["read_s"] = read_s;
  state.counters["convert_s"] = convert_s;
  state.counters["ratio"] = read_s > 0.0 ? convert_s / read_s : 0.0;
  state.counters["exit_code"] = code;
}

// The neck calculation of every face of the model with the dialog's defaults (24 x 24 divisions,
// 48 boundary samples, 0.01 mm tolerance, 0.05 mm boundary tolerance, 1 mm minimum element
// length, the technical cap of 1024).
void neck_calculation(benchmark::State& state, const std::string& file) {
  zrv_bench::BenchHost host("zrv_selection_cost_bench");
  zr_vx_core::_ensure_engine();
  const std::string model = model_of(file);
  double read_s = 0.0, neck_s = 0.0;
  std::size_t nfaces = 0, components = 0;
  auto& faults = platform::workbench::Faults::instance();
  int probes = 0, uv_queries = 0;
  for (auto _ : state) {
    platform::Ptr<platform::workbench::WorkbenchDesign> design;
    read_s = seconds([&] { design = zrvantro::open_model(model); });
    host.app->setActiveProduct(design);
    std::vector<platform::Ptr<platform::BRepFace>> faces;
    auto bodies = design->rootComponent()->bRepBodies();
    for (std::size_t b = 0; b < bodies->count(); ++b)
      for (std::size_t f = 0; f < bodies->item(b)->faces()->count(); ++f) faces.push_back(bodies->item(b)->faces()->item(f));
    nfaces = faces.size();
    auto& st = zr_vx_core::state();
    st.BOUNDARY_DIV_MODE = 1;
    st.BOUNDARY_DIV_TOL_CM = 0.001;
    st.DENSITY_TOL_CM = 0.001;
    st.MIN_MESH_PITCH_CM = 0.1;
    st.MAX_ELEMENT_LEN_CM = 0.0;
    const int probes_before = faults.calls("BRepBody.pointContainment");
    const int uv_before = faults.calls("SurfaceEvaluator.getParameterAtPoint");
    neck_s = seconds([&] {
      auto plan = zr_vx_core::_calculate_neck_preview_plan_v1772(faces, 24, 24, 48, 0.001, 0.005, 1024, 1024);
      components = plan->components.size();
    });
    probes = faults.calls("BRepBody.pointContainment") - probes_before;
    uv_queries = faults.calls("SurfaceEvaluator.getParameterAtPoint") - uv_before;
    state.SetIterationTime(neck_s);
  }
  state.counters["read_s"] = read_s;
  state.counters["neck_s"] = neck_s;
  state.counters["ratio"] = read_s > 0.0 ? neck_s / read_s : 0.0;
  state.counters["faces"] = static_cast<double>(nfaces);
  state.counters["ms_per_face"] = nfaces ? 1000.0 * neck_s / static_cast<double>(nfaces) : 0.0;
  state.counters["components"] = static_cast<double>(components);
  // The host queries the calculation made: containment probes and parameter look-ups.
  state.counters["containment_probes"] = probes;
  state.counters["uv_queries"] = uv_queries;
}

void BM_CornettaFace8(benchmark::State& s) { convert_selection(s, "bug27693_cornetta-step.stp", "0:8"); }
void BM_SoapboxFace0(benchmark::State& s) { convert_selection(s, "ec_soapbox-A.stp", "0:0"); }
void BM_SoapboxFace10(benchmark::State& s) { convert_selection(s, "ec_soapbox-A.stp", "0:10"); }
void BM_SoapboxFace40(benchmark::State& s) { convert_selection(s, "ec_soapbox-A.stp", "0:40"); }
void BM_FuselageFaceAtDefaultTolerance(benchmark::State& s) { convert_selection(s, "bug28366_fuselage.stp", "4:0"); }
void BM_TorusAllFaces(benchmark::State& s) { convert_selection(s, "fixture:torus", "all"); }
void BM_CornettaNeckCalculation(benchmark::State& s) { neck_calculation(s, "bug27693_cornetta-step.stp"); }
void BM_SoapboxNeckCalculation(benchmark::State& s) { neck_calculation(s, "ec_soapbox-A.stp"); }

}  // namespace

BENCHMARK(BM_CornettaFace8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoapboxFace0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoapboxFace10)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoapboxFace40)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuselageFaceAtDefaultTolerance)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorusAllFaces)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CornettaNeckCalculation)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoapboxNeckCalculation)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
