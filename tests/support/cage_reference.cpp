/*
 * Computes Catmull-Clark subdivision of a polygon mesh straight from its face, edge and vertex
 * rules, evaluates uniform bicubic B-spline surfaces, and generates small quad meshes (grid, tube,
 * sphere, half-twisted ring) to use as input. A cage enters through from_cage, and
 * subdivision_limit then alternates subdivide with crop_to_one_ring to follow a single vertex. The
 * two evaluations meet on a regular grid: the limit of an inner vertex at row r, column c is the
 * B-spline point at u = c + 2, v = r + 2. No state is kept between calls.
 */
#include "tests/support/cage_reference.hpp"

#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>

namespace cage_ref {

namespace {

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 mul(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

}  // namespace

// Vertex indices carry over unchanged, so `corners` uses the cage's own numbering; each vertex
// listed there is held in place by subdivide.
PolyMesh from_cage(const zr_vantro_engine::QuadMesh& cage, const std::vector<int>& corners) {
  PolyMesh m;
  m.pts = cage.verts;
  for (const auto& q : cage.quads) m.faces.push_back({q[0], q[1], q[2], q[3]});
  m.corner.assign(m.pts.size(), 0);
  for (int c : corners) m.corner[static_cast<std::size_t>(c)] = 1;
  return m;
}

// One refinement step. The result lists the old vertices first under their old indices, then one
// point per face, then one per edge. A closed cube (8 vertices, 6 faces, 12 edges) has its face
// points at 8 to 13 and its edge points at 14 to 25, with 24 quads.
PolyMesh subdivide(const PolyMesh& mesh) {
  const std::size_t nv = mesh.pts.size();
  const std::size_t nf = mesh.faces.size();
  // Edges with their faces.
  std::map<std::pair<int, int>, std::vector<int>> edge_faces;
  for (std::size_t f = 0; f < nf; ++f) {
    const auto& face = mesh.faces[f];
    for (std::size_t i = 0; i < face.size(); ++i) {
      // Ordering the two ends gives both neighbouring faces the same key, whichever way each runs
      // the edge.
      int a = face[i], b = face[(i + 1) % face.size()];
      edge_faces[{std::min(a, b), std::max(a, b)}].push_back(static_cast<int>(f));
    }
  }
  PolyMesh out;
  out.pts.resize(nv);
  out.corner = mesh.corner;
  std::vector<Vec3> face_pt(nf);
  for (std::size_t f = 0; f < nf; ++f) {
    Vec3 s{0, 0, 0};
    for (int v : mesh.faces[f]) s = add(s, mesh.pts[static_cast<std::size_t>(v)]);
    face_pt[f] = mul(s, 1.0 / static_cast<double>(mesh.faces[f].size()));
  }
  std::map<std::pair<int, int>, int> edge_index;
  std::vector<Vec3> edge_pt;
  for (const auto& [e, fs] : edge_faces) {
    const Vec3& a = mesh.pts[static_cast<std::size_t>(e.first)];
    const Vec3& b = mesh.pts[static_cast<std::size_t>(e.second)];
    Vec3 p;
    // An inner edge takes the mean of its ends and its two face points; an edge with any other
    // number of faces takes its plain midpoint.
    if (fs.size() == 2)
      p = mul(add(add(a, b), add(face_pt[static_cast<std::size_t>(fs[0])], face_pt[static_cast<std::size_t>(fs[1])])), 0.25);
    else
      p = mul(add(a, b), 0.5);
    edge_index[e] = static_cast<int>(edge_pt.size());
    edge_pt.push_back(p);
  }
  // Vertex points.
  std::vector<std::vector<int>> vfaces(nv);
  for (std::size_t f = 0; f < nf; ++f)
    for (int v : mesh.faces[f]) vfaces[static_cast<std::size_t>(v)].push_back(static_cast<int>(f));
  std::vector<std::vector<int>> vedges(nv), vbnd(nv);
  for (const auto& [e, fs] : edge_faces) {
    vedges[static_cast<std::size_t>(e.first)].push_back(e.second);
    vedges[static_cast<std::size_t>(e.second)].push_back(e.first);
    if (fs.size() == 1) {
      vbnd[static_cast<std::size_t>(e.first)].push_back(e.second);
      vbnd[static_cast<std::size_t>(e.second)].push_back(e.first);
    }
  }
  // The order of the cases matters: a corner on the boundary must stay put before the boundary
  // rule can smooth it, and a vertex without faces must not reach the divisions below.
  for (std::size_t v = 0; v < nv; ++v) {
    const Vec3& P = mesh.pts[v];
    if (mesh.corner[v] || vfaces[v].empty()) {
      out.pts[v] = P;
    } else if (!vbnd[v].empty()) {
      // A boundary vertex with other than two boundary sides only occurs on the outer rim of a
      // cropped one ring, whose points are dropped at the next crop; keep it in place.
      if (vbnd[v].size() != 2) {
        out.pts[v] = P;
        continue;
      }
      // The boundary curve depends on boundary points alone: P at 0 between neighbours at 1 and 3
      // moves to (1 + 0 + 3) / 8 = 0.5.
      out.pts[v] = mul(add(add(mesh.pts[static_cast<std::size_t>(vbnd[v][0])], mul(P, 6.0)),
                           mesh.pts[static_cast<std::size_t>(vbnd[v][1])]),
                       1.0 / 8.0);
    } else {
      const double n = static_cast<double>(vedges[v].size());
      Vec3 F{0, 0, 0}, R{0, 0, 0};
      for (int f : vfaces[v]) F = add(F, face_pt[static_cast<std::size_t>(f)]);
      F = mul(F, 1.0 / static_cast<double>(vfaces[v].size()));
      // R averages the edge midpoints, not the edge points in edge_pt; the weights below hold for
      // midpoints only. With four edges the result is F/4 + R/2 + P/4, and with three P's own term
      // vanishes.
      for (int u : vedges[v]) R = add(R, mul(add(P, mesh.pts[static_cast<std::size_t>(u)]), 0.5));
      R = mul(R, 1.0 / n);
      out.pts[v] = mul(add(add(F, mul(R, 2.0)), mul(P, n - 3.0)), 1.0 / n);
    }
  }
  const int face_base = static_cast<int>(nv);
  const int edge_base = face_base + static_cast<int>(nf);
  out.pts.insert(out.pts.end(), face_pt.begin(), face_pt.end());
  out.pts.insert(out.pts.end(), edge_pt.begin(), edge_pt.end());
  // Points born in this step are never corners.
  out.corner.resize(out.pts.size(), 0);
  for (std::size_t f = 0; f < nf; ++f) {
    const auto& face = mesh.faces[f];
    const std::size_t m = face.size();
    for (std::size_t i = 0; i < m; ++i) {
      const int v = face[i];
      const int next = face[(i + 1) % m];
      const int prev = face[(i + m - 1) % m];
      const int e_next = edge_base + edge_index.at({std::min(v, next), std::max(v, next)});
      const int e_prev = edge_base + edge_index.at({std::min(v, prev), std::max(v, prev)});
      // Each side of the old face yields one quad, running from the vertex along the face's own
      // direction, so the winding is kept. Every face is a quad after one step, whatever its size
      // before.
      out.faces.push_back({v, e_next, face_base + static_cast<int>(f), e_prev});
    }
  }
  return out;
}

// Keeps the faces around `v` whole, with renumbered points and their corner flags. `v` is
// registered first, so its new index is 0 even when no face holds it.
PolyMesh crop_to_one_ring(const PolyMesh& mesh, int v, int* new_index) {
  PolyMesh out;
  std::map<int, int> remap;
  auto id = [&](int p) {
    auto it = remap.find(p);
    if (it != remap.end()) return it->second;
    const int k = static_cast<int>(out.pts.size());
    remap[p] = k;
    out.pts.push_back(mesh.pts[static_cast<std::size_t>(p)]);
    out.corner.push_back(mesh.corner[static_cast<std::size_t>(p)]);
    return k;
  };
  *new_index = id(v);
  for (const auto& face : mesh.faces) {
    bool has = false;
    for (int p : face) has = has || p == v;
    if (!has) continue;
    std::vector<int> f;
    for (int p : face) f.push_back(id(p));
    out.faces.push_back(std::move(f));
  }
  return out;
}

// Approaches the limit by repetition, so the result is the vertex after `levels` steps; zero
// levels return the point itself. Cropping keeps the mesh small without changing the answer: the
// next ring of `v` consists of its own point and those of its edges and faces, all of which lie in
// faces that are kept.
Vec3 subdivision_limit(const PolyMesh& mesh, int v, int levels) {
  int idx = 0;
  PolyMesh m = crop_to_one_ring(mesh, v, &idx);
  for (int l = 0; l < levels; ++l) {
    PolyMesh s = subdivide(m);  // the vertex point of idx keeps index idx
    m = crop_to_one_ring(s, idx, &idx);
  }
  return m.pts[static_cast<std::size_t>(idx)];
}

// The cubic basis function that is nonzero inside (i, i + 4): it is 1/6 at i + 1 and i + 3, and
// 2/3 at i + 2.
double bspline_basis(int i, double t) {
  // Cox-de Boor on the integer knots, degree 3.
  std::function<double(int, int)> N = [&](int j, int p) -> double {
    // The half-open interval puts an integer t in exactly one span, so no knot is counted twice.
    if (p == 0) return (t >= j && t < j + 1) ? 1.0 : 0.0;
    const double left = (t - j) / p * N(j, p - 1);
    const double right = (j + p + 1 - t) / p * N(j + 1, p - 1);
    return left + right;
  };
  return N(i, 3);
}

// Rows follow v and columns follow u. The weights sum to 1 only from 3 up to the number of rows or
// columns; at u = 3, columns 0, 1 and 2 weigh 1/6, 2/3 and 1/6. Outside that range the sum is not
// normalised and the point is drawn towards the origin.
Vec3 bspline_surface(const std::vector<std::vector<Vec3>>& net, double u, double v) {
  Vec3 s{0, 0, 0};
  for (std::size_t r = 0; r < net.size(); ++r) {
    const double bv = bspline_basis(static_cast<int>(r), v);
    if (bv == 0.0) continue;
    for (std::size_t c = 0; c < net[r].size(); ++c) {
      const double bu = bspline_basis(static_cast<int>(c), u);
      if (bu == 0.0) continue;
      s = add(s, mul(net[r][c], bu * bv));
    }
  }
  return s;
}

zr_vantro_engine::QuadMesh grid_cage(int rows, int cols, const std::function<Vec3(int, int)>& point) {
  zr_vantro_engine::QuadMesh m;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) m.add_point(point(r, c));
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < cols; ++c) {
      // Points are stored row by row: with 4 columns, the cell at row 1, column 2 is the quad 6,
      // 7, 11, 10.
      const int a = r * cols + c;
      m.add_quad(a, a + 1, a + 1 + cols, a + cols);
    }
  return m;
}

