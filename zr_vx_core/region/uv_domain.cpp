#include "zr_vx_core/region/uv_domain.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/vec.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/periodic.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/host/newton_foot.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

double _align_period(double value, double ref, double period) {
  if (!(period > 0.0)) return value;
  return unwrap_near(value, ref, period);
}

namespace {

using EvPtr = platform::Ptr<platform::SurfaceEvaluator>;

// The parameter of p from the first evaluator that places it; a failing call counts as no
// answer.
std::optional<Vec2> parameter_from(const EvPtr& first, const EvPtr& second, const platform::Ptr<platform::Point3D>& pt) {
  for (const EvPtr& ev : {first, second}) {
    if (!ev) continue;
    try {
      platform::Ptr<platform::Point2D> uv;
      if (ev->getParameterAtPoint(pt, uv) && uv) return _p2(uv);
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
    }
  }
  return std::nullopt;
}

platform::Ptr<platform::Point3D> host_point(const Vec3& p) { return platform::Point3D::create(p[0], p[1], p[2]); }

// The state the domain's operations share; fixed once the build is done.
struct UvDomainState {
  platform::Ptr<platform::BRepFace> face;
  EvPtr trim_ev;
  EvPtr ev;
  UvWrap ev_wrap;  // ev's range and periods, which every lift wraps its pair by
  double umin = 0, umax = 0, vmin = 0, vmax = 0;
  double up = 0, vp = 0;
  double su = 1, sv = 1;
  double uref = 0, vref = 0;
  // The polar form of the domain, for a perimeter that runs once round a pole of the face (a
  // cone's apex, a sphere's pole): the pole at the origin, the angle round it from u, the
  // distance from it from v. Off: the plain (u su, v sv) form.
  bool polar = false;
  double v_pole = 0;  // v of the pole
  double u0 = 0;      // u at angle 0
  ProjectionPtr tri_proj;
  double surface_normal_sign = 1.0;
  std::optional<Vec3> anchor_out;
  std::optional<Vec3> anchor_surface;
  // Whether the face's outward normal is the host's normal negated, where the solid's probes at
  // the face's own point showed its side: every other point of the face then takes the host's
  // normal turned the same way instead of probing the solid again. No value: each point is
  // decided on its own.
  std::optional<bool> side_turned;

  // (u, v) of a 2-D point of the polar form.
  Vec2 polar_uv(const Vec2& p2) const {
    const double rho = std::hypot(p2[0], p2[1]);
    const double theta = rho > 0.0 ? std::atan2(p2[1], p2[0]) : 0.0;
    const double dir = v_pole >= vref ? -1.0 : 1.0;  // from the pole towards the perimeter
    return Vec2{u0 + theta / (2.0 * std::numbers::pi) * up, v_pole + dir * rho / sv};
  }
  Vec2 polar_point(const Vec2& uv) const {
    const double rho = std::abs(uv[1] - v_pole) * sv;
    const double theta = 2.0 * std::numbers::pi * (uv[0] - u0) / up;
    return Vec2{rho * std::cos(theta), rho * std::sin(theta)};
  }

  Vec3 to3d(const Vec2& p2) const {
    const Vec2 q = polar ? polar_uv(p2) : Vec2{p2[0] / su, p2[1] / sv};
    const double u = q[0], v = q[1];
    Vec2 w;
    try {
      w = _wrap_uv(ev_wrap, Vec2{u, v});
    } catch (const PeriodicShiftError&) {
      throw std::runtime_error("UV getPointAtParameter failed");
    }
    if (up <= 0.0) w[0] = std::min(std::max(w[0], umin), umax);
    if (vp <= 0.0) w[1] = std::min(std::max(w[1], vmin), vmax);
    platform::Ptr<platform::Point3D> pt;
    if (!ev->getPointAtParameter(_pt2(w), pt) || !pt) throw std::runtime_error("UV getPointAtParameter failed");
    return _p3(pt);
  }

