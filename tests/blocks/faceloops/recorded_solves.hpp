// Interval solver inputs recorded from real runs on which the one-class-at-a-time repair
// stalls (tests/blocks/faceloops/data/stalled_interval_solves.json): per case a name, whether
// balanced counts exist within the bounds, the blocks ([key, 4 sides of keys]) and the per-key
// maps as [key, value] pairs. A key is a text or a list of texts and integers (a tuple key).
#pragma once

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zr_vx_core/blocks/interval_solver.hpp"

namespace faceloops_test {

struct RecordedSolve {
  std::string name;
  bool balances = true;  // balanced counts exist within the bounds
  std::vector<zr_vx_core::IABlock> blocks;
  zr_vx_core::IAValueMap targets, weights, min_n, max_n;
  std::int64_t max_repair = 20000;
  zr_vx_core::IASolveOptions options() const {
    return {.weights = &weights, .min_n = &min_n, .max_n = &max_n, .max_repair = max_repair};
  }
};

// A key of the file; with `tag`, every key (and block key) becomes a tuple led by the tag, so
// that copies of one case can be solved side by side.
inline zr_vx_core::IAKey recorded_key(const nlohmann::json& j, std::optional<std::int64_t> tag = std::nullopt) {
  zr_vx_core::IAKey::Tuple items;
  if (tag) items.emplace_back(*tag);
  if (j.is_string()) {
    if (!tag) return zr_vx_core::IAKey(j.get<std::string>());
    items.emplace_back(j.get<std::string>());
  } else {
    for (const auto& a : j) {
      if (a.is_string())
        items.emplace_back(a.get<std::string>());
      else
        items.emplace_back(a.get<std::int64_t>());
    }
  }
  return zr_vx_core::IAKey::tuple(std::move(items));
}

// Appends case `c` of the file to `into` (blocks after its blocks, map entries merged).
inline void append_recorded(const nlohmann::json& c, RecordedSolve& into, std::optional<std::int64_t> tag = std::nullopt) {
  for (const auto& b : c.at("blocks")) {
    std::vector<std::vector<zr_vx_core::IAKey>> sides;
    for (const auto& s : b.at("sides")) {
      sides.emplace_back();
      for (const auto& k : s) sides.back().push_back(recorded_key(k, tag));
    }
    into.blocks.emplace_back(recorded_key(b.at("key"), tag), sides);
  }
  for (const auto& [field, map] : {std::pair<const char*, zr_vx_core::IAValueMap*>{"targets", &into.targets},
                                   {"weights", &into.weights}, {"min_n", &into.min_n}, {"max_n", &into.max_n}})
    for (const auto& kv : c.at(field)) (*map)[recorded_key(kv.at(0), tag)] = kv.at(1).get<double>();
}

inline nlohmann::json recorded_file(const std::string& source_dir) {
  std::ifstream in(source_dir + "/tests/blocks/faceloops/data/stalled_interval_solves.json");
  return nlohmann::json::parse(in);
}

inline std::vector<RecordedSolve> recorded_solves(const std::string& source_dir) {
  std::vector<RecordedSolve> out;
  for (const auto& c : recorded_file(source_dir)) {
    RecordedSolve r;
    r.name = c.at("name").get<std::string>();
    r.balances = c.at("balances").get<bool>();
    r.max_repair = c.at("max_repair").get<std::int64_t>();
    append_recorded(c, r);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace faceloops_test
