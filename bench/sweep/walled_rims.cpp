// walled_rims MODEL LIST OBJ [RIM_TOL_MM] [--edges]: measures a cage that `zrvantro convert MODEL --faces
// LIST` wrote (OBJ in millimetres) at the walled holes of the selection, the hole loops of a
// selected face whose rims carry another selected face. For every such pair (holed face, wall)
// it counts the rim vertices both cages use and those only one of them uses (within RIM_TOL_MM of
// the edges the two share, default 0.05), the quads whose centre lies over a walled hole, the
// quads facing into the part (each held to the face it lies along) and the crossings between the
// holed faces' and the walls' quads, both as the selection sweep's cage check counts them (quads
// touching along their open rims do not cross), all measured with the host's evaluators. Prints
// one line of figures and, per pair with a one-sided vertex, none shared or a quad facing in
// within the two faces' bounds, one line naming the faces, and per pair whose farthest shared
// rim vertex lies more than RIM_TOL_MM off the hole's edge, one line with that distance and the
// vertex; answers 0 when every walled hole is met on shared vertices only, 1 when not, 2 on bad
// arguments. With --edges the pairs are any two selected faces sharing an edge, and the rims
// every edge they share (cages of neighbouring regions or faces meeting along an edge). The two
// faces of a pair are faces of one body, held to the quads of that body's cages only: where
// several bodies are selected, another body's cage touching them (a rod through a collar's bore)
// is none of theirs. A note on stderr says when the crossing search reached its limit.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "apps/zrvantro/convert_command.hpp"
#include "platform/workbench/mesh_bodies.hpp"
#include "tests/support/body_crossings.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/walled_hole_checks.hpp"

namespace {

// A quad whose centre lies this near (cm) to one body's selected faces alone lies on that body.
constexpr double ON_FACE_CM = 0.01;

// The faces of LIST ("all" or as the command line takes it) and their names "B:F".
std::pair<std::vector<platform::Ptr<platform::BRepFace>>, std::vector<std::string>> selection(
    const platform::Ptr<platform::workbench::WorkbenchDesign>& design, const std::string& list) {
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  std::vector<std::string> names;
  const auto bodies = zrv_test::bodies_of(design);
  if (list == "all") {
    for (std::size_t b = 0; b < bodies.size(); ++b) {
      const auto fs = zrv_test::faces_of(bodies[b]);
      for (std::size_t f = 0; f < fs.size(); ++f) {
        faces.push_back(fs[f]);
        names.push_back(fmt::format("{}:{}", b, f));
      }
    }
    return {faces, names};
  }
  std::vector<std::optional<std::size_t>> counts;
  for (const auto& b : bodies) counts.emplace_back(zrv_test::faces_of(b).size());
  for (const zrvantro::FaceRef& r : zrvantro::select_faces(zrvantro::parse_face_items(list), counts).faces) {
    faces.push_back(zrv_test::faces_of(bodies.at(r.body)).at(r.face));
    names.push_back(fmt::format("{}:{}", r.body, r.face));
  }
  return {faces, names};
}

// Pairs of the faces that share an edge, each once.
std::vector<std::pair<std::size_t, std::size_t>> neighbour_pairs(const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t a = 0; a < faces.size(); ++a)
    for (std::size_t b = a + 1; b < faces.size(); ++b)
      if (!zrv_test::walled_detail::hole_rim_edges(faces[a], faces[b], true).empty()) out.emplace_back(a, b);
  return out;
}

