/*
 * Translates between density modes and their words; both directions end in mixed, so each word
 * produced here reads back as the mode it came from.
 */
#include "zr_vx_core/blocks/density_mode.hpp"

namespace zr_vx_core {

std::string density_mode_code(DensityMode mode) {
  switch (mode) {
    case DensityMode::uv: return "uv";
    case DensityMode::tolerance: return "tolerance";
    case DensityMode::mixed: break;
  }
  return "mixed";
}

DensityMode density_mode_from_option(const std::optional<std::string>& word) {
  if (word == "uv") return DensityMode::uv;
  if (word == "tolerance") return DensityMode::tolerance;
  return DensityMode::mixed;
}

}  // namespace zr_vx_core
