#pragma once
// The add-in's command opened in a fresh workbench host, for tests that drive the dialog as a
// user does.
#include <gtest/gtest.h>

#include <string>

#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/ui_commands.hpp"
#include "platform/workbench/ui_user_interface.hpp"
#include "tests/support/clean_host.hpp"
#include "zr_vx_core/command/created_handler.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace command_test {

using platform::workbench::WorkbenchCommand;

class DialogTest : public zrv_test::CleanHostTest {
 protected:
  DialogTest() : CleanHostTest("zrv_command_test_") {}

  void SetUp() override {
    CleanHostTest::SetUp();
    zr_vx_core::state().LANG_SAVED = "en";
    log_path = zrv_test::use_private_log("zrv_command_");
  }
  void TearDown() override {
    std::filesystem::remove(log_path);
    CleanHostTest::TearDown();
  }

  // Opens the command through its definition, as pressing the toolbar button does, and answers
  // the dialog the created handler built.
  std::shared_ptr<WorkbenchCommand> open_dialog() {
    auto defs = app->ui()->commandDefinitions();
    auto def = defs->itemById("zrvTestCommand");
    if (!def) {
      def = defs->addButtonDefinition("zrvTestCommand", "ZR Vantro", "");
      def->commandCreated()->add(std::make_shared<zr_vx_core::CommandCreatedHandler>());
    }
    def->execute();
    app->doEvents();
    auto wdef = std::dynamic_pointer_cast<platform::workbench::WorkbenchCommandDefinition>(def);
    return wdef->commands().back();
  }

  std::vector<std::string> log_lines() const { return zrv_test::log_entries_without_stamps(log_path); }

  std::filesystem::path log_path;
};

}  // namespace command_test
