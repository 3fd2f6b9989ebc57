// The triangle-mesh domain of one region, mapped onto the unit disk.
//
// A domain is built from a raw triangle soup (the separate tessellations of a region's faces
// plus any hole caps, joined into one vertex list and one list of index triples). Construction
// welds coincident vertices, stitches the T-junctions between the faces' tessellations, winds
// every triangle consistently and finds the boundary loops. `solve` then pins the longest
// boundary loop to the unit circle by chord length, places every other vertex by a
// uniform-weight harmonic embedding, polishes it with mean-value weights and builds the search
// grids. After that the queries map between model space and the disk: `project`, `normal_at`,
// `uv_of_point` and `to3d`.
//
// Errors of the domain itself are std::runtime_error with fixed lower-case texts, for example
// "domain mesh has no boundary loop". Everything is deterministic: lists are visited in index
// order, searches replace a candidate only by a strictly better one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// ---- triangle point primitives ------------------------------------------------------------------

// The point of triangle (a, b, c) (face, edges and corners included) nearest to p, by the
// Voronoi-region tests in the fixed order corner a, corner b, edge ab, corner c, edge ac,
// edge bc, face; a corner region returns that corner itself. The divisions are not guarded: a
// triangle whose corners a and b coincide raises ZeroDivisionError where it reaches 0 / 0.
Vec3 _closest_on_tri(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

// Barycentric weights (u, v, w) of the orthogonal projection of p onto the plane of (a, b, c),
// u + v + w = 1, not clamped. (1, 0, 0) when the Gram determinant is below 1e-30 in magnitude.
Vec3 _bary3(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

// (distance from p to segment a-b, parameter of the nearest segment point clamped to [0, 1]).
std::pair<double, double> _pt_seg_dist3(const Vec3& p, const Vec3& a, const Vec3& b);

// ---- the domain ------------------------------------------------------------------------------------

// A triangle: three vertex indices in winding order.
using TriIndices = std::array<long long, 3>;
// An undirected edge: (smaller index, larger index).
using EdgeKey = std::pair<long long, long long>;
// Integer cell keys of the sparse search grids.
using CellKey3 = std::array<std::int64_t, 3>;
using CellKey2 = std::array<std::int64_t, 2>;

struct DomainKeyHash {
  std::size_t operator()(const CellKey3& k) const noexcept;
  std::size_t operator()(const CellKey2& k) const noexcept;
  std::size_t operator()(const EdgeKey& k) const noexcept;
  std::size_t operator()(const TriIndices& k) const noexcept;
};

// Sparse grid: cell key -> ascending triangle indices. A missing key is an empty cell.
using DomainGrid3 = std::unordered_map<CellKey3, std::vector<long long>, DomainKeyHash>;
using DomainGrid2 = std::unordered_map<CellKey2, std::vector<long long>, DomainKeyHash>;

// A flat index list (three entries per triangle, as tessellations give them) as triangles.
// Raises std::invalid_argument when its length is not a multiple of three.
std::vector<TriIndices> index_triples(const std::vector<long long>& flat);

// Summary counts in insertion order: "verts", "tris", "boundary_loops", "components".
using DomainStats = std::vector<std::pair<std::string, long long>>;

// One closest-point answer: distance, the point on the mesh, the triangle's index in `tris`.
struct DomainHit {
  double d = 0.0;
  Vec3 q{};
  long long ti = -1;
};

// Arguments of TriMeshDomain::solve.
struct DomainSolveOptions {
  double cg_tol = CG_RELATIVE_RESIDUAL;                 // relative residual tolerance of each CG solve
  std::optional<long long> cg_iters;     // iteration budget; none or 0: automatic
  long long polish_iters = 120;          // mean-value sweeps; 0 or less skips the polish
  std::function<void()> progress;        // called every 25 CG iterations, every 10 sweeps
};

class TriMeshDomain {
 public:
  // Copies the input, welds it (with the automatic tolerance when `weld_tol` has no value),
  // stitches T-junctions when `stitch` is set, winds and analyses the mesh and fills `stats`.
  // Raises on an index outside the vertex list (std::out_of_range) and on a coordinate that
  // is not finite or too large for the weld's integer cell index.
  TriMeshDomain(const std::vector<Vec3>& verts, const std::vector<TriIndices>& tris,
                std::optional<double> weld_tol = std::nullopt, bool stitch = true);

  // `project_fast` may refer to this very object, so a domain stays where it was built (hold
  // it by std::shared_ptr, std::unique_ptr or std::optional to pass it around).
  TriMeshDomain(const TriMeshDomain&) = delete;
  TriMeshDomain& operator=(const TriMeshDomain&) = delete;
  TriMeshDomain(TriMeshDomain&&) = delete;
  TriMeshDomain& operator=(TriMeshDomain&&) = delete;

  // ---- fields ----
  double weld_tol = 0.0;
  std::vector<Vec3> verts;
  std::vector<TriIndices> tris;
  std::optional<std::vector<Vec2>> uv;  // disk coordinates, one per vertex; none before solve
  DomainStats stats;
  std::shared_ptr<NativeTriProjection> _native_proj;
  // The accelerator's projection when there is one (carrying it for the cage relaxation),
  // otherwise this domain's own `project`; the latter refers to this object, which must
  // outlive every copy of the callable.
  ProjectFn project_fast;
  std::vector<std::vector<long long>> nbrs;  // ascending neighbour lists, one per vertex
  long long _n_components = 0;
  std::vector<std::vector<long long>> _loops;  // boundary loops, longest first
  std::function<void()> _progress;
  Vec3 _g3lo{}, _g3hi{};
  double _g3cell = 0.0;
  DomainGrid3 _g3;
  double _g3coarse_cell = 0.0;
  DomainGrid3 _g3coarse;
  double _g2cell = 0.0;
  DomainGrid2 _g2;

  // The count of `stats` under `key`, 0 when the key is missing.
  long long stat(const std::string& key) const;

  // ---- construction steps ----
  // Automatic weld tolerance: 0.05 x the median edge length of at most 500 triangles (drawn
  // with replacement from a generator seeded with 1 when there are more), at least 1e-9;
  // 0.00005 without triangles.
  static double _auto_weld_tol(const std::vector<Vec3>& vs, const std::vector<TriIndices>& ts);
  // Welds points within `tol` of a cluster's first member and drops collapsed and repeated
  // triangles. Leaves its inputs unchanged.
  static std::pair<std::vector<Vec3>, std::vector<TriIndices>> _weld(
      const std::vector<Vec3>& vs, const std::vector<TriIndices>& ts, double tol);
  // Edges of `tris` used by exactly one triangle, in order of first occurrence.
  std::vector<EdgeKey> _boundary_edges() const;
  // Splits boundary edges at boundary vertices that lie within `tol` of their interior
  // (at most 8 passes). Rewrites `tris` only.
  void _stitch_tjunctions(double tol);
  // Rewinds triangles so that neighbours across an edge run it in opposite directions.
  void _orient_tris();
  // Fills `nbrs`, `_n_components` and `_loops`.
  void _build_topology();

  // ---- disk embedding ----
  // Maps every vertex onto the unit disk and builds the search grids. Raises "domain mesh has
  // no boundary loop" on a closed mesh. Ordinary errors of the progress callback are
  // swallowed; an EngineInterrupt passes through.
  TriMeshDomain& solve(const DomainSolveOptions& options = {});
  // The automatic conjugate-gradient budget for m free vertices.
  static long long _cg_auto_iters(long long m);
  // Gauss-Seidel sweeps with mean-value weights over `interior`, reverted as a whole when any
  // triangle ends flipped or flat. `idx` and `bset` are accepted for the caller's convenience.
  void _mean_value_polish(const std::vector<long long>& interior,
                          const std::vector<long long>& idx, const std::vector<char>& bset,
                          long long iters);
  // The fine and coarse model-space grids and the disk grid. Raises "domain mesh is empty".
  void _build_grids();

  // ---- queries (after solve) ----
  DomainHit _closest(const Vec3& p) const;
  DomainHit _closest(const std::vector<double>& p) const;  // reads the first three values
  Vec3 project(const Vec3& p) const;
  Vec3 project(const std::vector<double>& p) const;
  Vec3 normal_at(const Vec3& p) const;
  Vec3 normal_at(const std::vector<double>& p) const;
  Vec2 uv_of_point(const Vec3& p) const;
  Vec2 uv_of_point(const std::vector<double>& p) const;
  // The model point of a disk point (searched unclamped first, then at radius 0.999).
  Vec3 to3d(const Vec2& p2) const;
  Vec3 to3d(const std::vector<double>& p2) const;  // reads the first two values

  // True once a solve has completed (the queries need it).
  bool solved() const { return solved_; }

 private:
  struct KeyRange3 {
    CellKey3 lo{}, hi{};
    bool empty = true;
  };
  struct KeyRange2 {
    CellKey2 lo{}, hi{};
    bool empty = true;
  };
  DomainHit closest_checked(const Vec3& query) const;
  DomainHit closest_searched(const Vec3& query) const;
  void require_solved() const;
  Vec3 lift_checked(const Vec2& q0) const;

  // A 3-D grid's cells laid out flat for the closest-point search: each cell's ascending
  // triangle list as one run of `entries`, found by the cell's place in the key range's box
  // where the box is small enough to index densely, through the grid's map otherwise.
  struct FlatGrid3 {
    std::vector<std::uint32_t> starts;  // per box cell, its first entry; one more at the end
    std::vector<long long> entries;
    CellKey3 lo{}, span{};  // the box's first key and its extent per axis
    bool dense = false;
    // The triangles of cell `key` as [first, last); false for an empty or missing cell.
    bool find(const DomainGrid3& grid, const CellKey3& key, const long long*& first, const long long*& last) const;
  };
  static void flatten(const DomainGrid3& grid, const KeyRange3& range, FlatGrid3& flat);

  bool solved_ = false;
  // Names the grids of one build among every domain's: a thread's recent answers are kept by it.
  std::uint64_t search_id_ = 0;
  KeyRange3 g3_range_, g3coarse_range_;
  KeyRange2 g2_range_;
  FlatGrid3 g3_flat_, g3coarse_flat_;
  // Each triangle's corners and box, in triangle order: a candidate is read from one place,
  // and one whose box lies farther than the hit so far is passed over unmeasured. `skippable`
  // is false for a triangle too thin for that (its nearest point may divide by zero, and an
  // error raised there must be raised still).
  struct Candidate {
    std::array<Vec3, 3> corners;
    Vec3 lo, hi;
    bool skippable = false;
  };
  std::vector<Candidate> candidates_;
  double skip_slack_ = 0.0;  // the box test's absolute slack (SKIP_SLACK_FRACTION of the diagonal)
};

}  // namespace zr_vantro_engine
