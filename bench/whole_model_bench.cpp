// Whole models as a user converts them (`--faces all --all-regions`, every part kept) against the
// time to list their faces, and against Gmsh meshing the same model into as many quads where a
// `gmsh` program is on the PATH. The models are the project's (tests/data/step) and, with
// $ZRV_SHARED_DIR set, the public test models under it (its testdata/occt). One benchmark per
// model; each reports the conversion's processor and wall seconds ("cpu_s", "wall_s"), the
// listing's ("list_cpu_s"), their ratio ("cpu_per_list"), the exit code and quads, and with
// Gmsh its processor seconds at the matched size ("gmsh_cpu_s", "gmsh_quads", and Gmsh's quads
// per quad of ours, "gmsh_per_own_quads") and the ratio ("cpu_per_gmsh"). Every ratio is also
// printed on a line of its own. A whole model takes up to a few minutes: pick models with
// --benchmark_filter. The models that took more than three times Gmsh's processor time (and the
// lever, which takes less) are BM_WholeModelAbove3x/NAME, so that --benchmark_filter=Above3x
// times them alone; every other model is BM_WholeModel/NAME.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_host.hpp"
#include "bench/model_runs.hpp"

namespace {

namespace fs = std::filesystem;

// A program of that name on the PATH.
std::optional<std::string> on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path p = fs::path(dir) / name;
    if (!dir.empty() && ::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return std::nullopt;
}

double children_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The quads of a mesh file in Gmsh's format 2 (elements of type 3).
long long msh2_quads(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line) && line != "$Elements") {
  }
  long long n = 0, quads = 0;
  if (!(in >> n)) return 0;
  for (long long i = 0; i < n && std::getline(in >> std::ws, line); ++i) {
    std::istringstream fields(line);
    long long id = 0, type = 0;
    fields >> id >> type;
    if (type == 3) ++quads;
  }
  return quads;
}

struct GmshRun {
  double cpu_s = 0.0;
  long long quads = 0;
};

// Gmsh's surface mesh of the model (algorithm 6, Frontal-Delaunay, every triangle recombined
// into quads) at the largest element size `size`, timed as a child process.
GmshRun gmsh_at(const std::string& gmsh, const std::string& model, double size, const fs::path& out) {
  const std::string cmd = "'" + gmsh + "' '" + model + "' -2 -setnumber Mesh.Algorithm 6 -setnumber Mesh.RecombineAll 1 " +
                          "-setnumber Mesh.MeshSizeMax " + std::to_string(size) + " -format msh2 -o '" + out.string() +
                          "' >/dev/null 2>&1";
  const double before = children_cpu_seconds();
  const int rc = std::system(cmd.c_str());
  GmshRun run;
  run.cpu_s = children_cpu_seconds() - before;
  run.quads = rc == 0 ? msh2_quads(out) : 0;
  return run;
}

// Gmsh at a size that gives about `quads` quads: the trial nearest them (by their ratio) of up
// to ten, stopping within 3 %. Each trial after the first two takes the size where the line
// through the last two trials (log quads against log size) reaches the quads, the first the
// square root of the quads' ratio (quads grow as the square of 1 / size). A model whose
// curves and circles keep a least number of elements each gives no fewer quads past some size,
// and one with few quads may not reach as few as ours: the search stops where a coarser size
// gives no fewer quads, and the quads are reported beside the time.
std::optional<GmshRun> gmsh_at_equal_quads(const std::string& model, long long quads, const fs::path& scratch) {
  const auto gmsh = on_path("gmsh");
  if (!gmsh || quads <= 0) return std::nullopt;
  const auto off = [&](const GmshRun& r) {
    return std::abs(std::log(static_cast<double>(r.quads) / static_cast<double>(quads)));
  };
  double size = 10.0;
  std::optional<GmshRun> best;
  std::optional<std::pair<double, GmshRun>> last;  // the trial before, with its size
  for (int trial = 0; trial < 10; ++trial) {
    const GmshRun run = gmsh_at(*gmsh, model, size, scratch / "gmsh.msh");
    if (run.quads <= 0) return best;
    if (!best || off(run) < off(*best)) best = run;
    if (off(run) <= std::log(1.03)) break;
    const double want = std::log(static_cast<double>(quads)), got = std::log(static_cast<double>(run.quads));
    double slope = -2.0;  // d log quads / d log size
    if (last && last->first != size && last->second.quads != run.quads)
      slope = (got - std::log(static_cast<double>(last->second.quads))) / (std::log(size) - std::log(last->first));
    // No fewer quads at a coarser size: the model's least.
    if (last && size > last->first && run.quads >= last->second.quads && run.quads > quads) break;
    if (!(slope < -0.25)) slope = -0.25;
    const double step = std::clamp((want - got) / slope, -std::log(8.0), std::log(8.0));
    last = std::pair{size, run};
    size *= std::exp(step);
  }
  return best;
}

