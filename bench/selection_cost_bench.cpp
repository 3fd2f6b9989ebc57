// What a conversion costs against what reading its model costs, as a user meets it on real
// models: one face of the cornetta handset, three single faces of the soapbox housing, two
// fuselage patches at the default tolerance (runs that end in the reachability stop) and every
// face of the torus fixture, each converted with the dialog's defaults as `zrvantro convert`
// runs it; and the dialog's neck calculation of every face of the cornetta and of the soapbox.
// Each reports the wall time of reading the model ("read_s"), of the whole convert command
// including its reading ("convert_s", or the neck calculation after the reading: "neck_s") and
// their ratio; the neck calculations also report their processor time ("neck_cpu_s") and that
// time per face, and one more run reports how the neck calculation's processor time grows with
// the faces over four models.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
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

// The processor time of the whole process (every thread), which other work on the machine does
// not stretch as it stretches the wall time.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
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

// One neck calculation of every face of a model with the dialog's defaults (24 x 24 divisions,
// 48 boundary samples, 0.01 mm tolerance, 0.05 mm boundary tolerance, 1 mm minimum element
// length, the technical cap of 1024), on a freshly read model.
struct NeckRun {
  double read_s = 0.0, neck_s = 0.0, neck_cpu_s = 0.0;
  std::size_t faces = 0, components = 0;
  int probes = 0, uv_queries = 0;
};

// `keep_of_four` (1 to 4) keeps the faces whose position in the model, counted from 0, leaves a
// remainder below it when divided by four: a quarter, half, three quarters or all of them, in
// the same mix.
NeckRun run_neck_calculation(zrv_bench::BenchHost& host, const std::string& model, int keep_of_four = 4) {
  auto& faults = platform::workbench::Faults::instance();
  NeckRun run;
  platform::Ptr<platform::workbench::WorkbenchDesign> design;
  run.read_s = seconds([&] { design = zrvantro::open_model(model); });
  host.app->setActiveProduct(design);
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  auto bodies = design->rootComponent()->bRepBodies();
  for (std::size_t b = 0; b < bodies->count(); ++b)
    for (std::size_t f = 0; f < bodies->item(b)->faces()->count(); ++f) faces.push_back(bodies->item(b)->faces()->item(f));
  std::vector<platform::Ptr<platform::BRepFace>> kept;
  for (std::size_t i = 0; i < faces.size(); ++i)
    if (static_cast<int>(i % 4) < keep_of_four) kept.push_back(faces[i]);
  faces = std::move(kept);
  run.faces = faces.size();
  auto& st = zr_vx_core::state();
  st.BOUNDARY_DIV_MODE = 1;
  st.BOUNDARY_DIV_TOL_CM = 0.001;
  st.DENSITY_TOL_CM = 0.001;
  st.MIN_MESH_PITCH_CM = 0.1;
  st.MAX_ELEMENT_LEN_CM = 0.0;
  const int probes_before = faults.calls("BRepBody.pointContainment");
  const int uv_before = faults.calls("SurfaceEvaluator.getParameterAtPoint");
  const double cpu_before = cpu_seconds();
  run.neck_s = seconds([&] {
    auto plan = zr_vx_core::_calculate_neck_preview_plan_v1772(faces, 24, 24, 48, 0.001, 0.005, 1024, 1024);
    run.components = plan->components.size();
  });
  run.neck_cpu_s = cpu_seconds() - cpu_before;
  run.probes = faults.calls("BRepBody.pointContainment") - probes_before;
  run.uv_queries = faults.calls("SurfaceEvaluator.getParameterAtPoint") - uv_before;
  return run;
}

// Processor milliseconds per face.
double ms_per_face(const NeckRun& run) {
  return run.faces ? 1000.0 * run.neck_cpu_s / static_cast<double>(run.faces) : 0.0;
}

void neck_calculation(benchmark::State& state, const std::string& file) {
  zrv_bench::BenchHost host("zrv_selection_cost_bench");
  zr_vx_core::_ensure_engine();
  const std::string model = model_of(file);
  NeckRun run;
  for (auto _ : state) {
    run = run_neck_calculation(host, model);
    state.SetIterationTime(run.neck_s);
  }
  state.counters["read_s"] = run.read_s;
  state.counters["neck_s"] = run.neck_s;
  state.counters["neck_cpu_s"] = run.neck_cpu_s;
  state.counters["ratio"] = run.read_s > 0.0 ? run.neck_s / run.read_s : 0.0;
  state.counters["faces"] = static_cast<double>(run.faces);
  state.counters["ms_per_face"] = ms_per_face(run);
  state.counters["components"] = static_cast<double>(run.components);
  // The host queries the calculation made: containment probes and parameter look-ups.
  state.counters["containment_probes"] = run.probes;
  state.counters["uv_queries"] = run.uv_queries;
}

