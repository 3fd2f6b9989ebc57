/*
 * Carries the boundary of a four-sided block from space into the parameters of its face. The sides
 * are joined into one loop before anything is mapped, so that unwrapping runs on across the
 * corners. Closure is then judged on the unwrapped values, the last pair is set equal to the
 * first, and the loop is cut back into four sides. Wrong input throws, while a boundary that
 * cannot be used in parameter space gives no value.
 */
#include "zr_vx_core/blocks/block_boundary_uv.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/api/geometry_types.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace zv = zr_vantro_engine;

// With period 10, a delta of 10.02 gives winding 1 and residual 0.02, while a delta of 5 rounds
// half to even to winding 0 and keeps residual 5. A direction without a period reports the whole
// delta as residual.
std::pair<double, long long> closure_residual(double delta, double period) {
  if (period > ZERO_PERIOD) {
    const long long winding = zv::py_round_int(delta / period);
    return {delta - static_cast<double>(winding) * period, winding};
  }
  return {delta, 0};
}

namespace {

// A missing evaluator, a refused point and a host exception all end as no value, which lets the
// caller try the next evaluator. An interrupt passes through.
std::optional<Vec2> place(const platform::Ptr<platform::SurfaceEvaluator>& ev, const platform::Ptr<platform::Point3D>& pt) {
  if (!ev) return std::nullopt;
  try {
    platform::Ptr<platform::Point2D> q;
    if (ev->getParameterAtPoint(pt, q) && q) return _p2(q);
  } catch (const zv::EngineInterrupt&) {
    throw;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::optional<BlockBoundaryUv> _block_boundary_uv_v1751(const platform::Ptr<platform::BRepFace>& face,
                                                       const std::vector<std::vector<Vec3>>& side_points) {
  if (side_points.size() != 4) throw std::invalid_argument("block boundary needs exactly four sides");
  for (const auto& s : side_points)
    if (s.size() < 2) throw std::invalid_argument("block side needs at least two points");
  const std::size_t u_count = side_points[0].size() - 1;
  const std::size_t v_count = side_points[1].size() - 1;
  std::vector<Vec3> loop = side_points[0];
  // Each later side drops its first point, which repeats the corner before it. Four sides of 3
  // points give 3 + 2 + 2 + 2 = 9, the last one back at the first corner.
  for (int k = 1; k < 4; ++k) loop.insert(loop.end(), side_points[k].begin() + 1, side_points[k].end());

  if (!face) throw std::invalid_argument("no face");
  const auto trim_evaluator = face->evaluator();
  const auto surface_evaluator = _surface_evaluator_for_face(face).evaluator;
  const auto unwrap_evaluator = surface_evaluator ? surface_evaluator : trim_evaluator;

  std::vector<Vec2> params;
  params.reserve(loop.size());
  for (const Vec3& p : loop) {
    const auto pt = platform::Point3D::create(p[0], p[1], p[2]);
    std::optional<Vec2> uv = place(trim_evaluator, pt);
    if (!uv) uv = place(surface_evaluator, pt);
    // One point that neither evaluator places gives up the whole boundary, since a gap would shift
    // the side bounds below.
    if (!uv) return std::nullopt;
    params.push_back(*uv);
  }
  params = _unwrap_uvs(params, unwrap_evaluator);
  const SurfacePeriods periods = _periods(unwrap_evaluator);
  const double du = params.back()[0] - params.front()[0];
  const double dv = params.back()[1] - params.front()[1];
  const auto [ru, wu] = closure_residual(du, periods.u_period);
  const auto [rv, wv] = closure_residual(dv, periods.v_period);
  // The scale starts at 1 so that small parameter ranges do not shrink the tolerance towards zero.
  double uv_scale = std::max({1.0, std::fabs(periods.u_period), std::fabs(periods.v_period)});
  for (const Vec2& q : params) uv_scale = std::max({uv_scale, std::fabs(q[0]), std::fabs(q[1])});
  const double closure_tol = UV_CLOSURE_FRACTION * uv_scale;
  // A non-zero winding is refused even with residual 0: a loop once round a cylinder closes in
  // space, but its ends lie a period apart in parameters.
  if (std::fabs(ru) > closure_tol || std::fabs(rv) > closure_tol || wu != 0 || wv != 0) {
    _log("BLOCKS 5.25: exact UV Coons disabled / unwrapped closure du=" + zv::py_format_g(du, 6) +
         " dv=" + zv::py_format_g(dv, 6) + " / winding=(" + std::to_string(wu) + ", " + std::to_string(wv) + ")");
    return std::nullopt;
  }
  // Removes the small remainder the tolerance let through, so side 3 ends exactly where side 0
  // begins.
  params.back() = params.front();
  // Index of the last point of each side. With u = 2 and v = 3 these are 2, 5, 7 and 10, so the
  // loop must hold 11 points.
  const std::size_t a = u_count, b = a + v_count, c = b + u_count, d = c + v_count;
  if (d + 1 != params.size()) return std::nullopt;
  BlockBoundaryUv out(4);
  const std::size_t bounds[5] = {0, a, b, c, d};
  // Both bounds are included, so a corner belongs to two sides: in that example side 0 takes
  // points 0 to 2 and side 1 takes 2 to 5.
  for (int k = 0; k < 4; ++k) out[k].assign(params.begin() + static_cast<std::ptrdiff_t>(bounds[k]),
                                             params.begin() + static_cast<std::ptrdiff_t>(bounds[k + 1]) + 1);
  return out;
}

}  // namespace zr_vx_core