void print_ratio(const std::string& model, const std::string& what, double ratio) {
  std::printf("%s: %s %.3f\n", fs::path(model).filename().c_str(), what.c_str(), ratio);
  std::fflush(stdout);
}

void BM_WholeModel(benchmark::State& state, const std::string& model) {
  zrv_bench::BenchHost host("zrv_whole_model_bench");
  zrv_bench::ConversionRun run;
  zrv_bench::Timed list;
  for (auto _ : state) {
    list = zrv_bench::list_faces_time(model);
    run = zrv_bench::convert_all_parts(model, "all");
    state.SetIterationTime(run.time.cpu_s);
  }
  state.counters["cpu_s"] = run.time.cpu_s;
  state.counters["wall_s"] = run.time.wall_s;
  state.counters["list_cpu_s"] = list.cpu_s;
  state.counters["exit_code"] = run.exit_code;
  state.counters["quads"] = static_cast<double>(run.quads);
  if (list.cpu_s > 0.0) {
    state.counters["cpu_per_list"] = run.time.cpu_s / list.cpu_s;
    print_ratio(model, "conversion / listing its faces (cpu)", run.time.cpu_s / list.cpu_s);
  }
  if (const auto gmsh = gmsh_at_equal_quads(model, run.quads, host.root); gmsh && gmsh->cpu_s > 0.0) {
    state.counters["gmsh_cpu_s"] = gmsh->cpu_s;
    state.counters["gmsh_quads"] = static_cast<double>(gmsh->quads);
    state.counters["cpu_per_gmsh"] = run.time.cpu_s / gmsh->cpu_s;
    state.counters["gmsh_per_own_quads"] = static_cast<double>(gmsh->quads) / static_cast<double>(run.quads);
    print_ratio(model, "conversion / Gmsh at equal quads (cpu)", run.time.cpu_s / gmsh->cpu_s);
  }
}

// The whole models that converted in more than three times Gmsh's processor time at as many
// quads, and the lever.
const std::vector<std::string> kAboveThreeTimes = {
    "bug28454_directives.stp", "linkrods.step",      "trj10_ch1-id-chs.stp", "ec_soapbox-A.stp",
    "ec_turbine-A.stp",        "trj6_k1-pe-214.stp", "trj6_k1-ec-214.stp",   "trj3_t2-db-214.stp",
    "trj2_io1-ec-214.stp",     "bug27693_cornetta-step.stp", "bm2_ec_lever-A.stp"};

const bool registered = [] {
  for (const std::string& model : zrv_bench::bench_models(ZRV_STEP_MODELS_DIR)) {
    const std::string file = fs::path(model).filename().string();
    const bool above = std::find(kAboveThreeTimes.begin(), kAboveThreeTimes.end(), file) != kAboveThreeTimes.end();
    const std::string name = (above ? "BM_WholeModelAbove3x/" : "BM_WholeModel/") + fs::path(model).stem().string();
    benchmark::RegisterBenchmark(name.c_str(), BM_WholeModel, model)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace
