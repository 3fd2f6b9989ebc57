// The earlier quad-mesh route (a Form of its own, the dialog committed as it stands) and
// Create Form through the user interface, on the workbench host.
#include <gtest/gtest.h>

#include "platform/workbench/faults.hpp"
#include "tests/host/native/native_test_util.hpp"
#include "zr_vx_core/host/create_form.hpp"
#include "zr_vx_core/host/earlier_quad_tspline.hpp"

using namespace native_test;
using namespace zr_vx_core;
using platform::workbench::FaultKind;
using platform::workbench::Faults;

namespace {

class EarlierRoutes : public NativeHostTest {
 protected:
  std::string earlier_error(const std::vector<Ptr<platform::MeshBody>>& meshes) {
    try {
      _convert_quadmesh_to_tspline(app, app->ui(), comp, meshes);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(EarlierRoutes, EarlierRouteTakesTheNewBodiesOfItsOwnFinishedForm) {
  const std::string obj = grid_obj(3, 2) + second_piece(3, 2);
  auto meshes = import(obj);
  ASSERT_EQ(meshes.size(), 2u);
  // The dialog is committed as the host remembers it: the quad-mesh direction here.
  host->settings()["TSplineConvertQuadMeshCommand"]["conversionType"] = 2;
  const auto [form, bodies] = _convert_quadmesh_to_tspline(app, app->ui(), comp, meshes);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->name(), "ZR Quad Mesh -> T-Spline");
  EXPECT_EQ(design->activeEditObject(), comp);  // the edit is finished
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]->name(), "ZR_TSpline_Result_001");
  EXPECT_EQ(bodies[1]->name(), "ZR_TSpline_Result_002");
  EXPECT_NEAR(bodies[0]->area(), 6.0, 1e-9);
  EXPECT_NEAR(bodies[1]->area(), 1.0, 1e-9);
  // The known id is tried twice, then the listing's Form Convert starts.
  EXPECT_EQ(host->count("Commands.Start TSpline2BRepCommand"), 2);
  EXPECT_EQ(log_count("TSpline convert candidates discovered: ['TSplineConvertQuadMeshCommand']"), 1);
  EXPECT_EQ(log_count("convert started via discovered command: TSplineConvertQuadMeshCommand"), 1);
  EXPECT_EQ(app->ui()->activeSelections()->count(), 0u);

  // A body that existed before is never a result: a second run adds only its own.
  auto one = import(grid_obj(1, 1), "one.obj");
  const auto second = _convert_quadmesh_to_tspline(app, app->ui(), comp, one);
  ASSERT_EQ(second.second.size(), 1u);
  EXPECT_NEAR(second.second[0]->area(), 1.0, 1e-9);
  EXPECT_EQ(second.second[0]->name(), "ZR_TSpline_Result_001");
}

TEST_F(EarlierRoutes, EarlierRouteFailuresDeleteTheFormTheyMade) {
  EXPECT_EQ(earlier_error({}), "no valid quad MeshBody to convert");
  EXPECT_EQ(comp->features()->formFeatures()->count(), 0u);

  // The remembered direction (T-Spline to BRep) makes nothing: no result, the Form goes.
  auto meshes = import(grid_obj(2, 2));
  EXPECT_EQ(earlier_error(meshes), "Quad->TSpline conversion failed: Quad->TSpline conversion produced no bodies (Convert "
                                   "command may have changed in this Fusion build)");
  EXPECT_EQ(comp->features()->formFeatures()->count(), 0u);
  EXPECT_TRUE(forms()->allTSplines().empty());

  // No convert command at all: the start failure is the kept error.
  form_switches().missing = true;
  EXPECT_EQ(earlier_error(meshes), "Quad->TSpline conversion failed: Could not start the Convert command (tried: "
                                   "TSpline2BRepCommand): Commands.Start: there is no command TSpline2BRepCommand");
  EXPECT_EQ(log_count("TSpline convert candidates discovered: []"), 1);
  form_switches().missing = false;

  // A mesh inside a base feature cannot be selected: no command starts.
  auto feature = comp->features()->baseFeatures()->add();
  ASSERT_TRUE(feature->startEdit());
  zrv_test::write_text(root_dir() / "bf.obj", grid_obj(1, 1));
  auto inside = comp->meshBodies()->add((root_dir() / "bf.obj").string(), platform::MeshUnits::CentimeterMeshUnit, feature);
  ASSERT_TRUE(feature->finishEdit());
  const int starts = host->count("Commands.Start TSpline2BRepCommand");
  EXPECT_EQ(earlier_error({inside->item(0)}), "Quad->TSpline conversion failed: MeshBody could not be pre-selected (meshes "
                                              "inside a BaseFeature cannot be selected).");
  EXPECT_EQ(host->count("Commands.Start TSpline2BRepCommand"), starts);
  EXPECT_EQ(comp->features()->formFeatures()->count(), 0u);

  // The Form refuses its edit: the error leaves at once and the empty Form stays.
  Faults::instance().arm("FormFeature.startEdit", FaultKind::Fail);
  EXPECT_EQ(earlier_error(meshes), "FormFeature.startEdit failed");
  EXPECT_EQ(comp->features()->formFeatures()->count(), 1u);
}

// A command-created handler that opens a Form session, as the host's Create Form does;
// `only_when_active` limits it to starts through the host's text command.
class OpensForm : public platform::CommandCreatedEventHandler {
 public:
  OpensForm(std::shared_ptr<platform::workbench::FormStore> store, Ptr<platform::UserInterface> ui, std::string active_id,
            bool finish = false)
      : store_(std::move(store)), ui_(std::move(ui)), active_id_(std::move(active_id)), finish_(finish) {}
  void notify(const Ptr<platform::CommandCreatedEventArgs>&) override {
    if (!active_id_.empty() && ui_->activeCommand() != active_id_) return;
    store_->openSession();
    if (finish_ && store_->editing()) store_->editing()->finishEdit();
  }

