// Importing quad-cage OBJ files as mesh bodies: routes, units, naming and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "builder_design_fixture.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/mesh_bodies.hpp"
#include "zr_vx_core/host/mesh_import.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/shell/state.hpp"

using platform::DesignTypes;
using platform::HostError;
using platform::MeshBody;
using platform::Ptr;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using platform::workbench::MeshImportSwitches;
using zr_vx_core::_import_obj_as_mesh;
using zr_vx_core::_split_builder_components_v1796;
using zr_vx_core::CagePoint;
using zr_vx_core::QuadObjBuilder;

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A half-cylinder sheet of radius r around the z axis, rows along z.
std::vector<std::vector<CagePoint>> half_cylinder(double r, double height, int around, int along,
                                                  double x0 = 0.0) {
  // The counts are cells, so each direction needs one point more: 12 around and 5 along give 6
  // rows of 13 points, 78 vertices for 60 quads.
  std::vector<std::vector<CagePoint>> g(along + 1, std::vector<CagePoint>(around + 1));
  for (int j = 0; j <= along; ++j)
    for (int i = 0; i <= around; ++i) {
      // The angle runs from 0 to pi with both ends included, so the sheet stays open along its
      // sides and its first point is (x0 + r, 0, 0), which later coordinate checks build on.
      const double a = kPi * i / around;
      // height comes first so that the division is done in double; j / along on its own would be 0
      // for every row but the last.
      g[j][i] = {x0 + r * std::cos(a), r * std::sin(a), height * j / along};
    }
  return g;
}

