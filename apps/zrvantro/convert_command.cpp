#include "apps/zrvantro/convert_command.hpp"
#include "apps/zrvantro/choices.hpp"
#include "apps/zrvantro/deferred_step.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "apps/zrvantro/dialog_driver.hpp"
#include "apps/zrvantro/help.hpp"
#include "apps/zrvantro/obj_copy.hpp"
#include "apps/zrvantro/stop_causes.hpp"
#include "platform/api/application.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/mesh_bodies.hpp"
#include "platform/workbench/native_host.hpp"
#include "platform/workbench/ui_user_interface.hpp"
#include "zr_vx_core/command/pending_conversion.hpp"
#include "zr_vx_core/command/run_settings.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/command/startup.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/shell/tolerances.hpp"

namespace zrvantro {

namespace {

// The largest body or face number a list may name.
constexpr std::size_t kMaxIndex = 2147483647;

std::size_t parse_index(const std::string& s, const std::string& item) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument("bad face item '" + item + "': expected F, F-G, B:F or B:F-G");
  const std::size_t digits = s.find_first_not_of('0') == std::string::npos ? 1 : s.size() - s.find_first_not_of('0');
  if (digits > 10 || std::stoull(s) > kMaxIndex)
    throw std::invalid_argument(
        fmt::format("bad face item '{}': the number {} is out of range (0 to {})", item, s, kMaxIndex));
  return static_cast<std::size_t>(std::stoull(s));
}

std::string trimmed(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  const auto e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

double mm_to_cm(double mm) { return mm / 10.0; }

// "log: PATH" when the run's log is a file there, else a note that it could not be written.
std::string log_line(const std::string& path) {
  std::error_code ec;
  if (!path.empty() && std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular)
    return "log: " + path;
  return "log: not written (the temporary folder cannot be written)";
}

// The stop text of the execute failure's box: the box text without the "Operation failed." line
// and the detailed-log line around it.
std::string failure_text(const platform::workbench::WorkbenchUserInterface& ui) {
  if (ui.boxes().empty()) return "the run failed";
  std::string text = ui.boxes().back().text;
  for (const char* head : {"Operation failed.\n", "処理に失敗しました。\n"})
    if (text.rfind(head, 0) == 0) {
      text = text.substr(std::string(head).size());
      const auto last = text.rfind('\n');
      text = last == std::string::npos ? std::string() : text.substr(0, last);
      if (text.empty()) text = head;
      break;
    }
  return text;
}

// The run's output mode from the --output word.
zr_vx_core::OutputMode output_mode_of(const ConvertSettings& settings) {
  if (const auto mode = zr_vx_core::output_mode_from_code(settings.output_mode)) return *mode;
  throw std::invalid_argument("unknown output format '" + settings.output_mode + "'");
}

}  // namespace

std::vector<FaceRef> parse_face_list(const std::string& list) {
  std::vector<FaceRef> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::string item = trimmed(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (item.empty()) throw std::invalid_argument("empty item in the face list '" + list + "'");
    std::size_t body = 0;
    std::string faces = item;
    if (const auto colon = item.find(':'); colon != std::string::npos) {
      body = parse_index(item.substr(0, colon), item);
      faces = item.substr(colon + 1);
    }
    std::size_t first = 0, last = 0;
    if (const auto dash = faces.find('-'); dash != std::string::npos) {
      first = parse_index(faces.substr(0, dash), item);
      last = parse_index(faces.substr(dash + 1), item);
      if (last < first) throw std::invalid_argument("bad face range '" + item + "'");
      if (last - first > 100000) throw std::invalid_argument("face range too long '" + item + "'");
    } else {
      first = last = parse_index(faces, item);
    }
    for (std::size_t f = first; f <= last; ++f) out.push_back({body, f});
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

platform::Ptr<platform::workbench::WorkbenchDesign> open_model(const std::string& model) {
  const std::string prefix = "fixture:";
  if (model.rfind(prefix, 0) == 0) {
    const std::string name = model.substr(prefix.size());
    const auto names = platform::workbench::fixtures::names();
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      std::string known;
      for (const auto& n : names) {
        if (!known.empty()) known += ", ";
        known += n;
      }
      throw std::invalid_argument("no fixture named '" + name + "' (known: " + known + ")");
    }
    return platform::workbench::fixtures::byName(name);
  }
  return platform::workbench::WorkbenchDesign::fromStepFile(model);
}

zr_vx_core::BuildRequest dialog_request(const ConvertSettings& settings,
                                        const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  // The dialog's values for these settings (every unset one at the dialog's default, lengths in
  // the dialog's cm), worked out into the run's settings as the dialog's execution does it; the
  // add-in's record of them is written too, as the dialog's execution writes it.
  zr_vx_core::DialogToleranceValues values;
  values.keep_source_solid = settings.keep_source;
  values.legacy_removal = settings.legacy_removal;
  values.boundary_div_mode = settings.density == "tolerance" ? 1 : 0;
  values.shared_tol_cm = mm_to_cm(settings.tolerance_mm.value_or(0.01));
  values.use_separate_fit_tol = settings.surface_tolerance_mm.has_value();
  values.separate_fit_tol_cm = mm_to_cm(settings.surface_tolerance_mm.value_or(0.0));
  values.boundary_fit_tol_cm = mm_to_cm(settings.boundary_tolerance_mm.value_or(0.05));
  values.min_element_len_cm = mm_to_cm(settings.min_element_mm.value_or(1.0));
  values.max_element_len_cm = mm_to_cm(settings.max_element_mm.value_or(0.0));
  const zr_vx_core::DialogTolerances tolerances = zr_vx_core::_tolerances_from_dialog_values(values);

  zr_vx_core::state().run_settings = tolerances.run;

  zr_vx_core::BuildRequest req;
  req.faces = faces;
  req.run = tolerances.run;
  req.u_div = settings.u_div.value_or(24);
  req.v_div = settings.v_div.value_or(24);
  req.samples_per_coedge = 48;
  req.fit_tol_cm = tolerances.fit_tol_cm;
  req.min_element_len_cm = tolerances.run.MIN_MESH_PITCH_CM;
  req.boundary_tol_cm = tolerances.boundary_tol_cm;
  req.boundary_auto_max_div = 1024;
  req.tspline_quad_limit = settings.quad_limit.value_or(0);
  req.region_mode = settings.region_mode;
  req.max_face_div = settings.max_face_div.value_or(512);
  req.weld_tol_cm = 0.0;
  req.stitch_tol_cm = 0.005;
  req.output_mode = output_mode_of(settings);
  req.obj_unit = settings.obj_unit;
  req.surface_follow_comp = true;
  req.confirm_neck_split = false;
  try {
    zr_vx_core::_check_element_length_order(tolerances.run);
  } catch (const std::runtime_error& e) {
    throw std::invalid_argument(e.what());
  }
  zr_vx_core::_log_tolerance_input(tolerances, values.use_separate_fit_tol);
  return req;
}

int run_convert(const platform::Ptr<platform::workbench::WorkbenchDesign>& design, const std::string& face_list,
                const ConvertSettings& settings, std::ostream& out, std::ostream& err) {
  // The faces, checked before anything starts.
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  std::vector<FaceRef> refs;
  try {
    auto bodies = design->rootComponent()->bRepBodies();
    // Bodies are numbered as `faces` lists them, among all the file's bodies: a refused body
    // keeps its number and has no face to select.
    const auto& refused = design->refusedBodies();
    const std::size_t listed = bodies->count() + refused.size();
    auto refusal = [&](std::size_t b) -> const platform::workbench::RefusedStepBody* {
      for (const auto& r : refused)
        if (r.index == b) return &r;
      return nullptr;
    };
    auto openIndex = [&](std::size_t b) {
      std::size_t before = 0;
      for (const auto& r : refused) before += r.index < b ? 1 : 0;
      return b - before;
    };
    if (face_list == "all") {
      for (std::size_t b = 0; b < listed; ++b)
        if (!refusal(b))
          for (std::size_t f = 0; f < bodies->item(openIndex(b))->faces()->count(); ++f) refs.push_back({b, f});
    } else {
      refs = parse_face_list(face_list);
    }
    for (const auto& r : refs) {
      if (r.body >= listed)
        throw std::invalid_argument(fmt::format("body {} does not exist (the model has {} bodies)", r.body, listed));
      if (const auto* bad = refusal(r.body)) {
        err << fmt::format("zrvantro: convert: body {} was refused when the model was read, its faces cannot be "
                           "selected: {}\n",
                           r.body, bad->reason);
        return 1;
      }
      auto body_faces = bodies->item(openIndex(r.body))->faces();
      if (r.face >= body_faces->count())
        throw std::invalid_argument(
            fmt::format("face {} of body {} does not exist (the body has {} faces)", r.face, r.body, body_faces->count()));
      faces.push_back(body_faces->item(r.face));
    }
    if (faces.empty()) throw std::invalid_argument("no face selected");
  } catch (const std::exception& e) {
    err << "zrvantro: convert: " << e.what() << "\n";
    return 2;
  }

  if (settings.density != "tolerance" && settings.density != "uniform") {
    err << "zrvantro: convert: --density must be 'tolerance' or 'uniform'\n";
    return 2;
  }
  if (!settings.obj_copy.empty()) {
    try {
      check_obj_copy_path(settings.obj_copy);
    } catch (const std::exception& e) {
      err << "zrvantro: convert: " << e.what() << "\n";
      return 2;
    }
  }

  // The run writes its log and OBJ files into the private temporary folder: without it, it stops
  // here rather than after the whole build.
  try {
    zr_vx_core::_ensure_user_temp_folder();
  } catch (const std::exception& e) {
    err << "zrvantro: convert: the temporary folder cannot be written: " << e.what() << "\n";
    return 1;
  }

  // The host: a workbench application whose active document is the model.
  setenv("ZR_VX_ADDIN_DIR", ZRV_SOURCE_DIR, 0);
  auto previous = platform::Application::get();
  auto app = std::make_shared<platform::workbench::WorkbenchApp>();
  platform::workbench::addDesignLayout(*app->ui());
  platform::Application::set(app);
  // The host's own commands (Create Form, Form Convert, Convert Mesh) for the deferred step.
  auto host = platform::workbench::NativeHost::install(app);
  app->setActiveProduct(design);
  auto& switches = platform::workbench::MeshImportSwitches::instance();
  const bool merge_before = switches.merge_components;
  switches.merge_components = settings.merge_components;

  // The add-in starts as the host loads it while starting: the button is placed; the scripted
  // user opens the command below.
  zr_vx_core::run(R"({"IsApplicationStartup": true})");
  // What the reading of the model left out goes to the run's log, once.
  for (const auto& note : design->readingNotes()) zr_vx_core::_log(note);
  auto& st = zr_vx_core::state();
  // Without --language the run speaks the system's language, as it did before the dialog asked:
  // the command-line user is not asked for it.
  st.LANG_SAVED = settings.language.empty() ? zr_vx_core::_os_language_code() : settings.language;

  int rc = 0;
  {
    auto& ui = *app->ui();
    // OK hands the run to the deferred step, which starts while the command ends: in the modes
    // that may want it, OK is pressed with the host's clock of the deferred step installed, and
    // the host's events are pumped until the step has ended. What the step did is printed after
    // the run's own lines, when it was handed a run.
    std::string obj_path;
    std::ostringstream deferred_text;
    const bool may_defer = settings.output_mode == "organic_form" || settings.output_mode == "mesh_convert_dialog";
    const DialogDrive drive = drive_dialog(app, design, faces, settings, out,
                                           [&](const std::function<void()>& press_ok, const DialogDrive& run) {
                                             auto press = [&] {
                                               press_ok();
                                               if (run.outcome) obj_path = run.outcome->obj_path;
                                             };
                                             if (may_defer)
                                               run_deferred_step(app, host, design, obj_path, settings.output_mode, press,
                                                                 deferred_text);
                                             else
                                               press();
                                           });
    const std::string summary = drive.outcome ? drive.outcome->summary : std::string();
    const std::string withheld = withheld_box_message(ui);
    const bool converted = drive.outcome && !drive.region_choice_needed && drive.refused.empty() && withheld.empty() &&
                           !drive.execute_failed;
    std::string copy_error;
    if (drive.outcome) {
      const auto& outcome = *drive.outcome;
      out << outcome.summary << "\n";
      // One region of several: say how much of the selection that was.
      if (settings.region && drive.plan && drive.plan->region_catalog)
        if (const std::string line = converted_region_line(*settings.region, drive.plan->region_catalog->size(),
                                                           outcome.converted_faces, faces.size());
            !line.empty())
          out << line << "\n";
      out << "OBJ: " << outcome.obj_path << "\n";
      // The OBJ the user asked for, once the run has converted.
      if (converted && !settings.obj_copy.empty()) {
        try {
          write_file_whole(outcome.obj_path, settings.obj_copy);
          out << "OBJ written to: " << std::filesystem::absolute(settings.obj_copy).lexically_normal().string() << "\n";
        } catch (const std::exception& e) {
          copy_error = e.what();
        }
      }
      if (!outcome.raw_obj_path.empty()) out << "raw OBJ: " << outcome.raw_obj_path << "\n";
      std::string names;
      for (const auto& n : outcome.mesh_body_names) {
        if (!names.empty()) names += ", ";
        names += n;
      }
      out << "mesh bodies: " << (names.empty() ? "none" : names) << "\n";
    }
    print_boxes(ui, out, summary);
    if (const auto& pending = drive.pending) {
      std::string names;
      for (const auto& n : pending->mesh_names) {
        if (!names.empty()) names += ", ";
        names += n;
      }
      out << "pending conversion: mode="
          << (pending->deferred_mode ? zr_vx_core::output_mode_code(*pending->deferred_mode) : std::string())
          << " / mesh bodies=" << names
          << " / OBJ=" << pending->obj_path << " / unit=" << pending->obj_unit
          << " / leave Form open=" << (pending->leave_form_open ? "yes" : "no")
          << " / seam action=" << pending->internal_seam_action << " / automatic Form=" << (pending->auto_form ? "yes" : "no")
          << "\n";
    }
    if (drive.region_choice_needed) {
      err << "zrvantro: convert: " << region_choice_message(*drive.plan, refs) << "\n";
      err << log_line(st.LOG_PATH) << "\n";
      rc = 2;
    } else if (!drive.refused.empty()) {
      err << "zrvantro: convert: " << trimmed(drive.refused) << "\n";
      err << log_line(st.LOG_PATH) << "\n";
      rc = 1;
    } else if (!withheld.empty()) {
      // The scripted user cancelled the box instead of taking its default: the run stopped there.
      err << "zrvantro: convert: " << withheld << "\n";
      err << log_line(st.LOG_PATH) << "\n";
      rc = 2;
    } else if (drive.execute_failed) {
      err << "zrvantro: convert stopped: " << trimmed(failure_text(ui)) << "\n";
      for (const auto& cause : drive.stop_causes) err << stop_cause_line(cause, refs) << "\n";
      err << log_line(st.LOG_PATH) << "\n";
      rc = 1;
    } else if (!copy_error.empty()) {
      // Converted, but the OBJ did not reach the file the user named.
      err << "zrvantro: convert: the OBJ was not written to " << settings.obj_copy << ": " << copy_error << "\n";
      err << log_line(st.LOG_PATH) << "\n";
      rc = 1;
    } else {
      out << log_line(st.LOG_PATH) << "\n";
      out << "deferred T-spline step: " << (drive.outcome && drive.outcome->do_deferred_tspline ? "wanted" : "not wanted")
          << "\n";
    }
    if (drive.pending) out << deferred_text.str();
    app->deliverEvents();
  }

  zr_vx_core::stop("{}");
  platform::Keyboard::set(nullptr);
  switches.merge_components = merge_before;
  platform::Application::set(previous);
  return rc;
}

namespace {

int usage() {
  convert_usage(std::cerr);
  return 2;
}

// A setting's value outside its range: exit code 2 with this one line, without the usage text.
class SettingError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A length in millimetres, finite and within [lo, hi].
double length_mm(const std::string& s, const std::string& option, double lo, double hi) {
  const std::string range = lo > 0 ? fmt::format("a length from {:g} to {:g} mm", lo, hi)
                                   : fmt::format("a length from 0 to {:g} mm (0 = off)", hi);
  double v = 0.0;
  try {
    std::size_t used = 0;
    v = std::stod(s, &used);
    if (used != s.size()) throw std::invalid_argument(s);
  } catch (const std::out_of_range&) {
    v = std::numeric_limits<double>::max();  // beyond (or, for an underflow, below) every range
  } catch (const std::exception&) {
    throw SettingError(fmt::format("{} {}: not a number; expected {}", option, s, range));
  }
  if (!std::isfinite(v)) throw SettingError(fmt::format("{} {}: not a finite number; expected {}", option, s, range));
  if (v < lo || v > hi) throw SettingError(fmt::format("{} {}: out of range; expected {}", option, s, range));
  return v;
}

// An integer, written in digits, within [lo, hi].
int integer(const std::string& s, const std::string& option, int lo, int hi) {
  const std::string range = fmt::format("an integer from {} to {}", lo, hi);
  const std::size_t start = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (start == s.size() || s.find_first_not_of("0123456789", start) != std::string::npos)
    throw SettingError(fmt::format("{} {}: not an integer; expected {}", option, s, range));
  long long v = 0;
  try {
    v = std::stoll(s);
  } catch (const std::out_of_range&) {
    throw SettingError(fmt::format("{} {}: out of range; expected {}", option, s, range));
  }
  if (v < lo || v > hi) throw SettingError(fmt::format("{} {}: out of range; expected {}", option, s, range));
  return static_cast<int>(v);
}

// The ranges of the settings. The division counts and the quad limit take the ranges of the
// dialog's spinners. The tolerances start at the smallest value a run uses (the run raises any
// smaller one to it); no length goes beyond the model size.
constexpr double kMaxLengthMm = platform::workbench::kModelSizeLimitMm;
constexpr double kMinToleranceMm = zr_vx_core::EDGE_TOLERANCE_FLOOR * 10.0;  // the shared-edge and follow floor
constexpr double kMinSurfaceToleranceMm = zr_vx_core::SURFACE_TOLERANCE_FLOOR * 10.0;  // the surface tolerance floor

}  // namespace

void convert_usage(std::ostream& out) {
  out << "usage: zrvantro convert MODEL.step|fixture:NAME --faces LIST [settings]\n"
         "  LIST: all, or F, F-G, B:F, B:F-G separated by commas (numbers as `zrvantro faces` lists them)\n"
         "  --tol MM            mesh tolerance (default 0.01; 1e-05 to 1e+06)\n"
         "  --surface-tol MM    separate surface tolerance (default: the mesh tolerance; 1e-07 to 1e+06)\n"
         "  --min-len MM        minimum element length (default 1; 0 = off; up to 1e+06)\n"
         "  --max-len MM        maximum element length (default 0 = off; up to 1e+06)\n"
         "  --density tolerance|uniform   mesh density method (default tolerance)\n"
         "  --boundary-tol MM   boundary tolerance of the uniform method (default 0.05; 1e-05 to 1e+06)\n"
         "  --uv N              U and V divisions of the uniform method (default 24; 2 to 300; --density uniform)\n"
         "  --max-face-div N    division limit per edge (default 512; 8 to 1024)\n"
         "  --quad-limit N      automatic conversion quad limit (default 0 = unlimited; up to 100000)\n"
         "  --region-mode on|off  selections blocks cannot serve: by smooth regions (on, default) or face by face\n"
         "  --output organic_form|mesh|mesh_convert_dialog|obj   output format (default organic_form)\n"
         "  --unit mm|cm        OBJ unit (default mm)\n"
         "  --obj PATH          also write the run's OBJ to PATH (its folder must exist); a run that\n"
         "                      stops leaves PATH as it was\n"
         "  --language ja|en    display language\n"
         "  --merge-components  the host imports an OBJ's components as one body\n"
         "  --keep-source       keep a hidden copy of each source solid\n"
         "  --legacy-removal    remove the faces by the compatibility method (extract, then delete)\n"
         "  --quiet             no progress lines\n"
         "  --region N          step 2: keep region N of the calculated split plan\n"
         "  --all-regions       step 2: convert all regions (one body per connected component)\n"
         "  --answer TEXT       answer the next box the run asks (repeatable, in order): a button's\n"
         "                      name (OK, Cancel, Yes, No) or an input box's text; a box without one\n"
         "                      takes its default, but a part-number box stops the run (exit 2)\n"
         "  --all-parts         every part-number box keeps every part (the --answer texts go to the\n"
         "                      other boxes), so the whole selection converts in one run\n"
         "  -h, --help          print this usage\n"
         "  A plan that needs step 2 stops before OK (exit 2) unless --region or --all-regions is given.\n";
}

int convert_command(int argc, char** argv) {
  std::string model, face_list;
  ConvertSettings settings;
  try {
    for (int i = 0; i < argc; ++i) {
      const std::string a = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
        return argv[++i];
      };
      if (is_help_flag(a)) {
        convert_usage(std::cout);
        return 0;
      } else if (a == "--faces") face_list = value();
      else if (a == "--tol") settings.tolerance_mm = length_mm(value(), a, kMinToleranceMm, kMaxLengthMm);
      else if (a == "--surface-tol") settings.surface_tolerance_mm = length_mm(value(), a, kMinSurfaceToleranceMm, kMaxLengthMm);
      else if (a == "--min-len") settings.min_element_mm = length_mm(value(), a, 0.0, kMaxLengthMm);
      else if (a == "--max-len") settings.max_element_mm = length_mm(value(), a, 0.0, kMaxLengthMm);
      else if (a == "--density") settings.density = value();
      else if (a == "--boundary-tol") settings.boundary_tolerance_mm = length_mm(value(), a, kMinToleranceMm, kMaxLengthMm);
      else if (a == "--uv") settings.u_div = settings.v_div = integer(value(), a, 2, 300);
      else if (a == "--max-face-div") settings.max_face_div = integer(value(), a, 8, 1024);
      else if (a == "--quad-limit") settings.quad_limit = integer(value(), a, 0, 100000);
      else if (a == "--region-mode") {
        const std::string m = value();
        if (m != "on" && m != "off") throw std::invalid_argument("--region-mode must be on or off");
        settings.region_mode = m == "on";
      } else if (a == "--output") settings.output_mode = value();
      else if (a == "--unit") settings.obj_unit = value();
      else if (a == "--language") settings.language = value();
      else if (a == "--merge-components") settings.merge_components = true;
      else if (a == "--keep-source") settings.keep_source = true;
      else if (a == "--legacy-removal") settings.legacy_removal = true;
      else if (a == "--quiet") settings.show_progress = false;
      else if (a == "--answer") settings.answers.push_back(value());
      else if (a == "--region") settings.region = integer(value(), a, 1, 100000);
      else if (a == "--all-regions") settings.all_regions = true;
      else if (a == "--all-parts") settings.all_parts = true;
      else if (a == "--obj") settings.obj_copy = value();
      else if (!a.empty() && a[0] != '-' && model.empty()) model = a;
      else throw std::invalid_argument("unknown argument '" + a + "'");
    }
    if (settings.output_mode == "tspline")
      throw SettingError("--output tspline: the dialog has no T-spline output item (organic_form, mesh, "
                         "mesh_convert_dialog, obj)");
    static const std::vector<std::string> modes = {"organic_form", "mesh", "mesh_convert_dialog", "obj"};
    if (std::find(modes.begin(), modes.end(), settings.output_mode) == modes.end())
      throw std::invalid_argument("unknown output format '" + settings.output_mode + "'");
    if (settings.obj_unit != "mm" && settings.obj_unit != "cm") throw std::invalid_argument("--unit must be mm or cm");
    if (!settings.language.empty() && settings.language != "ja" && settings.language != "en")
      throw std::invalid_argument("--language must be ja or en");
    // The dialog shows the division counts and the boundary tolerance only for the uniform method.
    if (settings.u_div && settings.density != "uniform")
      throw SettingError("--uv: the dialog offers the division counts only with --density uniform");
    if (settings.region && settings.all_regions)
      throw SettingError("--region and --all-regions: step 2 takes one region or every region, not both");
  } catch (const SettingError& e) {
    std::cerr << "zrvantro: convert: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zrvantro: convert: " << e.what() << "\n";
    return usage();
  }
  if (model.empty() || face_list.empty()) return usage();
  platform::Ptr<platform::workbench::WorkbenchDesign> design;
  try {
    design = open_model(model);
  } catch (const std::exception& e) {
    std::cerr << "zrvantro: convert: " << e.what() << "\n";
    return 1;
  }
  return run_convert(design, face_list, settings, std::cout, std::cerr);
}

int run_demo(std::ostream& out, std::ostream& err, const std::string& language) {
  auto design = platform::workbench::fixtures::boxFilletedVerticalEdges();
  ConvertSettings settings;
  settings.language = language;
  out << "demo: box 100 x 80 x 50 mm with filleted vertical edges (radius 15 mm), all ten faces\n";
  const int all_faces = run_convert(design, "all", settings, out, err);
  if (all_faces != 0) return all_faces;
  // The same box open at the bottom: the top face, the four fillets and the four sides.
  out << "demo: the same box without its bottom face (top, four fillets, four sides)\n";
  return run_convert(platform::workbench::fixtures::boxFilletedVerticalEdges(), "0-3,5-9", settings, out, err);
}

}  // namespace zrvantro