 private:
  std::shared_ptr<platform::workbench::FormStore> store_;
  Ptr<platform::UserInterface> ui_;
  std::string active_id_;
  bool finish_;
};

class CreateFormViaUi : public NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    // The first text command (the start by the internal id) is refused by this host.
    Faults::instance().arm("Application.executeTextCommand", FaultKind::Throw);
  }
  Ptr<platform::FormFeature> create(double timeout = 20.0) {
    return _create_form_feature_via_ui_v1712(app, app->ui(), design, timeout);
  }
  void hook(const std::string& id, Ptr<platform::CommandCreatedEventHandler> handler) {
    app->ui()->definitions()->find(id)->createdEvent()->add(std::move(handler));
  }
};

TEST_F(CreateFormViaUi, TheToolbarsDefinitionOpensTheForm) {
  hook("FormCreateCommand", std::make_shared<OpensForm>(forms(), app->ui(), ""));
  auto form = create();
  ASSERT_TRUE(form);
  EXPECT_EQ(design->activeEditObject(), form);
  EXPECT_EQ(log_count("DIRECT-TS[1u] Commands.Start known id failed: injected fault: Application.executeTextCommand"), 1);
  EXPECT_EQ(log_count("DIRECT-TS[1u] Create-Form candidates: [(-1, 'FormCreateCommand', 'Create Form [panel:SolidCreateFormPanel "
                      "leftmost]'), (0, 'FormCreateCommand', 'Create Form')]"),
            1);
  EXPECT_EQ(log_count("DIRECT-TS[1u] executing command definition: FormCreateCommand (Create Form [panel:SolidCreateFormPanel "
                      "leftmost])"),
            1);
  EXPECT_EQ(log_count("DIRECT-TS[1u] Form entered via definition (FormCreateCommand)"), 1);
}

TEST_F(CreateFormViaUi, ANewFormOutsideTheEditCountsOnlyAgainstAKnownBaseline) {
  // The command adds a Form and finishes it at once: the newest feature is taken.
  hook("FormCreateCommand", std::make_shared<OpensForm>(forms(), app->ui(), "", true));
  auto form = create();
  ASSERT_TRUE(form);
  EXPECT_EQ(form_features()->count(), 1u);
  EXPECT_NE(design->activeEditObject(), form);

  // With the baseline unreadable only the edit object counts: both candidates wait their 6 s.
  Faults::instance().arm("Application.executeTextCommand", FaultKind::Throw);
  Faults::instance().arm("Features.formFeatures", FaultKind::Empty);
  const double t0 = steady->now();
  EXPECT_FALSE(create());
  EXPECT_GE(steady->now() - t0, 12.0);
  EXPECT_LT(steady->now() - t0, 12.5);
  EXPECT_EQ(log_count("DIRECT-TS[1u] UI form-create launch failed: Could not start the command (tried: SculptCreateFormCommand, "
                      "CreateFormCommand, FusionCreateFormCommand, SculptActivate, ActivateSculptEnvironmentCommand): "),
            1);
}

TEST_F(CreateFormViaUi, TheUserInterfaceCommandIsTheLastStage) {
  // A sculpt command that opens the Form only when started by its id, not by its definition.
  app->ui()->definitions()->addButtonDefinition("SculptCreateFormCommand", "Sculpt", "Sculpt");
  hook("SculptCreateFormCommand", std::make_shared<OpensForm>(forms(), app->ui(), "SculptCreateFormCommand"));
  const double t0 = steady->now();
  auto form = create();
  ASSERT_TRUE(form);
  // Three candidates (the panel's control, the named definition, the sculpt id) waited 6 s each.
  EXPECT_GE(steady->now() - t0, 18.0);
  EXPECT_EQ(log_count("DIRECT-TS[1u] Form entered via UI command (SculptCreateFormCommand)"), 1);

  // The command starts but no Form comes: the stage's own time-out, the command left running.
  ASSERT_TRUE(form->finishEdit());
  Faults::instance().arm("Application.executeTextCommand", FaultKind::Throw);
  app->ui()->definitions()->find("SculptCreateFormCommand")->createdEvent()->disconnectAll();
  const double t1 = steady->now();
  EXPECT_FALSE(create(3.0));
  EXPECT_GE(steady->now() - t1, 18.0 + 3.0);
  EXPECT_EQ(log_count("DIRECT-TS[1u] UI form-create timed out (command=SculptCreateFormCommand); falling back to "
                      "formFeatures.add"),
            1);
  EXPECT_EQ(app->ui()->activeCommand(), "SculptCreateFormCommand");
}

}  // namespace
