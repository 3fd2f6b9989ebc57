/*
 * Builds the callback that turns a stream of progress events into a time limit, event pumping and
 * throttled log lines. An event first meets the budget check, which may throw, then the pump, then
 * the decision whether to log; small helpers look up the event's values and format them. One
 * heap-allocated state carries the clocks and the last logged stage from call to call, and copies
 * of the returned callback share it.
 */
#include "zr_vx_core/region/progress_monitor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/api/application.hpp"
#include "platform/api/clock.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace {

using zr_vantro_engine::ProgressData;
using zr_vantro_engine::ProgressValue;

// The stated size must match the list: an entry too few leaves a null pointer at the end, which
// std::find would compare with a std::string.
constexpr std::array<const char*, 7> kImportant = {
    "decompose_start", "decompose_complete", "layout_plan",  "subregion_start",
    "subregion_complete", "relax_start",     "relax_complete"};

// The order here is the order of the fields in the log line; a key that is not listed stays out of
// it.
constexpr std::array<const char*, 19> kFieldKeys = {
    "subregions",  "patch_count",   "patch_factor",       "requested_k",      "effective_k",
    "actual_k",    "predicted_quads", "estimated_quads",  "quad_budget",      "region_tag",
    "patch",       "patches",       "row",                "rows",             "iteration",
    "iterations",  "processed_vertices", "movable_vertices", "actual_iters"};

const ProgressValue* find_value(const ProgressData& data, const std::string& key) {
  for (const auto& [k, v] : data)
    if (k == key) return &v;
  return nullptr;
}

// A value as the progress line writes it; no value for an absent one.
std::optional<std::string> value_text(const ProgressValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const auto* b = std::get_if<bool>(&v)) return zr_vantro_engine::py_bool_str(*b);
  if (const auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return zr_vantro_engine::py_repr(*d);
  return std::get<std::string>(v);
}

// The data's value under `key` taken as an integer, 0 when absent or not a number.
long long count_of(const ProgressData& data, const char* key) {
  const ProgressValue* v = find_value(data, key);
  if (!v) return 0;
  if (const auto* i = std::get_if<long long>(v)) return *i;
  // The finite check comes before the cast because converting NaN or infinity to an integer is
  // undefined; a fraction is cut towards zero, so 3.9 counts as 3.
  if (const auto* d = std::get_if<double>(v)) return std::isfinite(*d) ? static_cast<long long>(*d) : 0;
  if (const auto* b = std::get_if<bool>(v)) return *b ? 1 : 0;
  return 0;
}

struct MonitorState {
  std::string label;
  double started = 0.0;
  double limit = 15.0;
  double last_pump = 0.0;
  double last_log = 0.0;
  // Stage of the last line written, not of the last event received; empty until the first line.
  std::optional<std::string> last_stage;
};

// Tells whether a counted stage is at its first or last step: patch_row with row 1 or 12 of rows
// 12 passes, row 5 does not. Absent counts read as 0, so data with neither key passes too.
bool is_endpoint(const std::string& stage, const ProgressData& data) {
  const char* at = nullptr;
  const char* of = nullptr;
  if (stage == "patch_start") {
    at = "patch";
    of = "patches";
  } else if (stage == "patch_row") {
    at = "row";
    of = "rows";
  } else if (stage == "relax_iter") {
    at = "iteration";
    of = "iterations";
  } else {
    return false;
  }
  const long long i = count_of(data, at);
  return i == 1 || i == count_of(data, of);
}

}  // namespace

zr_vantro_engine::ProgressFn _vantro_progress_monitor_v54(const std::string& label,
                                                          double time_limit_sec) {
  auto st = std::make_shared<MonitorState>();
  st->label = label;
  st->started = platform::monotonic_seconds();
  st->limit = std::max(15.0, time_limit_sec);
  st->last_pump = st->started;
  // Set back 10 s, well past the 2 s period, so the first event within the budget is logged
  // whatever its stage.
  st->last_log = st->started - 10.0;
  return [st](const std::string& stage, const ProgressData& data) {
    const double now = platform::monotonic_seconds();
    const double elapsed = now - st->started;
    if (elapsed > st->limit)
      throw std::runtime_error(fmt::format(
          "VANTRO build time budget exceeded ({:.1f}s / {:.1f}s) at {}. Density was bounded and "
          "the operation was stopped before modifying the source BRep.",
          elapsed, st->limit, stage));
    if (now - st->last_pump >= 0.12) {
      absorb_failure([] {
        if (auto app = platform::Application::get()) app->doEvents();
      });
      // Advances even after an absorbed pump failure, so a failing pump is tried again after 0.12
      // s and not on the very next event.
      st->last_pump = now;
    }
    const bool important =
        std::find(kImportant.begin(), kImportant.end(), stage) != kImportant.end();
    const bool changed = !st->last_stage || *st->last_stage != stage;
    const bool periodic = now - st->last_log >= 2.0;
    if (important || (changed && is_endpoint(stage, data)) || periodic) {
      std::string suffix;
      for (const char* key : kFieldKeys) {
        const ProgressValue* v = find_value(data, key);
        if (!v) continue;
        const auto text = value_text(*v);
        if (!text) continue;
        suffix += (suffix.empty() ? " / " : " / ") + fmt::format("{}={}", key, *text);
      }
      _log(fmt::format("VANTRO v5.25 progress [{}] {:.1f}s: {}{}", st->label, elapsed, stage, suffix));
      st->last_log = now;
      st->last_stage = stage;
    }
  };
}

}  // namespace zr_vx_core
