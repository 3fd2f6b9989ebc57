#pragma once
// The scripted user of `zrvantro convert`: opens the add-in's command in the workbench host,
// selects the faces, writes each setting into its dialog input, calculates and accepts the split
// plan, sets step 2 and presses OK, as a user of the dialog would.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "apps/zrvantro/convert_command.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/design.hpp"
#include "zr_vx_core/command/pending_conversion.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"
#include "zr_vx_core/pipeline/build_run.hpp"

namespace zrvantro {

// One item that failed quad generation in a run that stopped for it: what failed, the selected
// faces it covers (positions in the selection, ascending) and the first failure the run logged
// for it.
struct StopCause {
  zr_vx_core::FailureCause::Item item = zr_vx_core::FailureCause::Item::region;
  std::int64_t region = 0;
  std::int64_t face = 0;
  std::vector<std::size_t> positions;
  std::string reason;
};

// The answer that keeps every part of a part-number box.
inline constexpr const char* kAllParts = "all";

// What one drive of the dialog came to.
struct DialogDrive {
  // The step the dialog refused and the dialog's text about it; empty when OK was executed.
  std::string refused;
  // True when OK ran the execute handler and it reported a failure (the design rolled back).
  bool execute_failed = false;
  // The run's request and outcome, when the conversion was called and returned.
  std::optional<zr_vx_core::BuildRequest> request;
  std::optional<zr_vx_core::BuildOutcome> outcome;
  // The deferred conversion the execute handler left waiting, as it stood when OK returned.
  std::shared_ptr<zr_vx_core::PendingConversion> pending;
  // The split plan the user accepted, when the calculation made one.
  std::shared_ptr<zr_vx_core::NeckPlan> plan;
  // True when the plan needs a region choice in step 2 that the settings do not give (neither a
  // region nor every region): the dialog was left before OK and nothing ran.
  bool region_choice_needed = false;
  // The items that failed quad generation, when the run stopped for them.
  std::vector<StopCause> stop_causes;
};

// Drives the dialog of the add-in started in `app` (its `run` has been called) for `faces` of
// `design` with `settings`; progress lines go to `out` when the settings ask for them. The scripted
// user takes no default where the dialog's default would convert less than the selection: a plan
// that needs a region choice the settings do not make ends the drive before OK, and a part-number
// box without an answer left is cancelled (the run stops, its record says so).
// `around_ok`, when given, is handed the user's press of OK and calls it (the host may prepare
// for what OK starts, and pump its events afterwards); `drive` holds the run once OK returned.
DialogDrive drive_dialog(const std::shared_ptr<platform::workbench::WorkbenchApp>& app,
                         const platform::Ptr<platform::workbench::WorkbenchDesign>& design,
                         const std::vector<platform::Ptr<platform::BRepFace>>& faces, const ConvertSettings& settings,
                         std::ostream& out,
                         const std::function<void(const std::function<void()>& press_ok, const DialogDrive& drive)>&
                             around_ok = nullptr);

// True for a box whose answer decides how much of the selection is converted (the part-number
// box of a neck split), by its title in either display language.
bool decides_converted_scope(const std::string& title);

// The name of the button a box was answered with ("OK", "Cancel", "Yes", "No"; "Error" for a
// box closed without one).
const char* dialog_result_name(platform::DialogResults r);

// The boxes the run showed, in order, with the answer each took and where it came from; a box
// that shows `summary` (the run's summary, printed already) is named, not repeated.
void print_boxes(const platform::workbench::WorkbenchUserInterface& ui, std::ostream& out,
                 const std::string& summary = "");

}  // namespace zrvantro
