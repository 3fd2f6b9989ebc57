// The checks of the selection sweep on the OBJ a run wrote (see selection_sweep.cpp).
#include "bench/sweep/cage_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "apps/zrvantro/convert_command.hpp"
#include "tests/support/body_crossings.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/sheet_checks.hpp"
#include "zr_vx_core/host/cage_coverage.hpp"

namespace fs = std::filesystem;

namespace zrv_bench {

namespace {

// The kernel's model reading and queries run one check at a time, whichever check it is.
std::mutex kernel;

}  // namespace

// Reads vertices and faces line by line, appending the usable ones to the caller's mesh, and
// returns an empty string when the file passes. The mesh is filled even when a fault is returned,
// but without the refused faces.
std::string obj_fault(const fs::path& path, zr_vantro_engine::QuadMesh& mesh) {
  std::ifstream in(path);
  if (!in) return "OBJ unreadable";
  std::size_t verts = 0, quads = 0, other = 0, bad_index = 0;
  // Counts each edge by direction and, in the second map, regardless of it. Two quads wound alike
  // cross their common edge in opposite directions, so (1, 2) and (2, 1) each occur once while the
  // undirected edge counts two.
  std::map<std::pair<std::size_t, std::size_t>, int> directed;
  std::map<std::pair<std::size_t, std::size_t>, int> undirected;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string tag;
    ss >> tag;
    if (tag == "v") {
      ++verts;
      zr_vantro_engine::Vec3 p{0.0, 0.0, 0.0};
      ss >> p[0] >> p[1] >> p[2];
      mesh.verts.push_back(p);
    } else if (tag == "f") {
      std::vector<long long> idx;
      // Only the vertex index before the first slash is kept: "7/2/5" gives 7, and "12" is taken
      // whole. Text that is not a number gives 0, which the range test below refuses.
      std::string word;
      while (ss >> word) idx.push_back(std::atoll(word.substr(0, word.find('/')).c_str()));
      // Faces with another number of corners are counted for the message but add neither edges nor
      // a quad to the mesh.
      if (idx.size() != 4) {
        ++other;
        continue;
      }
      ++quads;
      std::set<long long> distinct(idx.begin(), idx.end());
      bool ok = distinct.size() == 4;
      // Indices start at 1 and may refer only to vertices already read. A face placed ahead of its
      // vertices, or one with negative relative indices, therefore counts as bad.
      for (long long i : idx) ok = ok && i >= 1 && static_cast<std::size_t>(i) <= verts;
      if (!ok) {
        ++bad_index;
        continue;
      }
      // The remainder closes the loop, so the last edge runs from the fourth corner back to the
      // first.
      for (std::size_t k = 0; k < 4; ++k) {
        const auto a = static_cast<std::size_t>(idx[k]), b = static_cast<std::size_t>(idx[(k + 1) % 4]);
        ++directed[{a, b}];
        ++undirected[{std::min(a, b), std::max(a, b)}];
      }
      mesh.quads.push_back({static_cast<int>(idx[0] - 1), static_cast<int>(idx[1] - 1), static_cast<int>(idx[2] - 1),
                            static_cast<int>(idx[3] - 1)});
    }
  }
  std::size_t nonmanifold = 0, flipped = 0;
  // More than two quads on an edge make it non-manifold, and two in the same direction make it
  // inconsistent. An edge with three quads counts in both figures, since three passes cannot fit
  // into two directions singly.
  for (const auto& [e, n] : undirected) nonmanifold += n > 2 ? 1 : 0;
  for (const auto& [e, n] : directed) flipped += n > 1 ? 1 : 0;
  if (quads == 0) return "OBJ without quads";
  if (other || bad_index || nonmanifold || flipped)
    return fmt::format("OBJ refused: non-quad faces {} / bad faces {} / non-manifold edges {} / inconsistent edges {}",
                       other, bad_index, nonmanifold, flipped);
  return {};
}

// Works on its own copy, so the caller's mesh stays in millimetres: a coordinate of 25 becomes
// 2.5.
zr_vantro_engine::QuadMesh in_cm(zr_vantro_engine::QuadMesh m) {
  for (auto& v : m.verts)
    for (double& c : v) c /= 10.0;
  return m;
}

