#pragma once
// Where the tests and benchmarks find the real STEP models: the project's own copy in
// tests/data/step/, unless the build was configured with ZRV_SHARED_DIR pointing elsewhere.
#include <string>

namespace zrv_test {

inline std::string step_model_path(const std::string& file) { return std::string(ZRV_STEP_MODELS_DIR) + "/" + file; }

}  // namespace zrv_test
