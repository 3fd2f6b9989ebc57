/*
 * Puts a "v" before the product and geometry version constants of the configuration, so "5.41"
 * comes out as "v5.41".
 */
#include "zr_vx_core/host/obj_header.hpp"

#include "product_config/product_config.hpp"

namespace zr_vx_core {

namespace {
std::string tagged(std::string_view version) {
  std::string out(1, 'v');
  out.append(version);
  return out;
}
}  // namespace

std::string obj_header_build_tag() { return tagged(product_config::PRODUCT_VERSION); }

std::string obj_header_engine_version() { return tagged(product_config::GEOMETRY_VERSION); }

}  // namespace zr_vx_core
