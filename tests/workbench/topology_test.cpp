// Loops, coedges, edges, vertices and tokens on the fixtures and the real models.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "geometry_helpers.hpp"
#include "platform/workbench/fixtures.hpp"

using namespace wbtest;
using platform::Point2D;
namespace fx = platform::workbench::fixtures;

namespace {

// Evaluates the coedge's curve in the surface's parameters at one end of its range, then lifts
// that point through the surface into space. A missing point is recorded as a failure and answered
// with a default V3, so the caller carries on without a null dereference.
V3 coedgeEndPoint(const Ptr<platform::BRepCoEdge>& c, const Ptr<platform::SurfaceEvaluator>& surf, bool atEnd) {
  double s = 0, e = 0;
  EXPECT_TRUE(c->evaluator()->getParameterExtents(s, e));
  Ptr<Point2D> uv;
  EXPECT_TRUE(c->evaluator()->getPointAtParameter(atEnd ? e : s, uv));
  return uv ? pointAt(surf, uv->x(), uv->y()) : V3{};
}

V3 vertexPoint(const Ptr<platform::BRepVertex>& v) { return v3(v->geometry()); }

// Every loop of every face: `next` walks the loop back to its first coedge, each coedge ends
// where the next begins, and the coedge's own curve runs in the direction `isOpposedToEdge` says.
void checkLoops(const Ptr<platform::Design>& design, const std::string& what) {
  int faceIndex = 0;
  for (const auto& face : allFaces(design)) {
    const std::string where = what + " face " + std::to_string(faceIndex++);
    auto surf = face->evaluator();
    // Counts the outer loops of this face. It starts again for each face, since the rule checked
    // below is exactly one per face.
    int outer = 0;
    for (const auto& loop : items<platform::BRepLoop>(face->loops())) {
      outer += loop->isOuter() ? 1 : 0;
      auto coedges = items<platform::BRepCoEdge>(loop->coEdges());
      ASSERT_FALSE(coedges.empty()) << where;
      auto c = coedges[0];
      for (std::size_t k = 0; k < coedges.size(); ++k) {
        auto next = c->next();
        ASSERT_TRUE(next) << where;
        // Entities are compared as handles, so this also needs the model to hand out the same
        // object for the same coedge each time. The modulo makes the last coedge lead to the
        // first, and a loop of one coedge lead to itself.
        EXPECT_EQ(next, coedges[(k + 1) % coedges.size()]) << where;
        EXPECT_EQ(next->previous(), c) << where;
        // The ends are compared in space, not in parameters. On a periodic face two coedges may
        // meet at one point with parameters a whole period apart, and that is no gap.
        EXPECT_LT(norm(coedgeEndPoint(c, surf, true) - coedgeEndPoint(next, surf, false)), 1e-5) << where;
        // The coedge's curve starts at its edge's start vertex unless it runs against the edge.
        auto edge = c->edge();
        auto sv = edge->startVertex(), ev = edge->endVertex();
        ASSERT_TRUE(sv && ev) << where;
        const V3 first = coedgeEndPoint(c, surf, false), last = coedgeEndPoint(c, surf, true);
        // An opposed coedge starts at its edge's end vertex, so the two vertices change places. On
        // a closed edge both vertices coincide, and the check then says nothing about direction.
        const V3 a = c->isOpposedToEdge() ? vertexPoint(ev) : vertexPoint(sv);
        const V3 b = c->isOpposedToEdge() ? vertexPoint(sv) : vertexPoint(ev);
        EXPECT_LT(norm(first - a), 1e-5) << where;
        EXPECT_LT(norm(last - b), 1e-5) << where;
        EXPECT_EQ(c->loop(), loop);
        c = next;
      }
      // After as many steps as there are coedges, the walk must stand on the first one again.
      EXPECT_EQ(c, coedges[0]) << where;
    }
    EXPECT_EQ(outer, 1) << where;
  }
}

// Newell's normal of a closed polyline.
V3 polygonNormal(const std::vector<V3>& pts) {
  V3 n;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const V3 a = pts[i], b = pts[(i + 1) % pts.size()];
    // Each side adds its share to the three components. For the unit square (0,0), (1,0), (1,1),
    // (0,1) in z = 0, the z terms are 0, 0, 2 and 0, and the final halving gives 1. The length is
    // thus the enclosed area, and the sign is positive when the points run counter-clockwise seen
    // from +z.
    n.x += (a.y - b.y) * (a.z + b.z);
    n.y += (a.z - b.z) * (a.x + b.x);
    n.z += (a.x - b.x) * (a.y + b.y);
  }
  return n * 0.5;
}

