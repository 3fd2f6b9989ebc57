/*
 * Samples points on B-rep faces and measures how far each lies from a quad cage, refusing the
 * output when part of a face is left bare. _cage_coverage_contract runs _cage_coverage_gap, which
 * builds one CageTriangles grid for the cage and asks it for the distance of each sample from
 * _face_sample_points. Only when samples are uncovered does it label the faces, log them and
 * throw. _builder_quads_mesh turns the quads of a builder into the 0-based mesh form these checks
 * read. Lengths are in centimetres and become millimetres only in the log and the error text.
 */
#include "zr_vx_core/host/cage_coverage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "platform/api/design.hpp"
#include "zr_vantro_engine/triangle_nearest.hpp"
#include "zr_vantro_engine/vec.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

// The triangles of a cage (two per quad) in cells of a uniform grid, for the nearest-triangle
// queries of points within a given reach.
class CageTriangles {
 public:
  // `reach`: the farthest distance a query asks about (the grid's cells are no smaller).
  CageTriangles(const zve::QuadMesh& cage, double reach) : cage_(cage) {
    // Sides shared by two quads are listed twice, which is fine for a median used only to size the
    // cells.
    std::vector<double> edges;
    for (const auto& q : cage.quads)
      for (int k = 0; k < 4; ++k) edges.push_back(zve::_dist(at(q[k]), at(q[(k + 1) % 4])));
    std::nth_element(edges.begin(), edges.begin() + static_cast<std::ptrdiff_t>(edges.size() / 2), edges.end());
    const double typical = edges.empty() ? reach : edges[edges.size() / 2];
    // A cell no smaller than `reach` keeps a query to about three cells per axis. The median side
    // keeps large quads from filling the map: with reach 0.01 and sides of 1, cells of 0.01 would
    // list a flat triangle about 100 x 100 times.
    cell_ = std::max({reach, typical, COVER_CELL_FLOOR});
    for (const auto& q : cage.quads)
      for (const auto& t : {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}}) {
        const std::size_t id = tris_.size();
        tris_.push_back(t);
        std::array<long long, 3> lo{}, hi{};
        for (int a = 0; a < 3; ++a) {
          // The triangle is listed in each cell its bounding box touches, not just those it passes
          // through. That costs some extra distance tests but cannot miss a triangle near a query
          // point.
          lo[a] = key(std::min({at(t[0])[a], at(t[1])[a], at(t[2])[a]}));
          hi[a] = key(std::max({at(t[0])[a], at(t[1])[a], at(t[2])[a]}));
        }
        for (long long x = lo[0]; x <= hi[0]; ++x)
          for (long long y = lo[1]; y <= hi[1]; ++y)
            for (long long z = lo[2]; z <= hi[2]; ++z) cells_[{x, y, z}].push_back(id);
      }
  }

  // The distance from `p` to the nearest triangle within `reach` of it, or a value above `reach`
  // where none lies that near (then the distance to the nearest of all the cage's triangles);
  // `longest` receives the longest side of that triangle.
  double distance(const zve::Vec3& p, double reach, double& longest) const {
    double best = 1e300;
    std::size_t nearest = 0;
    // The strict comparison makes it harmless to offer a triangle twice, as happens when it is
    // listed in several cells or when the full scan follows the grid search.
    const auto take = [&](std::size_t t) {
      const double d = to_triangle(p, tris_[t]);
      if (d < best) {
        best = d;
        nearest = t;
      }
    };
    // A triangle within `reach` of `p` has a point inside this box, so its bounding box shares a
    // cell with it. A grid result of at most `reach` is therefore the true nearest.
    std::array<long long, 3> lo{}, hi{};
    for (int a = 0; a < 3; ++a) {
      lo[a] = key(p[a] - reach);
      hi[a] = key(p[a] + reach);
    }
    for (long long x = lo[0]; x <= hi[0]; ++x)
      for (long long y = lo[1]; y <= hi[1]; ++y)
        for (long long z = lo[2]; z <= hi[2]; ++z) {
          const auto it = cells_.find({x, y, z});
          if (it == cells_.end()) continue;
          for (const std::size_t t : it->second) take(t);
        }
    // Beyond `reach` the grid may have seen only some of the nearer triangles, so all are scanned.
    // The caller needs the exact result: it compares it with a tolerance wider than `reach` and
    // reports it as the farthest distance.
    if (!(best <= reach))
      for (std::size_t t = 0; t < tris_.size(); ++t) take(t);
    longest = 0.0;
    if (!tris_.empty()) {
      const auto& t = tris_[nearest];
      longest = std::max({zve::_dist(at(t[0]), at(t[1])), zve::_dist(at(t[1]), at(t[2])), zve::_dist(at(t[2]), at(t[0]))});
    }
    return best;
  }

 private:
  const zve::Vec3& at(int v) const { return cage_.verts.at(static_cast<std::size_t>(v)); }
  // floor, not truncation, keeps cells equally wide across zero: with cells of 1, -0.5 falls in
  // cell -1 and 0.5 in cell 0.
  long long key(double x) const { return static_cast<long long>(std::floor(x / cell_)); }
  double to_triangle(const zve::Vec3& p, const std::array<int, 3>& t) const {
    const auto sub = [](const zve::Vec3& x, const zve::Vec3& y) { return zve::_sub(x, y); };
    const auto dot = [](const zve::Vec3& x, const zve::Vec3& y) { return zve::_dot(x, y); };
    const zve::Vec3 &a = at(t[0]), &b = at(t[1]), &c = at(t[2]);
    const zve::TriangleNearest w = zve::nearest_on_triangle(p, a, b, c, sub, dot);
    // `base` stands as the answer for a corner, or where `den` is 0 and no division is possible;
    // otherwise the point is moved from it by the fractions num/den and num2/den.
    zve::Vec3 q = w.base;
    if (w.where == zve::TriangleNearest::Where::edge && w.den != 0.0) {
      q = zve::_add(w.base, zve::_scale(w.along, w.num / w.den));
    } else if (w.where == zve::TriangleNearest::Where::face && w.den != 0.0) {
      q = zve::_add(w.base, zve::_add(zve::_scale(w.along, w.num / w.den), zve::_scale(w.across, w.num2 / w.den)));
    }
    return zve::_dist(p, q);
  }

  // Held by reference, so the mesh must outlive this object and stay unchanged, as the grid is
  // built once.
  const zve::QuadMesh& cage_;
  double cell_ = 1.0;
  std::vector<std::array<int, 3>> tris_;
  std::map<std::array<long long, 3>, std::vector<std::size_t>> cells_;
};

}  // namespace