zr_vantro_engine::QuadMesh cylinder_band(double R, double z0, double z1, int around, int rings) {
  zr_vantro_engine::QuadMesh m;
  for (int r = 0; r < rings; ++r) {
    const double z = z0 + (z1 - z0) * r / (rings - 1);
    for (int a = 0; a < around; ++a) {
      const double t = 2.0 * std::numbers::pi * a / around;
      m.add_point({R * std::cos(t), R * std::sin(t), z});
    }
  }
  for (int r = 0; r + 1 < rings; ++r)
    for (int a = 0; a < around; ++a) {
      // The last column wraps to the first, closing the tube without a duplicate seam: with 8
      // around, the last quad of the lowest band is 7, 0, 8, 15.
      const int a1 = (a + 1) % around;
      // Counter-clockwise seen from outside: along +theta then +z.
      m.add_quad(r * around + a, r * around + a1, (r + 1) * around + a1, (r + 1) * around + a);
    }
  return m;
}

zr_vantro_engine::QuadMesh cube_sphere(double R, int k) {
  zr_vantro_engine::QuadMesh m;
  // Lattice points on the cube surface with integer coordinates in [-k, k] (step 2).
  auto vertex = [&](int x, int y, int z) {
    // Two cube sides reach a point on their common edge with the same three integers, hence the
    // same key.
    const std::string key = std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z);
    const double l = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    return m.add_point({R * x / l, R * y / l, R * z / l}, false, key);
  };
  for (int axis = 0; axis < 3; ++axis)
    for (int side = -1; side <= 1; side += 2) {
      for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j) {
          int q[4];
          const int us[4] = {i, i + 1, i + 1, i};
          const int vs[4] = {j, j, j + 1, j + 1};
          for (int c = 0; c < 4; ++c) {
            int p[3];
            // The fixed coordinate is k or -k, so for positive k the length that `vertex` divides
            // by is never zero.
            p[axis] = side * k;
            p[(axis + 1) % 3] = -k + 2 * us[c];
            p[(axis + 2) % 3] = -k + 2 * vs[c];
            q[c] = vertex(p[0], p[1], p[2]);
          }
          // (axis+1) x (axis+2) = +axis; wind outward.
          if (side > 0)
            m.add_quad(q[0], q[1], q[2], q[3]);
          else
            m.add_quad(q[0], q[3], q[2], q[1]);
        }
    }
  return m;
}

