#include "zr_vx_core/host/region_topology.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/host/index_groups.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {

platform::Ptr<platform::Point3D> host_point(const Vec3& p) { return platform::Point3D::create(p[0], p[1], p[2]); }

// The surface parameter of p on the evaluator's surface, or no value.
std::optional<Vec2> parameter_at(const platform::Ptr<platform::SurfaceEvaluator>& ev, const Vec3& p) {
  platform::Ptr<platform::Point2D> uv;
  if (!ev->getParameterAtPoint(host_point(p), uv) || !uv) return std::nullopt;
  return _p2(uv);
}

}  // namespace

std::string _edge_key(const platform::Ptr<platform::BRepEdge>& edge) {
  try {
    if (edge) {
      std::string token = edge->entityToken();
      if (!token.empty()) return token;
    }
  } catch (...) {
    rethrow_interrupt();
  }
  try {
    if (edge) {
      const platform::Ptr<platform::BRepBody> body = edge->body();
      const std::string body_token = _body_token(body);
      const int temp_id = edge->tempId();
      return "tmp:" + body_token + ":" + std::to_string(temp_id);
    }
  } catch (...) {
    rethrow_interrupt();
  }
  return "#object:" + _substitute_key(edge);
}

std::vector<platform::Ptr<platform::BRepEdge>> _face_edges(const platform::Ptr<platform::BRepFace>& face) {
  std::vector<platform::Ptr<platform::BRepEdge>> out;
  try {
    if (!face) return out;
    const platform::Ptr<platform::BRepEdges> first = face->edges();
    if (!first) return out;
    const std::size_t n = first->count();
    for (std::size_t i = 0; i < n; ++i) {
      const platform::Ptr<platform::BRepEdges> edges = face->edges();
      if (!edges) break;
      out.push_back(edges->item(i));
    }
  } catch (...) {
    rethrow_interrupt();
  }
  return out;
}

std::vector<std::vector<std::size_t>> _region_components(
    const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  const std::size_t n = faces.size();
  zr_vantro_engine::IndexUnionFind sharing(n);
  // Keys in first-insertion order, each with the positions that list the edge.
  std::map<std::string, std::size_t> key_slot;
  std::vector<std::vector<std::size_t>> edge_lists;
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& edge : _face_edges(faces[i])) {
      const std::string key = _edge_key(edge);
      auto [it, inserted] = key_slot.emplace(key, edge_lists.size());
      if (inserted) edge_lists.emplace_back();
      edge_lists[it->second].push_back(i);
    }
  }
  for (const auto& ids : edge_lists) {
    for (std::size_t k = 1; k < ids.size(); ++k) sharing.unite(ids[0], ids[k]);
  }
  return _index_groups(sharing);
}

