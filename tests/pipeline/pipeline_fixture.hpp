#pragma once
// A clean add-in bound to a workbench host whose active design is a real shape: scripted
// operating system with private folders, a fixed log clock, no armed faults, default import
// switches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/os.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/mesh_bodies.hpp"
#include "platform/workbench/ui_os.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace pipeline_test {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("zrv_pipeline_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "tmp");
    fs::create_directories(root / "home");
    os = std::make_shared<platform::workbench::ScriptedOperatingSystem>();
    os->temp = (root / "tmp").string();
    os->home = (root / "home").string();
    platform::OperatingSystem::set(os);
    platform::workbench::Faults::instance().clear();
    platform::workbench::MeshImportSwitches::instance().reset();
    zr_vx_core::set_engine_load_failure_for_tests(false);
    zr_vantro_engine::reset_engine_state();
    app = std::make_shared<platform::workbench::WorkbenchApp>();
    platform::Application::set(app);
    zr_vx_core::reset_addin_state_for_tests();
    zr_vx_core::state().clock_for_tests = [this] { return clock; };
    zr_vx_core::state()._app = app;
    zr_vx_core::state().LANG_SAVED = "en";
  }

  void TearDown() override {
    platform::workbench::Faults::instance().clear();
    platform::workbench::MeshImportSwitches::instance().reset();
    zr_vx_core::set_engine_load_failure_for_tests(false);
    zr_vantro_engine::reset_engine_state();
    platform::Application::set(nullptr);
    zr_vx_core::reset_addin_state_for_tests();
    platform::OperatingSystem::set(nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Makes `d` the active design.
  void use(const platform::Ptr<platform::workbench::WorkbenchDesign>& d) {
    design = d;
    app->setActiveProduct(d);
  }

  std::vector<platform::Ptr<platform::BRepFace>> faces_of_body(std::size_t body = 0) const {
    std::vector<platform::Ptr<platform::BRepFace>> out;
    auto b = design->rootComponent()->bRepBodies()->item(body);
    auto fs_ = b->faces();
    for (std::size_t i = 0; i < fs_->count(); ++i) out.push_back(fs_->item(i));
    return out;
  }

  std::string log_text() const { return read_text(zr_vx_core::state().LOG_PATH); }

  fs::path root;
  std::time_t clock = 1798200000;
  std::shared_ptr<platform::workbench::ScriptedOperatingSystem> os;
  std::shared_ptr<platform::workbench::WorkbenchApp> app;
  platform::Ptr<platform::workbench::WorkbenchDesign> design;
};

}  // namespace pipeline_test
