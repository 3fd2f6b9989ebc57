// The engine's quad cage: vertices, per-vertex locked flags and quads of four vertex indices.
//
// Builders fill a cage through add_item / add_point / add_quad, which weld a shared loop item
// (by identity) or a keyed point into one vertex; clones and assemblies write the public fields
// directly. The operations below relax, measure, orient and write a cage; the free cage
// operations (boundary loops, follow compensation, enforcement passes) live in their own headers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/loop_item.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// Four 0-based vertex indices in winding order.
using Quad = std::array<int, 4>;

// Reference normal of the source surface at a point; only the sign of a dot product is used.
using RefNormalFn = std::function<Vec3(const Vec3&)>;
// As RefNormalFn, but the answer may be empty ("no normal here").
using OptionalRefNormalFn = std::function<std::optional<Vec3>(const Vec3&)>;

// The projection a relaxation puts its smoothed points back onto the surface with: a callable
// whose empty answer leaves the vertex where it is for that iteration, and, when it was made
// from the accelerator's projection object (native_project_fn), that object, so that the whole
// relaxation can be handed to the accelerator.
struct RelaxProjection {
  std::function<std::optional<Vec3>(const Vec3&)> fn;
  std::shared_ptr<NativeTriProjection> _zrvx_native_proj;

  RelaxProjection() = default;
  RelaxProjection(const ProjectFn& p)  // NOLINT: implicit on purpose
      : _zrvx_native_proj(p._zrvx_native_proj) {
    if (p.fn) fn = [f = p.fn](const Vec3& q) -> std::optional<Vec3> { return f(q); };
  }
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, ProjectFn> &&
             !std::is_same_v<std::decay_t<F>, RelaxProjection> &&
             std::is_invocable_v<const F&, const Vec3&>)
  RelaxProjection(F f)  // NOLINT: implicit on purpose
      : fn(std::move(f)) {}
};

// Shortest, longest and mean quad edge length (every quad contributes its four sides).
struct EdgeLengthStats {
  double shortest = 0.0;
  double longest = 0.0;
  double mean = 0.0;
};

// Counts reported by QuadMesh::orient_topologically.
struct OrientationReport {
  int components = 0;
  int shared_edges = 0;
  int nonmanifold_edges = 0;
  int orientation_conflicts = 0;
  int reference_calls = 0;
  int component_reversals = 0;
};


class QuadMesh {
 public:
  std::vector<Vec3> verts;    // vertex positions (cm)
  std::vector<bool> locked;   // one flag per vertex: relaxation never moves a locked vertex
  std::vector<Quad> quads;    // quads in winding order

  QuadMesh() = default;

  // --- building --------------------------------------------------------------------------
  // Vertex of a loop item, created at a copy of item->p3 with item->locked the first time this
  // record is added; the same record always gives the same vertex. The cage keeps the record.
  int add_item(const LoopItemPtr& item);
  // A vertex at a copy of p3. With a key already recorded, the recorded vertex is returned and
  // nothing changes (the first registration of a key wins); without a key, always a new vertex.
  int add_point(const Vec3& p3, bool locked = false,
                const std::optional<std::string>& key = std::nullopt);
  // Appends the quad (a, b, c, d) unchanged, without any check.
  void add_quad(int a, int b, int c, int d);

  // --- relaxation ------------------------------------------------------------------------
  // Moves every unlocked vertex that belongs to a quad part of the way (damp) towards the mean
  // of its edge neighbours and projects it, for max(0, iters) Jacobi iterations, cut so that at
  // most update_budget projections are made. Returns the number of iterations performed.
  // Progress stages: "relax_start", "relax_iter", "relax_batch", "relax_complete".
  // With an accelerator installed and a projection that carries its projection object, the
  // accelerator relaxes the cage instead; its result is installed only when it holds one
  // finite point per vertex (otherwise std::runtime_error, verts unchanged).
  int relax(const RelaxProjection& project, int iters = 40, double damp = 0.5,
            const ProgressFn& progress = {}, std::optional<long long> update_budget = std::nullopt);

  // --- measures --------------------------------------------------------------------------
  // (c - a) x (d - b) of the quad's positions: never normalized, its squared length is the
  // quad's size, and reversing the winding negates it.
  Vec3 quad_normal(const Quad& q) const;
  // Quads whose normal points strictly against ref_normal_at(quad centre); one call per quad.
  int fold_count(const RefNormalFn& ref_normal_at) const;
  // Over the four sides of every quad (shared sides counted once per quad).
  EdgeLengthStats edge_stats() const;

  // --- orientation -----------------------------------------------------------------------
  // Reverses each quad whose normal points strictly against the reference at its centre.
  void orient_consistently(const RefNormalFn& ref_normal_at);
  // Propagates a consistent winding over shared edges and asks the reference (may be empty)
  // at most once per component, at the component's largest quad. Throws std::invalid_argument
  // for a quad that repeats an index. An ordinary error of the callback is absorbed (the
  // component keeps its propagated winding); an EngineInterrupt passes through.
  OrientationReport orient_topologically(const OptionalRefNormalFn& ref_normal_at = {});

  // --- output ----------------------------------------------------------------------------
  // Writes the cage as an OBJ text file: a header comment, "v x y z" per vertex (9 significant
  // digits, scaled) and "f a b c d" (1-based) per quad, unchanged.
  void write_obj(const std::string& path, double scale = 1.0) const;

  // Welding state, for inspection: number of recorded weld keys and of held item records.
  std::size_t weld_key_count() const { return _item_index.size() + _key_index.size(); }
  std::size_t pinned_count() const { return _pinned.size(); }

 private:
  std::unordered_map<const LoopItem*, int> _item_index;  // item identity -> vertex
  std::unordered_map<std::string, int> _key_index;       // add_point key -> vertex
  std::vector<LoopItemPtr> _pinned;                      // items that created a vertex
};

// Reversal of a quad: (a, b, c, d) -> (a, d, c, b).
inline Quad reversed_quad(const Quad& q) { return {q[0], q[3], q[2], q[1]}; }

}  // namespace zr_vantro_engine
