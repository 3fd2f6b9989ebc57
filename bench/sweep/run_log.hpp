#pragma once
// What the selection sweep reads from the log of a run: the run writes "ZRVantro.log" in the
// folder it is given as its temporary folder (see selection_sweep.cpp).
#include <filesystem>
#include <regex>
#include <string>

namespace zrv_bench {

// The largest number that `pattern` captures in any line of the run's logs in `dir`, 0 without one.
double largest_logged(const std::filesystem::path& dir, const std::regex& pattern);

// The text of the run's log in `dir` written last (a run asked again with the answers of its
// boxes writes a log of its own each time), empty without one.
std::string last_log_text(const std::filesystem::path& dir);

// The largest move of the follow compensation that the run's log in `dir` reports (mm), 0 without one.
double largest_follow_shift_mm(const std::filesystem::path& dir);

// The boundary samples per edge that the run's log in `dir` names among its settings, 0 without one.
int boundary_samples(const std::filesystem::path& dir);

// How deep two bodies' cages may meet where the solids touch, as the run's output check allows
// it (cm): twice the largest deviation of the cages from their faces that the run's log in `dir`
// measured, at least CONTACT_EPSILON_CM.
double contact_depth_cm(const std::filesystem::path& dir);

// How far the cage before follow compensation lies off its faces as the run's log in `dir`
// measured it, whatever strategy built it (cm), 0 without one.
double raw_deviation_cm(const std::filesystem::path& dir);

}  // namespace zrv_bench
