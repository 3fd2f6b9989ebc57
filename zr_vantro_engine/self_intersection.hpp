// Search of a quad cage for places where it cuts through itself: pairs of quads that share no
// vertex and whose surfaces (each quad as the triangles p0 p1 p2 and p0 p2 p3) meet within a
// tolerance, and bow-tie quads whose opposite edges cross. Bounded by a budget of candidate
// pairs and by a limit on the number of collisions.
#pragma once

#include <array>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

struct SelfIntersectionReport {
  // Colliding quad pairs (i < j), sorted, without duplicates.
  std::vector<std::pair<long long, long long>> intersections;
  // Bow-tie quads, ascending, without duplicates; complete even after a stop.
  std::vector<long long> self_crossing_quads;
  // Pairs that passed the broad phase (box overlap, no shared vertex) and were counted
  // against the budget, including the one that exceeded it.
  long long candidate_pairs = 0;
  // Pairs that went through the triangle test.
  long long tested_pairs = 0;
  // The candidate budget was exceeded and pairs were left unexamined.
  bool truncated = false;
  // The collision limit was reached and the search stopped.
  bool early_exit = false;
  // The tolerance used; no value for empty input.
  std::optional<double> epsilon;
};

// One quad as given: its index count and (when it has exactly four) its indices.
struct QuadIndices {
  std::size_t count = 0;
  std::array<long long, 4> idx{};
};

// The cage's quads in the form the search reads them.
template <class QuadSeq>
std::vector<QuadIndices> to_quad_indices(const QuadSeq& quads) {
  std::vector<QuadIndices> out;
  out.reserve(quads.size());
  for (const auto& q : quads) {
    QuadIndices qi;
    qi.count = static_cast<std::size_t>(std::size(q));
    if (qi.count == 4) {
      std::size_t k = 0;
      for (const auto& i : q) qi.idx[k++] = static_cast<long long>(i);
    }
    out.push_back(qi);
  }
  return out;
}

// True when the quad with corners points[0..3] is a bow-tie within epsilon: edge p0->p1
// against p2->p3, then p1->p2 against p3->p0, closer than epsilon at points strictly inside
// both edges (parameters in (1e-07, 1 - 1e-07)).
bool _quad_self_crosses(const std::array<Vec3, 4>& points, double epsilon);

// Searches the cage. `epsilon`: distance tolerance (no value: max(1e-09, 1e-10 x diagonal));
// the tolerance used is never below 1e-12. `max_hits` (none or < 1 counts as 1) and
// `max_candidate_pairs` (none or < 1 counts as 1) bound the search. Quads that do not have four
// distinct in-range indices are skipped. Raises NonFiniteInputError when a vertex has a
// coordinate that is not finite.
SelfIntersectionReport quad_mesh_self_intersections(
    const std::vector<Vec3>& verts, const std::vector<QuadIndices>& quads,
    std::optional<double> epsilon = std::nullopt, std::optional<long long> max_hits = 8,
    std::optional<long long> max_candidate_pairs = 600000);

template <class QuadSeq>
SelfIntersectionReport quad_mesh_self_intersections(
    const std::vector<Vec3>& verts, const QuadSeq& quads,
    std::optional<double> epsilon = std::nullopt, std::optional<long long> max_hits = 8,
    std::optional<long long> max_candidate_pairs = 600000) {
  return quad_mesh_self_intersections(verts, to_quad_indices(quads), epsilon, max_hits,
                                      max_candidate_pairs);
}

}  // namespace zr_vantro_engine
