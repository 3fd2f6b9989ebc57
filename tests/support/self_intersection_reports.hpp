#pragma once
// Two self-intersection reports alike in every figure: the same search made two ways (an index
// kept and grown, or made afresh; checks in turn, or each alone) must find the same.
#include <gtest/gtest.h>

#include <string>

#include "zr_vantro_engine/self_intersection.hpp"

namespace zrv_test {

inline void expect_same_report(const zr_vantro_engine::SelfIntersectionReport& got,
                               const zr_vantro_engine::SelfIntersectionReport& want, const std::string& what) {
  EXPECT_EQ(got.intersections, want.intersections) << what;
  EXPECT_EQ(got.self_crossing_quads, want.self_crossing_quads) << what;
  EXPECT_EQ(got.candidate_pairs, want.candidate_pairs) << what;
  EXPECT_EQ(got.tested_pairs, want.tested_pairs) << what;
  EXPECT_EQ(got.truncated, want.truncated) << what;
  EXPECT_EQ(got.early_exit, want.early_exit) << what;
  EXPECT_EQ(got.epsilon, want.epsilon) << what;
}

}  // namespace zrv_test
