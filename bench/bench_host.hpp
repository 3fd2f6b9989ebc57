#pragma once
// A workbench host for the benchmarks that run the add-in: a scripted operating system whose
// temporary and home folders are a scratch folder of the benchmark's own, a workbench
// application, and freshly loaded add-in state in English. Everything is put back when it goes.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/api/application.hpp"
#include "platform/api/os.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/ui_os.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zrv_bench {

class BenchHost {
 public:
  // `name` names the scratch folder under the system temporary folder.
  explicit BenchHost(const std::string& name)
      : root(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(root);
    auto os = std::make_shared<platform::workbench::ScriptedOperatingSystem>();
    os->temp = root.string();
    os->home = root.string();
    platform::OperatingSystem::set(os);
    app = std::make_shared<platform::workbench::WorkbenchApp>();
    platform::Application::set(app);
    zr_vx_core::reset_addin_state_for_tests();
    zr_vx_core::state()._app = app;
    zr_vx_core::state().LANG_SAVED = "en";
  }
  ~BenchHost() {
    platform::Application::set(nullptr);
    zr_vx_core::reset_addin_state_for_tests();
    platform::OperatingSystem::set(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;

  std::filesystem::path root;
  std::shared_ptr<platform::workbench::WorkbenchApp> app;
};

}  // namespace zrv_bench