// Returns at most n x n points, and none when the face, its evaluator or its parameter range is
// unavailable.
std::vector<zve::Vec3> _face_sample_points(const platform::Ptr<platform::BRepFace>& face, int n) {
  std::vector<zve::Vec3> out;
  const auto ev = face ? face->evaluator() : nullptr;
  const auto box = ev ? ev->parametricRange() : nullptr;
  if (!box || !box->minPoint() || !box->maxPoint()) return out;
  const double u0 = box->minPoint()->x(), v0 = box->minPoint()->y();
  const double u1 = box->maxPoint()->x(), v1 = box->maxPoint()->y();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // Samples sit at the middle of the lattice cells, never on the border of the range: n = 4
      // over 0..1 gives 0.125, 0.375, 0.625 and 0.875.
      const auto uv = platform::Point2D::create(u0 + (u1 - u0) * (i + 0.5) / n, v0 + (v1 - v0) * (j + 0.5) / n);
      platform::Ptr<platform::Point3D> q;
      // The parameter range is a rectangle that can reach past the trimmed face, so parameters in
      // holes or outside its outline are dropped.
      if (!ev->isParameterOnFace(uv) || !ev->getPointAtParameter(uv, q) || !q) continue;
      out.push_back({q->x(), q->y(), q->z()});
    }
  return out;
}

CoverageGap _cage_coverage_gap(const zve::QuadMesh& cage, const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                               double reach, double sag_share, int lattice) {
  CoverageGap out;
  // Entries stay parallel to `faces`, so an index here also names the face there.
  out.faces.resize(faces.size());
  if (cage.quads.empty()) return out;
  const CageTriangles tris(cage, reach);
  for (std::size_t f = 0; f < faces.size(); ++f) {
    FaceCoverage& face = out.faces[f];
    // A face whose evaluator fails gives no points.
    const std::vector<zve::Vec3> points =
        absorb_failure([&] { return _face_sample_points(faces[f], lattice); }, std::vector<zve::Vec3>{});
    for (const auto& p : points) {
      ++face.points;
      double longest = 0.0;
      const double d = tris.distance(p, reach, longest);
      // The allowance grows with the nearest triangle, since a flat triangle strays further from a
      // curved face the longer it is. With reach 0.01, share 0.05 and longest 0.4 the limit is
      // 0.03, so a point at 0.02 counts as covered.
      if (d <= reach + sag_share * longest) continue;
      ++face.uncovered;
      face.farthest = std::max(face.farthest, d);
    }
    out.points += face.points;
    out.uncovered += face.uncovered;
    out.farthest = std::max(out.farthest, face.farthest);
    if (face.uncovered > 0 && out.first_face < 0) out.first_face = static_cast<std::int64_t>(f);
  }
  return out;
}

