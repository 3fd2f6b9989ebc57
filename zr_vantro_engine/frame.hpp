// The geometry engine's frame: its version, its component-wide values, the optional native
// accelerator (closest-point projection onto a triangle mesh and whole-cage relaxation) and
// the optional override of the twelve replaceable vector operations. The engine is complete
// without either companion; by default neither is present.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zr_vantro_engine {

// ---- version ----------------------------------------------------------------------------------

inline constexpr const char* ENGINE_VERSION = "ZRVX-GEOMETRY-5.41-2026-08-02";

// "v" followed by the first "-"-separated piece of `version` that begins with a digit
// ("v5.41" for ENGINE_VERSION); "v?" when there is no such piece.
std::string engine_version_short(const std::string& version = ENGINE_VERSION);

// ---- component-wide values --------------------------------------------------------------------

// Fixed for the life of the process.
inline constexpr double NODE_SPACING_FLAT_W = 0.12;
inline constexpr double NODE_SPACING_ALPHA = 1.5;
inline constexpr double NODE_SPACING_HYBRID_ALPHA = 0.9;
inline constexpr const char* WAIST_SELECTION_RULE = "corner-break-nearest";
inline constexpr double CORNER_WAIST_SCISSOR_DEG = 181.0;
inline constexpr double CORNER_WAIST_WINDOW_FRAC = 0.02;
inline constexpr double CORNER_WAIST_MIN_ARC_FRAC = 0.02;
inline constexpr double CORNER_WAIST_MIN_DETOUR = 1.5;
inline constexpr double CORNER_WAIST_MIN_CONCENTRATION = 0.75;
inline constexpr int CORNER_WAIST_MAX_TRIALS = 64;
// A neck cut moves onto an outline corner (a node where the outline turns by at least
// NECK_CUT_CORNER_DEG) that lies within NECK_CUT_CORNER_REACH widths of one of its ends along the
// outline, when the cut to the corner is at most NECK_CUT_CORNER_GROWTH times as long.
inline constexpr double NECK_CUT_CORNER_DEG = 30.0;
inline constexpr double NECK_CUT_CORNER_REACH = 0.25;
inline constexpr double NECK_CUT_CORNER_GROWTH = 1.1;
inline constexpr const char* INTERIOR_LAYOUT_MODE = "contour-offset";

// Assigned after load: the node spacing mode and tolerance by the add-in before region
// meshing, the account of the latest corner reduction by the corner reduction.
// "arc", "tolerance" or "curvature".
extern std::string NODE_SPACING_MODE;
// Chord tolerance of the "tolerance" spacing mode, cm.
extern double NODE_SPACING_TOL;
extern std::string LAST_CORNER_REDUCTION;

// ---- progress events shared by long engine operations -----------------------------------------

// A pair of integers is a grid size (columns, rows).
using GridSize = std::pair<long long, long long>;
using ProgressValue = std::variant<std::monostate, bool, long long, double, std::string, GridSize>;
// Named values of one event, in the order they were given.
using ProgressData = std::vector<std::pair<std::string, ProgressValue>>;
using ProgressFn = std::function<void(const std::string& event, const ProgressData& data)>;

// ---- native accelerator -----------------------------------------------------------------------

// Closest point, success flag, distance (cm).
struct ProjectionHit {
  Vec3 point{};
  bool ok = false;
  double distance = 0.0;
};

// A closest-point projection onto a triangle mesh, built by the accelerator.
class NativeTriProjection {
 public:
  virtual ~NativeTriProjection() = default;
  virtual bool valid() const = 0;
  virtual long long tri_count() const = 0;
  virtual ProjectionHit project(const Vec3& p) const = 0;
};

struct NativeRelaxResult {
  std::vector<Vec3> positions;  // one per vertex, in vertex order
  long long iterations = 0;
};

