#pragma once
// Loading the geometry engine once per process, and the version checks.
#include <string>

namespace zr_vx_core {

// The loaded geometry engine as the add-in reaches it: its version text and its
// component-wide values, by name.
struct EngineModule {
  std::string ENGINE_VERSION;
  std::string* NODE_SPACING_MODE = nullptr;
  double* NODE_SPACING_TOL = nullptr;
  std::string* LAST_CORNER_REDUCTION = nullptr;
};

// Loads the engine on the first call and remembers the outcome; never retries. True
// when the engine is available.
bool _ensure_engine();
// Compares the manifest's "version" with the build tag and logs the outcome.
void _check_manifest_version();
// "v" and the engine's geometry version ("v5.41"), or "v?".
std::string _engine_version_short();

// Test hook: make the engine's initialisation fail on the next load attempts.
void set_engine_load_failure_for_tests(bool fail);

}  // namespace zr_vx_core
