// The conversion through the dialog against the former direct call of the build: on every face of
// a box and of the filleted box, over a table of settings, the dialog gives the same build
// arguments (its neck plan, scope and split confirmation aside) and the same OBJ cage.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "apps/zrvantro/convert_command.hpp"
#include "apps/zrvantro/dialog_driver.hpp"
#include "tests/command/build_request_checks.hpp"
#include "tests/command/dialog_fixture.hpp"
#include "platform/workbench/transaction.hpp"
#include "zr_vx_core/pipeline/execute_build.hpp"
#include "zr_vx_core/blocks/reachability.hpp"
#include "zr_vx_core/neck/neck_plan_calc.hpp"
#include "zr_vx_core/command/startup.hpp"

using namespace command_test;
using namespace platform;
using namespace platform::workbench;

namespace {

// The cage of an OBJ file: its vertex and face lines (the header names the build).
std::string cage_lines(const std::string& path) {
  std::ifstream in(path);
  std::string out, line;
  while (std::getline(in, line))
    if (line.rfind("v ", 0) == 0 || line.rfind("f ", 0) == 0) out += line + "\n";
  return out;
}

std::vector<Ptr<BRepFace>> all_faces(const Ptr<WorkbenchDesign>& design) {
  std::vector<Ptr<BRepFace>> faces;
  auto list = design->rootComponent()->bRepBodies()->item(0)->faces();
  for (std::size_t i = 0; i < list->count(); ++i) faces.push_back(list->item(i));
  return faces;
}

class DialogOracle : public DialogTest {
 protected:
  // A freshly started add-in in a fresh host holding `design`.
  void start_host(const Ptr<WorkbenchDesign>& design) {
    reload();
    zr_vx_core::state().LANG_SAVED = "en";
    zr_vx_core::state().LOG_PATH = log_path.string();
    app = std::make_shared<WorkbenchApp>();
    addDesignLayout(*app->ui());
    Application::set(app);
    app->setActiveProduct(design);
    zr_vx_core::run(R"({"IsApplicationStartup": true})");
  }
};

}  // namespace

TEST_F(DialogOracle, TheDialogGivesTheDirectCallsArgumentsAndCage) {
  std::vector<zrvantro::ConvertSettings> table(4);
  table[0].output_mode = "obj";
  table[1].tolerance_mm = 0.05;
  table[1].min_element_mm = 0.0;
  table[1].max_element_mm = 20.0;
  table[1].output_mode = "mesh";
  table[2].surface_tolerance_mm = 0.002;
  table[2].obj_unit = "cm";
  table[2].output_mode = "obj";
  table[2].max_face_div = 96;
  table[3].density = "uniform";
  table[3].boundary_tolerance_mm = 0.2;
  table[3].u_div = table[3].v_div = 12;
  table[3].output_mode = "obj";
  for (const char* model : {"box", "boxFilletedVerticalEdges"}) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      SCOPED_TRACE(std::string(model) + " settings row " + std::to_string(i));
      auto& settings = table[i];
      settings.show_progress = false;

      auto through = fixtures::byName(model);
      start_host(through);
      std::ostringstream sink;
      const auto drive = zrvantro::drive_dialog(app, through, all_faces(through), settings, sink);
      ASSERT_EQ(drive.refused, "");
      ASSERT_FALSE(drive.execute_failed);
      ASSERT_TRUE(drive.request && drive.outcome);
      EXPECT_EQ(drive.request->multi_neck_scope, "merge_all") << "neither model has a neck";
      EXPECT_TRUE(drive.request->precomputed_neck_plan);
      const std::string dialog_cage = cage_lines(drive.outcome->obj_path);
      zr_vx_core::stop("{}");

      auto direct_design = fixtures::byName(model);
      start_host(direct_design);
      // The former direct call, with the dialog's scope and split confirmation (its hidden box is
      // always on; the command line used to call the build with it off, which changes the
      // filleted box's cage) and without a plan.
      auto direct = zrvantro::dialog_request(settings, all_faces(direct_design));
      direct.confirm_neck_split = drive.request->confirm_neck_split;
      direct.multi_neck_scope = drive.request->multi_neck_scope;
      // The dialog's run follows its neck calculation, whose region preparation leaves the
      // engine's boundary node spacing set for the rest of the process: the direct call gets the
      // same calculation first (it changes nothing in the design).
      zr_vx_core::_calculate_neck_preview_plan_v1772(
          direct.faces, static_cast<double>(direct.u_div), static_cast<double>(direct.v_div),
          static_cast<double>(direct.samples_per_coedge), direct.fit_tol_cm, direct.boundary_tol_cm,
          static_cast<double>(direct.boundary_auto_max_div),
          static_cast<double>(zr_vx_core::_effective_brep_edge_cap_v1760(static_cast<double>(direct.max_face_div),
                                                                         static_cast<double>(direct.tspline_quad_limit))));
      std::string direct_cage;
      {
        DesignTransaction transaction(direct_design);
        direct_cage = cage_lines(zr_vx_core::_execute_build(direct).obj_path);
      }
      zr_vx_core::stop("{}");

      expect_same_request(*drive.request, direct);
      EXPECT_FALSE(dialog_cage.empty());
      // Compared line by line, so that a difference names its first line, not two whole cages.
      const auto a = zrv_test::lines_of(dialog_cage), b = zrv_test::lines_of(direct_cage);
      EXPECT_EQ(a.size(), b.size());
      const auto first = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
      if (first.first != a.end() || first.second != b.end())
        ADD_FAILURE() << "first difference at line " << (first.first - a.begin()) << ": "
                      << (first.first != a.end() ? *first.first : "(end)") << " | "
                      << (first.second != b.end() ? *first.second : "(end)");
    }
  }
}