  Vec2 to2d(const Vec3& p3) const {
    const platform::Ptr<platform::Point3D> pt = host_point(p3);
    std::optional<Vec2> uv = parameter_from(ev, trim_ev, pt);
    if (!uv && tri_proj) {
      const ProjectionHit hit = tri_proj->project(Vec3{pt->x(), pt->y(), pt->z()});
      if (hit.ok) uv = parameter_from(ev, trim_ev, host_point(hit.q));
    }
    if (!uv) throw std::runtime_error("UV getParameterAtPoint failed");
    if (polar) return polar_point(*uv);
    try {
      const double u = _align_period((*uv)[0], uref, up);
      const double v = _align_period((*uv)[1], vref, vp);
      return Vec2{u * su, v * sv};
    } catch (const PeriodicShiftError&) {
      throw std::runtime_error("UV getParameterAtPoint failed");
    }
  }

  Vec3 project(const Vec3& p3) const {
    try {
      return to3d(to2d(p3));
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
    }
    if (tri_proj) {
      try {
        const ProjectionHit hit = tri_proj->project(p3);
        if (hit.ok) return hit.q;
      } catch (const zr_vantro_engine::EngineInterrupt&) {
        throw;
      } catch (...) {
      }
    }
    return p3;
  }

  Vec3 normal_at(const Vec3& p3) const {
    const std::optional<Vec3> out =
        side_turned ? _face_normal_turned(face, p3, *side_turned) : _face_outward_normal_near(face, p3);
    if (out) return *out;
    try {
      const Vec2 p2 = to2d(p3);
      const Vec2 q = polar ? polar_uv(p2) : Vec2{p2[0] / su, p2[1] / sv};
      if (const std::optional<Vec3> n = _face_normal(ev, q)) return _scale(*n, surface_normal_sign);
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
    }
    if (anchor_out) return *anchor_out;
    if (!anchor_surface) return Vec3{0.0, 0.0, 1.0};
    return _scale(*anchor_surface, surface_normal_sign);
  }