// Samples the loop in the order and direction of its coedges, which is what gives the polygon's
// normal its sign. Sorting the points or reversing a coedge would spoil it.
std::vector<V3> loopPolyline(const Ptr<platform::BRepLoop>& loop, const Ptr<platform::SurfaceEvaluator>& surf) {
  std::vector<V3> pts;
  for (const auto& c : items<platform::BRepCoEdge>(loop->coEdges())) {
    double s = 0, e = 0;
    c->evaluator()->getParameterExtents(s, e);
    // Sixteen points from the start of the coedge, stopping one step short of its end, because the
    // end is the start of the next coedge and would be there twice. A loop that is one full circle
    // becomes a polygon of 16 corners.
    for (int k = 0; k < 16; ++k) {
      Ptr<Point2D> uv;
      c->evaluator()->getPointAtParameter(s + (e - s) * k / 16.0, uv);
      pts.push_back(pointAt(surf, uv->x(), uv->y()));
    }
  }
  return pts;
}

}  // namespace

TEST(WorkbenchTopology, LoopsChainBackToTheirFirstCoedgeOnEveryFixture) {
  for (const auto& name : fx::names()) checkLoops(fx::byName(name), name);
}

TEST(WorkbenchTopology, LoopsChainOnTheRealModels) {
  for (const char* file : {"face_recognition_sample_part.stp", "splinecage.stp", "as1_pe_203.stp"})
    checkLoops(platform::workbench::WorkbenchDesign::fromStepFile(stepPath(file)), file);
}

TEST(WorkbenchTopology, PlanarLoopsRunCounterClockwiseAboutTheOutwardSideOuterAndClockwiseInner) {
  for (const auto& name : {"box", "boxWithHole", "plateWithHole", "dogBonePlate", "lPlateSplitTop", "curvatureStrip",
                           "boxFilletedVerticalEdges", "cappedCylinderOffCentreVertices", "dogBonePrism",
                           "dogBonePrismDividedTop", "regularPolygonSheet"}) {
    int checked = 0;
    for (const auto& face : allFaces(fx::byName(name))) {
      if (face->geometry()->surfaceType() != platform::SurfaceTypes::PlaneSurfaceType) continue;
      auto surf = face->evaluator();
      const Box2 b = range(surf);
      // A plane has the same normal everywhere, so the middle of the parameter range serves even
      // where it falls into a hole of the face.
      const V3 outward = outwardNormalAt(face, (b.u0 + b.u1) / 2, (b.v0 + b.v1) / 2);
      for (const auto& loop : items<platform::BRepLoop>(face->loops())) {
        // Positive when the loop runs counter-clockwise seen from outside the body. Only the sign
        // matters, so the coarse sampling of curved edges does no harm.
        const double turn = dot(polygonNormal(loopPolyline(loop, surf)), outward);
        if (loop->isOuter())
          EXPECT_GT(turn, 0.0) << name;
        else
          EXPECT_LT(turn, 0.0) << name;
        ++checked;
      }
    }
    // Guards against a fixture without planar faces, which would pass with nothing checked.
    EXPECT_GT(checked, 0) << name;
  }
}