// The accelerator component. Any member may throw.
class NativeAccelerator {
 public:
  virtual ~NativeAccelerator() = default;
  // The accelerator's own version text, when it has one.
  virtual std::optional<std::string> native_version() const { return std::nullopt; }
  // Builds a projection from nodes and a flat list of triangle node indices (three per
  // triangle).
  virtual std::shared_ptr<NativeTriProjection> TriProjection(
      const std::vector<Vec3>& nodes, const std::vector<long long>& indices) const = 0;
  // Relaxes a whole quad cage: vertices, lock flags, quads, the projection, iteration count
  // (>= 0), damping, update budget (none: no limit) and progress, as the cage relaxation
  // received them.
  virtual NativeRelaxResult relax_native(const std::vector<Vec3>& vertices,
                                         const std::vector<bool>& locked,
                                         const std::vector<std::array<long long, 4>>& quads,
                                         const std::shared_ptr<NativeTriProjection>& proj,
                                         long long iterations, double damping,
                                         std::optional<long long> update_budget,
                                         const ProgressFn& progress) const = 0;
};

// Outcome of the accelerator probe. Without an accelerator: no handle, false, "".
extern std::shared_ptr<const NativeAccelerator> _zrvx_native;
extern bool NATIVE_AVAILABLE;
extern std::string NATIVE_VERSION;

// Produces the accelerator, or nullptr when there is none; may throw.
using NativeLoader = std::function<std::shared_ptr<const NativeAccelerator>()>;

// Runs the accelerator probe with `load` and records its outcome. Never throws (an
// EngineInterrupt excepted): any failure, of loading or of reading the version, leaves the
// accelerator absent. An accelerator without a version of its own records "unknown".
void probe_native_accelerator(const NativeLoader& load);

// The accelerator's projection for a triangle mesh (nodes in cm, indices three per triangle),
// or no value: without the accelerator, when the projection is not valid, when a coordinate is
// not finite, or when building or testing the projection fails in any way.
std::shared_ptr<NativeTriProjection> native_projection(const std::vector<Vec3>& nodes,
                                                       const std::vector<long long>& indices);

// A projection callable that gives the closest point alone, and carries the projection object
// it was made from so that the cage relaxation can hand its whole loop to the accelerator.
struct ProjectFn {
  std::function<Vec3(const Vec3&)> fn;
  std::shared_ptr<NativeTriProjection> _zrvx_native_proj;  // empty for a plain callable
  Vec3 operator()(const Vec3& p) const { return fn(p); }
};

// The callable made from `nproj` (accepted without a test): p -> first value of
// nproj->project(p). Errors of project reach the caller unchanged.
ProjectFn native_project_fn(std::shared_ptr<NativeTriProjection> nproj);

// ---- override of the replaceable vector operations --------------------------------------------

// What an override component offers: any of the twelve operations, by name.
struct VectorOverrides {
  decltype(VectorOps::_sub) _sub = nullptr;
  decltype(VectorOps::_add) _add = nullptr;
  decltype(VectorOps::_scale) _scale = nullptr;
  decltype(VectorOps::_dot) _dot = nullptr;
  decltype(VectorOps::_cross) _cross = nullptr;
  decltype(VectorOps::_length) _length = nullptr;
  decltype(VectorOps::_dist) _dist = nullptr;
  decltype(VectorOps::_normalize) _normalize = nullptr;
  decltype(VectorOps::_sub2) _sub2 = nullptr;
  decltype(VectorOps::_dot2) _dot2 = nullptr;
  decltype(VectorOps::_cross2) _cross2 = nullptr;
  decltype(VectorOps::_dist2) _dist2 = nullptr;
};

// Produces the override component, or no value when it cannot be found; any other failure is
// thrown and ends the engine's load.
using OverrideLoader = std::function<std::optional<VectorOverrides>()>;

// Takes the offered operations in the fixed order _sub, _add, _scale, _dot, _cross, _length,
// _dist, _normalize, _sub2, _dot2, _cross2, _dist2, stopping at the first one not offered:
// the ones taken before stay replaced, that one and the later ones stay the engine's own.
void apply_vector_overrides(const VectorOverrides& offered);

// ---- loading ----------------------------------------------------------------------------------

// Sets every component-wide value to its load-time value, restores the engine's own vector
// operations, runs the accelerator probe and then the override probe. An error of the
// override loader propagates (the engine then counts as failed to load). Null loaders mean
// "no such component". The engine starts in the state load_engine({}, {}) gives.
void load_engine(const NativeLoader& native = {}, const OverrideLoader& overrides = {});

// Back to the load-time state without companions (for tests).
inline void reset_engine_state() { load_engine(); }

}  // namespace zr_vantro_engine