std::optional<Vec3> _region_reference_normal(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                             const Vec3& near_pt) {
  platform::Ptr<platform::BRepFace> held;
  Vec3 held_point{};
  double held_distance = std::numeric_limits<double>::infinity();
  bool have = false;
  for (const auto& face : comp_faces) {
    try {
      if (!face) continue;
      const Vec3 p = _p3(face->pointOnFace());
      const double d = _dist(p, near_pt);
      if (!have || d < held_distance) {
        have = true;
        held = face;
        held_point = p;
        held_distance = d;
      }
    } catch (...) {
      rethrow_interrupt();
    }
  }
  if (!have) return std::nullopt;
  try {
    const platform::Ptr<platform::SurfaceEvaluator> ev = held->evaluator();
    if (!ev) return std::nullopt;
    std::optional<Vec2> uv = parameter_at(ev, near_pt);
    if (!uv) uv = parameter_at(ev, held_point);
    if (!uv) return std::nullopt;
    std::optional<Vec3> nrm = _face_normal(ev, *uv);
    if (!nrm) return std::nullopt;
    if (absorb_failure([&] { return held->isParamReversed(); }, false)) nrm = Vec3{-(*nrm)[0], -(*nrm)[1], -(*nrm)[2]};
    return nrm;
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

namespace {

// The host's normal at the point of the face's surface nearest p3, with that point; no value
// when the face gives none there or one of length 1e-14 or less.
struct HostNormal {
  Vec3 normal;
  platform::Ptr<platform::Point3D> at;  // p3 as the host point the normal was asked for
};

std::optional<HostNormal> host_normal_near(const platform::Ptr<platform::BRepFace>& face, const Vec3& p3) {
  const platform::Ptr<platform::SurfaceEvaluator> ev = face->evaluator();
  if (!ev) return std::nullopt;
  const platform::Ptr<platform::Point3D> pt = host_point(p3);
  platform::Ptr<platform::Vector3D> n;
  if (!ev->getNormalAtPoint(pt, n) || !n) return std::nullopt;
  const Vec3 out{static_cast<double>(n->x()), static_cast<double>(n->y()), static_cast<double>(n->z())};
  if (!(_length(out) > ZERO_HOST_NORMAL)) return std::nullopt;
  return HostNormal{out, pt};
}

Vec3 negated(const Vec3& v) { return Vec3{-v[0], -v[1], -v[2]}; }

}  // namespace

std::optional<ProbedNormal> _face_outward_normal_probed(const platform::Ptr<platform::BRepFace>& face,
                                                        const Vec3& p3, bool confirm) {
  try {
    if (!face) return std::nullopt;
    const std::optional<HostNormal> host = host_normal_near(face, p3);
    if (!host) return std::nullopt;
    const Vec3& out = host->normal;
    const platform::Ptr<platform::Point3D>& pt = host->at;
    // The face's reversed-parameterisation flag, read once where it is first needed.
    std::optional<bool> reversed;
    try {
      const platform::Ptr<platform::BRepBody> body = face->body();
      if (body && body->isSolid()) {
        // The probes step off the point by a small fraction of the face's own box: they only
        // have to clear the face's boundary band and stay short of the faces beyond it, and the
        // box of the whole body would cost a pass over every face of it for each run.
        const platform::Ptr<platform::BoundingBox3D> box = require_handle(face->boundingBox(), "face bounding box");
        const double diag = _dist(_p3(box->minPoint()), _p3(box->maxPoint()));
        const double eps0 = std::max(diag * SHARED_EDGE_EPS_FRACTION, SHARED_EDGE_EPS_FLOOR);
        const Vec3 base{pt->x(), pt->y(), pt->z()};
        using platform::PointContainment;
        for (const double multiplier : {1.0, 10.0, 100.0}) {
          const double eps = eps0 * multiplier;
          const Vec3 ahead{base[0] + eps * out[0], base[1] + eps * out[1], base[2] + eps * out[2]};
          const PointContainment cont = body->pointContainment(host_point(ahead));
          if (cont == PointContainment::PointOnPointContainment) continue;
          const bool in = cont == PointContainment::PointInsidePointContainment;
          // Where the flag turns the normal the way this probe does, the probe behind the point
          // can only confirm it or hand over to the flag, which answers the same: it is not asked.
          if (!reversed) reversed = absorb_failure([&] { return face->isParamReversed(); }, false);
          if (in == *reversed && !confirm) break;
          // The probe behind the point must see the other side: a point with no material on
          // either side, or material on both (a hole or a boss of the face filled over, a point
          // beside the trim), says nothing about the face's side, and the flag decides.
          const Vec3 behind{base[0] - eps * out[0], base[1] - eps * out[1], base[2] - eps * out[2]};
          const PointContainment back = body->pointContainment(host_point(behind));
          const bool back_in = back == PointContainment::PointInsidePointContainment;
          const bool back_on = back == PointContainment::PointOnPointContainment;
          if (!back_on && in == back_in) break;
          if (in) return ProbedNormal{negated(out), true, true};
          return ProbedNormal{out, false, true};
        }
      }
    } catch (...) {
      rethrow_interrupt();
    }
    if (!reversed) reversed = absorb_failure([&] { return face->isParamReversed(); }, false);
    if (*reversed) return ProbedNormal{negated(out), true, false};
    return ProbedNormal{out, false, false};
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

std::optional<Vec3> _face_outward_normal_near(const platform::Ptr<platform::BRepFace>& face, const Vec3& p3) {
  const std::optional<ProbedNormal> n = _face_outward_normal_probed(face, p3, false);
  if (!n) return std::nullopt;
  return n->normal;
}

std::optional<Vec3> _face_normal_turned(const platform::Ptr<platform::BRepFace>& face, const Vec3& p3, bool turned) {
  try {
    if (!face) return std::nullopt;
    const std::optional<HostNormal> host = host_normal_near(face, p3);
    if (!host) return std::nullopt;
    return turned ? negated(host->normal) : host->normal;
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

std::optional<bool> _face_side_at_own_point(const platform::Ptr<platform::BRepFace>& face) {
  try {
    if (!face) return std::nullopt;
    const platform::Ptr<platform::Point3D> own = face->pointOnFace();
    if (!own) return std::nullopt;
    const std::optional<ProbedNormal> n = _face_outward_normal_probed(face, _p3(own), true);
    if (!n || !n->probed) return std::nullopt;
    return n->turned;
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

double _edge_dihedral_deg_v50(const platform::Ptr<platform::BRepFace>& face_a,
                              const platform::Ptr<platform::BRepFace>& face_b,
                              const platform::Ptr<platform::BRepEdge>& edge) {
  return _edge_dihedral_deg_v50(face_a, face_b, edge, std::nullopt, std::nullopt);
}

namespace {

// Normals further apart than this meet at a knife edge: the faces fold back onto each other.
constexpr double FOLDED_BACK_DEG = 150.0;

// The angles (degrees) between the outward normals of the two faces at 15, 35, 50, 65 and 85 % of
// the shared edge's parameter range, each sample where both faces give a normal; none where the
// edge's range cannot be read. Never fails.
std::vector<double> edge_normal_angles(const platform::Ptr<platform::BRepFace>& face_a,
                                       const platform::Ptr<platform::BRepFace>& face_b,
                                       const platform::Ptr<platform::BRepEdge>& edge, std::optional<bool> side_a,
                                       std::optional<bool> side_b) {
  const auto outward = [](const platform::Ptr<platform::BRepFace>& face, const std::optional<bool>& side,
                          const Vec3& p) {
    return side ? _face_normal_turned(face, p, *side) : _face_outward_normal_near(face, p);
  };
  std::vector<double> angles;
  try {
    if (!edge) return angles;
    const platform::Ptr<platform::CurveEvaluator3D> ev = edge->evaluator();
    if (!ev) return angles;
    const CurveParamExtents ext = _curve_param_extents(ev);
    if (!ext.ok) return angles;
    for (const double t : {0.15, 0.35, 0.5, 0.65, 0.85}) {
      try {
        platform::Ptr<platform::Point3D> pt;
        if (!ev->getPointAtParameter(ext.start + (ext.end - ext.start) * t, pt) || !pt) continue;
        const Vec3 p = _p3(pt);
        const std::optional<Vec3> na = outward(face_a, side_a, p);
        const std::optional<Vec3> nb = outward(face_b, side_b, p);
        if (!na || !nb) continue;
        double c = _dot(*na, *nb) / (_length(*na) * _length(*nb));
        c = std::max(-1.0, std::min(1.0, c));
        angles.push_back(std::acos(c) * 180.0 / std::numbers::pi);
      } catch (const zr_vantro_engine::EngineInterrupt&) {
        throw;
      } catch (...) {
      }
    }
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
  }
  return angles;
}

}  // namespace

double _edge_dihedral_deg_v50(const platform::Ptr<platform::BRepFace>& face_a,
                              const platform::Ptr<platform::BRepFace>& face_b,
                              const platform::Ptr<platform::BRepEdge>& edge, std::optional<bool> side_a,
                              std::optional<bool> side_b) {
  std::optional<double> worst;
  for (double angle : edge_normal_angles(face_a, face_b, edge, side_a, side_b)) {
    // Faces folded back onto each other (a knife edge) read as the small angle between them.
    if (angle > FOLDED_BACK_DEG) angle = 180.0 - angle;
    worst = worst ? std::max(*worst, angle) : angle;
  }
  return worst ? *worst : -1.0;
}

bool _faces_fold_back_at_edge(const platform::Ptr<platform::BRepFace>& face_a,
                              const platform::Ptr<platform::BRepFace>& face_b,
                              const platform::Ptr<platform::BRepEdge>& edge) {
  // Each face's side as its own flag gives it: a knife edge leaves no room at the edge for the
  // solid's probes to tell the sides apart.
  const auto flag = [](const platform::Ptr<platform::BRepFace>& face) {
    return absorb_failure([&] { return face ? std::optional<bool>(face->isParamReversed()) : std::nullopt; },
                          std::optional<bool>{});
  };
  const std::vector<double> angles = edge_normal_angles(face_a, face_b, edge, flag(face_a), flag(face_b));
  return std::any_of(angles.begin(), angles.end(), [](double a) { return a > FOLDED_BACK_DEG; });
}

}  // namespace zr_vx_core