TEST(WorkbenchTopology, DogBonePrismTopWholeOrDividedAtTheNeck) {
  // Picks the faces lying flat at a height: both the lowest and the highest z of the box must be
  // there. A wall only touches that height with one end and is left out.
  auto facesAtZ = [](const Ptr<platform::Design>& d, double z) {
    std::vector<Ptr<platform::BRepFace>> out;
    for (const auto& f : allFaces(d)) {
      auto bb = f->boundingBox();
      if (std::abs(bb->minPoint()->z() - z) < 1e-9 && std::abs(bb->maxPoint()->z() - z) < 1e-9) out.push_back(f);
    }
    return out;
  };
  const auto whole = fx::dogBonePrism(false, 1.0, 2.0);
  ASSERT_EQ(facesAtZ(whole, 2.0).size(), 1u);
  EXPECT_NEAR(facesAtZ(whole, 2.0)[0]->area(), 78.0, 1e-9);
  EXPECT_EQ(allFaces(whole).size(), 14u);  // top, bottom and twelve walls
  const auto divided = fx::dogBonePrism(true, 1.0, 2.0);
  const auto tops = facesAtZ(divided, 2.0);
  ASSERT_EQ(tops.size(), 2u);
  for (const auto& top : tops) {
    EXPECT_NEAR(top->area(), 39.0, 1e-9);
    auto bb = top->boundingBox();
    // Each half of 39 must end at the dividing line x = 9, one from the left with its greatest x
    // and the other from the right with its least.
    EXPECT_TRUE(std::abs(bb->maxPoint()->x() - 9.0) < 1e-9 || std::abs(bb->minPoint()->x() - 9.0) < 1e-9);
  }
  // The division goes through the bottom as well, and still leaves one body.
  EXPECT_EQ(facesAtZ(divided, 0.0).size(), 2u);
  EXPECT_EQ(divided->rootComponent()->bRepBodies()->count(), 1u);
  // The polygon sheet: one face whose area is the regular polygon's.
  const auto sheet = fx::regularPolygonSheet(8, 2.0);
  ASSERT_EQ(allFaces(sheet).size(), 1u);
  // Eight triangles from the centre, each with two sides of 2 and an angle of 45 degrees between
  // them: 0.5 * 8 * 4 * 0.7071 is about 11.31.
  EXPECT_NEAR(allFaces(sheet)[0]->area(), 0.5 * 8 * 4.0 * std::sin(2 * M_PI / 8), 1e-9);
}

TEST(WorkbenchTopology, FullCylinderSideIsOneLoopPassingTheSeamTwice) {
  for (const auto& face : allFaces(fx::cylinder(3.0, 8.0))) {
    if (face->geometry()->surfaceType() != platform::SurfaceTypes::CylinderSurfaceType) continue;
    auto loops = items<platform::BRepLoop>(face->loops());
    ASSERT_EQ(loops.size(), 1u);
    auto coedges = items<platform::BRepCoEdge>(loops[0]->coEdges());
    ASSERT_EQ(coedges.size(), 4u);
    std::map<std::string, int> uses;
    std::map<std::string, bool> opposed;
    for (const auto& c : coedges) {
      ++uses[c->edge()->entityToken()];
      // The flag starts false and flips for each opposed use. An edge used once each way ends
      // true; two uses in the same direction cancel out or never flip it, and end false.
      opposed[c->edge()->entityToken()] ^= c->isOpposedToEdge();
    }
    ASSERT_EQ(uses.size(), 3u);  // two circles, one seam
    int seams = 0;
    for (const auto& [token, n] : uses) {
      if (n != 2) continue;
      ++seams;
      EXPECT_TRUE(opposed[token]);  // once with the seam, once against it
    }
    EXPECT_EQ(seams, 1);
  }
}