// Reopens the model and returns the first fault found, or an empty string. Crossings and facing
// are tested on the finished mesh, distance from the faces and coverage on the raw cage. Arguments
// named with mm are divided by 10 before use, while the depths are already in centimetres.
std::string on_faces_fault(const zr_vantro_engine::QuadMesh& mm_mesh, const zr_vantro_engine::QuadMesh& mm_raw,
                           double on_face_mm, int outline_samples, double contact_depth_cm, double cover_depth_cm,
                           const std::string& model, const std::string& faces) {
  namespace zve = zr_vantro_engine;
  // Held until return, so the whole check excludes any other holder. The mutex is not recursive,
  // so code running under it must not call another function here that takes it.
  const std::lock_guard<std::mutex> lock(kernel);
  const zve::QuadMesh m = in_cm(mm_mesh);
  auto design = zrvantro::open_model(model);
  const std::vector<int> places = zrv_test::face_places(design, faces);
  const zrv_test::SelectedFaces selected(design, places);
  std::vector<platform::Ptr<platform::BRepFace>> picked;
  const auto all_faces = zrv_test::faces_of(design);
  for (const int p : places) picked.push_back(all_faces.at(static_cast<std::size_t>(p)));
  const zrv_test::FacesByBody by_body = zrv_test::faces_by_body(picked);
  // With a single body, each quad is assigned to body 0 without a search.
  const std::vector<int> quad_body =
      by_body.faces.size() > 1 ? zrv_test::quad_bodies(m, by_body.faces, std::max(ON_FACE_MM / 10.0, contact_depth_cm))
                               : std::vector<int>(m.quads.size(), 0);
  const zrv_test::BodyCrossings on =
      zrv_test::body_crossings(m, selected.probe(), quad_body, contact_depth_cm, CONTACT_EPSILON_CM);
  // A search cut short has incomplete counts, so it is a fault in itself and is reported before
  // the counts are read.
  if (on.truncated) return "cage check: the crossing search reached its limit";
  if (on.within_body > 0 || on.between_bodies > 0 || on.self_crossing > 0) {
    if (by_body.faces.size() < 2)
      return fmt::format("cage check: crossing quad pairs {} / self-crossing quads {}", on.within_body,
                         on.self_crossing);
    return fmt::format("cage check: crossing quad pairs {} within a body / {} between bodies / self-crossing quads {}",
                       on.within_body, on.between_bodies, on.self_crossing);
  }
  std::size_t facing_in = 0;
  zve::Vec3 first_in{0.0, 0.0, 0.0};
  // A quad of a known body is held to its own body's faces: where two solids touch, the faces of
  // the other face the opposite way.
  std::vector<zrv_test::FacesProbe> body_probes;
  // Left empty for a single body, in which case the loop below falls back to the probe of the
  // whole selection.
  if (by_body.faces.size() > 1)
    for (const auto& faces_of_body : by_body.faces) body_probes.emplace_back(faces_of_body);
  for (std::size_t qi = 0; qi < m.quads.size(); ++qi) {
    const auto& q = m.quads[qi];
    zve::Vec3 centre{0.0, 0.0, 0.0};
    for (int v : q) centre = zve::_add(centre, zve::_scale(m.verts[static_cast<std::size_t>(v)], 0.25));
    // A negative number means that no body was settled for this quad, so it too is held to the
    // whole selection.
    const int body = quad_body[qi];
    const zrv_test::FacesProbe& probe =
        body >= 0 && !body_probes.empty() ? body_probes[static_cast<std::size_t>(body)] : selected.probe();
    // Held to the face it lies on: a sliver along an edge can lie nearer the face it stands on.
    const zve::Vec3 normal = m.quad_normal(q);
    const auto foot = zrv_test::facing_foot(probe, centre, normal, ON_FACE_MM / 10.0);
    // Quads without a foot, or whose centre is farther than the limit from it, are left out of the
    // facing test. The factor 10 turns the distance into millimetres.
    if (!foot || 10.0 * zve::_dist(centre, foot->point) > ON_FACE_MM) continue;
    // A negative product means the quad's normal opposes the face's outward direction. The
    // increment runs for each such quad, but only the first one stores its centre for the message.
    if (zve::_dot(normal, foot->outward) < 0.0 && facing_in++ == 0) first_in = centre;
  }
  if (facing_in > 0)
    return fmt::format("cage check: quads facing into the part {} (the first centred at {:.3f}, {:.3f}, {:.3f} mm)",
                       facing_in, 10.0 * first_in[0], 10.0 * first_in[1], 10.0 * first_in[2]);
  const zrv_test::SelectedFaces::OffVertices off =
      selected.vertices_off(in_cm(mm_raw).verts, on_face_mm / 10.0, outline_samples);
  if (off.count > 0)
    return fmt::format("cage check: raw cage vertices off the selected faces {} (up to {:.3g} mm)", off.count,
                       10.0 * off.farthest);
  // Every selected face lies under the raw cage: each of its sample points within `on_face_mm`
  // of a quad, and as far again as the cages deviate from their faces where the run measured it
  // and the product's sag share of the quad's size besides (a flat quad across a curved face
  // stands off it between its vertices).
  const double reach_cm = on_face_mm / 10.0 + std::max(contact_depth_cm, cover_depth_cm);
  // With 0.1 mm on the face and depths of 0.02 and 0.05 cm, the reach is 0.01 + 0.05 = 0.06 cm:
  // the larger depth is added, not both.
  const zr_vx_core::CoverageGap gap = zr_vx_core::_cage_coverage_gap(in_cm(mm_raw), picked, reach_cm);
  if (gap.uncovered > 0) {
    // The face as `zrvantro faces` numbers it (B:F), from its place in the model's face list.
    std::string face = "?";
    if (gap.first_face >= 0 && static_cast<std::size_t>(gap.first_face) < places.size()) {
      // Places run through the faces of all bodies in turn, so each body's count is subtracted
      // until the place falls within one. With bodies of 6 and 4 faces, place 8 becomes face 2 of
      // the second body. A place beyond the last body leaves the question mark.
      int place = places[static_cast<std::size_t>(gap.first_face)];
      auto bodies = design->rootComponent()->bRepBodies();
      for (std::size_t b = 0; b < bodies->count(); ++b) {
        const int count = static_cast<int>(bodies->item(b)->faces()->count());
        if (place < count) {
          face = fmt::format("{}:{}", zrv_test::listed_body(design, b), place);
          break;
        }
        place -= count;
      }
    }
    return fmt::format("cage check: sample points of the selected faces off the raw cage {} of {} (up to {:.3g} mm, "
                       "face {} the first)",
                       gap.uncovered, gap.points, 10.0 * gap.farthest, face);
  }
  return {};
}

