// The crossing check of a cage of several bodies, as the selection sweep runs it, held to a real
// cage: as1_pe_203's rod (body 15) with the two collars on it (bodies 16 and 17), all selected
// whole and converted with the command line. The collars' bores lie on the rod, so the two
// bodies' cages lie on one another there; the check tells each quad's body, lets those cages
// touch as the run's output check does, and still finds a quad of one body crossing its own
// body's cage, and one body's cage reaching into another's deeper than the contact allows.
// Bodies touching on coincident faces are told apart by the way their cages face.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/cli_run.hpp"
#include "tests/support/body_crossings.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;

// Twice the largest deviation of the cages from their faces that the run's log measured (cm).
double contact_depth_of(const std::string& log) {
  static const std::regex deviation(R"(cage deviation \(five samples per quad\): surface=([0-9.e+-]+)cm)");
  double largest = 0.0;
  std::istringstream in(log);
  std::string line;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, deviation)) largest = std::max(largest, std::stod(m[1]));
  return 2.0 * largest;
}

zve::Vec3 box_centre(const platform::Ptr<platform::BRepFace>& f) {
  const auto [lo, hi] = zrv_test::face_bounds(f);
  return {(lo[0] + hi[0]) / 2.0, (lo[1] + hi[1]) / 2.0, (lo[2] + hi[2]) / 2.0};
}

// The foot of `p` on the line through `a` and `b`.
zve::Vec3 on_axis(const zve::Vec3& p, const zve::Vec3& a, const zve::Vec3& b) {
  const zve::Vec3 d = zve::_normalize(zve::_sub(b, a));
  return zve::_add(a, zve::_scale(d, zve::_dot(zve::_sub(p, a), d)));
}

