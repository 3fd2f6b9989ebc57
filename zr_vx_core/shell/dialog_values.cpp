#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/dialog_values.hpp"

#include <algorithm>
#include <cmath>

#include "zr_vx_core/shell/dialog_reader.hpp"
#include "zr_vx_core/shell/input_lookup.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/shell/tolerances.hpp"

namespace zr_vx_core {
namespace {

double read_length_limit(const platform::Ptr<platform::CommandInputs>& inputs, const std::string& id) {
  return std::max(0.0, _dialog_number(inputs, id).value_or(0.0));
}

}  // namespace

void _configure_boundary_division_spacing(const RunSettings& run, const std::string& context) {
  const int mode = run.BOUNDARY_DIV_MODE;
  if (!_ensure_engine()) return;
  try {
    auto& vx = state()._vx;
    *vx->NODE_SPACING_MODE = "arc";
    *vx->NODE_SPACING_TOL = std::max(EDGE_TOLERANCE_FLOOR, run.DENSITY_TOL_CM);
    _log("Boundary division mode=" + std::to_string(mode) + " (" + *vx->NODE_SPACING_MODE + ")" +
         (context.empty() ? std::string() : " " + context));
  } catch (...) {
    rethrow_interrupt();
  }
}

double _follow_tolerance_cm(std::optional<double> basic_tolerance_cm, int boundary_div_mode,
                            std::optional<double> boundary_fit_tol_cm) {
  if (boundary_div_mode == 1) return std::max(EDGE_TOLERANCE_FLOOR, basic_tolerance_cm.value_or(0.0));
  return boundary_fit_tol_cm ? std::max(EDGE_TOLERANCE_FLOOR, *boundary_fit_tol_cm) : 0.005;
}

void _mirror_follow_tolerance(const platform::Ptr<platform::CommandInputs>& inputs, double follow_cm) {
  const std::string id = "boundaryFitTol";
  try {
    auto input = std::dynamic_pointer_cast<platform::ValueCommandInput>(_input_by_id(inputs, id));
    if (input && std::fabs(input->value() - follow_cm) > follow_cm * INPUT_CHANGE_FRACTION) {
      _mark_self_write_v1782(id);
      bool written = false;
      try {
        written = input->value(follow_cm);
      } catch (...) {
        rethrow_interrupt();
        written = false;
      }
      // A write that did not happen has no echo to absorb.
      if (!written) _discard_self_write_v1782(id);
    }
  } catch (...) {
    rethrow_interrupt();
  }
}

double _resolve_follow_tolerance_v1793(const platform::Ptr<platform::CommandInputs>& inputs,
                                       std::optional<double> basic_tolerance_cm, int boundary_div_mode) {
  if (boundary_div_mode == 1) {
    const double follow = _follow_tolerance_cm(basic_tolerance_cm, boundary_div_mode, std::nullopt);
    _mirror_follow_tolerance(inputs, follow);
    return follow;
  }
  return _follow_tolerance_cm(basic_tolerance_cm, boundary_div_mode, _dialog_number(inputs, "boundaryFitTol"));
}

double _read_min_element_len_cm_v17108(const platform::Ptr<platform::CommandInputs>& inputs) {
  return read_length_limit(inputs, "minElementLen");
}

double _read_max_element_len_cm_v1779(const platform::Ptr<platform::CommandInputs>& inputs) {
  return read_length_limit(inputs, "maxElementLen");
}

void _log_validate_state_v1782(const std::string& state_text, bool gate_ok, const std::string& note) {
  auto& s = state();
  ValidateKey key{state_text, gate_ok, note};
  if (s.NECK_VALIDATE_LAST_V1782 && *s.NECK_VALIDATE_LAST_V1782 == key) return;
  s.NECK_VALIDATE_LAST_V1782 = key;
  try {
    _log("validateInputs v1.7.84: state=" + state_text + " / gateWouldAllow=" + (gate_ok ? "YES" : "NO") +
         " / applied=" + (NECK_GATE_ENFORCE_V1782 ? "gate" : "always-valid") +
         (note.empty() ? std::string() : " / " + note));
  } catch (...) {
    rethrow_interrupt();
  }
}

void _mark_self_write_v1782(const std::string& input_id) {
  try {
    state().NECK_SELF_WRITE_ECHO_V1782.insert(input_id);
  } catch (...) {
    rethrow_interrupt();
  }
}

bool _consume_self_write_v1782(const std::string& input_id) {
  try {
    return state().NECK_SELF_WRITE_ECHO_V1782.erase(input_id) > 0;
  } catch (...) {
    rethrow_interrupt();
    return false;
  }
}

void _discard_self_write_v1782(const std::string& input_id) { state().NECK_SELF_WRITE_ECHO_V1782.erase(input_id); }

void _clear_self_write_marks_v1782() { state().NECK_SELF_WRITE_ECHO_V1782.clear(); }

std::string _boundary_div_mode_label_v1779(std::optional<int> index) {
  int i = std::max(0, std::min(1, index.value_or(0)));
  if (i == 0) return _tr("現在法（等分）", "Current (uniform)");
  return _tr("トレランス法（外形追従許容差から分割数を自動導出・等間隔）",
             "Tolerance (divisions derived from boundary-fit deviation, equal spacing)");
}

bool _sync_max_element_len_v1779(const platform::Ptr<platform::CommandInputs>& inputs,
                                 const std::optional<std::string>& /*refill*/) {
  auto input = _input_by_id(inputs, "maxElementLen");
  if (!input) return false;
  try {
    input->isEnabled(true);
  } catch (...) {
    rethrow_interrupt();
  }
  try {
    auto value_input = std::dynamic_pointer_cast<platform::ValueCommandInput>(input);
    if (!value_input) return false;
    return value_input->value() > 0.0;
  } catch (...) {
    rethrow_interrupt();
    return false;
  }
}

}  // namespace zr_vx_core
