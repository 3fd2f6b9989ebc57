/*
 * Turns an OutputMode into its code word and back through one shared table, so both directions
 * agree, and answers which modes import a mesh body and which leave a conversion for after the
 * command.
 */
#include "zr_vx_core/pipeline/output_mode.hpp"

#include <array>
#include <utility>

namespace zr_vx_core {

namespace {

constexpr std::array<std::pair<OutputMode, const char*>, 5> kCodes{{
    {OutputMode::organic_form, "organic_form"},
    {OutputMode::tspline, "tspline"},
    {OutputMode::mesh, "mesh"},
    {OutputMode::mesh_convert_dialog, "mesh_convert_dialog"},
    {OutputMode::obj, "obj"},
}};

}  // namespace

std::string output_mode_code(OutputMode mode) {
  for (const auto& [m, code] : kCodes)
    if (m == mode) return code;
  // Reached for a value with no row in kCodes, such as an enumerator added without one.
  return "organic_form";
}

std::optional<OutputMode> output_mode_from_code(std::string_view code) {
  for (const auto& [m, c] : kCodes)
    if (code == c) return m;
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, OutputMode mode) { return out << output_mode_code(mode); }

bool output_mode_defers(OutputMode mode) {
  return mode == OutputMode::organic_form || mode == OutputMode::tspline || mode == OutputMode::mesh_convert_dialog;
}

bool output_mode_imports(OutputMode mode) { return mode != OutputMode::obj; }

}  // namespace zr_vx_core
