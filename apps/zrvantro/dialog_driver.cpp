#include "apps/zrvantro/dialog_driver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "platform/workbench/ui_commands.hpp"
#include "platform/workbench/ui_user_interface.hpp"
#include "zr_vx_core/command/execute_handler.hpp"
#include "zr_vx_core/command/neck_flow.hpp"
#include "zr_vx_core/shell/input_lookup.hpp"
#include "zr_vx_core/pipeline/execute_build.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zrvantro {
namespace {

using platform::workbench::WorkbenchCommand;

// A step the dialog did not take.
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A choice the scripted user was not told to make: the dialog is left before OK.
struct ChoiceNeeded {};

// A step the dialog refused, or a choice it was not given, leaves it open: Cancel it then.
void cancel_open_dialog(platform::workbench::WorkbenchUserInterface& ui) {
  auto def = ui.definitions()->find(std::string(zr_vx_core::CMD_ID));
  if (def && !def->commands().empty() && def->commands().back()->isOpen()) def->commands().back()->userCancel();
}

// Watches the command's execute event after the add-in's handler: the pending conversion it left.
class PendingWatch : public platform::CommandEventHandler {
 public:
  explicit PendingWatch(DialogDrive& drive) : drive_(drive) {}
  void notify(const platform::Ptr<platform::CommandEventArgs>&) override {
    if (auto pending = zr_vx_core::state()._ts_pending)
      drive_.pending = std::make_shared<zr_vx_core::PendingConversion>(*pending);
  }

