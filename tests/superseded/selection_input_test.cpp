// The earlier reader of the dialog's target-face selection, on a workbench dialog holding real
// faces of a box.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/ui_commands.hpp"
#include "tests/superseded/superseded_util.hpp"
#include "zr_vx_core/superseded/selection_input.hpp"

namespace {

using namespace superseded_test;
using platform::Base;
using platform::workbench::WorkbenchCommand;
using platform::workbench::WorkbenchSelectionInput;

class SelectionInputTest : public HostTest {
 protected:
  // The base set-up runs first. A failed fatal assertion in here keeps the test body from running,
  // so the tests can use pick without checking it.
  void SetUp() override {
    HostTest::SetUp();
    design = platform::workbench::fixtures::box();
    faces = faces_of(design);
    body = bodies_of(design).at(0);
    // The selection sits in a tab, as in the dialog, so the look-up has to descend.
    cmd = std::make_shared<WorkbenchCommand>("cmd");
    auto tab = cmd->commandInputs()->addTabCommandInput("basicTab", "Basic")->children();
    // A second input with another id stands before the selection, so the look-up has to go by id
    // and not by position.
    tab->addBoolValueInput("keepSourceSolid", "Keep", true);
    pick = std::dynamic_pointer_cast<WorkbenchSelectionInput>(tab->addSelectionInput("faces", "Faces", "pick"));
    ASSERT_TRUE(pick);
  }

  Ptr<platform::Design> design;
  std::vector<Ptr<platform::BRepFace>> faces;
  Ptr<platform::BRepBody> body;
  std::shared_ptr<WorkbenchCommand> cmd;
  std::shared_ptr<WorkbenchSelectionInput> pick;
};

TEST_F(SelectionInputTest, ReadsTheEntitiesInOrderUntilAReadFails) {
  // The faces and the body are held as Base pointers so that one list can mix both kinds and
  // compare directly with what the reader returns.
  const Ptr<Base> f0 = faces.at(0), f1 = faces.at(1), f2 = faces.at(2), b = body;
  // A row gives what the selection holds, the fault to arm and the entities expected back. In
  // arm(..., 1, 1) the last two numbers are one faulty read after one good one, so the fault hits
  // f1. An empty entity costs only that entry, giving f0, f2, while an empty selection stops the
  // walk at f0.
  struct Case {
    const char* what;
    std::vector<Ptr<Base>> held;
    std::function<void()> fault;
    std::vector<Ptr<Base>> expect;
  } cases[] = {
      {"faces in selection order", {f2, f0, f1}, [] {}, {f2, f0, f1}},
      {"an entity of another kind is kept", {f0, b, f1}, [] {}, {f0, b, f1}},
      {"a selection without an entity is skipped", {f0, nullptr, f1}, [] {}, {f0, f1}},
      {"nothing selected", {}, [] {}, {}},
      {"an entity that reads empty is skipped", {f0, f1, f2},
       [this] { arm("Selection.entity", FaultKind::Empty, 1, 1); }, {f0, f2}},
      {"an entity that cannot be read ends the walk", {f0, f1, f2},
       [this] { arm("Selection.entity", FaultKind::Throw, 1, 1); }, {f0}},
      {"a selection that cannot be read ends the walk", {f0, f1, f2},
       [this] { arm("SelectionCommandInput.selection", FaultKind::Throw, 1, 1); }, {f0}},
      {"a selection the host hands over empty ends the walk", {f0, f1, f2},
       [this] { arm("SelectionCommandInput.selection", FaultKind::Empty, 1, 1); }, {f0}},
      {"an unreadable count reads nothing", {f0, f1},
       [this] { arm("SelectionCommandInput.selectionCount", FaultKind::Throw); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one input, so its content is replaced each time, and the fault is armed only
    // afterwards, just ahead of the call under test.
    pick->setRaw(c.held);
    c.fault();
    EXPECT_EQ(zr_vx_core::_selected_faces_from_input_v1779(cmd->commandInputs()), c.expect);
    // A fault left armed would carry over into the next row.
    Faults::instance().clear();
  }
}

TEST_F(SelectionInputTest, NoFaceSelectionGivesNothing) {
  // The fixture's own input holds a face, yet the calls below are given other inputs, so that face
  // must not appear in their results.
  pick->setRaw({faces.at(0)});
  // Inputs without one of that id, and an input of that id that holds no selection.
  WorkbenchCommand other("other");
  other.commandInputs()->addBoolValueInput("keepSourceSolid", "Keep", true);
  EXPECT_TRUE(zr_vx_core::_selected_faces_from_input_v1779(other.commandInputs()).empty());
  WorkbenchCommand wrong_kind("wrong");
  wrong_kind.commandInputs()->addBoolValueInput("faces", "Faces", true);
  EXPECT_TRUE(zr_vx_core::_selected_faces_from_input_v1779(wrong_kind.commandInputs()).empty());
  // Null inputs are accepted and read as nothing selected.
  EXPECT_TRUE(zr_vx_core::_selected_faces_from_input_v1779(nullptr).empty());
}

}  // namespace