  // normal_at(to3d(p2)) where the face's side is known: the host's normal of the face at the
  // point is its normal at the point's parameters, turned as the side says.
  std::optional<Vec3> normal_at2d(const Vec2& p2) const {
    if (!side_turned) return std::nullopt;
    Vec2 q = polar ? polar_uv(p2) : Vec2{p2[0] / su, p2[1] / sv};
    // Held in the parameter box as to3d holds the point.
    if (up <= 0.0) q[0] = std::min(std::max(q[0], umin), umax);
    if (vp <= 0.0) q[1] = std::min(std::max(q[1], vmin), vmax);
    const std::optional<Vec3> n = _face_normal(trim_ev, q);
    if (!n || !(_length(*n) > ZERO_HOST_NORMAL)) return std::nullopt;
    return *side_turned ? _scale(*n, -1.0) : *n;
  }
};

// Whether the face lies on a free-form surface, where the host finds a point's parameters by a
// search over the whole surface; false when the host cannot tell.
bool on_free_form_surface(const platform::Ptr<platform::BRepFace>& face) {
  return absorb_failure(
      [&] {
        const auto surface = face->geometry();
        return surface && surface->surfaceType() == platform::SurfaceTypes::NurbsSurfaceType;
      },
      false);
}

// The parameters of a perimeter's points, each from the first evaluator that places it. The
// points follow one another closely: on a free-form face a point's parameter is found by Newton
// from the parameter of the point before wherever both lie clear of the rim of the parameter
// box `box`, and by the host's search over the whole surface for the first point, on the rim,
// and wherever Newton does not settle on a foot beside the point. On the rim a point just off the
// face's boundary has its foot held there by the search, which alone decides where along the
// rim it lies. No value when the host places a point with neither evaluator.
std::optional<std::vector<Vec2>> perimeter_parameters(const UvDomainState& st, const SurfaceParamRange& box,
                                                      const std::vector<Vec3>& loop_pts) {
  const double wu = box.u_max - box.u_min, wv = box.v_max - box.v_min;
  const bool seeded = st.trim_ev && wu > 0.0 && wv > 0.0 && std::isfinite(wu) && std::isfinite(wv) &&
                      !loop_pts.empty() && on_free_form_surface(st.face);
  NewtonFootSettings settings;
  std::function<Vec3(const Vec2&)> lift;
  if (seeded) {
    settings.step = SEEDED_UV_STEP_FRACTION;
    settings.settled = SEEDED_UV_SETTLED_FRACTION;
    settings.near = SEEDED_FOOT_DIAG_FRACTION * _estimate_outer_diag_cm(loop_pts);
    // Newton runs on the box's fractions, so that its steps and limits fit both directions.
    settings.inside = [](const Vec2& f) {
      return f[0] > SEEDED_UV_RIM_FRACTION && f[0] < 1.0 - SEEDED_UV_RIM_FRACTION && f[1] > SEEDED_UV_RIM_FRACTION &&
             f[1] < 1.0 - SEEDED_UV_RIM_FRACTION;
    };
    lift = [&](const Vec2& f) {
      platform::Ptr<platform::Point3D> pt;
      if (!st.trim_ev->getPointAtParameter(_pt2(Vec2{box.u_min + f[0] * wu, box.v_min + f[1] * wv}), pt) || !pt)
        throw std::runtime_error("UV getPointAtParameter failed");
      return _p3(pt);
    };
  }
  std::vector<Vec2> params;
  params.reserve(loop_pts.size());
  for (const Vec3& p : loop_pts) {
    std::optional<Vec2> uv;
    if (seeded && !params.empty()) {
      const Vec2 seed{(params.back()[0] - box.u_min) / wu, (params.back()[1] - box.v_min) / wv};
      if (settings.inside(seed)) {
        const std::optional<NewtonFoot> foot =
            absorb_failure([&] { return _newton_foot(lift, p, seed, settings); }, std::optional<NewtonFoot>{});
        if (foot) uv = Vec2{box.u_min + foot->x[0] * wu, box.v_min + foot->x[1] * wv};
      }
    }
    if (!uv) uv = parameter_from(st.trim_ev, st.ev, host_point(p));
    if (!uv) return std::nullopt;
    params.push_back(*uv);
  }
  return params;
}

// Least-squares squared scales (x, y) of d3^2 ~ x du^2 + y dv^2 over the closed perimeter.
std::pair<double, double> metric_scales(const std::vector<Vec2>& uv, const std::vector<Vec3>& loop_pts) {
  const std::size_t m = uv.size();
  double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t j = (i + 1) % m;
    const double du = uv[j][0] - uv[i][0], dv = uv[j][1] - uv[i][1];
    const double d3 = _dist(loop_pts[i], loop_pts[j]);
    const double du2 = du * du, dv2 = dv * dv, d32 = d3 * d3;
    a11 += du2 * du2;
    a12 += du2 * dv2;
    a22 += dv2 * dv2;
    b1 += du2 * d32;
    b2 += dv2 * d32;
  }
  const double det = a11 * a22 - a12 * a12;
  if (std::abs(det) > NEGLIGIBLE_MAGNITUDE) return {(b1 * a22 - b2 * a12) / det, (a11 * b2 - a12 * b1) / det};
  return {1.0, 1.0};
}

