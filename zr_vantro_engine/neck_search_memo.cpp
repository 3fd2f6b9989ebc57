/*
 * Answers repeated neck searches from memory. The loop, outline and thresholds are flattened into
 * a key of 64-bit words; a kept search with an equal key supplies both its index pair and its
 * diagnostics, otherwise _find_neck runs and its outcome is kept, including the outcome that there
 * is no neck. The store is per thread, so it needs no lock, and the counts and the forget call
 * concern the calling thread alone.
 */
#include "zr_vantro_engine/neck_search_memo.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>

namespace zr_vantro_engine {

namespace {

// The values a search reads, each to the bit: the settings, then per loop item its point and
// whether it is a cut sample, then the 2-D outline.
using SearchKey = std::vector<std::uint64_t>;

SearchKey search_key(const ItemLoop& loop, const std::vector<Vec2>& poly2, const std::array<double, 8>& settings) {
  SearchKey key;
  // Both sizes go into the key, marking where loop words end and outline words begin. With 100
  // loop items and 100 outline points this reserves 8 + 2 + 400 + 200 = 610 words.
  key.reserve(settings.size() + 2 + 4 * loop.size() + 2 * poly2.size());
  for (const double v : settings) key.push_back(std::bit_cast<std::uint64_t>(v));
  key.push_back(loop.size());
  key.push_back(poly2.size());
  for (const LoopItemPtr& it : loop) {
    if (!it) {
      // A null item takes one word instead of four.
      key.push_back(~std::uint64_t{0});
      continue;
    }
    for (const double v : it->p3) key.push_back(std::bit_cast<std::uint64_t>(v));
    key.push_back(it->cut ? 1 : 0);
  }
  for (const Vec2& p : poly2)
    for (const double v : p) key.push_back(std::bit_cast<std::uint64_t>(v));
  return key;
}

// Only narrows the lookup: find still compares whole keys, so a collision cannot return another
// search's result.
std::size_t key_hash(const SearchKey& key) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const std::uint64_t w : key) h = (h ^ w) * 0x100000001b3ULL;
  return static_cast<std::size_t>(h);
}

struct KeptSearch {
  SearchKey key;
  std::optional<std::pair<long long, long long>> neck;
  NeckSearchDiagnostics record;
};

// The latest searches, oldest first, with an index by key hash. Bounded by the words of their
// keys (about 4 per loop point), so that large loops do not hold much memory.
struct KeptSearches {
  static constexpr std::size_t kMaxWords = std::size_t{1} << 21;  // 16 MiB of keys
  // by_hash points into this deque; adding at the back and removing at the front leave the other
  // elements' addresses unchanged.
  std::deque<KeptSearch> order;
  std::unordered_multimap<std::size_t, const KeptSearch*> by_hash;
  std::size_t words = 0;
  NeckSearchMemoCounts counts;

  const KeptSearch* find(const SearchKey& key, std::size_t hash) const {
    const auto [first, last] = by_hash.equal_range(hash);
    for (auto it = first; it != last; ++it)
      if (it->second->key == key) return it->second;
    return nullptr;
  }
  void keep(KeptSearch&& search, std::size_t hash) {
    // An oversized key is turned away before the eviction loop, which would otherwise empty the
    // store for it.
    if (search.key.size() > kMaxWords) return;
    while (!order.empty() && words + search.key.size() > kMaxWords) drop_oldest();
    words += search.key.size();
    order.push_back(std::move(search));
    by_hash.emplace(hash, &order.back());
  }
  void drop_oldest() {
    const KeptSearch& oldest = order.front();
    // Searches may share a hash, so the entry is matched by address, and erased before pop_front
    // destroys what it points to.
    const auto [first, last] = by_hash.equal_range(key_hash(oldest.key));
    for (auto it = first; it != last; ++it)
      if (it->second == &oldest) {
        by_hash.erase(it);
        break;
      }
    words -= oldest.key.size();
    order.pop_front();
  }
  void clear() {
    order.clear();
    by_hash.clear();
    words = 0;
    counts = {};
  }
};

KeptSearches& kept_searches() {
  thread_local KeptSearches kept;
  return kept;
}

}  // namespace

// `fresh` should arrive empty: the search leaves some fields unwritten, and the whole record is
// kept for later hits.
std::optional<std::pair<long long, long long>> find_neck_remembered(
    const ItemLoop& loop, const std::vector<Vec2>& poly2, const NeckThresholds& t, NeckSearchDiagnostics& fresh) {
  KeptSearches& kept = kept_searches();
  SearchKey key = search_key(loop, poly2,
                             {t.neck_ratio, t.min_arc_frac, t.soft_ratio, t.min_disparity, t.min_contrast,
                              t.min_local_floor, t.prominent_score, t.prominent_contrast});
  const std::size_t hash = key_hash(key);
  if (const KeptSearch* known = kept.find(key, hash)) {
    ++kept.counts.answered;
    fresh = known->record;
    return known->neck;
  }
  ++kept.counts.searched;
  const std::optional<std::pair<long long, long long>> neck =
      _find_neck(loop, poly2, t.neck_ratio, t.min_arc_frac, t.soft_ratio, t.min_disparity, t.min_contrast,
                 t.min_local_floor, t.prominent_score, t.prominent_contrast, &fresh);
  // The hash was taken earlier because the key is moved away here.
  kept.keep(KeptSearch{std::move(key), neck, fresh}, hash);
  return neck;
}

NeckSearchMemoCounts neck_search_memo_counts() { return kept_searches().counts; }

void forget_neck_searches() { kept_searches().clear(); }

}  // namespace zr_vantro_engine