// Takes the quads from position `first_quad` on and copies only the vertices they use.
zve::QuadMesh _builder_quads_mesh(const QuadObjBuilder& cage, std::size_t first_quad) {
  zve::QuadMesh mesh;
  std::map<std::int64_t, int> index;  // cage id -> vertex of `mesh`
  for (std::size_t q = first_quad; q < cage.quads.size(); ++q) {
    zve::Quad quad{};
    for (int k = 0; k < 4; ++k) {
      const std::int64_t id = cage.quads[q].second[static_cast<std::size_t>(k)];
      // Vertices are numbered by first use: a first quad with ids 7, 9, 8, 12 becomes 0, 1, 2, 3,
      // and a later 9 reuses 1. The size is read before the push below, so it equals the new
      // vertex's index.
      const auto [it, fresh] = index.try_emplace(id, static_cast<int>(mesh.verts.size()));
      if (fresh) {
        // Builder ids start at 1, hence the subtraction; an id outside the vertex list makes at()
        // throw.
        const CagePoint& p = cage.vertices.at(static_cast<std::size_t>(id - 1));
        mesh.verts.push_back({p[0], p[1], p[2]});
      }
      quad[static_cast<std::size_t>(k)] = it->second;
    }
    mesh.quads.push_back(quad);
  }
  return mesh;
}

std::string _face_place_label(const platform::Ptr<platform::BRepFace>& face,
                              const platform::Ptr<platform::Component>& component) {
  // The label is "body:face", both 0-based positions, so "0:3" is the fourth face of the
  // component's first body. A face not found there, or a failing lookup, gives "?", so labelling
  // does not replace the coverage error.
  return absorb_failure(
      [&]() -> std::string {
        const auto body = face ? face->body() : nullptr;
        const auto bodies = body && component ? component->bRepBodies() : nullptr;
        if (!bodies) return "?";
        for (std::size_t b = 0; b < bodies->count(); ++b) {
          if (bodies->item(b) != body) continue;
          const auto faces = body->faces();
          for (std::size_t f = 0; f < faces->count(); ++f)
            if (faces->item(f) == face) return fmt::format("{}:{}", b, f);
        }
        return "?";
      },
      std::string("?"));
}

CoverageGap _cage_coverage_contract(const zve::QuadMesh& cage,
                                    const std::vector<platform::Ptr<platform::BRepFace>>& faces, double reach,
                                    const platform::Ptr<platform::Component>& component) {
  const CoverageGap gap = _cage_coverage_gap(cage, faces, reach);
  if (gap.uncovered == 0) return gap;
  const std::size_t first = static_cast<std::size_t>(gap.first_face);
  const FaceCoverage& face = gap.faces.at(first);
  const std::string label = _face_place_label(faces.at(first), component);
  std::size_t bare_faces = 0;
  std::string each;
  for (std::size_t f = 0; f < gap.faces.size(); ++f) {
    if (gap.faces[f].uncovered == 0) continue;
    ++bare_faces;
    // Each bare face is listed in the log, while the exception names only the first; the factor 10
    // turns cm into mm.
    each += fmt::format(" / {}: {} of {} up to {:.4g}mm", _face_place_label(faces[f], component), gap.faces[f].uncovered,
                        gap.faces[f].points, gap.faces[f].farthest * 10.0);
  }
  _log(fmt::format("OUTPUT CAGE COVERAGE FAILED / faces={} / bareFaces={} / points={} / off={} / farthest={:.6g}mm / "
                   "reach={:.6g}mm / sagShare={:.3g}{}",
                   faces.size(), bare_faces, gap.points, gap.uncovered, gap.farthest * 10.0, reach * 10.0,
                   COVER_SAG_SHARE, each));
  // The format string is picked at run time, so both language texts must take the same three
  // arguments in the same order.
  throw std::runtime_error(fmt::format(
      fmt::runtime(_tr("最終OBJ制御メッシュが選択面 {} の一部を覆っていません。ケージから外れた標本点: {} / 最大距離 {:.6g} "
                       "mm。出力せずコマンド変更をロールバックします。",
                       "The final OBJ control mesh leaves part of selected face {} uncovered: sample points off the "
                       "cage: {} / farthest {:.6g} mm. Output stops and command changes are rolled back.")),
      label, face.uncovered, face.farthest * 10.0));
}

}  // namespace zr_vx_core