TEST(ZrvantroBodyCrossings, CagesOfTouchingBodiesCrossOnlyWithinABodyOrDeeperThanTheirContact) {
  const std::string model = zrv_test::step_model_path("as1_pe_203.stp");
  const std::string select = "15:0-3,16:0-7,17:0-7";
  const PrivateRun run("convert '" + model + "' --faces " + select +
                       " --all-regions --output obj --quiet --language en --answer all");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  const zve::QuadMesh cage = quad_mesh_of(line_after(run.r.out, "OBJ: "));
  ASSERT_FALSE(cage.quads.empty());
  const double depth = contact_depth_of(run.log);
  // The rod's chords lie 0.27 mm inside its wall, and the collars' bores on it.
  ASSERT_GT(depth, 0.01);
  ASSERT_LT(depth, 0.1);

  const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
  const std::vector<int> places = zrv_test::face_places(design, select);
  const zrv_test::SelectedFaces selected(design, places);
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  const auto all = zrv_test::faces_of(design);
  for (const int p : places) faces.push_back(all.at(static_cast<std::size_t>(p)));
  const zrv_test::FacesByBody by_body = zrv_test::faces_by_body(faces);
  ASSERT_EQ(by_body.faces.size(), 3u);
  const std::size_t rod = 0, collar = 1;

  // Every quad is told, and lies on its own body's faces; each body has its cage.
  const std::vector<int> body = zrv_test::quad_bodies(cage, by_body.faces, depth);
  std::vector<zrv_test::FacesProbe> own;
  for (const auto& f : by_body.faces) own.emplace_back(f);
  std::vector<int> per_body(3, 0);
  int untold = 0, off_own = 0;
  for (std::size_t q = 0; q < cage.quads.size(); ++q) {
    if (body[q] < 0) {
      ++untold;
      continue;
    }
    ++per_body[static_cast<std::size_t>(body[q])];
    zve::Vec3 centre{0.0, 0.0, 0.0};
    for (int v : cage.quads[q]) centre = zve::_add(centre, zve::_scale(cage.verts[static_cast<std::size_t>(v)], 0.25));
    if (own[static_cast<std::size_t>(body[q])].distance(centre) > depth) ++off_own;
  }
  EXPECT_EQ(untold, 0);
  EXPECT_EQ(off_own, 0);
  for (const int n : per_body) EXPECT_GT(n, 0);

  // Counted as one body, the cages cross where the collars sit on the rod.
  EXPECT_GT(zrv_test::measure_cage_on_faces(cage, selected.probe(), 1000000).crossing_pairs, 0u);

  // The rod's axis, between the centres of its end faces.
  const zve::Vec3 end_a = box_centre(by_body.faces[rod].front()), end_b = box_centre(by_body.faces[rod].back());
  const zrv_test::FacesProbe collar_faces(by_body.faces[collar]), rod_faces(by_body.faces[rod]);
  // The vertices of `of`'s cage away from its rims (on four quads, all of that body), and those
  // among them with a quad on `beside`'s faces too (the rod's quads are longer than a collar:
  // none of their vertices lies inside one).
  std::vector<int> uses(cage.verts.size(), 0);
  for (const auto& q : cage.quads)
    for (int v : q) ++uses[static_cast<std::size_t>(v)];
  auto inner = [&](std::size_t of, int v) {
    int own_uses = 0;
    for (std::size_t q = 0; q < cage.quads.size(); ++q)
      if (static_cast<std::size_t>(body[q]) == of)
        own_uses += static_cast<int>(std::count(cage.quads[q].begin(), cage.quads[q].end(), v));
    return own_uses == 4 && uses[static_cast<std::size_t>(v)] == 4;
  };
  // A quad of `of`'s cage on `beside`'s faces whose corners all lie away from its rims.
  auto quad_on_both = [&](std::size_t of, const zrv_test::FacesProbe& beside) {
    for (std::size_t q = 0; q < cage.quads.size(); ++q) {
      if (static_cast<std::size_t>(body[q]) != of) continue;
      zve::Vec3 centre{0.0, 0.0, 0.0};
      for (int v : cage.quads[q])
        centre = zve::_add(centre, zve::_scale(cage.verts[static_cast<std::size_t>(v)], 0.25));
      if (beside.distance(centre) > depth) continue;
      if (std::all_of(cage.quads[q].begin(), cage.quads[q].end(), [&](int v) { return inner(of, v); })) return q;
    }
    return cage.quads.size();
  };
  // Moves `p` towards the rod's axis by `by` (away from it where negative).
  auto inwards = [&](const zve::Vec3& p, double by) {
    return zve::_add(p, zve::_scale(zve::_normalize(zve::_sub(on_axis(p, end_a, end_b), p)), by));
  };

  // Each case moves vertices of one quad (or none); `within` and `between` are the crossings
  // expected, `between` unchecked where the fault passes through both bodies' cages at once.
  struct Case {
    const char* what;
    int moved;  // 0: none, 1: the rod's, 2: a collar's
    bool within, between, between_checked;
  };
  for (const Case& c :
       {Case{"as converted", 0, false, false, true},
        Case{"a rod vertex beside a collar pushed through the rod's far side", 1, true, false, false},
        Case{"a collar's bore quad tilted through the rod ten contact depths each way", 2, false, true, true}}) {
    SCOPED_TRACE(c.what);
    zve::QuadMesh m = cage;
    std::set<int> moved;
    if (c.moved == 1) {
      const std::size_t q = quad_on_both(rod, collar_faces);
      ASSERT_LT(q, m.quads.size());
      const auto v = static_cast<std::size_t>(m.quads[q][0]);
      const zve::Vec3 a = on_axis(m.verts[v], end_a, end_b);
      m.verts[v] = zve::_add(a, zve::_scale(zve::_sub(a, m.verts[v]), 1.2));
      moved.insert(static_cast<int>(v));
    }
    if (c.moved == 2) {
      const std::size_t q = quad_on_both(collar, rod_faces);
      ASSERT_LT(q, m.quads.size());
      const auto v = static_cast<std::size_t>(m.quads[q][0]), w = static_cast<std::size_t>(m.quads[q][2]);
      m.verts[v] = inwards(m.verts[v], 10.0 * depth);
      m.verts[w] = inwards(m.verts[w], -10.0 * depth);
      moved.insert({static_cast<int>(v), static_cast<int>(w)});
    }
    const std::vector<int> told = zrv_test::quad_bodies(m, by_body.faces, depth);
    EXPECT_EQ(told, body);
    const zrv_test::BodyCrossings found = zrv_test::body_crossings(m, selected.probe(), told, depth, 1e-7);
    EXPECT_FALSE(found.truncated);
    EXPECT_EQ(found.self_crossing, 0u);
    EXPECT_EQ(found.within_body > 0, c.within) << found.within_body;
    if (c.between_checked) {
      EXPECT_EQ(found.between_bodies > 0, c.between) << found.between_bodies;
    }
    // Every pair counted has a quad on a moved vertex: the cage as converted crosses nowhere.
    auto on_moved = [&](long long q) {
      const auto& quad = m.quads[static_cast<std::size_t>(q)];
      return std::any_of(quad.begin(), quad.end(), [&](int v) { return moved.count(v) > 0; });
    };
    for (const auto& [a, b] : found.pairs) EXPECT_TRUE(on_moved(a) || on_moved(b)) << a << " / " << b;
  }
}

