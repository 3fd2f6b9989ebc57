/*
 * Builds the one AddinState on first use and works out the folders it needs. state() keeps the
 * result of load_addin_state() in a function static, so no load step may call state() or _log():
 * that would enter the static's initialisation again.
 */
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/state.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/api/os.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {
namespace {

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

AddinState load_addin_state() {
  AddinState s;
  s.ADDIN_DIR = _resolve_addin_dir();
  // The identity component is linked in; its load can still fail, and the add-in then
  // goes on without it.
  try {
    s._product = product_config::load();
  } catch (...) {
    rethrow_interrupt();
    s._product.reset();
  }
  s.LOG_PATH = _initial_log_path();
  return s;
}

}  // namespace

AddinState& state() {
  static AddinState s = load_addin_state();
  return s;
}

// Assigns into the same object, so references taken earlier from state() stay valid but see fresh
// values.
void reset_addin_state_for_tests() { state() = load_addin_state(); }

std::string _own_module_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&_own_module_folder), &info) == 0 || !info.dli_fname)
    throw std::runtime_error("the add-in's own file cannot be located");
  std::filesystem::path p = std::filesystem::absolute(info.dli_fname);
  return p.parent_path().string();
}

std::string _resolve_addin_dir_from(const std::string& own_folder) {
  auto env = platform::OperatingSystem::get()->env("ZR_VX_ADDIN_DIR");
  if (env && !env->empty()) {
    // With an error code, a path that cannot be examined counts as no folder instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_directory(*env, ec)) return *env;
  }
  std::filesystem::path here(own_folder);
  std::filesystem::path parent = here.parent_path();
  // "/a/lib/cp312" gives "/a", while "/a/lib/x" is returned unchanged.
  if (lower(parent.filename().string()) == "lib" && lower(here.filename().string()).rfind("cp", 0) == 0)
    return parent.parent_path().string();
  return here.string();
}

std::string _resolve_addin_dir() { return _resolve_addin_dir_from(_own_module_folder()); }

void _reset_dialog_state() {
  auto& s = state();
  s.ACTIVE_NECK_PREVIEW_PLAN_V1772.reset();
  s.NECK_CALC_BUSY_V1772 = false;
  s.SOURCE_NECK_SPLIT_FEATURES_V1775.clear();
  s.LAST_VALIDATE_ERROR_V1775.clear();
}

}  // namespace zr_vx_core