// The least-squares exponent k of processor time ~ faces^k over the runs of each model, each
// model with a factor of its own (faces of different kinds cost differently), the runs of all
// the models given fitted together (1 is linear growth).
double growth_exponent(const std::vector<std::vector<NeckRun>>& models) {
  double sxy = 0.0, sxx = 0.0;
  for (const std::vector<NeckRun>& runs : models) {
    double mx = 0.0, my = 0.0;
    for (const NeckRun& r : runs) {
      mx += std::log(static_cast<double>(r.faces));
      my += std::log(r.neck_cpu_s);
    }
    mx /= static_cast<double>(runs.size());
    my /= static_cast<double>(runs.size());
    for (const NeckRun& r : runs) {
      const double x = std::log(static_cast<double>(r.faces)) - mx, y = std::log(r.neck_cpu_s) - my;
      sxy += x * y;
      sxx += x * x;
    }
  }
  return sxx > 0.0 ? sxy / sxx : 0.0;
}

// How the neck calculation's processor time grows with the faces it looks at, over four models
// from 45 to 110 faces: each model's quarter, half, three quarters and all of its faces (the
// same mix of kinds at each share), with the exponent k of time ~ faces^k over each model's four
// runs and over the runs of all four fitted together (1 is linear growth), and each whole
// model's processor time and time per face.
void BM_NeckCalculationGrowth(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_selection_cost_bench");
  zr_vx_core::_ensure_engine();
  const std::vector<std::pair<std::string, std::string>> models = {{"trj6", "trj6_k1-ec-214.stp"},
                                                                   {"lever", "bm2_ec_lever-A.stp"},
                                                                   {"soapbox", "ec_soapbox-A.stp"},
                                                                   {"cornetta", "bug27693_cornetta-step.stp"}};
  std::vector<std::vector<NeckRun>> runs;
  for (auto _ : state) {
    runs.assign(models.size(), {});
    double total = 0.0;
    for (std::size_t m = 0; m < models.size(); ++m)
      for (int keep = 1; keep <= 4; ++keep) {
        runs[m].push_back(run_neck_calculation(host, model_of(models[m].second), keep));
        total += runs[m].back().neck_cpu_s;
      }
    state.SetIterationTime(total);
  }
  for (std::size_t m = 0; m < models.size(); ++m) {
    const std::string& name = models[m].first;
    const NeckRun& whole = runs[m].back();
    state.counters["faces_" + name] = static_cast<double>(whole.faces);
    state.counters["cpu_s_" + name] = whole.neck_cpu_s;
    state.counters["ms_per_face_" + name] = ms_per_face(whole);
    state.counters["growth_exponent_" + name] = growth_exponent({runs[m]});
  }
  for (std::size_t i = 0; i + 1 < runs.back().size(); ++i)
    state.counters["ms_per_face_cornetta_" + std::to_string(runs.back()[i].faces)] = ms_per_face(runs.back()[i]);
  state.counters["growth_exponent"] = growth_exponent(runs);
}

void BM_CornettaFace8(benchmark::State& s) { convert_selection(s, "bug27693_cornetta-step.stp", "0:8"); }
void BM_SoapboxFace0(benchmark::State& s) { convert_selection(s, "ec_soapbox-A.stp", "0:0"); }
void BM_SoapboxFace10(benchmark::State& s) { convert_selection(s, "ec_soapbox-A.stp", "0:10"); }
void BM_SoapboxFace40(benchmark::State& s) { convert_selection(s, "ec_soapbox-A.stp", "0:40"); }
void BM_FuselageFaceAtDefaultTolerance(benchmark::State& s) { convert_selection(s, "bug28366_fuselage.stp", "4:0"); }
// The fuselage's slowest patch to stop: three-sided, so its corners are found by augmentation.
void BM_FuselageTriangleAtDefaultTolerance(benchmark::State& s) { convert_selection(s, "bug28366_fuselage.stp", "0:0"); }
void BM_TorusAllFaces(benchmark::State& s) { convert_selection(s, "fixture:torus", "all"); }
void BM_CornettaNeckCalculation(benchmark::State& s) { neck_calculation(s, "bug27693_cornetta-step.stp"); }
void BM_SoapboxNeckCalculation(benchmark::State& s) { neck_calculation(s, "ec_soapbox-A.stp"); }

}  // namespace

BENCHMARK(BM_CornettaFace8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoapboxFace0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoapboxFace10)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoapboxFace40)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuselageFaceAtDefaultTolerance)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuselageTriangleAtDefaultTolerance)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorusAllFaces)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CornettaNeckCalculation)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoapboxNeckCalculation)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NeckCalculationGrowth)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
