// What a conversion costs against what reading its model costs, as a user meets it on real
// models: one face of the cornetta handset, three single faces of the soapbox housing, two
// fuselage patches at the default tolerance (runs that end in the reachability stop) and every
// face of the torus fixture, each converted with the dialog's defaults as `zrvantro convert`
// runs it, and every face of the lever with all its regions and neck parts kept; and the dialog's neck calculation of every face of the cornetta and of the soapbox.
// Each reports the wall time of reading the model ("read_s"), of the whole convert command
// including its reading ("convert_s", or the neck calculation after the reading: "neck_s") and
// their ratio; the neck calculations also report their processor time ("neck_cpu_s") and that
// time per face, and one more run reports how the neck calculation's processor time grows with
// the faces over four models: on copies of each model, on patches of its touching faces and on
// its faces taken scattered.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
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
void convert_selection(benchmark::State& state, const std::string& source, const std::string& faces,
                       const zrvantro::ConvertSettings& settings = {}) {
  zrv_bench::BenchHost host("zrv_selection_cost_bench");
  const std::string model = model_of(source);
  double read_s = 0.0, convert_s = 0.0;
  int code = -1;
  for (auto _ : state) {
    read_s = seconds([&] { benchmark::DoNotOptimize(zrvantro::open_model(model)); });
    std::ostringstream out, err;
    convert_s = seconds([&] {
      auto design = zrvantro::open_model(model);
      code = zrvantro::run_convert(design, faces, settings, out, err);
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
  // Edges that two of the selected faces share: the calculation measures the angle across each.
  std::int64_t shared_edges = 0;
  int probes = 0, uv_queries = 0;
};

using Faces = std::vector<platform::Ptr<platform::BRepFace>>;
// The faces a run selects out of every face of the model, in the model's order.
using FacePick = std::function<Faces(const Faces&)>;

// The faces whose position in the model, counted from 0, leaves a remainder below `keep_of_four`
// (1 to 4) when divided by four: a quarter, half, three quarters or all of them, in the same mix,
// but scattered: a quarter of a model rarely holds two faces that share an edge.
FacePick every_of_four(int keep_of_four) {
  return [keep_of_four](const Faces& faces) {
    Faces kept;
    for (std::size_t i = 0; i < faces.size(); ++i)
      if (static_cast<int>(i % 4) < keep_of_four) kept.push_back(faces[i]);
    return kept;
  };
}

// The model's face positions in breadth-first order over shared edges from its first face (the
// next face not reached starts the next shell): a run of consecutive positions is a patch of
// faces that touch each other, as a user selects them.
std::vector<std::size_t> shared_edge_order(const Faces& faces) {
  std::map<std::string, std::vector<std::size_t>> by_edge;
  std::vector<std::vector<std::string>> edges_of(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    auto edges = faces[i]->edges();
    for (std::size_t e = 0; e < edges->count(); ++e) {
      edges_of[i].push_back(edges->item(e)->entityToken());
      by_edge[edges_of[i].back()].push_back(i);
    }
  }
  std::vector<std::size_t> order;
  std::vector<bool> reached(faces.size(), false);
  for (std::size_t start = 0; start < faces.size(); ++start) {
    if (reached[start]) continue;
    reached[start] = true;
    order.push_back(start);
    for (std::size_t next = order.size() - 1; next < order.size(); ++next)
      for (const std::string& edge : edges_of[order[next]])
        for (const std::size_t neighbour : by_edge[edge])
          if (!reached[neighbour]) {
            reached[neighbour] = true;
            order.push_back(neighbour);
          }
  }
  return order;
}

// Piece `piece` of `pieces` of the model's faces: an equal run of their breadth-first order.
// The pieces of one count hold every face once, so the runs of each count see the same faces.
FacePick patch_piece(std::size_t piece, std::size_t pieces) {
  return [piece, pieces](const Faces& faces) {
    const std::vector<std::size_t> order = shared_edge_order(faces);
    const std::size_t n = order.size();
    std::vector<std::size_t> taken(order.begin() + static_cast<std::ptrdiff_t>(n * piece / pieces),
                                   order.begin() + static_cast<std::ptrdiff_t>(n * (piece + 1) / pieces));
    std::sort(taken.begin(), taken.end());
    Faces kept;
    for (const std::size_t i : taken) kept.push_back(faces[i]);
    return kept;
  };
}

// Every face of the model.
Faces all_faces(const Faces& faces) { return faces; }

// `copies` bodies of each body of the model (copies of it in place, each with its own geometry
// to find), the faces of all of them picked as `pick` says.
NeckRun run_neck_calculation(zrv_bench::BenchHost& host, const std::string& model, const FacePick& pick = all_faces,
                             int copies = 1) {
  auto& faults = platform::workbench::Faults::instance();
  NeckRun run;
  platform::Ptr<platform::workbench::WorkbenchDesign> design;
  run.read_s = seconds([&] { design = zrvantro::open_model(model); });
  host.app->setActiveProduct(design);
  std::vector<platform::Ptr<platform::BRepBody>> originals;
  for (std::size_t b = 0; b < design->rootComponent()->bRepBodies()->count(); ++b)
    originals.push_back(design->rootComponent()->bRepBodies()->item(b));
  for (int c = 1; c < copies; ++c)
    for (const auto& body : originals) body->copy();
  Faces faces;
  auto bodies = design->rootComponent()->bRepBodies();
  for (std::size_t b = 0; b < bodies->count(); ++b)
    for (std::size_t f = 0; f < bodies->item(b)->faces()->count(); ++f) faces.push_back(bodies->item(b)->faces()->item(f));
  faces = pick(faces);
  run.faces = faces.size();
  zr_vx_core::RunSettings settings;
  settings.BOUNDARY_DIV_MODE = 1;
  settings.BOUNDARY_DIV_TOL_CM = 0.001;
  settings.DENSITY_TOL_CM = 0.001;
  settings.MIN_MESH_PITCH_CM = 0.1;
  settings.MAX_ELEMENT_LEN_CM = 0.0;
  const int probes_before = faults.calls("BRepBody.pointContainment");
  const int uv_before = faults.calls("SurfaceEvaluator.getParameterAtPoint");
  const double cpu_before = cpu_seconds();
  run.neck_s = seconds([&] {
    auto plan = zr_vx_core::_calculate_neck_preview_plan_v1772(faces, 24, 24, 48, 0.001, 0.005, 1024, 1024, settings);
    run.components = plan->components.size();
    if (plan->stats && plan->stats->smooth) run.shared_edges = plan->stats->smooth->interior_edges;
  });
  run.neck_cpu_s = cpu_seconds() - cpu_before;
  run.probes = faults.calls("BRepBody.pointContainment") - probes_before;
  run.uv_queries = faults.calls("SurfaceEvaluator.getParameterAtPoint") - uv_before;
  return run;
}

// The run of median processor time of three, each on a freshly read model: one run stretched by
// other work on the machine moves no figure.
NeckRun median_neck_calculation(zrv_bench::BenchHost& host, const std::string& model, const FacePick& pick,
                                int copies = 1) {
  std::vector<NeckRun> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(run_neck_calculation(host, model, pick, copies));
  std::sort(runs.begin(), runs.end(), [](const NeckRun& a, const NeckRun& b) { return a.neck_cpu_s < b.neck_cpu_s; });
  return runs[1];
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

// One point of a growth fit: the faces and processor time of one run, or of the mean piece of a
// model cut into equal pieces, with the shared edges and plan components of all its pieces.
struct GrowthPoint {
  double faces = 0.0, cpu_s = 0.0;
  std::int64_t shared_edges = 0, components = 0;
};

GrowthPoint point_of(const NeckRun& run) {
  return {static_cast<double>(run.faces), run.neck_cpu_s, run.shared_edges, static_cast<std::int64_t>(run.components)};
}

GrowthPoint mean_piece(const std::vector<NeckRun>& pieces) {
  GrowthPoint mean;
  for (const NeckRun& r : pieces) {
    mean.faces += static_cast<double>(r.faces);
    mean.cpu_s += r.neck_cpu_s;
    mean.shared_edges += r.shared_edges;
    mean.components += static_cast<std::int64_t>(r.components);
  }
  mean.faces /= static_cast<double>(pieces.size());
  mean.cpu_s /= static_cast<double>(pieces.size());
  return mean;
}

// The least-squares exponent k of processor time ~ faces^k over the points of each model, each
// model with a factor of its own (faces of different kinds cost differently), the points of all
// the models given fitted together (1 is linear growth).
double growth_exponent(const std::vector<std::vector<GrowthPoint>>& models) {
  double sxy = 0.0, sxx = 0.0;
  for (const std::vector<GrowthPoint>& points : models) {
    double mx = 0.0, my = 0.0;
    for (const GrowthPoint& g : points) {
      mx += std::log(g.faces);
      my += std::log(g.cpu_s);
    }
    mx /= static_cast<double>(points.size());
    my /= static_cast<double>(points.size());
    for (const GrowthPoint& g : points) {
      const double x = std::log(g.faces) - mx, y = std::log(g.cpu_s) - my;
      sxy += x * y;
      sxx += x * x;
    }
  }
  return sxx > 0.0 ? sxy / sxx : 0.0;
}

// How the neck calculation's processor time grows with the faces it looks at, over four models
// from 45 to 110 faces, each run the median of three. Three ways of changing the faces:
//  - copies: every face of one, two and four copies of the model ("growth_exponent", per model
//    "growth_exponent_<model>"). The calculation has the same faces, shared edges and regions to
//    look at in each copy, so this is the exponent of its cost per face and edge it looks at: a
//    search over all the selected faces for each face or region, or a structure shared by all
//    of them and built again for each, shows as an exponent above 1.
//  - patches: the model cut into four and into two equal patches of touching faces (runs of the
//    faces' breadth-first order over shared edges), and whole ("patch_growth_exponent", per
//    model "patch_growth_exponent_<model>", the mean piece's time over its faces). Every count
//    of pieces sees every face once, each piece a selection a user makes, but the edges between
//    pieces are shared within none of them, and a larger region of touching faces is planned
//    otherwise (cut where its pieces were not, or left whole so that its faces are planned one
//    by one): "shared_edges_<model>_quarters" and "components_<model>_quarters", the four
//    quarters' together, against "..._whole".
//  - scattered: the model's quarter, half, three quarters and all of its faces taken in turn by
//    position ("scattered_growth_exponent", per model "scattered_growth_exponent_<model>"): the
//    same mix of kinds at each share, but a quarter's faces rarely touch, so it has few shared
//    edges to measure and few regions to plan ("shared_edges_<model>_quarter").
// Also each whole model's processor time and time per face.
void BM_NeckCalculationGrowth(benchmark::State& state) {
  zrv_bench::BenchHost host("zrv_selection_cost_bench");
  zr_vx_core::_ensure_engine();
  const std::vector<std::pair<std::string, std::string>> models = {{"trj6", "trj6_k1-ec-214.stp"},
                                                                   {"lever", "bm2_ec_lever-A.stp"},
                                                                   {"soapbox", "ec_soapbox-A.stp"},
                                                                   {"cornetta", "bug27693_cornetta-step.stp"}};
  std::vector<std::vector<GrowthPoint>> copies, patches, scattered;
  std::vector<NeckRun> wholes;
  for (auto _ : state) {
    copies.assign(models.size(), {});
    patches.assign(models.size(), {});
    scattered.assign(models.size(), {});
    wholes.clear();
    double total = 0.0;
    for (std::size_t m = 0; m < models.size(); ++m) {
      const std::string model = model_of(models[m].second);
      wholes.push_back(median_neck_calculation(host, model, all_faces));
      total += wholes.back().neck_cpu_s;
      copies[m].push_back(point_of(wholes.back()));
      for (const int count : {2, 4}) {
        copies[m].push_back(point_of(median_neck_calculation(host, model, all_faces, count)));
        total += copies[m].back().cpu_s;
      }
      for (const std::size_t pieces : {4u, 2u}) {
        std::vector<NeckRun> runs;
        for (std::size_t piece = 0; piece < pieces; ++piece)
          runs.push_back(median_neck_calculation(host, model, patch_piece(piece, pieces)));
        patches[m].push_back(mean_piece(runs));
        total += patches[m].back().cpu_s * static_cast<double>(pieces);
      }
      patches[m].push_back(point_of(wholes.back()));
      for (int keep = 1; keep <= 3; ++keep) {
        scattered[m].push_back(point_of(median_neck_calculation(host, model, every_of_four(keep))));
        total += scattered[m].back().cpu_s;
      }
      scattered[m].push_back(point_of(wholes.back()));
    }
    state.SetIterationTime(total);
  }
  for (std::size_t m = 0; m < models.size(); ++m) {
    const std::string& name = models[m].first;
    const NeckRun& whole = wholes[m];
    state.counters["faces_" + name] = static_cast<double>(whole.faces);
    state.counters["cpu_s_" + name] = whole.neck_cpu_s;
    state.counters["ms_per_face_" + name] = ms_per_face(whole);
    state.counters["growth_exponent_" + name] = growth_exponent({copies[m]});
    state.counters["patch_growth_exponent_" + name] = growth_exponent({patches[m]});
    state.counters["scattered_growth_exponent_" + name] = growth_exponent({scattered[m]});
    state.counters["shared_edges_" + name + "_quarters"] = static_cast<double>(patches[m].front().shared_edges);
    state.counters["shared_edges_" + name + "_quarter"] = static_cast<double>(scattered[m].front().shared_edges);
    state.counters["shared_edges_" + name + "_whole"] = static_cast<double>(whole.shared_edges);
    state.counters["components_" + name + "_quarters"] = static_cast<double>(patches[m].front().components);
    state.counters["components_" + name + "_whole"] = static_cast<double>(whole.components);
  }
  for (std::size_t i = 0; i + 1 < scattered.back().size(); ++i) {
    const GrowthPoint& g = scattered.back()[i];
    state.counters["ms_per_face_cornetta_" + std::to_string(std::lround(g.faces))] = 1000.0 * g.cpu_s / g.faces;
  }
  state.counters["growth_exponent"] = growth_exponent(copies);
  state.counters["patch_growth_exponent"] = growth_exponent(patches);
  state.counters["scattered_growth_exponent"] = growth_exponent(scattered);
}

void BM_CornettaFace8(benchmark::State& s) { convert_selection(s, "bug27693_cornetta-step.stp", "0:8"); }
void BM_SoapboxFace0(benchmark::State& s) { convert_selection(s, "ec_soapbox-A.stp", "0:0"); }
void BM_SoapboxFace10(benchmark::State& s) { convert_selection(s, "ec_soapbox-A.stp", "0:10"); }
void BM_SoapboxFace40(benchmark::State& s) { convert_selection(s, "ec_soapbox-A.stp", "0:40"); }
void BM_FuselageFaceAtDefaultTolerance(benchmark::State& s) { convert_selection(s, "bug28366_fuselage.stp", "4:0"); }
// The fuselage's slowest patch to stop: three-sided, so its corners are found by augmentation.
void BM_FuselageTriangleAtDefaultTolerance(benchmark::State& s) { convert_selection(s, "bug28366_fuselage.stp", "0:0"); }
void BM_TorusAllFaces(benchmark::State& s) { convert_selection(s, "fixture:torus", "all"); }
// Every face of the lever with every region and every part of each of its 13 neck splits kept.
void BM_LeverAllFacesAllRegions(benchmark::State& s) {
  zrvantro::ConvertSettings settings;
  settings.all_regions = true;
  settings.show_progress = false;
  settings.answers = {"OK"};
  for (int split = 0; split < 13; ++split) settings.answers.insert(settings.answers.end(), {"OK", "all"});
  convert_selection(s, "bm2_ec_lever-A.stp", "all", settings);
}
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
BENCHMARK(BM_LeverAllFacesAllRegions)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CornettaNeckCalculation)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoapboxNeckCalculation)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NeckCalculationGrowth)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
