#pragma once
// The product's identity: five text constants that name it.
#include <string_view>

namespace product_config {

inline constexpr std::string_view PRODUCT_ID = "ZR_VANTRO";
inline constexpr std::string_view PRODUCT_NAME = "ZR Vantro";
inline constexpr std::string_view PRODUCT_VERSION = "2.0.1";
inline constexpr std::string_view GEOMETRY_VERSION = "5.41";
inline constexpr std::string_view BUILD_CHANNEL = "production";

// The add-in holds the identity component through this record; it is loaded at
// add-in load time and may be missing (the add-in then goes on without it).
struct ProductIdentity {
  std::string_view PRODUCT_ID;
  std::string_view PRODUCT_NAME;
  std::string_view PRODUCT_VERSION;
  std::string_view GEOMETRY_VERSION;
  std::string_view BUILD_CHANNEL;
};

// Returns the identity record. Throws when a test hook asked the load to fail.
ProductIdentity load();

// Test hook: make the next loads fail (true) or succeed again (false).
void set_load_failure_for_tests(bool fail);

}  // namespace product_config
