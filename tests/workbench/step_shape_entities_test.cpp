// What a STEP file's shapes are built from decides what its reading checks: text and annotation
// entities beside the shapes that the parser cannot read leave the shapes alone, a bad number in
// an entity a face is built from refuses the file, and a body the kernel's checker finds invalid
// is left out while the other bodies open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "geometry_helpers.hpp"

using namespace wbtest;
using platform::workbench::WorkbenchDesign;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A copy of `model` with the entity line starting `from` replaced by `to`, in the temporary folder.
std::string edited(const std::string& model, const std::string& name, const std::string& from, const std::string& to) {
  std::string text = slurp(stepPath(model));
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  const auto path = std::filesystem::temp_directory_path() / ("zrv_wb_" + std::to_string(::getpid()) + "_" + name);
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

std::string loadError(const std::string& path) {
  try {
    WorkbenchDesign::fromStepFile(path);
  } catch (const platform::HostError& e) {
    return e.what();
  }
  return "";
}

// The body is the box [lo, lo + size] (centimetres): its vertices are the eight corners, its six
// faces planes whose outward normals point away from the box's centre, its area the box's.
void expectBox(const Ptr<platform::BRepBody>& body, V3 lo, V3 size) {
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->isSolid());
  const V3 centre = lo + size * 0.5;
  std::set<std::tuple<int, int, int>> corners;
  for (const auto& v : items<platform::BRepVertex>(body->vertices())) {
    const V3 p = v3(v->geometry());
    const V3 t{(p.x - lo.x) / size.x, (p.y - lo.y) / size.y, (p.z - lo.z) / size.z};
    for (double c : {t.x, t.y, t.z}) EXPECT_NEAR(c, std::round(c), 1e-9) << p.x << "," << p.y << "," << p.z;
    corners.insert({static_cast<int>(std::lround(t.x)), static_cast<int>(std::lround(t.y)), static_cast<int>(std::lround(t.z))});
  }
  EXPECT_EQ(corners.size(), 8u);
  const auto faces = items<platform::BRepFace>(body->faces());
  ASSERT_EQ(faces.size(), 6u);
  for (const auto& f : faces) {
    EXPECT_EQ(f->geometry()->surfaceType(), platform::SurfaceTypes::PlaneSurfaceType);
    const Box2 r = range(f->evaluator());
    const double u = (r.u0 + r.u1) / 2, v = (r.v0 + r.v1) / 2;
    EXPECT_GT(dot(outwardNormalAt(f, u, v), pointAt(f->evaluator(), u, v) - centre), 0.0);
  }
  EXPECT_NEAR(body->area(), 2 * (size.x * size.y + size.y * size.z + size.x * size.z), 1e-9);
}

}  // namespace

