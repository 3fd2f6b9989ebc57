/*
 * Hands out the constant product identity, or throws while the shared flag is set.
 */
#include "product_config/product_config.hpp"

#include <atomic>
#include <stdexcept>

namespace product_config {
namespace {
std::atomic<bool> g_fail_load{false};
}

ProductIdentity load() {
  if (g_fail_load.load()) throw std::runtime_error("product_config could not be loaded");
  // Keep the order of ProductIdentity's fields: all are string_view, so a swap still compiles.
  return ProductIdentity{PRODUCT_ID, PRODUCT_NAME, PRODUCT_VERSION, GEOMETRY_VERSION, BUILD_CHANNEL};
}

void set_load_failure_for_tests(bool fail) { g_fail_load.store(fail); }

}  // namespace product_config
