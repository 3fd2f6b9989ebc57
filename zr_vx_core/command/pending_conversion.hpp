#pragma once
// The record a conversion run leaves for the deferred T-spline step: what was imported, where
// the cage files are and how the Form step is to be finished.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zr_vx_core/pipeline/output_mode.hpp"

namespace zr_vx_core {

struct PendingConversion {
  std::vector<std::string> mesh_names;  // the imported mesh bodies
  std::string summary;                  // the run's summary text
  std::string obj_path;
  std::string raw_obj_path;             // "" when the run wrote none
  std::string obj_unit = "mm";          // "mm" or "cm"
  bool open_merge_dialog = false;
  std::optional<OutputMode> deferred_mode;  // the run's output mode; no value before a run
  bool leave_form_open = false;         // the output mode is organic_form
  std::int64_t brep_face_limit = 0;
  std::string internal_seam_action = "none";  // "freeze" or "none"
  std::vector<std::string> open_body_tokens;  // the source bodies the run left open
  bool auto_form = false;

  // Written by the deferred conversion's firings; no value until a firing has written it.
  std::optional<bool> _settled;
  std::optional<std::string> auto_form_phase;   // "", "convert", "done", "organic_fallback"
  std::optional<int> auto_form_design_type;     // the host's design type before Create Form
  std::optional<int> auto_form_ffcount;         // Form features before Create Form, -1 unreadable
  std::optional<bool> auto_form_create_fired;
  std::optional<int> auto_form_wait_attempt;    // readiness retries scheduled, 1 to 5
  std::optional<std::string> auto_form_failure_reason;
  std::optional<bool> skip_direct;
  std::optional<std::string> fallback_reason;
};

}  // namespace zr_vx_core
