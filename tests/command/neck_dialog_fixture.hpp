#pragma once
// The command's dialog opened on a design, with the user interface bound, for tests that walk
// the neck workflow as a user does: select faces, calculate and accept, choose, OK.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dialog_fixture.hpp"
#include "platform/workbench/custom_graphics.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/command/execute_handler.hpp"
#include "zr_vx_core/command/neck_flow.hpp"

namespace command_test {

class NeckDialogTest : public DialogTest {
 public:
  void TearDown() override {
    zr_vx_core::set_execute_build_for_tests(nullptr);
    DialogTest::TearDown();
  }

  // Opens the dialog on `d`: the active document, the design of the command's transaction.
  void open_on(platform::Ptr<platform::workbench::WorkbenchDesign> d) {
    design = std::move(d);
    app->setActiveProduct(design);
    zr_vx_core::state()._ui = app->ui();
    cmd = open_dialog();
    cmd->setDesign(design);
  }

  std::vector<platform::Ptr<platform::Base>> faces_of_body(std::size_t body = 0) const {
    std::vector<platform::Ptr<platform::Base>> out;
    auto faces = design->rootComponent()->bRepBodies()->item(body)->faces();
    for (std::size_t i = 0; i < faces->count(); ++i) out.push_back(faces->item(i));
    return out;
  }

  std::shared_ptr<zr_vx_core::NeckPlan> plan() const { return zr_vx_core::state().ACTIVE_NECK_PREVIEW_PLAN_V1772; }

  std::string status() const {
    return platform::cast<platform::TextBoxCommandInput>(cmd->find("neckPreviewStatus"))->text();
  }

  bool logged(const std::string& line) const {
    const auto lines = log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The position of the first log entry that begins with `prefix` at or after `from`; -1 when none.
  int log_index(const std::string& prefix, int from = 0) const {
    const auto lines = log_lines();
    for (int i = std::max(0, from); i < static_cast<int>(lines.size()); ++i)
      if (lines[static_cast<std::size_t>(i)].rfind(prefix, 0) == 0) return i;
    return -1;
  }

  // Replaces the conversion with one that records its request and answers `outcome`, or throws
  // `error` (after the real run when `after_real_run`).
  void record_runs(zr_vx_core::BuildOutcome outcome = {}) {
    zr_vx_core::set_execute_build_for_tests([this, outcome](const zr_vx_core::BuildRequest& r) {
      requests.push_back(r);
      return outcome;
    });
  }

  platform::Ptr<platform::workbench::WorkbenchDesign> design;
  std::shared_ptr<platform::workbench::WorkbenchCommand> cmd;
  std::vector<zr_vx_core::BuildRequest> requests;
};

}  // namespace command_test
