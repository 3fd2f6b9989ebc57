/*
 * Recognises a single face that forms a closed surface and wraps it in quads by projecting the
 * outer lattice of its bounding box onto it. The recognition only counts edge uses in the face's
 * loops; the cage builder does not repeat that test. The builder lays all six box sides through
 * one shared vertex map, then checks each quad's shape and facing, and answers either the complete
 * mesh or no value, never a partial one.
 */
#include "zr_vx_core/host/closed_face_box.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "zr_vantro_engine/vec.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

// Uses are summed over all loops by the edge's temporary id, so a seam counts 2 even when its two
// uses sit in different loops. A face without loops answers false.
bool _face_closes_on_itself(const platform::Ptr<platform::BRepFace>& face) {
  try {
    if (!face) return false;
    const auto loops = face->loops();
    if (!loops || loops->count() == 0) return false;
    // How often the face's own loops use each edge.
    std::map<int, int> uses;
    std::vector<platform::Ptr<platform::BRepEdge>> edges;
    for (std::size_t l = 0; l < loops->count(); ++l) {
      const auto loop = loops->item(l);
      const auto coedges = loop ? loop->coEdges() : nullptr;
      if (!coedges) return false;
      for (std::size_t c = 0; c < coedges->count(); ++c) {
        const auto coedge = coedges->item(c);
        const auto edge = coedge ? coedge->edge() : nullptr;
        if (!edge) return false;
        if (uses[edge->tempId()]++ == 0) edges.push_back(edge);
      }
    }
    // The length matters only for an edge used once. On a sphere the seam passes with two uses and
    // a zero-length pole edge passes by its length; on an open cylinder each end circle is used
    // once and is long, so the answer is false.
    for (const auto& edge : edges)
      if (uses[edge->tempId()] < 2 && !(edge->length() < DEGENERATE_EDGE_LENGTH)) return false;
    return true;
  } catch (...) {
    rethrow_interrupt();
    return false;
  }
}

namespace {

// The point of the face nearest p and the face's outward normal there, or no value.
struct FacePoint {
  zve::Vec3 at, outward;
};

// Point and normal are both read at uv, so uv must first be found and lie on the face. A failed
// step gives no value, which makes the caller drop the whole cage.
std::optional<FacePoint> face_point(const platform::Ptr<platform::SurfaceEvaluator>& ev, double side,
                                    const zve::Vec3& p) {
  platform::Ptr<platform::Point2D> uv;
  platform::Ptr<platform::Point3D> q;
  platform::Ptr<platform::Vector3D> n;
  if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !uv ||
      !ev->isParameterOnFace(uv) || !ev->getPointAtParameter(uv, q) || !q || !ev->getNormalAtParameter(uv, n) || !n)
    return std::nullopt;
  return FacePoint{_p3(q), zve::Vec3{side * n->x(), side * n->y(), side * n->z()}};
}

}  // namespace

std::optional<zve::QuadMesh> _closed_face_box_cage(const platform::Ptr<platform::BRepFace>& face,
                                                   std::int64_t divisions, double fit_tol_cm) {
  try {
    const std::int64_t n = std::max<std::int64_t>(1, divisions);
    const auto box = face ? face->boundingBox() : nullptr;
    const auto ev = face ? face->evaluator() : nullptr;
    if (!box || !box->minPoint() || !box->maxPoint() || !ev) return std::nullopt;
    const zve::Vec3 lo = _p3(box->minPoint()), hi = _p3(box->maxPoint());
    const double side = face->isParamReversed() ? -1.0 : 1.0;
    const auto lattice = [&](const std::array<std::int64_t, 3>& idx) {
      zve::Vec3 p;
      for (int a = 0; a < 3; ++a) p[a] = lo[a] + (hi[a] - lo[a]) * static_cast<double>(idx[a]) / static_cast<double>(n);
      return p;
    };
    zve::QuadMesh mesh;
    // Keyed by whole lattice indices rather than coordinates, so sides that meet at a box edge or
    // corner get the same vertex and the mesh closes. With n = 2, 24 quads share 26 vertices.
    std::map<std::array<std::int64_t, 3>, int> vertex_of;
    const auto vertex = [&](const std::array<std::int64_t, 3>& idx) -> std::optional<int> {
      if (auto it = vertex_of.find(idx); it != vertex_of.end()) return it->second;
      const auto fp = face_point(ev, side, lattice(idx));
      if (!fp) return std::nullopt;
      const int v = mesh.add_point(fp->at);
      vertex_of.emplace(idx, v);
      return v;
    };
    // The six sides: axis a fixed at 0 or n, the lattice running along the next two axes b and c
    // (cyclic order, so that b x c = a); the side at n keeps that winding, the side at 0 turns it.
    for (int a = 0; a < 3; ++a) {
      const int b = (a + 1) % 3, c = (a + 2) % 3;
      for (const std::int64_t fixed : {std::int64_t{0}, n}) {
        for (std::int64_t i = 0; i < n; ++i)
          for (std::int64_t j = 0; j < n; ++j) {
            std::array<std::array<std::int64_t, 3>, 4> corners{};
            const std::int64_t di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
            std::array<int, 4> ids{};
            for (int k = 0; k < 4; ++k) {
              corners[k][a] = fixed;
              corners[k][b] = i + di[k];
              corners[k][c] = j + dj[k];
              const auto v = vertex(corners[k]);
              if (!v) return std::nullopt;
              ids[k] = *v;
            }
            // Swapping corners 1 and 3 reverses the winding and keeps corner 0: (0,1,2,3) becomes
            // (0,3,2,1).
            if (fixed == 0) std::swap(ids[1], ids[3]);
            mesh.add_quad(ids[0], ids[1], ids[2], ids[3]);
          }
      }
    }
    // Every quad must be a sound quad on the face, facing the way the face does at its centre.
    int with = 0, against = 0;
    for (const auto& q : mesh.quads) {
      std::vector<zve::Vec3> pts;
      zve::Vec3 centre{0.0, 0.0, 0.0};
      for (int v : q) {
        pts.push_back(mesh.verts[static_cast<std::size_t>(v)]);
        for (int k = 0; k < 3; ++k) centre[k] += pts.back()[k] / 4.0;
      }
      if (!_quad_geom_ok(pts, fit_tol_cm)) return std::nullopt;
      // The mean of four corners lies off a curved face, so it is projected before the normal is
      // read.
      const auto fp = face_point(ev, side, centre);
      if (!fp) return std::nullopt;
      (zve::_dot(mesh.quad_normal(q), fp->outward) > 0.0 ? with : against) += 1;
    }
    if (with > 0 && against > 0) return std::nullopt;
    // Reached only when no quad agrees with the face, as on the wall of a spherical hollow, whose
    // outward normal points towards the box's centre. Turning every quad then makes the whole mesh
    // agree.
    if (against > 0)
      for (auto& q : mesh.quads) std::swap(q[1], q[3]);
    return mesh;
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

}  // namespace zr_vx_core