// Judges the number of separate sheets and the position of the open edges, and reports both faults
// together. The figures are filled in along the way, so the caller has them whether or not a fault
// is returned.
std::string sheets_and_rims_fault(const zr_vantro_engine::QuadMesh& mm_mesh, const std::string& log,
                                  double reach_mm, const std::string& model, const std::string& faces,
                                  SheetFigures& figures) {
  const std::lock_guard<std::mutex> lock(kernel);
  auto design = zrvantro::open_model(model);
  const auto all_faces = zrv_test::faces_of(design);
  std::vector<platform::Ptr<platform::BRepFace>> picked;
  for (const int p : zrv_test::face_places(design, faces)) picked.push_back(all_faces.at(static_cast<std::size_t>(p)));

  // What the run's log says about its groups and parts sets how many sheets are acceptable; the
  // edge-connected groups of the picked faces are the other side of that comparison.
  const zrv_test::SheetAllowance allowed = zrv_test::sheet_allowance(log);
  figures.components = zrv_test::quad_components(mm_mesh);
  figures.groups = allowed.groups;
  figures.parts_apart = allowed.parts_apart;
  const std::string sheets =
      zrv_test::sheets_fault(figures.components, allowed, zrv_test::edge_connected_groups(picked));

  const zr_vantro_engine::QuadMesh cm_mesh = in_cm(mm_mesh);
  // Edges are welded first, so that only those still open afterwards are compared with the
  // selection's outline. The weld distance and the reach are converted to centimetres to match the
  // mesh.
  const zrv_test::OffOutline off = zrv_test::open_edges_off_outline(
      zrv_test::open_edges_after_weld(cm_mesh, WELD_MM / 10.0),
      zrv_test::OutlineProbe(zrv_test::selection_outline(picked)), reach_mm / 10.0);
  figures.open_after_weld = off.open;
  figures.off_outline = off.off;
  const std::string rims = zrv_test::rims_fault(off, WELD_MM, 10.0);
  // If at most one text is non-empty, joining them gives that fault alone, or an empty string when
  // both checks pass. The separator is needed only for two faults.
  if (sheets.empty() || rims.empty()) return sheets + rims;
  return sheets + "; " + rims;
}

}  // namespace zrv_bench
