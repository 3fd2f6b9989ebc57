#pragma once
// The two version texts of the quad-cage OBJ header.
#include <string>

namespace zr_vx_core {

// The add-in's build tag, for instance "v2.0.1".
std::string obj_header_build_tag();
// The short geometry-engine version, for instance "v5.41".
std::string obj_header_engine_version();

}  // namespace zr_vx_core