zr_vantro_engine::QuadMesh cage_in_cm(const std::string& obj_path) {
  const auto obj = platform::workbench::read_obj_mesh(obj_path, platform::MeshUnits::MillimeterMeshUnit);
  zr_vantro_engine::QuadMesh m;
  for (const auto& p : obj.nodes) m.verts.push_back({p[0], p[1], p[2]});
  for (const auto& f : obj.faces)
    if (f.size() == 4) m.quads.push_back({f[0], f[1], f[2], f[3]});
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto flag = std::find(args.begin(), args.end(), "--edges");
  const bool edges = flag != args.end();
  if (edges) args.erase(flag);
  if (args.size() < 3 || args.size() > 4) {
    std::fprintf(stderr, "usage: walled_rims MODEL LIST OBJ [RIM_TOL_MM] [--edges]\n");
    return 2;
  }
  try {
    const double rim_tol = (args.size() == 4 ? std::stod(args[3]) : 0.05) / 10.0;
    const auto design = zrvantro::open_model(args[0]);
    const auto [faces, names] = selection(design, args[1]);
    const zr_vantro_engine::QuadMesh whole_cage = cage_in_cm(args[2]);
    const auto pairs = edges ? neighbour_pairs(faces) : zrv_test::walled_pairs(faces);
    // Each pair's two faces are faces of one body, and are held to that body's cages alone (and
    // to quads of no known body): another body's cage touching them has rim vertices of its own.
    const zrv_test::FacesByBody by_body = zrv_test::faces_by_body(faces);
    const std::vector<int> quad_body =
        by_body.faces.size() > 1 ? zrv_test::quad_bodies(whole_cage, by_body.faces, ON_FACE_CM) : std::vector<int>{};
    auto cage_of_body = [&](std::size_t body) {
      if (quad_body.empty()) return whole_cage;
      zr_vantro_engine::QuadMesh out;
      out.verts = whole_cage.verts;
      for (std::size_t q = 0; q < whole_cage.quads.size(); ++q)
        if (quad_body[q] < 0 || static_cast<std::size_t>(quad_body[q]) == body)
          out.quads.push_back(whole_cage.quads[q]);
      return out;
    };
    // A pair's faces by their places among their body's faces.
    std::vector<std::size_t> place_in_body(faces.size(), 0);
    {
      std::vector<std::size_t> count(by_body.faces.size(), 0);
      for (std::size_t f = 0; f < faces.size(); ++f) place_in_body[f] = count[by_body.body_of_face[f]]++;
    }
    auto local_pair = [&](const std::pair<std::size_t, std::size_t>& pair) {
      return std::pair{place_in_body[pair.first], place_in_body[pair.second]};
    };
    std::vector<zr_vantro_engine::QuadMesh> body_cages;
    for (std::size_t b = 0; b < by_body.faces.size(); ++b) body_cages.push_back(cage_of_body(b));
    zrv_test::WalledHoleFindings all;
    all.quads = static_cast<int>(whole_cage.quads.size());
    // Where each body's quads lie, read once for the body's pairs together and each alone.
    std::vector<std::optional<zrv_test::WalledHolePlaces>> places(by_body.faces.size());
    for (std::size_t b = 0; b < by_body.faces.size(); ++b) {
      std::vector<std::pair<std::size_t, std::size_t>> own;
      for (const auto& pair : pairs)
        if (by_body.body_of_face[pair.first] == b) own.push_back(local_pair(pair));
      if (own.empty()) continue;
      places[b] = zrv_test::walled_hole_places(body_cages[b], by_body.faces[b], own, rim_tol, edges);
      const zrv_test::WalledHoleFindings w =
          zrv_test::check_walled_holes(body_cages[b], by_body.faces[b], own, rim_tol, edges, false, &*places[b]);
      all.facing_in += w.facing_in;
      all.in_walled_holes += w.in_walled_holes;
      all.crossings += w.crossings;
      all.nonmanifold_edges += w.nonmanifold_edges;
      all.rim_vertices += w.rim_vertices;
      all.rim_unshared += w.rim_unshared;
      all.rim_worst = std::max(all.rim_worst, w.rim_worst);
      all.rims_unmet += w.rims_unmet;
      all.truncated = all.truncated || w.truncated;
    }
    if (all.truncated) std::fprintf(stderr, "walled_rims: the crossing search reached its limit\n");
    std::printf(
        "walled pairs %zu shared %d one-sided %d unmet %d centroids-in-holes %d facing-in %d crossings %d "
        "nonmanifold %d worst-shared-off-rim-mm %.4g quads %d\n",
        pairs.size(), all.rim_vertices, all.rim_unshared, all.rims_unmet, all.in_walled_holes, all.facing_in,
        all.crossings, all.nonmanifold_edges, all.rim_worst * 10.0, all.quads);
    // Pair by pair, on the quads within the two faces' bounds, to name where the rims part.
    int bad_pairs = 0;
    for (const auto& pair : pairs) {
      auto [lo, hi] = zrv_test::face_bounds(faces[pair.first]);
      const auto wall = zrv_test::face_bounds(faces[pair.second]);
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], wall.first[a]) - 0.1;
        hi[a] = std::max(hi[a], wall.second[a]) + 0.1;
      }
      const std::size_t body = by_body.body_of_face[pair.first];
      const zr_vantro_engine::QuadMesh& cage = body_cages[body];
      std::vector<std::size_t> near;
      for (std::size_t qi = 0; qi < cage.quads.size(); ++qi) {
        bool inside = true;
        for (int a = 0; a < 3; ++a) {
          double c = 0.0;
          for (int v : cage.quads[qi]) c += cage.verts[static_cast<std::size_t>(v)][a] / 4.0;
          inside = inside && c >= lo[a] && c <= hi[a];
        }
        if (inside) near.push_back(qi);
      }
      zrv_test::WalledHoleFindings w;
      zrv_test::add_walled_rim_findings(w, cage, *places[body], near, by_body.faces[body], {local_pair(pair)},
                                        rim_tol, edges);
      if (w.rim_unshared > 0 || w.rims_unmet > 0 || w.facing_in > 0) {
        ++bad_pairs;
        std::printf("pair %s (hole) / %s (wall): shared %d one-sided %d facing-in near them %d\n",
                    names[pair.first].c_str(), names[pair.second].c_str(), w.rim_vertices, w.rim_unshared, w.facing_in);
      }
      if (w.rim_worst > rim_tol && w.rim_worst_at) {
        const auto& p = *w.rim_worst_at;
        std::printf("pair %s (hole) / %s (wall): farthest shared rim vertex %.4g mm off the hole's edge, at "
                    "(%.6f, %.6f, %.6f) mm\n",
                    names[pair.first].c_str(), names[pair.second].c_str(), w.rim_worst * 10.0, p[0] * 10.0,
                    p[1] * 10.0, p[2] * 10.0);
      }
    }
    return bad_pairs == 0 && all.rim_unshared == 0 && all.rims_unmet == 0 && all.in_walled_holes == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "walled_rims: %s\n", e.what());
    return 2;
  }
}
