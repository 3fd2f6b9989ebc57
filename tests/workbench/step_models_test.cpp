// Loading the real STEP models (millimetres) into a design in centimetres, and bad input.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "geometry_helpers.hpp"

using namespace wbtest;
using platform::SurfaceTypes;
using platform::workbench::WorkbenchDesign;

namespace {

// Loads STEP files through WorkbenchDesign::fromStepFile() and checks what arrives: the number of
// bodies, faces and surface kinds against a table, and the vertex positions against the text of
// the file itself. Unusable input and an expired time limit must each end in a HostError whose
// message fits on one line. Model files are found through stepPath(), while the bad files are
// written by tempFile() when the test runs.
struct ModelCounts {
  const char* file;
  std::size_t bodies, faces, planes, cylinders, nurbs;
  bool solid;
};

std::map<SurfaceTypes, std::size_t> typeCounts(const Ptr<platform::Design>& d) {
  std::map<SurfaceTypes, std::size_t> out;
  for (const auto& f : allFaces(d)) ++out[f->geometry()->surfaceType()];
  return out;
}

std::string tempFile(const std::string& name, const std::string& text) {
  const auto path = std::filesystem::temp_directory_path() / ("zrv_wb_" + name);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path is handed out. A file left by an earlier run is overwritten.
  std::ofstream(path) << text;
  return path.string();
}

}  // namespace

TEST(WorkbenchStep, RealModelsLoadWithTheirBodiesFacesAndSurfaceKinds) {
  // In each row the three kinds add up to the face count, for example 90 + 70 + 0 = 160, so a face
  // of another kind would upset the figures.
  const ModelCounts table[] = {
      {"face_recognition_sample_part.stp", 1, 23, 17, 6, 0, true},
      {"splinecage.stp", 4, 4, 0, 0, 4, false},
      {"as1_pe_203.stp", 18, 160, 90, 70, 0, true},
  };
  for (const auto& m : table) {
    auto design = WorkbenchDesign::fromStepFile(stepPath(m.file));
    EXPECT_EQ(bodies(design).size(), m.bodies) << m.file;
    EXPECT_EQ(allFaces(design).size(), m.faces) << m.file;
    // Not const, because operator[] inserts a zero for a kind that is missing; that is how an
    // expected count of 0 is compared.
    auto types = typeCounts(design);
    EXPECT_EQ(types[SurfaceTypes::PlaneSurfaceType], m.planes) << m.file;
    EXPECT_EQ(types[SurfaceTypes::CylinderSurfaceType], m.cylinders) << m.file;
    EXPECT_EQ(types[SurfaceTypes::NurbsSurfaceType], m.nurbs) << m.file;
    for (const auto& b : bodies(design)) {
      EXPECT_EQ(b->isSolid(), m.solid) << m.file;
      EXPECT_FALSE(b->entityToken().empty());
      EXPECT_GT(b->area(), 0.0);
    }
  }
}

TEST(WorkbenchStep, SamplePartHasTwoFacesWithHolesAndFacesOfUpToSevenLoopsInTheAssembly) {
  auto part = WorkbenchDesign::fromStepFile(stepPath("face_recognition_sample_part.stp"));
  int holed = 0;
  // A face with a hole has a further loop besides its outer one.
  for (const auto& f : allFaces(part)) holed += f->loops()->count() > 1 ? 1 : 0;
  EXPECT_EQ(holed, 2);
  auto assembly = WorkbenchDesign::fromStepFile(stepPath("as1_pe_203.stp"));
  std::size_t most = 0;
  for (const auto& f : allFaces(assembly)) most = std::max(most, f->loops()->count());
  EXPECT_EQ(most, 7u);
}

TEST(WorkbenchStep, MillimetresInTheFileBecomeCentimetres) {
  // Every vertex of the design, scaled back by 10, is one of the file's Cartesian points.
  const std::string path = stepPath("face_recognition_sample_part.stp");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  std::vector<V3> filePoints;
  // Requires exactly three numbers, so points with two coordinates are skipped.
  // CARTESIAN_POINT('',(10.,0.,25.)) gives {10, 0, 25}.
  const std::regex point(R"(CARTESIAN_POINT\s*\(\s*'[^']*'\s*,\s*\(\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*,\s*([-+0-9.eE]+)\s*\))");
  for (std::sregex_iterator it(s.begin(), s.end(), point), end; it != end; ++it)
    filePoints.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])});
  ASSERT_GT(filePoints.size(), 10u);
  auto design = WorkbenchDesign::fromStepFile(path);
  auto vertices = items<platform::BRepVertex>(bodies(design)[0]->vertices());
  // Without vertices the loop below would pass without checking anything.
  ASSERT_GT(vertices.size(), 8u);
  for (const auto& v : vertices) {
    const V3 mm = v3(v->geometry()) * 10.0;
    double best = 1e300;
    for (const auto& p : filePoints) best = std::min(best, norm(p - mm));
    EXPECT_LT(best, 1e-6);
  }
}

TEST(WorkbenchStep, BadInputGivesOneClearError) {
  struct Case {
    std::string path, expect;
  };
  const std::string notStep = tempFile("not_step.stp", "solid cube\nfacet normal 0 0 1\nendsolid\n");
  const std::string empty = tempFile(
      "empty.stp",
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('e','2026-01-01T00:00:00',(''),(''),'','','');\n"
      "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n");
  for (const auto& c : std::vector<Case>{{"/nonexistent/model.step", "no such file"},
                                        {notStep, "is not a STEP file"},
                                        {empty, "holds no shapes"}}) {
    // A try block instead of EXPECT_THROW, because the message has to be examined. ADD_FAILURE
    // covers a load that does not throw.
    try {
      WorkbenchDesign::fromStepFile(c.path);
      ADD_FAILURE() << c.path << " loaded";
    } catch (const platform::HostError& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find(c.expect), std::string::npos) << msg;
      EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
    }
  }
}

TEST(WorkbenchStep, ALoadPastItsTimeLimitStopsWithItsOwnMessage) {
  // A limit of zero has passed before the kernel's translation starts: the load stops there,
  // whichever of the healing or the check looks at the clock first.
  const std::string path = stepPath("as1_pe_203.stp");
  try {
    WorkbenchDesign::fromStepFile(path, platform::workbench::StepLoadLimits{std::chrono::milliseconds(0)});
    ADD_FAILURE() << "loaded past its time limit";
  } catch (const platform::HostError& e) {
    const std::string msg = e.what();
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // message begins with the quoted path.
    EXPECT_EQ(msg.rfind("'" + path + "': ", 0), 0u) << msg;
    EXPECT_NE(msg.find("took longer than the limit of 0 s; stopped"), std::string::npos) << msg;
    EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
  }
  // The default limit leaves the real model's load alone.
  EXPECT_EQ(allFaces(WorkbenchDesign::fromStepFile(path)).size(), 160u);
}