// Switches the state to the polar form when the perimeter (its parameters uv, unwrapped) runs
// once round the face's period in u and one end of the face's v range is a pole (one point
// whatever u is, the perimeter on the other side of it); fills pts2 with the perimeter's polar
// points. The radial scale sv is the distance from the pole to the perimeter, measured along
// the surface in 16 steps of v at each of 8 angles, per unit of v. False (the state unchanged)
// when the perimeter does not wind once round or no pole lies beyond it.
bool polar_about_pole(UvDomainState& st, const std::vector<Vec2>& uv, std::vector<Vec2>& pts2) {
  if (!(st.up > 0.0) || st.vp > 0.0 || uv.size() < 8) return false;
  // The unwrapped perimeter covers the whole period in u when it runs once round.
  double ulo = uv[0][0], uhi = uv[0][0];
  for (const Vec2& q : uv) ulo = std::min(ulo, q[0]), uhi = std::max(uhi, q[0]);
  if (uhi - ulo < 0.9 * st.up) return false;
  const auto point_at = [&](double u, double v) -> std::optional<Vec3> {
    platform::Ptr<platform::Point3D> pt;
    if (!st.ev->getPointAtParameter(_pt2(Vec2{u, v}), pt) || !pt) return std::nullopt;
    return _p3(pt);
  };
  // The pole: the end of the v range beyond the perimeter where the surface is one point.
  const double v_mid = st.vref;
  std::optional<double> pole;
  for (const double v_end : {st.vmin, st.vmax}) {
    bool beyond = true;
    for (const Vec2& q : uv) beyond = beyond && std::abs(q[1] - v_end) > POLE_BEYOND_MARGIN + 0.01 * std::abs(st.vmax - st.vmin);
    if (!beyond) continue;
    double spread = 0.0;
    const auto first = point_at(st.umin, v_end);
    if (!first) continue;
    for (int k = 1; k < 8; ++k) {
      const auto p = point_at(st.umin + st.up * k / 8.0, v_end);
      if (!p) {
        spread = INFINITY;
        break;
      }
      spread = std::max(spread, _dist(*first, *p));
    }
    if (spread < ZERO_POLE_SPREAD) {
      pole = v_end;
      break;
    }
  }
  if (!pole) return false;
  // The radial scale: the surface distance from the pole to the perimeter's v, per unit of v.
  double length = 0.0, dv = 0.0;
  for (int k = 0; k < 8; ++k) {
    const double u = st.umin + st.up * k / 8.0;
    std::optional<Vec3> prev = point_at(u, *pole);
    for (int i = 1; i <= 16; ++i) {
      const std::optional<Vec3> p = point_at(u, *pole + (v_mid - *pole) * i / 16.0);
      if (!prev || !p) return false;
      length += _dist(*prev, *p);
      prev = p;
    }
    dv += std::abs(v_mid - *pole);
  }
  if (!(length > 0.0) || !(dv > 0.0)) return false;
  UvDomainState polar = st;
  polar.polar = true;
  polar.v_pole = *pole;
  polar.u0 = ulo;
  polar.sv = length / dv;
  std::vector<Vec2> points;
  points.reserve(uv.size());
  for (const Vec2& q : uv) points.push_back(polar.polar_point(q));
  const double area = std::abs(zr_vantro_engine::polygon_signed_area2(points));
  double per2 = 0.0;
  for (std::size_t i = 0; i < points.size(); ++i) per2 += zr_vantro_engine::_dist2(points[i], points[(i + 1) % points.size()]);
  if (per2 <= ZERO_UV_PERIMETER || area <= 0.01 * per2 * per2 / (4.0 * std::numbers::pi) || _poly_self_intersects_v50(points)) return false;
  st = polar;
  pts2 = std::move(points);
  return true;
}

