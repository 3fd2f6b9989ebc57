#pragma once
// Whole-process measures of one conversion as a user who wants every part of the selection
// runs it (`convert MODEL --faces LIST --all-regions --all-parts`), and of listing a model's
// faces, for the benchmarks that set a conversion against them. Times are the process's processor time (every thread), which
// other work on a shared machine stretches less than the wall time, and the wall time.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "apps/zrvantro/convert_command.hpp"
#include "apps/zrvantro/faces_command.hpp"

namespace zrv_bench {

struct Timed {
  double cpu_s = 0.0, wall_s = 0.0;
};

inline double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline Timed timed(const std::function<void()>& f) {
  const double cpu0 = process_cpu_seconds();
  const auto wall0 = std::chrono::steady_clock::now();
  f();
  return {process_cpu_seconds() - cpu0,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count()};
}

// The time to read the model and list its faces, as `zrvantro faces MODEL` does.
inline Timed list_faces_time(const std::string& model) {
  std::ostringstream out, err;
  return timed([&] { zrvantro::list_faces(model, out, err); });
}

struct ConversionRun {
  Timed time;  // of the conversion, its reading included
  int exit_code = -1;
  long long quads = 0;  // "Generated Quads: N" of the summary; 0 when the run stopped
  std::string message;  // the run's one message when it stopped
};

// Converts `faces` of the model at `model` with every region and every part kept, in one run:
// each part-number box keeps every part as it comes (--all-parts), so the selection is
// converted once whatever number of boxes it asks.
inline ConversionRun convert_all_parts(const std::string& model, const std::string& faces) {
  ConversionRun run;
  static const std::regex quads(R"(Generated Quads: ([0-9]+))");
  zrvantro::ConvertSettings settings;
  settings.all_regions = true;
  settings.all_parts = true;
  settings.show_progress = false;
  std::ostringstream out, err;
  run.time = timed([&] {
    auto design = zrvantro::open_model(model);
    run.exit_code = zrvantro::run_convert(design, faces, settings, out, err);
  });
  std::smatch m;
  const std::string printed = out.str(), said = err.str();
  run.quads = std::regex_search(printed, m, quads) ? std::stoll(m[1]) : 0;
  run.message = said.substr(0, said.find('\n'));
  return run;
}

// The project's models (tests/data/step), then those of the public test data folder under
// $ZRV_SHARED_DIR (its testdata/occt, or the folder itself) when that is set, each file once by
// name, in name order within each folder.
inline std::vector<std::string> bench_models(const std::string& project_dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> models, names;
  const auto add_folder = [&](const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".stp" || ext == ".step")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      if (std::find(names.begin(), names.end(), f.filename().string()) != names.end()) continue;
      names.push_back(f.filename().string());
      models.push_back(f.string());
    }
  };
  add_folder(project_dir);
  if (const char* shared = std::getenv("ZRV_SHARED_DIR"); shared && *shared) {
    const fs::path root(shared);
    add_folder(fs::is_directory(root / "testdata" / "occt") ? root / "testdata" / "occt" : root);
  }
  return models;
}

}  // namespace zrv_bench
