/*
 * Loads the geometry engine on first demand and keeps the outcome in the shared state, where later
 * calls read it instead of loading again. After a successful load the state holds a module object;
 * after a failure it holds no module and an error text instead. Asking for the short version text
 * goes through the same load. The manifest check works without the engine and only writes to the
 * log.
 */
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "zr_vantro_engine/frame.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/json_text.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

std::atomic<bool> g_fail_engine_load{false};

std::shared_ptr<EngineModule> load_engine_module() {
  // Stays an empty function unless the test hook is set. The failure is raised when the engine
  // calls the loader, not here.
  zr_vantro_engine::OverrideLoader overrides;
  if (g_fail_engine_load.load()) {
    overrides = []() -> std::optional<zr_vantro_engine::VectorOverrides> {
      throw std::runtime_error("zr_vantro_engine: component initialisation failed");
    };
  }
  zr_vantro_engine::load_engine({}, overrides);
  auto m = std::make_shared<EngineModule>();
  m->ENGINE_VERSION = zr_vantro_engine::ENGINE_VERSION;
  // These three point at the engine's own variables, so a write through them changes the engine
  // itself, while ENGINE_VERSION is a copy.
  m->NODE_SPACING_MODE = &zr_vantro_engine::NODE_SPACING_MODE;
  m->NODE_SPACING_TOL = &zr_vantro_engine::NODE_SPACING_TOL;
  m->LAST_CORNER_REDUCTION = &zr_vantro_engine::LAST_CORNER_REDUCTION;
  return m;
}

std::string trim(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

void set_engine_load_failure_for_tests(bool fail) { g_fail_engine_load.store(fail); }

bool _ensure_engine() {
  auto& s = state();
  // Only NotTried goes on to load. Failed answers false at once, so a failed load is not repeated.
  if (s.VANTRO_ENGINE_AVAILABLE != EngineLoad::NotTried) return s.VANTRO_ENGINE_AVAILABLE == EngineLoad::Loaded;
  try {
    auto module = load_engine_module();
    s._vx = std::move(module);
    s.VANTRO_ENGINE_AVAILABLE = EngineLoad::Loaded;
    s.VANTRO_ENGINE_IMPORT_ERROR.clear();
  } catch (const std::exception& e) {
    // Comes before the failure is recorded: if it throws, the state stays NotTried and the next
    // call loads again.
    rethrow_interrupt();
    s._vx.reset();
    s.VANTRO_ENGINE_AVAILABLE = EngineLoad::Failed;
    s.VANTRO_ENGINE_IMPORT_ERROR = traceback_text(e);
  } catch (...) {
    s._vx.reset();
    s.VANTRO_ENGINE_AVAILABLE = EngineLoad::Failed;
    s.VANTRO_ENGINE_IMPORT_ERROR = "unknown error";
  }
  return s.VANTRO_ENGINE_AVAILABLE == EngineLoad::Loaded;
}

void _check_manifest_version() {
  try {
    std::string path = (std::filesystem::path(state().ADDIN_DIR) / "ZRVantro.manifest").string();
    ordered_json data = _parse_json_text(_read_file_text(path));
    if (!data.is_object()) throw std::runtime_error("the manifest is not a JSON object");
    std::string mver;
    auto it = data.find("version");
    // A version that is not a string is compared by its JSON text, so the number 5 is read as "5".
    if (it != data.end()) mver = trim(_json_text_form(*it));
    // Leading letters v are dropped from the tag only: "v1.2" is compared as "1.2", and a manifest
    // that says "v1.2" counts as a mismatch.
    std::string bver(BUILD_TAG);
    while (!bver.empty() && (bver.front() == 'v' || bver.front() == 'V')) bver.erase(0, 1);
    if (!mver.empty() && mver != bver)
      _log("VERSION MISMATCH: manifest=" + mver + " but BUILD_TAG=" + bver +
           " -- Fusion will display the manifest value");
    else
      _log("VERSION: manifest=" + mver + " matches BUILD_TAG");
  } catch (const std::exception& e) {
    rethrow_interrupt();
    _log(std::string("VERSION: manifest check skipped (") + e.what() + ")");
  }
}

std::string _engine_version_short() {
  try {
    _ensure_engine();
  } catch (...) {
    rethrow_interrupt();
  }
  try {
    auto& vx = state()._vx;
    std::string raw = vx ? vx->ENGINE_VERSION : std::string();
    return zr_vantro_engine::engine_version_short(raw);
  } catch (...) {
    rethrow_interrupt();
    return "v?";
  }
}

}  // namespace zr_vx_core