// Adds a private directory and clean global state to the empty design. The faults, the import
// switches and the add-in state are shared by the whole process, so they are reset both before and
// after each test; a fault left armed would otherwise hit the next one.
class MeshImport : public BuilderDesignFixture {
 protected:
  void SetUp() override {
    BuilderDesignFixture::SetUp();
    Faults::instance().clear();
    MeshImportSwitches::instance().reset();
    // The process id and test name keep test processes that run side by side out of each other's
    // files.
    dir_ = fs::temp_directory_path() /
           ("zrv_import_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Drops leftovers of an earlier run that had the same process id, so the log starts out
    // absent.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    zr_vx_core::reset_addin_state_for_tests();
    // log_lines() opens the same file name in the same directory; the two must change together.
    zr_vx_core::state().LOG_PATH = (dir_ / "ZRVantro.log").string();
  }
  void TearDown() override {
    zr_vx_core::reset_addin_state_for_tests();
    Faults::instance().clear();
    MeshImportSwitches::instance().reset();
    fs::remove_all(dir_);
    BuilderDesignFixture::TearDown();
  }

  // One half-cylinder sheet of 12 x 5 quads, or two disjoint ones.
  QuadObjBuilder cage(int sheets) const {
    QuadObjBuilder b(1e-4);
    // Sheets stand 10 apart with radius 2, so they span x from -2 to 2, 8 to 12 and so on, and
    // never share a vertex.
    for (int s = 0; s < sheets; ++s) b.add_grid("Sheet", half_cylinder(2.0, 3.0, 12, 5, 10.0 * s));
    return b;
  }
  std::string write(const QuadObjBuilder& b, const std::string& name, const std::string& unit) const {
    const std::string p = (dir_ / name).string();
    // The builder holds centimetres; the unit only decides the scale of the numbers written, so x
    // = 2 becomes 20 in an mm file.
    b.write_obj(p, unit);
    return p;
  }
  // Log lines written since the test began.
  std::vector<std::string> log_lines() const {
    // If nothing was logged the file does not open and the loop ends at once, so an empty result
    // means no log line.
    std::ifstream in(dir_ / "ZRVantro.log");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::size_t live_base_features() const {
    return root()->features()->baseFeatures()->count();
  }

  fs::path dir_;
};

// The three flags are checked separately because the host can refuse each write on its own.
void expect_shown(const Ptr<MeshBody>& b) {
  EXPECT_TRUE(b->isLightBulbOn());
  EXPECT_TRUE(b->isVisible());
  EXPECT_TRUE(b->isSelectable());
}

}  // namespace

TEST_F(MeshImport, DirectRouteInBothUnitsKeepsQuadsAndCoordinates) {
  const QuadObjBuilder b = cage(1);
  // Bodies start out hidden, so expect_shown() passes only if the import itself turned them on.
  MeshImportSwitches::instance().initially_hidden = true;
  for (const std::string unit : {"mm", "cm"}) {
    const std::string path = write(b, "cage_" + unit + ".obj", unit);
    const auto r = _import_obj_as_mesh(root(), design(), path, "ZR_Vantro_test.obj", unit);
    EXPECT_EQ(r.route, zr_vx_core::MeshImportRoute::direct);
    ASSERT_TRUE(r.mesh_bodies);
    // The body from the first unit is still in the design on the second round, so a count of 1
    // shows that the result lists only what this call imported.
    ASSERT_EQ(r.mesh_bodies->count(), 1u);
    const Ptr<MeshBody> body = r.mesh_bodies->item(0);
    EXPECT_EQ(body->name(), "ZR_Vantro_test.obj");
    expect_shown(body);
    // A body without a base feature is the mark of the direct route.
    EXPECT_FALSE(body->baseFeature());
    const auto mesh = body->polygonMesh();
    // 12 x 5 cells; with no triangles beside them, the quads came through unsplit.
    EXPECT_EQ(mesh->quadCount(), 60);
    EXPECT_EQ(mesh->triangleCount(), 0);
    ASSERT_EQ(mesh->nodeCount(), static_cast<int>(b.vertices.size()));
    // The body lies where the cage lies, in centimetres, whatever unit the file used.
    const auto xyz = mesh->nodeCoordinatesAsDouble();
    for (std::size_t k = 0; k < b.vertices.size(); ++k)
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(xyz[3 * k + a], b.vertices[k][a], 1e-10);
    // Mesh node indices count from 0 and builder ids from 1, hence the + 1 below. Vertex order has
    // to survive the import for this to match.
    const auto quads = mesh->quadNodeIndices();
    for (std::size_t q = 0; q < b.quads.size(); ++q)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(quads[4 * q + c] + 1, b.quads[q].second[c]);
  }
  EXPECT_EQ(live_base_features(), 0u);
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(MeshImport, AnyUnitButMmImportsCentimetres) {
  const QuadObjBuilder b = cage(1);
  const std::string path = write(b, "mm.obj", "mm");
  // The unit is compared exactly, so even "MM" is not taken as millimetres.
  for (const std::string unit : {"MM", "in", "", "cm"}) {
    const auto r = _import_obj_as_mesh(root(), design(), path, "u", unit);
    const auto xyz = r.mesh_bodies->item(0)->polygonMesh()->nodeCoordinatesAsDouble();
    // Millimetre numbers read as centimetres: ten times too large.
    EXPECT_NEAR(xyz[0], 10.0 * b.vertices[0][0], 1e-9) << unit;
  }
}

TEST_F(MeshImport, SeveralBodiesAreNumberedFromOne) {
  const std::string path = write(cage(3), "three.obj", "mm");
  const auto r = _import_obj_as_mesh(root(), design(), path, "cage");
  EXPECT_EQ(r.route, zr_vx_core::MeshImportRoute::direct);
  ASSERT_EQ(r.mesh_bodies->count(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    // Several bodies get a two-digit suffix, cage_01 to cage_03, whereas a single body keeps the
    // bare name.
    EXPECT_EQ(r.mesh_bodies->item(k)->name(), "cage_0" + std::to_string(k + 1));
    EXPECT_EQ(r.mesh_bodies->item(k)->polygonMesh()->quadCount(), 60);
  }
}

TEST_F(MeshImport, BaseFeatureRouteInParametricDesign) {
  for (const std::string unit : {"mm", "cm"}) {
    // This also restarts the call counters, so the counts below hold for one round and not for
    // both.
    Faults::instance().clear();
    // The first add returns no bodies without raising, which is enough to send the import to the
    // fallback.
    MeshImportSwitches::instance().direct_adds_yielding_nothing = 1;
    const std::string path = write(cage(1), "bf_" + unit + ".obj", unit);
    const auto r = _import_obj_as_mesh(root(), design(), path, "cage", unit);
    EXPECT_EQ(r.route, zr_vx_core::MeshImportRoute::basefeature);
    ASSERT_EQ(r.mesh_bodies->count(), 1u);
    const auto body = r.mesh_bodies->item(0);
    EXPECT_EQ(body->name(), "cage");
    EXPECT_EQ(body->polygonMesh()->quadCount(), 60);
    const auto feature = body->baseFeature();
    ASSERT_TRUE(feature);
    EXPECT_EQ(feature->name(), "cage_BaseFeature");
    EXPECT_FALSE(feature->isEditing());
    EXPECT_EQ(Faults::instance().calls("BaseFeature.startEdit"), 1);
    EXPECT_EQ(Faults::instance().calls("BaseFeature.finishEdit"), 1);
    // One empty direct attempt, then the add inside the base feature.
    EXPECT_EQ(Faults::instance().calls("MeshBodies.add"), 2);
  }
  // One feature per unit, since the design is kept between the rounds.
  EXPECT_EQ(live_base_features(), 2u);
}

TEST_F(MeshImport, RefusedBaseFeatureRenameDoesNotStopTheImport) {
  MeshImportSwitches::instance().direct_adds_yielding_nothing = 1;
  // The feature's name is cosmetic: the import swallows this error, the feature keeps the host's
  // name, and the body is still renamed.
  Faults::instance().arm("BaseFeature.name", FaultKind::Throw);
  const auto r = _import_obj_as_mesh(root(), design(), write(cage(1), "r.obj", "mm"), "cage");
  EXPECT_EQ(r.route, zr_vx_core::MeshImportRoute::basefeature);
  ASSERT_EQ(r.mesh_bodies->count(), 1u);
  EXPECT_NE(r.mesh_bodies->item(0)->baseFeature()->name(), "cage_BaseFeature");
  EXPECT_EQ(r.mesh_bodies->item(0)->name(), "cage");
}

TEST_F(MeshImport, RaisingDirectImportFallsBackInsideABaseFeature) {
  // The third argument is how many calls fail. With 1, the direct add raises and the add inside
  // the base feature succeeds.
  Faults::instance().arm("MeshBodies.add", FaultKind::Throw, 1);
  const auto r = _import_obj_as_mesh(root(), design(), write(cage(2), "t.obj", "mm"), "cage");
  EXPECT_EQ(r.route, zr_vx_core::MeshImportRoute::basefeature);
  ASSERT_EQ(r.mesh_bodies->count(), 2u);
  EXPECT_EQ(r.mesh_bodies->item(1)->name(), "cage_02");
  EXPECT_TRUE(r.mesh_bodies->item(1)->baseFeature());
  EXPECT_EQ(Faults::instance().calls("BaseFeature.finishEdit"), 1);
  const auto log = log_lines();
  // A direct attempt that raises is logged once; one that merely comes back empty is not.
  ASSERT_EQ(log.size(), 1u);
  // The match begins at the closing bracket, so the prefix before it may vary.
  EXPECT_NE(log[0].find("] direct meshBodies.add failed, falling back to BaseFeature: "),
            std::string::npos)
      << log[0];
}

TEST_F(MeshImport, MissingCollectionsCountAsFailures) {
  const std::string path = write(cage(1), "c.obj", "mm");
  // No mesh-body collection for the direct attempt: logged, and the fallback imports.
  Faults::instance().arm("Component.meshBodies", FaultKind::Empty, 1);
  auto r = _import_obj_as_mesh(root(), design(), path, "cage");
  EXPECT_EQ(r.route, zr_vx_core::MeshImportRoute::basefeature);
  EXPECT_EQ(r.mesh_bodies->count(), 1u);
  EXPECT_EQ(log_lines().size(), 1u);
  // No feature collections on the fallback: the error leaves the operation.
  Faults::instance().clear();
  // The direct add must come back empty first, because the features collection is only needed on
  // the fallback.
  MeshImportSwitches::instance().direct_adds_yielding_nothing = 1;
  Faults::instance().arm("Component.features", FaultKind::Empty, 1);
  EXPECT_THROW(_import_obj_as_mesh(root(), design(), path, "cage"), HostError);
}

TEST_F(MeshImport, DirectDesignRepeatsThePlainImport) {
  set_design_type(DesignTypes::DirectDesignType);
  MeshImportSwitches::instance().direct_adds_yielding_nothing = 1;
  const auto r = _import_obj_as_mesh(root(), design(), write(cage(1), "d.obj", "cm"), "cage", "cm");
  // The route names the fallback path, not the kind of body: in a direct design that path is a
  // second plain add, with no base feature made.
  EXPECT_EQ(r.route, zr_vx_core::MeshImportRoute::basefeature);
  ASSERT_EQ(r.mesh_bodies->count(), 1u);
  EXPECT_EQ(r.mesh_bodies->item(0)->polygonMesh()->quadCount(), 60);
  EXPECT_FALSE(r.mesh_bodies->item(0)->baseFeature());
  EXPECT_EQ(Faults::instance().calls("BaseFeatures.add"), 0);
  EXPECT_EQ(Faults::instance().calls("MeshBodies.add"), 2);
  EXPECT_TRUE(log_lines().empty());  // an empty direct result is not logged

  // When the plain second import raises too, its error leaves the operation.
  Faults::instance().arm("MeshBodies.add", FaultKind::Throw, 2);
  // Both adds raise: the first error is swallowed to try the fallback, the second reaches the
  // caller.
  EXPECT_THROW(_import_obj_as_mesh(root(), design(), write(cage(1), "e.obj", "cm"), "cage", "cm"),
               HostError);
  // And when it gives nothing, the import fails.
  MeshImportSwitches::instance().direct_adds_yielding_nothing = 2;
  try {
    _import_obj_as_mesh(root(), design(), write(cage(1), "f.obj", "cm"), "cage", "cm");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "MeshBodies.add failed");
  }
}

TEST_F(MeshImport, FailedFallbacksRaiseAndLeaveNoEmptyBaseFeature) {
  const std::string path = write(cage(1), "x.obj", "mm");
  struct Case {
    const char* what;
    std::function<void()> arm;
    std::string error;  // empty: a HostError of the host
    // Expected finishEdit calls: 0 if the edit never opened, 1 once it did, even when the import
    // inside it fails.
    int finish_calls;
  };
  // Steers a case to the fallback so that its fault there is reached. The inner import cases do
  // without it, as their two failing adds cover the direct attempt and the one inside the feature.
  auto nothing_direct = [] { MeshImportSwitches::instance().direct_adds_yielding_nothing = 1; };
  const std::vector<Case> cases = {
      {"feature not created",
       [&] { nothing_direct(); Faults::instance().arm("BaseFeatures.add", FaultKind::Empty); },
       "BaseFeature creation failed", 0},
      {"startEdit false",
       [&] { nothing_direct(); Faults::instance().arm("BaseFeature.startEdit", FaultKind::Fail); },
       "BaseFeature.startEdit failed", 0},
      {"startEdit raises",
       [&] { nothing_direct(); Faults::instance().arm("BaseFeature.startEdit", FaultKind::Throw); },
       "", 0},
      // The direct import and the one inside the feature both raise / give nothing.
      {"inner import raises", [] { Faults::instance().arm("MeshBodies.add", FaultKind::Throw, 2); },
       "", 1},
      {"inner import empty", [] { Faults::instance().arm("MeshBodies.add", FaultKind::Fail, 2); },
       "MeshBodies.add failed", 1},
      {"inner import no list", [] { Faults::instance().arm("MeshBodies.add", FaultKind::Empty, 2); },
       "MeshBodies.add failed", 1},
  };
  for (const Case& c : cases) {
    Faults::instance().clear();
    MeshImportSwitches::instance().reset();
    // Compared with the count after the failure to show that no body is left behind.
    const std::size_t bodies_before = root()->meshBodies()->count();
    c.arm();
    // HostError is caught ahead of runtime_error so that an error from the host is told apart from
    // the import's own messages; it is accepted only for cases whose error text is empty.
    try {
      _import_obj_as_mesh(root(), design(), path, "cage");
      ADD_FAILURE() << c.what << ": no error";
    } catch (const HostError& e) {
      EXPECT_TRUE(c.error.empty()) << c.what << ": " << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.error) << c.what;
    }
    // Holds also where startEdit fails: the feature already exists by then and has to be removed
    // again.
    EXPECT_EQ(live_base_features(), 0u) << c.what;
    EXPECT_EQ(root()->meshBodies()->count(), bodies_before) << c.what;
    EXPECT_EQ(Faults::instance().calls("BaseFeature.finishEdit"), c.finish_calls) << c.what;
  }
}

TEST_F(MeshImport, FinishEditErrorKeepsImportedBodies) {
  MeshImportSwitches::instance().direct_adds_yielding_nothing = 1;
  // Here finishEdit raises. When it answers false instead, the feature and its bodies are removed,
  // as the next test shows.
  Faults::instance().arm("BaseFeature.finishEdit", FaultKind::Throw);
  EXPECT_THROW(_import_obj_as_mesh(root(), design(), write(cage(1), "x.obj", "mm"), "cage"), HostError);
  // The bodies made inside the feature stay with it.
  EXPECT_EQ(live_base_features(), 1u);
  EXPECT_EQ(root()->meshBodies()->count(), 1u);
}

// A finish the host refuses is no import: the design would stay in the base feature's edit, so
// the feature goes with whatever the import put in it (nothing, or its bodies).
TEST_F(MeshImport, RefusedFinishEditRaisesItsOwnErrorAndLeavesNoEdit) {
  const std::string path = write(cage(1), "x.obj", "mm");
  // The first round has a body inside the feature when the finish is refused, the second has none.
  for (const bool inner_empty : {false, true}) {
    Faults::instance().clear();
    MeshImportSwitches::instance().reset();
    MeshImportSwitches::instance().direct_adds_yielding_nothing = 1;
    // The last argument is how many calls pass before the fault strikes: the direct add is let
    // through, and the add inside the feature gives no list.
    if (inner_empty) Faults::instance().arm("MeshBodies.add", FaultKind::Empty, 1, 1);
    Faults::instance().arm("BaseFeature.finishEdit", FaultKind::Fail);
    const std::size_t bodies_before = root()->meshBodies()->count();
    try {
      _import_obj_as_mesh(root(), design(), path, "cage");
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      // The refused finish is what gets reported, even in the round where the inner add also
      // failed.
      EXPECT_STREQ(e.what(), "BaseFeature.finishEdit failed");
    }
    EXPECT_EQ(Faults::instance().calls("BaseFeature.finishEdit"), 1);
    EXPECT_EQ(live_base_features(), 0u) << "inner import empty: " << inner_empty;
    EXPECT_EQ(root()->meshBodies()->count(), bodies_before) << "inner import empty: " << inner_empty;
  }
}

TEST_F(MeshImport, RefusedWritesAreIgnoredPerBodyAndProperty) {
  // All display flags start out false, so a flag that is still false shows a write that was
  // refused or never made.
  MeshImportSwitches::instance().initially_hidden = true;
  // Renaming body 2 of 3 fails: it keeps the host's name and display state.
  Faults::instance().arm("MeshBody.name", FaultKind::Throw, 1, 1);
  auto r = _import_obj_as_mesh(root(), design(), write(cage(3), "n.obj", "mm"), "cage");
  ASSERT_EQ(r.mesh_bodies->count(), 3u);
  const auto second = r.mesh_bodies->item(1);
  // The host's own name comes from the file n.obj plus the body's place in it.
  EXPECT_EQ(second->name(), "n (2)");
  // The name is written before the flags, and its failure ends the work on this body only, so the
  // flags stay off.
  EXPECT_FALSE(second->isLightBulbOn());
  EXPECT_FALSE(second->isSelectable());
  for (std::size_t k : {0u, 2u}) {
    EXPECT_EQ(r.mesh_bodies->item(k)->name(), "cage_0" + std::to_string(k + 1));
    expect_shown(r.mesh_bodies->item(k));
  }

  // A refused isVisible write (thrown or answered false) does not stop isSelectable.
  for (FaultKind kind : {FaultKind::Throw, FaultKind::Fail}) {
    // Only the faults are cleared; the switch that hides new bodies stays on for these imports.
    Faults::instance().clear();
    Faults::instance().arm("MeshBody.isVisible", kind, 1);
    r = _import_obj_as_mesh(root(), design(), write(cage(1), "v.obj", "mm"), "cage");
    const auto b = r.mesh_bodies->item(0);
    EXPECT_EQ(b->name(), "cage");
    EXPECT_TRUE(b->isLightBulbOn());
    EXPECT_FALSE(b->isVisible());
    EXPECT_TRUE(b->isSelectable());
  }
}

TEST_F(MeshImport, MergedComponentsRecoverThroughTheSplit) {
  // A host that merges the components of a file gives one body for a two-sheet cage.
  MeshImportSwitches::instance().merge_components = true;
  const QuadObjBuilder b = cage(2);
  auto r = _import_obj_as_mesh(root(), design(), write(b, "merged.obj", "mm"), "cage");
  ASSERT_EQ(r.mesh_bodies->count(), 1u);
  // Both sheets of 60 quads ended up in one body.
  EXPECT_EQ(r.mesh_bodies->item(0)->polygonMesh()->quadCount(), 120);
  // The merged body has to go first, or the parts would be added beside it and the final count
  // would be 3.
  ASSERT_TRUE(r.mesh_bodies->item(0)->deleteMe());
  EXPECT_EQ(root()->meshBodies()->count(), 0u);

  // One file per component, each imported on its own under name_NN.
  const auto parts = _split_builder_components_v1796(b);
  ASSERT_EQ(parts.size(), 2u);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::string stem = "cage_0" + std::to_string(k + 1);
    // The unit is left out, and the coordinates below show that the default reads the file as
    // millimetres.
    r = _import_obj_as_mesh(root(), design(), write(parts[k], stem + ".obj", "mm"), stem);
    ASSERT_EQ(r.mesh_bodies->count(), 1u);
    EXPECT_EQ(r.mesh_bodies->item(0)->name(), stem);
    EXPECT_EQ(r.mesh_bodies->item(0)->polygonMesh()->quadCount(), 60);
    // The second part's sheet lies 10 cm over.
    EXPECT_NEAR(r.mesh_bodies->item(0)->polygonMesh()->nodeCoordinatesAsDouble()[0], 2.0 + 10.0 * k, 1e-10);
  }
  EXPECT_EQ(root()->meshBodies()->count(), 2u);
}