 private:
  DialogDrive& drive_;
};

// The dialog's progress text, which says why the next step is not open.
std::string status_text(const std::shared_ptr<WorkbenchCommand>& cmd) {
  auto box = std::dynamic_pointer_cast<platform::workbench::WorkbenchTextBoxInput>(cmd->find("neckPreviewStatus"));
  return box ? box->rawText() : std::string();
}

void require(bool ok, const std::shared_ptr<WorkbenchCommand>& cmd, const std::string& step) {
  if (ok) return;
  const std::string why = status_text(cmd);
  throw Refused(why.empty() ? step + " was refused" : step + " was refused: " + why);
}

std::string mm(double v) { return fmt::format("{:.17g} mm", v); }

void print_indented(std::ostream& out, const std::string& text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    out << "  | " << text.substr(start, nl == std::string::npos ? std::string::npos : nl - start) << "\n";
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

// The entity token of a face, or "" when it has none (an invalid handle).
std::string token_of(const platform::Ptr<platform::BRepFace>& face) {
  try {
    return face ? face->entityToken() : std::string();
  } catch (const std::exception&) {
    return std::string();
  }
}

// The position in the selection of the face `face` (a selected face or a piece the run cut from
// one), or no value.
std::optional<std::size_t> selection_position(const platform::Ptr<platform::BRepFace>& face,
                                              const platform::Ptr<platform::workbench::WorkbenchDesign>& design,
                                              const std::vector<std::string>& selected_tokens) {
  const std::string token = token_of(face);
  if (token.empty()) return std::nullopt;
  for (std::size_t i = 0; i < selected_tokens.size(); ++i)
    if (selected_tokens[i] == token) return i;
  for (std::size_t i = 0; i < selected_tokens.size(); ++i) {
    if (selected_tokens[i].empty()) continue;
    for (const auto& piece : design->findEntityByToken(selected_tokens[i]))
      if (auto piece_face = std::dynamic_pointer_cast<platform::BRepFace>(piece); piece_face && token_of(piece_face) == token)
        return i;
  }
  return std::nullopt;
}

std::vector<StopCause> stop_causes_of(const zr_vx_core::QuadGenerationStop& stop,
                                      const platform::Ptr<platform::workbench::WorkbenchDesign>& design,
                                      const std::vector<std::string>& selected_tokens) {
  std::vector<StopCause> causes;
  for (const auto& c : stop.causes()) {
    StopCause cause{c.item, c.region, c.face, {}, c.reason};
    for (const auto& f : c.faces)
      if (const auto at = selection_position(f, design, selected_tokens);
          at && std::find(cause.positions.begin(), cause.positions.end(), *at) == cause.positions.end())
        cause.positions.push_back(*at);
    std::sort(cause.positions.begin(), cause.positions.end());
    causes.push_back(std::move(cause));
  }
  return causes;
}

}  // namespace

DialogDrive drive_dialog(const std::shared_ptr<platform::workbench::WorkbenchApp>& app,
                         const platform::Ptr<platform::workbench::WorkbenchDesign>& design,
                         const std::vector<platform::Ptr<platform::BRepFace>>& faces, const ConvertSettings& settings,
                         std::ostream& out,
                         const std::function<void(const std::function<void()>& press_ok, const DialogDrive& drive)>&
                             around_ok) {
  DialogDrive drive;
  auto ui = app->ui();
  // The selected faces' tokens, taken before the run may split or remove them.
  std::vector<std::string> selected_tokens;
  for (const auto& f : faces) selected_tokens.push_back(token_of(f));
  if (settings.all_parts)
    ui->answerInputWhen([](const std::string& title, const std::string&, const std::string&) -> std::optional<std::string> {
      if (decides_converted_scope(title)) return std::string(kAllParts);
      return std::nullopt;
    });

  for (const auto& a : settings.answers) ui->answerInOrder(a);
  ui->withholdInputDefaultWhen(
      [](const std::string& title, const std::string&, const std::string&) { return decides_converted_scope(title); });

  // The conversion runs as the execute handler calls it; the host watches its stages and result.
  zr_vx_core::set_execute_build_for_tests([&](const zr_vx_core::BuildRequest& r) {
    zr_vx_core::BuildRequest request = r;
    if (settings.show_progress) request.on_stage = [&out](const std::string& stage) { out << "... " << stage << std::endl; };
    drive.request = r;
    try {
      drive.outcome = zr_vx_core::_execute_build(request);
    } catch (const zr_vx_core::QuadGenerationStop& stop) {
      // The faces are named now, while the design still holds the faces the run built from. The
      // stop goes on as it came, whatever naming them meets.
      try {
        drive.stop_causes = stop_causes_of(stop, design, selected_tokens);
      } catch (const std::exception&) {
        drive.stop_causes.clear();
      }
      throw;
    }
    return *drive.outcome;
  });
  struct Restore {
    ~Restore() { zr_vx_core::set_execute_build_for_tests(nullptr); }
  } restore;

  try {
    // The user presses the add-in's button: the command is created and its dialog built.
    auto def = ui->definitions()->find(std::string(zr_vx_core::CMD_ID));
    if (!def || !def->userPress()) throw Refused("the add-in's command could not be started");
    app->deliverEvents();
    if (def->commands().empty()) throw Refused("the add-in's command opened no dialog");
    auto cmd = def->commands().back();
    cmd->setDesign(design);
    cmd->executeEvent()->watch(std::make_shared<PendingWatch>(drive));

    std::vector<platform::Ptr<platform::Base>> entities(faces.begin(), faces.end());
    require(cmd->userSelect("faces", entities), cmd, "selecting the faces");

    // Each setting into its input. The boundary tolerance can be edited only while the tolerance
    // method is selected (the uniform method then keeps it); the method is chosen next, and it
    // shows the division counts of the uniform method.
    if (settings.boundary_tolerance_mm)
      require(cmd->userEditExpression("boundaryFitTol", mm(*settings.boundary_tolerance_mm)), cmd, "--boundary-tol");
    if (settings.density == "uniform") require(cmd->userPick("boundaryDivMode", 0), cmd, "--density");
    if (settings.tolerance_mm) require(cmd->userEditExpression("boundaryDivTol", mm(*settings.tolerance_mm)), cmd, "--tol");
    if (settings.surface_tolerance_mm) {
      require(cmd->userCheck("separateSurfaceTolerance", true), cmd, "--surface-tol");
      require(cmd->userEditExpression("fitTol", mm(*settings.surface_tolerance_mm)), cmd, "--surface-tol");
    }
    if (settings.min_element_mm) require(cmd->userEditExpression("minElementLen", mm(*settings.min_element_mm)), cmd, "--min-len");
    if (settings.max_element_mm) require(cmd->userEditExpression("maxElementLen", mm(*settings.max_element_mm)), cmd, "--max-len");
    if (settings.u_div) require(cmd->userSetSpinner("uDiv", *settings.u_div), cmd, "--uv");
    if (settings.v_div) require(cmd->userSetSpinner("vDiv", *settings.v_div), cmd, "--uv");
    if (settings.max_face_div) require(cmd->userSetSpinner("maxFaceDiv", *settings.max_face_div), cmd, "--max-face-div");
    if (settings.quad_limit) require(cmd->userSetSpinner("autoTsplineQuadLimit", *settings.quad_limit), cmd, "--quad-limit");
    if (!settings.region_mode) require(cmd->userCheck("regionMode", false), cmd, "--region-mode");
    static const char* kModes[] = {"organic_form", "mesh", "mesh_convert_dialog", "obj"};
    for (int i = 0; i < 4; ++i)
      if (settings.output_mode == kModes[i]) require(cmd->userPick("outputMode", i), cmd, "--output");
    require(cmd->userPick("objUnit", settings.obj_unit == "cm" ? 1 : 0), cmd, "--unit");
    if (settings.keep_source) require(cmd->userCheck("keepSourceSolid", true), cmd, "--keep-source");
    if (settings.legacy_removal) require(cmd->userCheck("legacyRemoval", true), cmd, "--legacy-removal");
    if (settings.open_freeze) require(cmd->userCheck("openInternalFreezeCommand", true), cmd, "Open Freeze after Form conversion");

    // Step 1: calculate, and accept the plan in the box that follows.
    require(cmd->userPress("calculateNeckPreview"), cmd, "\"1. Calculate and show split positions\"");
    auto plan = zr_vx_core::state().ACTIVE_NECK_PREVIEW_PLAN_V1772;
    require(plan != nullptr, cmd, "the split calculation");
    drive.plan = plan;
    // Step 2 where the plan needs it. The dialog pre-selects a region, which converts only that
    // part of the selection: the scripted user takes it only when told to.
    // The user sees the scope the dialog shows; reading it is none of the add-in's calls.
    bool all_regions_scope = false;
    if (auto scope = std::dynamic_pointer_cast<platform::workbench::WorkbenchListInput>(cmd->find("multiNeckScope")))
      all_regions_scope = scope->rawSelectedIndex() == 1;
    if (zr_vx_core::neck_plan_accepted(plan.get()) && plan->requires_region_pick && !all_regions_scope &&
        !settings.region && !settings.all_regions) {
      drive.region_choice_needed = true;
      throw ChoiceNeeded();
    }
    if (settings.all_regions) require(cmd->userPick("multiNeckScope", 1), cmd, "--all-regions");
    if (settings.region) require(cmd->userPick("neckRegionIndex", *settings.region - 1), cmd, "--region");

    auto ok = platform::workbench::OkOutcome::Refused;
    auto press_ok = [&] { ok = cmd->userOK(); };
    if (around_ok) around_ok(press_ok, drive);
    else press_ok();
    switch (ok) {
      case platform::workbench::OkOutcome::Refused:
        throw Refused("OK was refused: " + status_text(cmd));
      case platform::workbench::OkOutcome::ExecuteFailed:
        drive.execute_failed = true;
        break;
      case platform::workbench::OkOutcome::Executed:
        break;
    }
  } catch (const Refused& e) {
    drive.refused = e.what();
    cancel_open_dialog(*ui);
  } catch (const ChoiceNeeded&) {
    cancel_open_dialog(*ui);
  }
  return drive;
}

bool decides_converted_scope(const std::string& title) {
  for (const char* t : {"ZR Vantro - Select Conversion Parts", "ZR Vantro - 変換部分選択"})
    if (title.find(t) != std::string::npos) return true;
  return false;
}

const char* dialog_result_name(platform::DialogResults r) {
  switch (r) {
    case platform::DialogResults::DialogYes:
      return "Yes";
    case platform::DialogResults::DialogNo:
      return "No";
    case platform::DialogResults::DialogOK:
      return "OK";
    case platform::DialogResults::DialogCancel:
      return "Cancel";
    default:
      return "Error";
  }
}

void print_boxes(const platform::workbench::WorkbenchUserInterface& ui, std::ostream& out, const std::string& summary) {
  for (const auto& [message, index] : ui.boxOrder()) {
    if (message) {
      const auto& b = ui.boxes()[index];
      out << "box: " << (b.title.empty() ? "(no title)" : b.title) << "\n";
      print_indented(out, !summary.empty() && b.text == summary ? std::string("(the run summary above)") : b.text);
      out << "  answer: " << dialog_result_name(b.answer);
      if (!b.answeredBy.empty()) out << " (--answer " << b.answeredBy << ")";
      else if (!b.refusedAnswer.empty()) out << " (default; " << b.refusedAnswer << ")";
      else out << " (default: no --answer left)";
      out << "\n";
    } else {
      const auto& b = ui.inputBoxes()[index];
      out << "input box: " << (b.title.empty() ? "(no title)" : b.title) << "\n";
      print_indented(out, b.prompt);
      out << "  answer: " << (b.answer.cancelled ? std::string("cancelled") : "'" + b.answer.text + "'")
          << (b.answeredByRule    ? " (--all-parts)"
              : b.answeredInOrder ? " (--answer)"
              : b.withheld      ? " (no --answer left, and its default would decide how much is converted)"
                                : " (default: no --answer left)")
          << "\n";
    }
  }
  for (const auto& a : ui.unusedAnswers()) out << "unused --answer: " << a << "\n";
}

}  // namespace zrvantro