TEST(WorkbenchTopology, SphereHidesItsPoleEdgesAndKeepsTheSeam) {
  auto faces = allFaces(fx::sphere(5.0));
  ASSERT_EQ(faces.size(), 1u);
  auto loops = items<platform::BRepLoop>(faces[0]->loops());
  ASSERT_EQ(loops.size(), 1u);
  auto coedges = items<platform::BRepCoEdge>(loops[0]->coEdges());
  ASSERT_EQ(coedges.size(), 2u);
  // Both coedges belong to the one seam edge; the loop shows no edges for the poles, where the
  // boundary shrinks to a point.
  EXPECT_EQ(coedges[0]->edge(), coedges[1]->edge());
  auto edges = items<platform::BRepEdge>(faces[0]->body()->edges());
  ASSERT_EQ(edges.size(), 1u);
  // The seam runs from pole to pole.
  const V3 a = vertexPoint(edges[0]->startVertex()), b = vertexPoint(edges[0]->endVertex());
  EXPECT_NEAR(std::abs(a.z), 5.0, 1e-9);
  EXPECT_NEAR(a.z, -b.z, 1e-9);
  // The seam is half a great circle, pi times the radius of 5.
  EXPECT_NEAR(edges[0]->length(), M_PI * 5.0, 1e-7);
}

TEST(WorkbenchTopology, SharedEdgesHaveOneTokenFromBothFaces) {
  for (const auto& name : {"box", "boxAllEdgesFilleted", "lPlateSplitTop", "curvatureStrip", "cappedCylinderOffCentreVertices"}) {
    auto design = fx::byName(name);
    // Gathered by walking down from faces through loops and coedges, then compared with what the
    // body's edge list and each edge's own faces say. Both directions must tell the same story.
    std::map<std::string, std::set<std::string>> facesOfEdge;  // edge token -> face tokens
    std::set<std::string> faceTokens;
    for (const auto& face : allFaces(design)) {
      const std::string ft = face->entityToken();
      EXPECT_FALSE(ft.empty());
      EXPECT_TRUE(faceTokens.insert(ft).second) << name << ": face tokens are distinct";
      for (const auto& loop : items<platform::BRepLoop>(face->loops()))
        for (const auto& c : items<platform::BRepCoEdge>(loop->coEdges())) facesOfEdge[c->edge()->entityToken()].insert(ft);
    }
    auto bodyEdges = items<platform::BRepEdge>(bodies(design)[0]->edges());
    // As many distinct tokens as the body has edges: a shared edge with a different token from
    // each face would make the map larger.
    EXPECT_EQ(facesOfEdge.size(), bodyEdges.size()) << name;
    for (const auto& edge : bodyEdges) {
      const std::string et = edge->entityToken();
      ASSERT_TRUE(facesOfEdge.count(et)) << name;
      std::set<std::string> expected;
      for (const auto& f : items<platform::BRepFace>(edge->faces())) expected.insert(f->entityToken());
      EXPECT_EQ(facesOfEdge[et], expected) << name;
      // In a closed solid every edge is used by two coedges: of two faces, or twice by one face
      // along its seam.
      if (name != std::string("curvatureStrip")) {
        auto uses = items<platform::BRepCoEdge>(edge->coEdges());
        ASSERT_EQ(uses.size(), 2u) << name;
        // Both coedges on the same face mean a seam, and the set of expected face tokens then
        // holds one entry instead of two.
        const bool seam = uses[0]->loop()->face() == uses[1]->loop()->face();
        EXPECT_EQ(expected.size(), seam ? 1u : 2u) << name;
        // Neighbouring faces run along a shared edge in opposite directions, so exactly one of the
        // two uses is opposed.
        EXPECT_NE(uses[0]->isOpposedToEdge(), uses[1]->isOpposedToEdge()) << name;
      }
    }
  }
}

