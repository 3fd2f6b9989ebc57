/*
 * Finds the nearest point of a trimmed face by a chain of searches, each tried when the one before
 * gives no usable answer. The seed mesh supplies a triangle and starting parameters, Newton
 * refines them on the real surface, and the host's own search or the face's edges take over where
 * that does not end on the face. Newton runs on fractions of the parameter box, so its step and
 * settling limits mean the same on faces of any parameter range; results are turned back into
 * parameters before the host sees them. The constructor does the checking and sets the validity
 * flag last, and the projection calls rely on that flag.
 */
#include "zr_vx_core/host/surface_foot_projection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "zr_vx_core/host/newton_foot.hpp"
#include "zr_vx_core/host/periodic.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {

platform::Ptr<platform::Point3D> host_point(const Vec3& p) { return platform::Point3D::create(p[0], p[1], p[2]); }

ProjectionHit hit_at(const Vec3& p, const Vec3& q) { return ProjectionHit{q, true, _dist(p, q)}; }

}  // namespace

SurfaceFootProjection::SurfaceFootProjection(platform::Ptr<platform::BRepFace> face,
                                             const FaceParameterTessellation& seeds)
    : face_(std::move(face)), seeds_(seeds.nodes, seeds.indices), uvs_(seeds.uvs) {
  // newton_foot indexes the parameters by node number, so there must be exactly one pair per node.
  // Each early return in this constructor leaves valid_ false.
  if (!face_ || !seeds_.valid() || seeds_.tris().empty() || uvs_.size() != seeds.nodes.size()) return;
  ev_ = face_->evaluator();
  if (!ev_) return;
  const auto range = ev_->parametricRange();
  if (!range) return;
  const Vec2 lo = _p2(range->minPoint()), hi = _p2(range->maxPoint());
  u0_ = lo[0];
  v0_ = lo[1];
  wu_ = hi[0] - lo[0];
  wv_ = hi[1] - lo[1];
  // newton_foot divides by both spans. The negated comparisons refuse NaN as well as spans that
  // are too small, and the finite test refuses an unbounded box.
  if (!(wu_ > ZERO_UV_SPAN) || !(wv_ > ZERO_UV_SPAN) || !std::isfinite(wu_) || !std::isfinite(wv_)) return;
  for (const Vec2& uv : uvs_)
    if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) return;
  closed_u_ = ev_->isClosedInU();
  closed_v_ = ev_->isClosedInV();
  diag_ = _dist(seeds_.minp(), seeds_.maxp());
  valid_ = true;
}

Vec2 SurfaceFootProjection::parameter_of(const Vec2& fraction) const {
  // Fraction 0 is the lower bound and 1 the upper: with u0_ = 2 and wu_ = 4, a fraction of 0.25
  // gives 3.
  return Vec2{u0_ + fraction[0] * wu_, v0_ + fraction[1] * wv_};
}

bool SurfaceFootProjection::on_face(Vec2 uv) const {
  // A foot across the seam of a face that wraps round is the same point a period back.
  if (closed_u_) uv[0] = wrap_periodic(uv[0], u0_, u0_ + wu_, wu_);
  if (closed_v_) uv[1] = wrap_periodic(uv[1], v0_, v0_ + wv_, wv_);
  // In a direction that is not closed the parameter arrives unwrapped, so a foot outside the box
  // is judged where it lies.
  return ev_->isParameterOnFace(platform::Point2D::create(uv[0], uv[1]));
}