TEST(WorkbenchObjReader, KeepsCornersAndResolvesIndices) {
  // The inner block closes the stream, so the text is on disk before it is read. Binary mode keeps
  // the lone CRLF line ending as written.
  const fs::path p = fs::temp_directory_path() / ("zrv_reader_" + std::to_string(::getpid()) + ".obj");
  {
    std::ofstream out(p, std::ios::binary);
    // A negative index counts back from the vertices read so far. At that face there are five, so
    // -4 is node 1; the sixth vertex comes later and must not shift it.
    out << "# comment\nv 0 0 0\nv 10 0 0\r\nv 10 10 0\nv 0 10 0\nvn 0 0 1\nv 20 0 0\n"
           "o part\ng part\nf 1/1/1 2/2/1 3/3/1 4/4/1\nf -4 5 3\n  f 2 5 3\nv 50 50 50\n";
  }
  const auto m = platform::workbench::read_obj_mesh(p.string(), platform::MeshUnits::MillimeterMeshUnit);
  // The reader keeps the unused vertex; connected_pieces() is what drops it.
  ASSERT_EQ(m.nodes.size(), 6u);
  EXPECT_DOUBLE_EQ(m.nodes[1][0], 1.0);  // 10 mm
  ASSERT_EQ(m.faces.size(), 3u);
  EXPECT_EQ(m.faces[0], (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(m.faces[1], (std::vector<int>{1, 4, 2}));
  const auto pieces = platform::workbench::connected_pieces(m);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].nodes.size(), 5u);  // the last vertex is used by no face

  // In turn: a corner past the last vertex, a face with two corners, a coordinate that is no
  // number, and index 0, which is invalid because OBJ counts from 1.
  for (const char* bad : {"v 0 0 0\nf 1 2 3 4\n", "v 0 0 0\nv 1 0 0\nf 1 2\n", "v 0 0 x\n", "f 0 1 2\n"}) {
    // The temporary stream replaces the old content and closes at the end of the statement, before
    // the read.
    std::ofstream(p, std::ios::binary) << bad;
    EXPECT_THROW(platform::workbench::read_obj_mesh(p.string(), platform::MeshUnits::CentimeterMeshUnit),
                 HostError)
        << bad;
  }
  // With the file gone, the same call checks that a missing file raises the same error type.
  fs::remove(p);
  EXPECT_THROW(platform::workbench::read_obj_mesh(p.string(), platform::MeshUnits::CentimeterMeshUnit),
               HostError);
}