TEST(WorkbenchTopology, TokensFindTheirEntitiesAndHandlesAreReused) {
  auto design = fx::boxWithHole();
  auto body = bodies(design)[0];
  auto found = design->findEntityByToken(body->entityToken());
  ASSERT_EQ(found.size(), 1u);
  // The lookup must give back the very handle already held, not another object for the same body.
  EXPECT_EQ(found[0], body);
  for (const auto& face : allFaces(design)) {
    auto hits = design->findEntityByToken(face->entityToken());
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0], face);
    for (const auto& edge : items<platform::BRepEdge>(face->edges())) {
      auto e = design->findEntityByToken(edge->entityToken());
      ASSERT_EQ(e.size(), 1u);
      EXPECT_EQ(e[0], edge);
    }
  }
  // An unknown token is answered with an empty list.
  EXPECT_TRUE(design->findEntityByToken("no such token").empty());
  // Serial numbers tell live handles apart.
  auto faces = allFaces(design);
  std::set<std::uint64_t> serials;
  for (const auto& f : faces) serials.insert(f->serial());
  EXPECT_EQ(serials.size(), faces.size());
}

TEST(WorkbenchTopology, OffCentreVerticesSplitTheCapEdge) {
  auto design = fx::cappedCylinderOffCentreVertices();
  for (const auto& face : allFaces(design)) {
    if (face->geometry()->surfaceType() != platform::SurfaceTypes::PlaneSurfaceType) continue;
    auto loops = items<platform::BRepLoop>(face->loops());
    ASSERT_EQ(loops.size(), 1u);
    const auto n = loops[0]->coEdges()->count();
    const V3 p = v3(items<platform::BRepVertex>(face->vertices())[0]->geometry());
    // The first vertex's height tells the cap with the added vertices from the plain one, since
    // each planar face has all its vertices at one height.
    if (p.z > 3.0) {
      EXPECT_EQ(n, 4u);  // the seam's vertex and three more
      double total = 0;
      for (const auto& e : items<platform::BRepEdge>(loops[0]->edges())) {
        total += e->length();
        EXPECT_EQ(e->curveType(), platform::Curve3DTypes::Arc3DCurveType);
      }
      // The pieces must add up to the whole circle of radius 3, so no arc is missing or counted
      // twice.
      EXPECT_NEAR(total, 2 * M_PI * 3.0, 1e-7);
    } else {
      // The other cap keeps its undivided circle, one closed edge used once.
      EXPECT_EQ(n, 1u);
      EXPECT_EQ(loops[0]->edges()->item(0)->curveType(), platform::Curve3DTypes::Circle3DCurveType);
    }
  }
}

TEST(WorkbenchTopology, ConeHidesItsApexEdge) {
  auto design = fx::cone(3.0, 6.0);
  for (const auto& face : allFaces(design)) {
    if (face->geometry()->surfaceType() != platform::SurfaceTypes::ConeSurfaceType) continue;
    auto loops = items<platform::BRepLoop>(face->loops());
    ASSERT_EQ(loops.size(), 1u);
    auto coedges = items<platform::BRepCoEdge>(loops[0]->coEdges());
    ASSERT_EQ(coedges.size(), 3u);  // base circle and the seam twice; no edge at the apex
    // An edge collapsed at the apex would have no length. The real ones are well above the limit:
    // about 18.85 for the base circle and 6.71 for the seam.
    for (const auto& c : coedges) EXPECT_GT(c->edge()->length(), 1.0);
    // The seam ends at the apex.
    int atApex = 0;
    // The vertex is counted once although the seam passes it on the way up and again on the way
    // down.
    for (const auto& v : items<platform::BRepVertex>(face->vertices()))
      atApex += norm(v3(v->geometry()) - V3{0, 0, 6}) < 1e-9 ? 1 : 0;
    EXPECT_EQ(atApex, 1);
  }
  // The seam's two coedges are one edge, so the body lists the seam and the base circle.
  EXPECT_EQ(items<platform::BRepEdge>(bodies(design)[0]->edges()).size(), 2u);
}
