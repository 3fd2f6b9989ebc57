// Disjoint sets: the first argument's root represents a merged set (callers that name sets by
// their representative depend on it), keys are entered on first use, and long chains are
// shortened by the walks.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "zr_vantro_engine/union_find.hpp"

namespace {

using zr_vantro_engine::IndexUnionFind;
using zr_vantro_engine::UnionFind;

TEST(UnionFind, IndexSetsMergeUnderTheFirstRoot) {
  IndexUnionFind sets(6);
  EXPECT_EQ(sets.count_sets(), 6u);
  EXPECT_TRUE(sets.unite(3, 1));
  EXPECT_EQ(sets.find(1), 3u);
  EXPECT_TRUE(sets.unite(0, 1));  // 1's root (3) goes under 0
  EXPECT_EQ(sets.find(3), 0u);
  EXPECT_EQ(sets.find(1), 0u);
  EXPECT_FALSE(sets.unite(3, 0));  // one set already
  EXPECT_EQ(sets.find(0), 0u);
  EXPECT_EQ(sets.count_sets(), 4u);  // {0,1,3} {2} {4} {5}
  EXPECT_EQ(sets.find(5), 5u);
}

TEST(UnionFind, ALongChainIsFoundAndShortened) {
  // unite(i + 1, i) builds the chain 0 -> 1 -> ... -> n-1 (each root under the next index).
  const std::size_t n = 100000;
  IndexUnionFind sets(n);
  for (std::size_t i = 0; i + 1 < n; ++i) sets.unite(i + 1, i);
  EXPECT_EQ(sets.find(0), n - 1);
  EXPECT_EQ(sets.find(0), n - 1);
  EXPECT_EQ(sets.count_sets(), 1u);
}

TEST(UnionFind, KeysAreEnteredOnFirstUse) {
  UnionFind<std::string> sets;
  EXPECT_FALSE(sets.contains("a"));
  EXPECT_EQ(sets.find("a"), "a");
  EXPECT_TRUE(sets.contains("a"));
  sets.add("b");
  sets.add("b");
  EXPECT_EQ(sets.size(), 2u);
  EXPECT_TRUE(sets.unite("c", "a"));
  EXPECT_TRUE(sets.unite("b", "a"));  // a's root c goes under b
  EXPECT_EQ(sets.find("a"), "b");
  EXPECT_EQ(sets.find("c"), "b");
  EXPECT_FALSE(sets.unite("a", "c"));
  EXPECT_EQ(sets.size(), 3u);

  struct TripleHash {
    std::size_t operator()(const std::array<long long, 3>& t) const { return std::hash<long long>()(t[0] * 31 + t[1] * 7 + t[2]); }
  };
  UnionFind<std::array<long long, 3>, TripleHash> cells;
  cells.unite({0, 0, 0}, {1, 0, 0});
  cells.unite({1, 0, 0}, {1, 1, 0});
  EXPECT_EQ(cells.find({1, 1, 0}), (std::array<long long, 3>{0, 0, 0}));
  EXPECT_EQ(cells.find({5, 5, 5}), (std::array<long long, 3>{5, 5, 5}));
}

}  // namespace
