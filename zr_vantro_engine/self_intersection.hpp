// Search of a quad cage for places where it cuts through itself: pairs of quads that share no
// vertex and whose surfaces (each quad as the triangles p0 p1 p2 and p0 p2 p3) meet within a
// tolerance, and bow-tie quads whose opposite edges cross. Bounded by a budget of candidate
// pairs and by a limit on the number of collisions.
#pragma once

#include <array>
#include <functional>
#include <iterator>
#include <memory>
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

// The rim of a quad p0 p1 p2 p3 for the contact test: bit i of `sides` marks the side p_i p_(i+1)
// (i = 0..3, p_4 = p0), bit i of `corners` the corner p_i. A marked side marks its two corners.
struct QuadRim {
  unsigned sides = 0;
  unsigned corners = 0;
};

// True when two quads (each as the triangles p0 p1 p2 and p0 p2 p3) meet within epsilon.
bool _quads_meet(const std::array<Vec3, 4>& a, const std::array<Vec3, 4>& b, double epsilon);

// The quad with its marked rim pulled in by `band`: every corner on a marked side or marked
// itself moves into the quad (bilinearly) off each marked side through it, or off both sides
// through it when only the corner is marked, by at least `band` and by at most a quarter of the
// quad.
std::array<Vec3, 4> _quad_rim_pulled_in(const std::array<Vec3, 4>& points, const QuadRim& rim,
                                        double band);

// True when quads `a` and `b` meet only along their marked rims: with either quad's rim pulled
// in by `band`, the two no longer meet within epsilon. Quads meeting across the inside of one of
// them (a quad passing through the other, standing on it, or overlapping it in its plane) are
// not in contact only.
bool _quads_touch_only_at_rims(const std::array<Vec3, 4>& a, const QuadRim& a_rim,
                               const std::array<Vec3, 4>& b, const QuadRim& b_rim, double epsilon,
                               double band);

// Decides, for two quads (their positions in the input) whose surfaces meet, that their
// meeting is no collision: such a pair is counted as tested but not listed and does not count
// against `max_hits`.
using ContactFilter = std::function<bool(long long, long long)>;

// Searches the cage. `epsilon`: distance tolerance (no value: max(1e-09, 1e-10 x diagonal));
// the tolerance used is never below 1e-12. `max_hits` (none or < 1 counts as 1) and
// `max_candidate_pairs` (none or < 1 counts as 1) bound the search. Quads that do not have four
// distinct in-range indices are skipped. `is_contact`, when given, dismisses colliding pairs
// that are contact only. Raises NonFiniteInputError when a vertex has a coordinate that is not
// finite.
SelfIntersectionReport quad_mesh_self_intersections(
    const std::vector<Vec3>& verts, const std::vector<QuadIndices>& quads,
    std::optional<double> epsilon = std::nullopt, std::optional<long long> max_hits = 8,
    std::optional<long long> max_candidate_pairs = 600000, const ContactFilter& is_contact = {});

class QuadBoxIndex;

// The pairs of the search that have a quad among `quads`, tested as the whole search of the
// index tests them: how many passed the broad phase, which collide (not dismissed by
// `is_contact`), and which of `quads` are bow-ties. No budget and no limit bound them. With the
// answer of a whole search that ended by itself, this gives the answer for a cage that differs
// from it only in `quads`.
struct QuadPairsAmong {
  long long candidate_pairs = 0;
  std::vector<std::pair<long long, long long>> intersections;  // (i < j), sorted
  std::vector<long long> self_crossing_quads;                  // ascending
};
QuadPairsAmong quad_pairs_among(const QuadBoxIndex& index, const std::vector<long long>& quads,
                                std::optional<double> epsilon, const ContactFilter& is_contact = {});

// The candidate_pairs of quad_pairs_among alone, without testing the pairs.
long long quad_candidate_pairs_among(const QuadBoxIndex& index, const std::vector<long long>& quads,
                                     std::optional<double> epsilon);

// The pairs of the index's quads that pass the search's broad phase (their boxes overlap within
// the tolerance, they share no vertex): the whole search's `candidate_pairs` when nothing stops
// it. Counting stops past `limit`, answering limit + 1.
long long quad_candidate_pairs(const QuadBoxIndex& index, std::optional<double> epsilon, long long limit);

// The search above over a cage made ready once: the same report as the search of the vertices
// and quads the index was made from.
SelfIntersectionReport quad_mesh_self_intersections(const QuadBoxIndex& index, std::optional<double> epsilon,
                                                    std::optional<long long> max_hits,
                                                    std::optional<long long> max_candidate_pairs,
                                                    const ContactFilter& is_contact = {});

// The cage's quads made ready for the search, once for any number of searches with any
// tolerance, limits and contact rule: the vertices, each searched quad's box, sorted along x,
// and a tree over the boxes. Quads that do not have four distinct in-range indices are left out.
// Raises NonFiniteInputError when a vertex has a coordinate that is not finite.
class QuadBoxIndex {
 public:
  QuadBoxIndex(const std::vector<Vec3>& verts, const std::vector<QuadIndices>& quads);
  // The index of a cage made from that of `from` by changing the quads `changed` (their indices,
  // or the positions of their vertices) and adding quads after its own: the same searches as
  // the index made afresh, with the tree over the boxes of the quads left as they were kept.
  QuadBoxIndex(const QuadBoxIndex& from, const std::vector<Vec3>& verts, const std::vector<QuadIndices>& quads,
               const std::vector<long long>& changed);
  ~QuadBoxIndex();
  QuadBoxIndex(QuadBoxIndex&&) noexcept;
  QuadBoxIndex& operator=(QuadBoxIndex&&) noexcept;

  const std::vector<Vec3>& verts() const;
  // The quads given, searched or not.
  std::size_t quad_count() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  friend SelfIntersectionReport quad_mesh_self_intersections(const QuadBoxIndex&, std::optional<double>,
                                                             std::optional<long long>, std::optional<long long>,
                                                             const ContactFilter&);
  friend long long quad_candidate_pairs(const QuadBoxIndex&, std::optional<double>, long long);
  friend QuadPairsAmong quad_pairs_among(const QuadBoxIndex&, const std::vector<long long>&, std::optional<double>,
                                         const ContactFilter&);
  friend long long quad_candidate_pairs_among(const QuadBoxIndex&, const std::vector<long long>&,
                                              std::optional<double>);
};

template <class QuadSeq>
SelfIntersectionReport quad_mesh_self_intersections(
    const std::vector<Vec3>& verts, const QuadSeq& quads,
    std::optional<double> epsilon = std::nullopt, std::optional<long long> max_hits = 8,
    std::optional<long long> max_candidate_pairs = 600000, const ContactFilter& is_contact = {}) {
  return quad_mesh_self_intersections(verts, to_quad_indices(quads), epsilon, max_hits,
                                      max_candidate_pairs, is_contact);
}

}  // namespace zr_vantro_engine
