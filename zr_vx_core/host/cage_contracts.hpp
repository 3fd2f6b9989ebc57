#pragma once
// The shortest edge of an engine cage, the contract an output cage must meet before it is
// written, and the contract of its import as mesh bodies.
#include <array>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/tolerances.hpp"

namespace zr_vx_core {

// How far a length may fall short of the minimum pitch and still count as reaching it: the
// rounding of measured lengths (a billionth of the pitch, at least 1e-10 cm).
inline double pitch_shortfall_margin(double pitch_cm) { return std::max(PITCH_SHORTFALL_FLOOR, pitch_cm * PITCH_SHORTFALL_FRACTION); }

// The shortest undirected quad edge of the cage (each edge measured once), ignoring lengths of
// 1e-15 cm or less; 0.0 when none remains.
double _mesh_min_edge_length_v1761(const zr_vantro_engine::QuadMesh& mesh);

// The self-intersection search of a cage as the output contract runs it, over quads of four
// distinct 0-based vertex ids: vertices at one position (within 1e-9 cm) count as one, so pieces
// of an unwelded cage that meet along a seam, or touch along their open rims only, do not cross;
// bow-tie quads and quads that meet across the inside of another do. `max_hits` bounds the
// collisions listed; the pair budget grows with the quad count (64 pairs a quad, from 600000 up
// to 2000000). With `rim_contact_crosses` pieces touching along their open rims count as well
// (a search for every contact the contract could refuse, and for rims that ought to share
// vertices). `budget_quads`, when given, sets the pair budget for a cage of that many quads: a
// search of the part of a cage where crossings can lie keeps the whole cage's budget.
//
// With `bodies`, two quads of the cages of different bodies that meet no deeper than
// `bodies->contact_depth` touch and do not cross: solids that touch (a pin in its bore, a block
// standing on a plate) have faces on the same positions, and their cages, each within its
// deviation of its own faces, meet there however they are laid out. The depth of a meeting is
// the shortest move that parts the two quads (_quad_contact_depth); quads of one body, or of a
// body not known, still cross wherever they meet.
struct CageBodies {
  std::vector<int> quad_body;   // the body each quad's cage was built from, by position; -1: not known
  double contact_depth = 0.0;   // cm
};
zr_vantro_engine::SelfIntersectionReport _cage_self_intersections(const std::vector<CagePoint>& vertices,
                                                                  const std::vector<std::array<std::int64_t, 4>>& quads,
                                                                  double epsilon, long long max_hits,
                                                                  bool rim_contact_crosses = false,
                                                                  std::optional<long long> budget_quads = std::nullopt,
                                                                  const CageBodies* bodies = nullptr);

// The part of the answer of _cage_self_intersections (asked with the same arguments) that has a
// quad among `among`: the crossing pairs with one of them (i < j, sorted) and those of them that
// are bow-ties (ascending), found by searching round those quads alone. No value where that
// search of the whole cage could stop before listing every crossing (at its pair budget or at
// `max_hits`), so that its answer would not hold every such pair.
struct CageCrossingsOf {
  std::vector<std::pair<long long, long long>> intersections;
  std::vector<long long> self_crossing_quads;
};
std::optional<CageCrossingsOf> _cage_crossings_of(const std::vector<CagePoint>& vertices,
                                                  const std::vector<std::array<std::int64_t, 4>>& quads,
                                                  const std::vector<long long>& among, double epsilon, long long max_hits,
                                                  bool rim_contact_crosses = false,
                                                  std::optional<long long> budget_quads = std::nullopt,
                                                  const CageBodies* bodies = nullptr);

// The crossings of the quads of `cage` as the output contract counts them, `limit` at most.
zr_vantro_engine::SelfIntersectionReport cage_crossings(const QuadObjBuilder& cage, long long limit);
// Whether the quads of `cage` cross one another as the output contract counts crossings.
bool cage_crosses(const QuadObjBuilder& cage);

// The checks above keep the last small cages (a few dozen, of some tens of thousands of quads in
// all) and the last large cage they were asked about, made ready for their next check with the
// answers they gave, on the thread that asked (_cage_self_intersections); a large cage
// made from the one kept by added quads and moved vertices takes over its answers for the pairs
// of the quads left as they were. This lets them go, once no more checks of them are to come.
void _forget_crossing_indexes();

// How far two quads reach into one another: the shortest distance one must move, in any
// direction, to part the hulls of their corners; 0 when those do not meet (a quad on the other's
// plane counts as meeting it no deeper than 0). Infinite when no direction can be told (both
// quads collapsed to a point).
double _quad_contact_depth(const std::array<CagePoint, 4>& a, const std::array<CagePoint, 4>& b);

struct CageContract {
  std::int64_t vertices = 0;
  std::int64_t quads = 0;
  std::int64_t components = 0;         // vertex sets joined through quad sides; 0 without quads
  std::int64_t open_edges = 0;         // edges used by exactly one quad side
  std::int64_t nonmanifold_edges = 0;  // always 0 in a returned record
  double minimum_pitch = 0.0;          // cm, shortest quad side; 0.0 without quads
  double requested_pitch = 0.0;        // cm
  bool minimum_pitch_met = true;
  bool strict_minimum_pitch = false;
  bool self_intersection_checked = true;
  std::int64_t self_intersection_candidate_pairs = 0;
  std::int64_t self_intersection_tested_pairs = 0;
};

// Checks the exact quads of a finished builder, in this order, failing with std::runtime_error:
// a quad without four distinct ids ("OBJ contract failed: quad {n} is collapsed/non-quad"), an id
// outside 1..vertices ("... references a vertex outside 1..{n}"), a side of 1e-15 cm or less
// ("... zero-length control edge (a, b)"), non-manifold edges, an unavailable engine, a
// self-intersection search that passed its pair cap or found crossings, a shortest side below
// max(10 x weld tolerance, 1e-7) cm (degenerate cells), and with strict_min_pitch a shortest side
// below requested_pitch_cm. An open edge or an unmet minimum without strict_min_pitch is only
// reported. The builder is not changed.
// With `bodies` (one entry per quad of the builder), quads of different bodies' cages that touch
// within its contact depth do not count as crossing (_cage_self_intersections).
CageContract _builder_topology_contract_v1763(const QuadObjBuilder& builder,
                                             std::optional<double> requested_pitch_cm = 0.0,
                                             bool strict_min_pitch = false, const CageBodies* bodies = nullptr);

// True when one body was imported per connected component (at least one); otherwise
// std::runtime_error with the one-body-per-component text. No value counts as 0.
bool _import_body_contract_v1763(std::optional<std::int64_t> expected_components,
                                 std::optional<std::int64_t> imported_count);

}  // namespace zr_vx_core