// Two solids that touch on coincident faces, each whole: a pin whose end sits on the bottom of
// the blind hole it stands in (bug28345), a shaft as long as the bore it fills (trj3_t2). There
// the two bodies' cages lie on one another with their rims on the same edges, so neither the
// faces nor the rims tell a quad's body; its facing does, as the faces of touching solids face
// opposite ways. As converted, every quad is told, lies on its own body's faces and crosses
// nothing. A contact piece turned over (facing into its part) does not pass: the pin's end disk,
// lying on both bodies everywhere, is told as the other body and crosses that body's own cage;
// the shaft's cage, told by its ends, keeps its body and faces into it.
TEST(ZrvantroBodyCrossings, CagesOnCoincidentFacesOfTouchingBodiesAreToldByTheirFacing) {
  for (const char* name : {"bug28345_30338.stp", "trj3_t2-db-214.stp"}) {
    SCOPED_TRACE(name);
    const std::string model = zrv_test::step_model_path(name);
    const PrivateRun run("convert '" + model + "' --faces all --all-regions --output obj --quiet --language en --answer all");
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    const zve::QuadMesh cage = quad_mesh_of(line_after(run.r.out, "OBJ: "));
    ASSERT_FALSE(cage.quads.empty());
    const double depth = contact_depth_of(run.log);
    const double near = std::max(0.01, depth);

    const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
    const auto faces = zrv_test::faces_of(design);
    std::vector<int> places(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) places[i] = static_cast<int>(i);
    const zrv_test::SelectedFaces selected(design, places);
    const zrv_test::FacesByBody by_body = zrv_test::faces_by_body(faces);
    ASSERT_EQ(by_body.faces.size(), 2u);
    std::vector<zrv_test::FacesProbe> own;
    for (const auto& f : by_body.faces) own.emplace_back(f);

    const std::vector<int> body = zrv_test::quad_bodies(cage, by_body.faces, near);
    // The quads lying on both bodies' faces, and how many lie on each body's own.
    std::vector<std::size_t> on_both;
    int untold = 0, off_own = 0;
    for (std::size_t q = 0; q < cage.quads.size(); ++q) {
      zve::Vec3 centre{0.0, 0.0, 0.0};
      for (int v : cage.quads[q]) centre = zve::_add(centre, zve::_scale(cage.verts[static_cast<std::size_t>(v)], 0.25));
      if (own[0].distance(centre) <= near && own[1].distance(centre) <= near) on_both.push_back(q);
      if (body[q] < 0) {
        ++untold;
        continue;
      }
      if (own[static_cast<std::size_t>(body[q])].distance(centre) > near) ++off_own;
    }
    ASSERT_FALSE(on_both.empty()) << "the bodies' cages do not meet";
    EXPECT_EQ(untold, 0);
    EXPECT_EQ(off_own, 0);
    // Both bodies' cages are on the contact, each facing out of its own faces.
    std::set<int> contact_bodies;
    for (const std::size_t q : on_both) contact_bodies.insert(body[q]);
    EXPECT_EQ(contact_bodies, (std::set<int>{0, 1}));
    const zrv_test::BodyCrossings as_converted = zrv_test::body_crossings(cage, selected.probe(), body, depth, 1e-7);
    EXPECT_FALSE(as_converted.truncated);
    EXPECT_EQ(as_converted.within_body, 0u);
    EXPECT_EQ(as_converted.between_bodies, 0u);
    EXPECT_EQ(as_converted.self_crossing, 0u);

    // One contact piece turned over: every quad of the piece of the first quad on both bodies.
    zve::QuadMesh turned = cage;
    std::set<int> piece(cage.quads[on_both.front()].begin(), cage.quads[on_both.front()].end());
    std::vector<bool> in_piece(cage.quads.size(), false);
    for (bool grew = true; grew;) {
      grew = false;
      for (std::size_t q = 0; q < cage.quads.size(); ++q) {
        if (in_piece[q] ||
            std::none_of(cage.quads[q].begin(), cage.quads[q].end(), [&](int v) { return piece.count(v) > 0; }))
          continue;
        in_piece[q] = grew = true;
        piece.insert(cage.quads[q].begin(), cage.quads[q].end());
      }
    }
    for (std::size_t q = 0; q < turned.quads.size(); ++q)
      if (in_piece[q]) std::reverse(turned.quads[q].begin(), turned.quads[q].end());
    const std::vector<int> told = zrv_test::quad_bodies(turned, by_body.faces, near);
    const zrv_test::BodyCrossings found = zrv_test::body_crossings(turned, selected.probe(), told, depth, 1e-7);
    // Its quads that face into the body they are told to.
    int facing_in = 0;
    for (std::size_t q = 0; q < turned.quads.size(); ++q) {
      if (!in_piece[q] || told[q] < 0) continue;
      zve::Vec3 centre{0.0, 0.0, 0.0};
      for (int v : turned.quads[q])
        centre = zve::_add(centre, zve::_scale(turned.verts[static_cast<std::size_t>(v)], 0.25));
      const auto foot = own[static_cast<std::size_t>(told[q])].foot(centre);
      if (foot && zve::_dot(turned.quad_normal(turned.quads[q]), foot->outward) < 0.0) ++facing_in;
    }
    // A piece lying on both bodies everywhere is told as the other body and crosses its cage; one
    // with quads on its own body alone keeps its body and faces into it.
    const bool on_both_everywhere = [&] {
      for (std::size_t q = 0; q < cage.quads.size(); ++q)
        if (in_piece[q] && !std::binary_search(on_both.begin(), on_both.end(), q)) return false;
      return true;
    }();
    if (on_both_everywhere) {
      EXPECT_EQ(told[on_both.front()], 1 - body[on_both.front()]);
      EXPECT_GT(found.within_body, 0u);
    } else {
      EXPECT_EQ(told[on_both.front()], body[on_both.front()]);
      EXPECT_GT(facing_in, 0);
    }
  }
}

}  // namespace