std::optional<RegionDomain> build_uv_domain(const platform::Ptr<platform::BRepFace>& face,
                                            const std::vector<Vec3>& loop_pts, double mesh_tol_cm) {
  auto st = std::make_shared<UvDomainState>();
  st->face = face;
  st->trim_ev = face->evaluator();
  const SurfaceEvaluatorChoice choice = _surface_evaluator_for_face(face);
  st->ev = choice.evaluator ? choice.evaluator : st->trim_ev;
  st->ev_wrap = _uv_wrap_of(st->ev);
  if (!st->ev) return std::nullopt;

  SurfaceParamRange box = _surface_param_range(st->trim_ev);
  if (!box.ok) box = _surface_param_range(st->ev);
  if (!box.ok) return std::nullopt;
  st->umin = box.u_min;
  st->umax = box.u_max;
  st->vmin = box.v_min;
  st->vmax = box.v_max;
  const SurfacePeriods periods = _periods(st->ev);
  st->up = periods.u_period;
  st->vp = periods.v_period;

  const std::optional<std::vector<Vec2>> params = perimeter_parameters(*st, box, loop_pts);
  if (!params) return std::nullopt;
  const std::vector<Vec2> uv = _unwrap_uvs(*params, st->ev);
  const std::size_t m = uv.size();

  const auto [x, y] = metric_scales(uv, loop_pts);
  st->su = std::sqrt(std::max(x, METRIC_SCALE_FLOOR));
  st->sv = std::sqrt(std::max(y, METRIC_SCALE_FLOOR));
  std::vector<Vec2> pts2;
  pts2.reserve(m);
  for (const Vec2& q : uv) pts2.push_back(Vec2{q[0] * st->su, q[1] * st->sv});

  if (m < 3) return std::nullopt;
  // The middle of the unwrapped range: to2d then answers every perimeter point on its own pts2,
  // however the samples crowd along a perimeter that spans more than half a period.
  double ulo = uv[0][0], uhi = uv[0][0], vlo = uv[0][1], vhi = uv[0][1];
  for (const Vec2& q : uv) {
    ulo = std::min(ulo, q[0]);
    uhi = std::max(uhi, q[0]);
    vlo = std::min(vlo, q[1]);
    vhi = std::max(vhi, q[1]);
  }
  st->uref = 0.5 * (ulo + uhi);
  st->vref = 0.5 * (vlo + vhi);

  const double area = std::abs(zr_vantro_engine::polygon_signed_area2(pts2));
  double per2 = 0.0;
  for (std::size_t i = 0; i < m; ++i) per2 += zr_vantro_engine::_dist2(pts2[i], pts2[(i + 1) % m]);
  if (per2 <= ZERO_UV_PERIMETER || area <= 0.01 * per2 * per2 / (4.0 * std::numbers::pi) || _poly_self_intersects_v50(pts2)) {
    // A perimeter that runs once round the face's period closes round a pole of the face (a
    // cone's side round its apex, a sphere cap round its pole): in (u, v) it is an open line
    // with the pole as the far side of the parameter box, which no 2-D region can fill without
    // folding the pole's row onto one point. Round the pole it is a closed curve.
    if (!polar_about_pole(*st, uv, pts2)) return std::nullopt;
  }

  auto [proj, proj_note] = _build_projection_for_face(face, mesh_tol_cm);
  st->tri_proj = proj;

  try {
    const Vec3 ap = _p3(face->pointOnFace());
    if (const std::optional<ProbedNormal> anchor = _face_outward_normal_probed(face, ap, true)) {
      st->anchor_out = anchor->normal;
      if (anchor->probed) st->side_turned = anchor->turned;
    }
    platform::Ptr<platform::Point2D> apuv;
    if (st->ev->getParameterAtPoint(host_point(ap), apuv) && apuv) st->anchor_surface = _face_normal(st->ev, _p2(apuv));
    if (st->anchor_out && st->anchor_surface && _dot(*st->anchor_out, *st->anchor_surface) < 0.0)
      st->surface_normal_sign = -1.0;
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
  }

  const std::size_t stride = std::max<std::size_t>(1, m / 80);
  double max_recon = 0.0;
  for (std::size_t i = 0; i < m; i += stride) max_recon = std::max(max_recon, _dist(loop_pts[i], st->to3d(pts2[i])));
  if (max_recon > std::max(10.0 * mesh_tol_cm, RECONSTRUCTION_TOL_FLOOR)) return std::nullopt;

  RegionDomain d;
  d.mapping = RegionMapping{std::move(pts2), [st](const Vec2& p) { return st->to3d(p); },
                            [st](const Vec3& p) { return st->to2d(p); }};
  d.project = zr_vantro_engine::ProjectFn{[st](const Vec3& p) { return st->project(p); }, nullptr};
  d.normal_at = [st](const Vec3& p) { return st->normal_at(p); };
  d.normal_at2d = [st](const Vec2& p) { return st->normal_at2d(p); };
  d.searched_surface = on_free_form_surface(face);
  d.mode = kModeExactUV;
  d.stats.set("uv_reconstruction", max_recon);
  if (st->polar) d.stats.set("uv_form", std::string(kPolarUvForm));
  d.stats.set("projection", proj_note);
  d.stats.set("surface_evaluator", choice.label);
  return d;
}

}  // namespace

std::optional<RegionDomain> _single_face_uv_domain_v50(const platform::Ptr<platform::BRepFace>& face,
                                                       const std::vector<Vec3>& loop_pts, double mesh_tol_cm) {
  if (!_ensure_engine()) return std::nullopt;
  try {
    if (!face) throw std::invalid_argument("no face");
    return build_uv_domain(face, loop_pts, mesh_tol_cm);
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (const std::exception& e) {
    _log(std::string("VANTRO UV domain rejected:\n") + e.what());
  } catch (...) {
    _log("VANTRO UV domain rejected:\nunknown failure");
  }
  return std::nullopt;
}

}  // namespace zr_vx_core
