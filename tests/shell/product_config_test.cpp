/*
 * Pins the identity strings that load() returns and checks that the test hook makes it throw only
 * while set.
 */
#include <gtest/gtest.h>

#include "product_config/product_config.hpp"

TEST(ProductConfig, IdentityConstantsAndLoadFailureHook) {
  auto id = product_config::load();
  EXPECT_EQ(id.PRODUCT_NAME, "ZR Vantro");
  EXPECT_EQ(id.PRODUCT_VERSION, "2.0.1");
  EXPECT_EQ(id.GEOMETRY_VERSION, "5.41");
  product_config::set_load_failure_for_tests(true);
  EXPECT_THROW(product_config::load(), std::runtime_error);
  // The flag outlives a single load() call, so it must be cleared here.
  product_config::set_load_failure_for_tests(false);
  EXPECT_NO_THROW(product_config::load());
}