zr_vantro_engine::QuadMesh moebius_ring(int m_quads, double R, double w) {
  zr_vantro_engine::QuadMesh m;
  for (int i = 0; i < m_quads; ++i) {
    // The cross-section turns by t/2, half a turn over the full circle, so each rim arrives where
    // the other began.
    const double t = 2.0 * std::numbers::pi * i / m_quads;
    for (int s = -1; s <= 1; s += 2) {
      const double h = 0.5 * w * s;
      m.add_point({(R + h * std::cos(t / 2)) * std::cos(t), (R + h * std::cos(t / 2)) * std::sin(t),
                   h * std::sin(t / 2)});
    }
  }
  // The s = -1 point of each station is added first, which gives it the even index.
  auto top = [](int i) { return 2 * i; };
  auto bot = [](int i) { return 2 * i + 1; };
  for (int i = 0; i + 1 < m_quads; ++i) m.add_quad(top(i), top(i + 1), bot(i + 1), bot(i));
  // The half twist: the last quad joins top to bottom.
  m.add_quad(top(m_quads - 1), bot(0), top(0), bot(m_quads - 1));
  return m;
}

// Neighbours that agree run their common edge in opposite directions, giving two separate entries.
// The ring from moebius_ring fails: its first and last quads both run bot(0) to top(0). An edge
// shared by three quads fails too, since two of them must run it alike.
bool consistently_wound(const zr_vantro_engine::QuadMesh& cage) {
  std::map<std::pair<int, int>, int> directed;
  for (const auto& q : cage.quads)
    for (int e = 0; e < 4; ++e) ++directed[{q[static_cast<std::size_t>(e)], q[static_cast<std::size_t>((e + 1) % 4)]}];
  for (const auto& [e, n] : directed)
    if (n > 1) return false;  // two quads run the same edge the same way
  return true;
}

}  // namespace cage_ref