// A foot beyond the trim is still returned, with its flag false, because project() treats it
// differently from no foot at all: the first leads straight to the rim, the second to the host's
// search.
std::optional<SurfaceFootProjection::SeededFoot> SurfaceFootProjection::newton_foot(const Vec3& p) const {
  const TriProjection::Found found = seeds_._project_impl(p);
  if (found.best_ti < 0) return std::nullopt;
  const TriProjection::Tri& tri = seeds_.tris()[static_cast<std::size_t>(found.best_ti)];
  const Vec3 &a = seeds_.nodes()[static_cast<std::size_t>(tri[0])], &b = seeds_.nodes()[static_cast<std::size_t>(tri[1])],
             &c = seeds_.nodes()[static_cast<std::size_t>(tri[2])];
  // The seed: the parameters of the seed triangle's nearest point, by its barycentric weights.
  const Vec3 e0 = _sub(b, a), e1 = _sub(c, a), ep = _sub(found.best_q, a);
  const double d00 = _dot(e0, e0), d01 = _dot(e0, e1), d11 = _dot(e1, e1);
  // The squared length of the cross product of the two edges, close to zero for a sliver. The
  // weights then stay 0 and the seed is the parameter pair of the triangle's first node.
  const double det = d00 * d11 - d01 * d01;
  double wb = 0.0, wc = 0.0;
  if (det > NEGLIGIBLE_MAGNITUDE) {
    // With a = (0, 0, 0), b = (2, 0, 0), c = (0, 1, 0) and the nearest point (1, 0.25, 0), det is
    // 4, wb = 2 / 4 = 0.5 and wc = 1 / 4 = 0.25, which leaves 0.25 for a.
    wb = std::clamp((d11 * _dot(ep, e0) - d01 * _dot(ep, e1)) / det, 0.0, 1.0);
    // The upper bound 1 - wb keeps the first node's weight from going negative through rounding,
    // so the seed stays a blend within the triangle.
    wc = std::clamp((d00 * _dot(ep, e1) - d01 * _dot(ep, e0)) / det, 0.0, 1.0 - wb);
  }
  const Vec2 &ua = uvs_[static_cast<std::size_t>(tri[0])], &ub = uvs_[static_cast<std::size_t>(tri[1])],
             &uc = uvs_[static_cast<std::size_t>(tri[2])];
  const double wa = 1.0 - wb - wc;
  const Vec2 seed{((wa * ua[0] + wb * ub[0] + wc * uc[0]) - u0_) / wu_,
                  ((wa * ua[1] + wb * ub[1] + wc * uc[1]) - v0_) / wv_};
  const auto lift = [this](const Vec2& f) {
    const Vec2 uv = parameter_of(f);
    platform::Ptr<platform::Point3D> pt;
    // The lambda returns a plain point and has no way to say "none", so a refused evaluation is
    // thrown.
    if (!ev_->getPointAtParameter(platform::Point2D::create(uv[0], uv[1]), pt) || !pt)
      throw std::runtime_error("surface point unavailable");
    return _p3(pt);
  };
  const NewtonFootSettings settings{SEEDED_UV_STEP_FRACTION, SEEDED_UV_SETTLED_FRACTION, diag_, {}};
  const std::optional<NewtonFoot> foot = _newton_foot(lift, p, seed, settings);
  if (!foot) return std::nullopt;
  // The foot's parameters are still fractions here and must be converted before the trim test.
  return SeededFoot{foot->p3, on_face(parameter_of(foot->x))};
}

std::optional<Vec3> SurfaceFootProjection::host_foot(const Vec3& p) const {
  platform::Ptr<platform::Point2D> uv;
  platform::Ptr<platform::Point3D> q;
  // The trim is tested before the point is evaluated: a surface point off the face is no answer
  // here, and project() goes on to the rim.
  if (!ev_->getParameterAtPoint(host_point(p), uv) || !uv || !on_face(_p2(uv))) return std::nullopt;
  if (!ev_->getPointAtParameter(uv, q) || !q) return std::nullopt;
  return _p3(q);
}