TEST(WorkbenchStepShapes, ABoxWithTextItsParserCannotReadOpensAndSaysHowManyItLeftOut) {
  // annotated_box.stp holds two text notes whose font the parser cannot read: one listed among
  // the shape representation's items beside the solid, one in a drawing. A note's point that
  // cannot be read is left out with them; a note's number is not looked at.
  struct Case {
    std::string name, path, note;
  };
  const std::vector<Case> cases = {
      {"as written", stepPath("annotated_box.stp"), "2 annotation entities not read"},
      {"a note's point unreadable",
       edited("annotated_box.stp", "note_unreadable.stp", "#169=CARTESIAN_POINT('',(0.,0.,35.));",
              "#169=CARTESIAN_POINT('',('a',0.,35.));"),
       "3 annotation entities not read"},
      {"a note's point beyond the model size",
       edited("annotated_box.stp", "note_huge.stp", "#169=CARTESIAN_POINT('',(0.,0.,35.));",
              "#169=CARTESIAN_POINT('',(0.,0.,1.E300));"),
       "2 annotation entities not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ptr<WorkbenchDesign> design;
    ASSERT_NO_THROW(design = WorkbenchDesign::fromStepFile(c.path));
    ASSERT_EQ(bodies(design).size(), 1u);
    expectBox(bodies(design)[0], {0, 0, 0}, {1, 2, 3});
    EXPECT_TRUE(design->refusedBodies().empty());
    EXPECT_EQ(design->readingNotes(), std::vector<std::string>{c.note});
  }
  // A model whose every entity the parser reads has nothing to say.
  EXPECT_TRUE(WorkbenchDesign::fromStepFile(stepPath("as1_pe_203.stp"))->readingNotes().empty());
}

TEST(WorkbenchStepShapes, ABadNumberInAnEntityAFaceIsBuiltFromRefusesTheFileNamingIt) {
  // The same box, its annotations still unreadable: the number now lies in the shapes.
  struct Case {
    std::string name, from, to, expect;
  };
  const std::vector<Case> cases = {
      {"face plane's point NaN", "#61=CARTESIAN_POINT('',(0.,0.,30.));", "#61=CARTESIAN_POINT('',(NaN,0.,30.));",
       "point #61 cannot be read ("},
      {"face plane's normal of length zero", "#62=DIRECTION('',(-1.,0.,0.));", "#62=DIRECTION('',(0.,0.,0.));",
       "direction #62 has length zero"},
      {"vertex point beyond the model size", "#21=CARTESIAN_POINT('',(0.,0.,30.));",
       "#21=CARTESIAN_POINT('',(0.,0.,1.E300));",
       "vertex #22 has a point (point #21) with coordinate 1e+300, beyond the model size limit of 1e+06 mm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = edited("annotated_box.stp", "bad_number.stp", c.from, c.to);
    const std::string msg = loadError(path);
    EXPECT_EQ(msg.rfind("'" + path + "': ", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.expect), std::string::npos) << msg;
    EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
  }
}

TEST(WorkbenchStepShapes, ABodyWithACrossedLoopIsLeftOutAndTheOthersOpenInTheirPlaces) {
  // crossed_loop_bodies.stp: a box whose top face is bounded by a loop with an arc that crosses
  // both its side edges, then a sound box 40 mm along x and an open tray 80 mm along x. The
  // reader opens the broken box into a shell, listed after the solids.
  const std::string path = stepPath("crossed_loop_bodies.stp");
  auto design = WorkbenchDesign::fromStepFile(path);
  const auto open = bodies(design);
  ASSERT_EQ(open.size(), 2u);
  expectBox(open[0], {4, 0, 0}, {1, 2, 3});
  EXPECT_EQ(open[0]->name(), "Body1");
  EXPECT_EQ(open[1]->name(), "Body3");
  EXPECT_FALSE(open[1]->isSolid());
  EXPECT_EQ(open[1]->faces()->count(), 5u);
  EXPECT_NEAR(open[1]->area(), 1 * 2 + 2 * (1 * 0.5 + 2 * 0.5), 1e-9);
  for (const auto& v : items<platform::BRepVertex>(open[1]->vertices())) {
    EXPECT_GE(v3(v->geometry()).x, 8 - 1e-9);
    EXPECT_LE(v3(v->geometry()).x, 9 + 1e-9);
  }
  ASSERT_EQ(design->refusedBodies().size(), 1u);
  EXPECT_EQ(design->refusedBodies()[0].index, 1u);
  EXPECT_EQ(design->refusedBodies()[0].reason,
            "wire of face #172 is not valid by the kernel's checker (BRepCheck_SelfIntersectingWire)");

  // Without a sound body beside it, the file is refused for that body's fault.
  const std::string alone = edited("crossed_loop_bodies.stp", "crossed_alone.stp",
                                   "#463=SHAPE_REPRESENTATION('',(#18,#174,#324,#462),#14);",
                                   "#463=SHAPE_REPRESENTATION('',(#18,#174),#14);");
  EXPECT_EQ(loadError(alone),
            "'" + alone + "': wire of face #172 is not valid by the kernel's checker (BRepCheck_SelfIntersectingWire)");
}

TEST(WorkbenchStepShapes, ABodyWhoseOwnEntitiesHoldAFaultIsRefusedAloneInItsPlace) {
  // crossed_loop_bodies.stp lists three bodies: the sound box (#324, 40 mm along x, listed first
  // as a solid), the box whose loop crosses itself (#174, opened into a shell by the reader,
  // refused by the kernel's checker) and the tray (#462). A bad number in one body's own entities
  // refuses that body alone; the transfer never meets it, and the others keep their places.
  struct Case {
    std::string name, from, to;
    std::vector<std::pair<std::size_t, std::string>> refused;
    std::vector<std::string> open;  // the names of the bodies that open, in order
  };
  const std::string crossed = "wire of face #172 is not valid by the kernel's checker (BRepCheck_SelfIntersectingWire)";
  const std::vector<Case> cases = {
      {"the sound box's vertex beyond the model size", "#175=CARTESIAN_POINT('',(40.,0.,0.));",
       "#175=CARTESIAN_POINT('',(40.,0.,1.E300));",
       {{0, "vertex #176 has a point (point #175) with coordinate 1e+300, beyond the model size limit of 1e+06 mm"},
        {1, crossed}},
       {"Body3"}},
      {"the tray's vertex not finite", "#325=CARTESIAN_POINT('',(80.,0.,0.));", "#325=CARTESIAN_POINT('',(80.,0.,1.E400));",
       {{1, crossed}, {2, "vertex #326 has a non-finite point (point #325)"}},
       {"Body1"}},
      {"the tray's direction of length zero", "#456=DIRECTION('',(0.,0.,-1.));", "#456=DIRECTION('',(0.,0.,0.));",
       {{1, crossed}, {2, "direction #456 has length zero"}},
       {"Body1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = edited("crossed_loop_bodies.stp", "body_fault.stp", c.from, c.to);
    Ptr<WorkbenchDesign> design;
    ASSERT_NO_THROW(design = WorkbenchDesign::fromStepFile(path));
    std::vector<std::pair<std::size_t, std::string>> refused;
    for (const auto& r : design->refusedBodies()) refused.emplace_back(r.index, r.reason);
    EXPECT_EQ(refused, c.refused);
    std::vector<std::string> open;
    for (const auto& b : bodies(design)) open.push_back(b->name());
    EXPECT_EQ(open, c.open);
    if (open == std::vector<std::string>{"Body1"}) expectBox(bodies(design)[0], {4, 0, 0}, {1, 2, 3});
    if (open == std::vector<std::string>{"Body3"}) {
      EXPECT_FALSE(bodies(design)[0]->isSolid());
      EXPECT_NEAR(bodies(design)[0]->area(), 1 * 2 + 2 * (1 * 0.5 + 2 * 0.5), 1e-9);
    }
  }
  // A fault in what no body holds alone (the representation's placement) refuses the file, and
  // so does one that leaves no body: the sound box's point with the other two bodies gone.
  const std::string placement = edited("crossed_loop_bodies.stp", "placement_fault.stp",
                                       "#15=CARTESIAN_POINT('',(0.,0.,0.));", "#15=CARTESIAN_POINT('',(0.,0.,1.E300));");
  EXPECT_EQ(loadError(placement), "'" + placement +
                                      "': point #15 has a coordinate with coordinate 1e+300, beyond the model size limit "
                                      "of 1e+06 mm");
  std::string text = slurp(edited("crossed_loop_bodies.stp", "sole_body.stp", "#175=CARTESIAN_POINT('',(40.,0.,0.));",
                                  "#175=CARTESIAN_POINT('',(40.,0.,1.E300));"));
  const std::string items = "#463=SHAPE_REPRESENTATION('',(#18,#174,#324,#462),#14);";
  ASSERT_NE(text.find(items), std::string::npos);
  text.replace(text.find(items), items.size(), "#463=SHAPE_REPRESENTATION('',(#18,#324),#14);");
  const auto sole = std::filesystem::temp_directory_path() / ("zrv_wb_" + std::to_string(::getpid()) + "_sole.stp");
  std::ofstream(sole, std::ios::binary) << text;
  EXPECT_EQ(loadError(sole.string()),
            "'" + sole.string() +
                "': vertex #176 has a point (point #175) with coordinate 1e+300, beyond the model size limit of 1e+06 mm");
}

TEST(WorkbenchStepShapes, AFaultTheReaderMendsAsItReadsIsANoteNotARefusal) {
  // The annotated box with its points and faces unnamed ("$"), as some exporters write them: the
  // reader reads each name as empty and says so; the box opens whole.
  std::string text = slurp(stepPath("annotated_box.stp"));
  std::size_t unnamed = 0;
  for (const std::string named : {"=CARTESIAN_POINT(''", "=ADVANCED_FACE(''"}) {
    std::string out;
    std::size_t from = 0;
    for (auto at = text.find(named); at != std::string::npos; at = text.find(named, from)) {
      out.append(text, from, at + named.size() - 2 - from);
      out.push_back('$');
      from = at + named.size();
      ++unnamed;
    }
    out.append(text, from, std::string::npos);
    text = out;
  }
  ASSERT_GT(unnamed, 20u);
  const auto path = std::filesystem::temp_directory_path() / ("zrv_wb_" + std::to_string(::getpid()) + "_unnamed.stp");
  std::ofstream(path, std::ios::binary) << text;
  Ptr<WorkbenchDesign> design;
  ASSERT_NO_THROW(design = WorkbenchDesign::fromStepFile(path.string()));
  ASSERT_EQ(bodies(design).size(), 1u);
  expectBox(bodies(design)[0], {0, 0, 0}, {1, 2, 3});
  EXPECT_TRUE(design->refusedBodies().empty());
  EXPECT_EQ(design->readingNotes(),
            (std::vector<std::string>{std::to_string(unnamed) +
                                          " entities whose name is not text (as an unset name $ is) read with an empty name",
                                      "2 annotation entities not read"}));
  // A name that is text beside an unreadable number is still a fault.
  const std::string bad = edited("annotated_box.stp", "unnamed_bad.stp", "#61=CARTESIAN_POINT('',(0.,0.,30.));",
                                 "#61=CARTESIAN_POINT($,(NaN,0.,30.));");
  EXPECT_NE(loadError(bad).find("point #61 cannot be read ("), std::string::npos) << loadError(bad);
}

TEST(WorkbenchStepShapes, ASeamCurveThatNamesItsPcurveTwiceIsBuiltByTheReaderAndChecked) {
  // ec_turbine-A.stp: seam curve #23 names one p-curve twice; the reader builds the seam from it
  // and the faces pass the kernel's checker, so the turbine opens whole.
  auto design = WorkbenchDesign::fromStepFile(stepPath("ec_turbine-A.stp"));
  ASSERT_EQ(bodies(design).size(), 1u);
  EXPECT_TRUE(design->refusedBodies().empty());
  const auto body = bodies(design)[0];
  EXPECT_FALSE(body->isSolid());  // the file gives the wheel as an open shell
  EXPECT_EQ(body->faces()->count(), 53u);
  std::map<platform::SurfaceTypes, int> kinds;
  for (const auto& f : allFaces(design)) {
    ++kinds[f->geometry()->surfaceType()];
    EXPECT_GT(f->area(), 0.0);
  }
  using platform::SurfaceTypes;
  EXPECT_EQ(kinds, (std::map<SurfaceTypes, int>{{SurfaceTypes::ConeSurfaceType, 5},
                                                {SurfaceTypes::CylinderSurfaceType, 10},
                                                {SurfaceTypes::NurbsSurfaceType, 31},
                                                {SurfaceTypes::PlaneSurfaceType, 5},
                                                {SurfaceTypes::SphereSurfaceType, 1},
                                                {SurfaceTypes::TorusSurfaceType, 1}}));
}
