// What the selection sweep reads from the log of a run (see selection_sweep.cpp).
#include "bench/sweep/run_log.hpp"

#include "bench/sweep/cage_checks.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace zrv_bench {

// Group 1 of `pattern` must be text std::stod can read, since it throws otherwise. Starting from 0
// means a negative capture never counts.
double largest_logged(const fs::path& dir, const std::regex& pattern) {
  double largest = 0.0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename() != "ZRVantro.log") continue;
    std::ifstream in(e.path());
    std::string line;
    std::smatch m;
    // regex_search takes the first match on a line, so a second one on the same line is not read.
    while (std::getline(in, line))
      if (std::regex_search(line, m, pattern)) largest = std::max(largest, std::stod(m[1]));
  }
  return largest;
}

std::string last_log_text(const fs::path& dir) {
  fs::path last;
  fs::file_time_type when{};
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename() != "ZRVantro.log") continue;
    const auto written = fs::last_write_time(e.path());
    // The empty test accepts the first log whatever its time, as the file clock's epoch may lie
    // after it; on equal times the log met first stays.
    if (last.empty() || written > when) {
      last = e.path();
      when = written;
    }
  }
  if (last.empty()) return {};
  std::ifstream in(last);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double largest_follow_shift_mm(const fs::path& dir) {
  // Requiring applied=True keeps out the shift of a compensation that was not applied.
  static const std::regex shift(R"(follow compensation: applied=True .*maxShift=([0-9.e+-]+)mm)");
  return largest_logged(dir, shift);
}

int boundary_samples(const fs::path& dir) {
  static const std::regex samples(R"(settings: .* boundary samples=([0-9]+) )");
  return static_cast<int>(largest_logged(dir, samples));
}

double contact_depth_cm(const fs::path& dir) {
  static const std::regex deviation(R"(cage deviation \(five samples per quad\): surface=([0-9.e+-]+)cm)");
  // A logged surface=0.002cm gives 0.004; with no such line the floor of 1e-7 holds.
  return std::max(CONTACT_EPSILON_CM, 2.0 * largest_logged(dir, deviation));
}

double raw_deviation_cm(const fs::path& dir) {
  static const std::regex deviation(R"(Pre-compensation Quad-cage sampled deviation: surface ([0-9.e+-]+) mm)");
  // The log gives millimetres here, so 0.05 mm returns 0.005 cm.
  return largest_logged(dir, deviation) / 10.0;
}

}  // namespace zrv_bench
