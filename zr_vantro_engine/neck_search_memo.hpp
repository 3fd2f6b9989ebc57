// Neck searches answered again without searching: a region whose build is thrown away (a later
// region's cage crossed it, a rung gave way) is built again on the same outline, and its loops
// ask the same searches.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/neck_search.hpp"

namespace zr_vantro_engine {

// _find_neck with the thresholds `t`, for a caller whose `fresh` record is default-made: the same
// pair and the same record. A search is a function of the loop's points and cut marks, the 2-D outline
// and the settings alone; the answers of the latest searches on this thread are kept (up to a
// bounded number of loop points in all), and one asked again with the same values to the bit is
// answered from them.
std::optional<std::pair<long long, long long>> find_neck_remembered(
    const ItemLoop& loop, const std::vector<Vec2>& poly2, const NeckThresholds& t, NeckSearchDiagnostics& fresh);

// How many searches find_neck_remembered answered from what it kept, and how many it ran, on this
// thread since it started or was last reset; `forget_neck_searches` drops what is kept.
struct NeckSearchMemoCounts {
  std::size_t answered = 0;
  std::size_t searched = 0;
};
NeckSearchMemoCounts neck_search_memo_counts();
void forget_neck_searches();

}  // namespace zr_vantro_engine
