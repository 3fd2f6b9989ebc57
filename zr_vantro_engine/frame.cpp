/*
 * Holds the engine's mutable process-wide state and the functions that set it at load. load_engine
 * resets the spacing values, probes for the accelerator, restores the built-in vector operations
 * and then lays offered overrides over them. The handle stored by the probe is what
 * native_projection reads to build mesh projections, which native_project_fn wraps as callables. A
 * missing or failing accelerator ends in a null projection, while EngineInterrupt passes through
 * both catch-all handlers.
 */
#include "zr_vantro_engine/frame.hpp"

#include <cctype>
#include <cmath>

namespace zr_vantro_engine {

std::string NODE_SPACING_MODE = "arc";
double NODE_SPACING_TOL = 0.002;
std::string LAST_CORNER_REDUCTION;

std::shared_ptr<const NativeAccelerator> _zrvx_native;
bool NATIVE_AVAILABLE = false;
std::string NATIVE_VERSION;

std::string engine_version_short(const std::string& version) {
  std::size_t start = 0;
  while (start <= version.size()) {
    std::size_t end = version.find('-', start);
    if (end == std::string::npos) end = version.size();
    // The length test skips empty pieces, such as the one between two adjacent hyphens, and keeps
    // version[start] in range. The cast is needed because isdigit is undefined for negative char
    // values.
    if (end > start && std::isdigit(static_cast<unsigned char>(version[start])))
    {
      std::string short_form = "v";
      short_form.append(version, start, end - start);
      return short_form;
    }
    start = end + 1;
  }
  return "v?";
}

void probe_native_accelerator(const NativeLoader& load) {
  _zrvx_native.reset();
  NATIVE_AVAILABLE = false;
  NATIVE_VERSION.clear();
  if (!load) return;
  try {
    std::shared_ptr<const NativeAccelerator> acc = load();
    if (!acc) return;
    // Read before the globals are set, so a throw here leaves them in the cleared state.
    std::optional<std::string> version = acc->native_version();
    _zrvx_native = std::move(acc);
    NATIVE_AVAILABLE = true;
    NATIVE_VERSION = version ? *version : std::string("unknown");
  } catch (const EngineInterrupt&) {
    throw;
  } catch (...) {
    _zrvx_native.reset();
    NATIVE_AVAILABLE = false;
    NATIVE_VERSION.clear();
  }
}

std::shared_ptr<NativeTriProjection> native_projection(const std::vector<Vec3>& nodes,
                                                       const std::vector<long long>& indices) {
  // The local copy keeps the accelerator alive for the whole build, even if the global handle is
  // reset meanwhile.
  const std::shared_ptr<const NativeAccelerator> acc = _zrvx_native;
  if (!acc) return nullptr;
  for (const Vec3& p : nodes)
    for (double c : p)
      if (!std::isfinite(c)) return nullptr;  // a coordinate that is not a usable number
  try {
    std::shared_ptr<NativeTriProjection> proj = acc->TriProjection(nodes, indices);
    if (proj && proj->valid()) return proj;
    return nullptr;
  } catch (const EngineInterrupt&) {
    throw;
  } catch (...) {
    return nullptr;
  }
}

ProjectFn native_project_fn(std::shared_ptr<NativeTriProjection> nproj) {
  ProjectFn out;
  out._zrvx_native_proj = nproj;
  // The captured pointer keeps the projection alive as long as any copy of the callable.
  out.fn = [nproj](const Vec3& p) { return nproj->project(p).point; };
  return out;
}

void apply_vector_overrides(const VectorOverrides& o) {
  VectorOps& ops = vector_ops();
  // Fixed order; the first missing name ends the take-over.
  if (!o._sub) return;
  ops._sub = o._sub;
  if (!o._add) return;
  ops._add = o._add;
  if (!o._scale) return;
  ops._scale = o._scale;
  if (!o._dot) return;
  ops._dot = o._dot;
  if (!o._cross) return;
  ops._cross = o._cross;
  if (!o._length) return;
  ops._length = o._length;
  if (!o._dist) return;
  ops._dist = o._dist;
  if (!o._normalize) return;
  ops._normalize = o._normalize;
  if (!o._sub2) return;
  ops._sub2 = o._sub2;
  if (!o._dot2) return;
  ops._dot2 = o._dot2;
  if (!o._cross2) return;
  ops._cross2 = o._cross2;
  if (!o._dist2) return;
  ops._dist2 = o._dist2;
}

void load_engine(const NativeLoader& native, const OverrideLoader& overrides) {
  NODE_SPACING_MODE = "arc";
  NODE_SPACING_TOL = 0.002;
  LAST_CORNER_REDUCTION.clear();
  probe_native_accelerator(native);
  // Must precede the overrides: they replace only a leading run of operations, so ones taken in an
  // earlier load would otherwise survive.
  reset_vector_ops();
  if (overrides) {
    std::optional<VectorOverrides> offered = overrides();  // other failures propagate
    if (offered) apply_vector_overrides(*offered);
  }
}

}  // namespace zr_vantro_engine