std::optional<Vec3> SurfaceFootProjection::nearest_rim_point(const Vec3& p) const {
  if (!edge_evaluators_) {
    edge_evaluators_.emplace();
    // An edge without an evaluator is left out. If the list ends up empty, no rim point is found
    // and the caller gets an empty result.
    const auto edges = face_->edges();
    for (std::size_t i = 0; edges && i < edges->count(); ++i) {
      const auto edge = edges->item(i);
      if (auto ev = edge ? edge->evaluator() : nullptr) edge_evaluators_->push_back(std::move(ev));
    }
  }
  std::optional<Vec3> best;
  double best_d = std::numeric_limits<double>::infinity();
  for (const auto& ev : *edge_evaluators_) {
    double t0 = 0.0, t1 = 0.0, t = 0.0;
    platform::Ptr<platform::Point3D> q;
    if (!ev->getParameterExtents(t0, t1) || !ev->getParameterAtPoint(host_point(p), t)) continue;
    // The curve's nearest parameter can lie past the end of the edge: extents 0 to 5 with t = 7
    // give the point at 5. The min and max are needed because std::clamp requires ordered bounds,
    // whichever way round the extents come.
    if (!ev->getPointAtParameter(std::clamp(t, std::min(t0, t1), std::max(t0, t1)), q) || !q) continue;
    const Vec3 point = _p3(q);
    // The strict comparison keeps the earlier edge on a tie and never accepts a NaN distance.
    if (_dist(p, point) < best_d) {
      best_d = _dist(p, point);
      best = point;
    }
  }
  return best;
}

ProjectionHit SurfaceFootProjection::project(const Vec3& p) const {
  // Tested before the point, so an unusable projection answers "not ok" even for a point that is
  // not finite, where a valid one throws.
  if (!valid_) return ProjectionHit{p, false, 0.0};
  if (!_finite_pt3(p)) throw std::invalid_argument("projection of a point that is not finite");
  const std::optional<SeededFoot> foot = absorb_failure([&] { return newton_foot(p); }, std::optional<SeededFoot>{});
  if (foot && foot->on_face) return hit_at(p, foot->point);
  // A foot that settles beyond the trim is the surface's nearest point all the same: the face's
  // nearest lies on its rim. Only where Newton finds no foot is the whole surface searched.
  if (!foot)
    if (const auto q = absorb_failure([&] { return host_foot(p); }, std::optional<Vec3>{})) return hit_at(p, *q);
  if (const auto q = absorb_failure([&] { return nearest_rim_point(p); }, std::optional<Vec3>{})) return hit_at(p, *q);
  // The distance of 0 is a placeholder, not a measurement; callers must check ok first.
  return ProjectionHit{p, false, 0.0};
}

ProjectionHitEx SurfaceFootProjection::project_ex(const Vec3& p) const {
  const ProjectionHit h = project(p);
  ProjectionHitEx out{h.q, h.ok, h.dist, std::nullopt};
  // Projects the point a second time, on the seed mesh. The normal is therefore that of a flat
  // triangle, not the surface's normal at the foot, and a failed projection carries none.
  if (h.ok) out.normal = seeds_.project_ex(p).normal;
  return out;
}

std::pair<ProjectionPtr, std::string> _build_surface_foot_projection(const platform::Ptr<platform::BRepFace>& face,
                                                                     double seed_tol_cm) {
  const FaceParameterTessellation seeds = _triangle_mesh_with_parameters(face, seed_tol_cm);
  // Tested before the parameters, so that a missing mesh is not reported as a mesh without
  // parameters. Three nodes and three indices make the smallest usable mesh, one triangle.
  if (seeds.nodes.size() < 3 || seeds.indices.size() < 3) return {nullptr, "no projection mesh"};
  if (seeds.uvs.empty()) return {nullptr, NO_MESH_PARAMETERS};
  auto projection = std::make_shared<SurfaceFootProjection>(face, seeds);
  if (!projection->valid()) return {nullptr, "projection mesh invalid"};
  return {projection, "surface feet seeded by mesh nodes=" + std::to_string(seeds.nodes.size()) +
                          " tris=" + std::to_string(seeds.indices.size() / 3)};
}

}  // namespace zr_vx_core
