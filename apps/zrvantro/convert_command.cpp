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
#include "apps/zrvantro/run_log.hpp"
#include "apps/zrvantro/setting_values.hpp"
#include "apps/zrvantro/stop_causes.hpp"
#include "platform/api/application.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/faults.hpp"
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

std::string trimmed(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  const auto e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

double mm_to_cm(double mm) { return mm / 10.0; }

// The dialog's default minimum element length.
constexpr double kDefaultMinElementMm = 1.0;

// A model given as a shape of the workbench's fixtures.
constexpr const char* kFixturePrefix = "fixture:";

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

platform::Ptr<platform::workbench::WorkbenchDesign> open_model(const std::string& model) {
  if (model.rfind(kFixturePrefix, 0) == 0) {
    const std::string name = model.substr(std::string(kFixturePrefix).size());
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
  values.min_element_len_cm = mm_to_cm(settings.min_element_mm.value_or(kDefaultMinElementMm));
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
  // The faces, checked against the model before anything starts.
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  std::vector<FaceRef> refs;
  try {
    auto bodies = design->rootComponent()->bRepBodies();
    // Bodies are numbered as `faces` lists them, among all the file's bodies: a refused body
    // keeps its number and has no face to select.
    const auto& refused = design->refusedBodies();
    std::vector<std::optional<std::size_t>> face_counts;
    std::vector<std::size_t> open_index;
    for (std::size_t b = 0, open = 0, next_refused = 0; b < bodies->count() + refused.size(); ++b) {
      if (next_refused < refused.size() && refused[next_refused].index == b) {
        ++next_refused;
        face_counts.emplace_back();
        open_index.push_back(0);
        continue;
      }
      face_counts.emplace_back(bodies->item(open)->faces()->count());
      open_index.push_back(open++);
    }
    FaceSelection selection;
    try {
      selection = face_list == "all" ? select_all_faces(face_counts) : select_faces(parse_face_items(face_list), face_counts);
    } catch (const RefusedBodySelected& r) {
      for (const auto& bad : refused)
        if (bad.index == r.body())
          err << fmt::format("zrvantro: convert: body {} was refused when the model was read, its faces cannot be "
                             "selected: {}\n",
                             r.body(), bad.reason);
      return 1;
    }
    refs = std::move(selection.faces);
    for (const auto& r : refs) faces.push_back(bodies->item(open_index[r.body])->faces()->item(r.face));
    if (faces.empty()) throw std::invalid_argument("no face selected");
    if (selection.repeats > 0)
      out << fmt::format("note: --faces names {} face(s) more than once; each face is selected once\n", selection.repeats);
  } catch (const std::exception& e) {
    err << "zrvantro: convert: " << e.what() << "\n";
    return 2;
  }

  if (settings.density != "tolerance" && settings.density != "uniform") {
    err << "zrvantro: convert: --density must be 'tolerance' or 'uniform'\n";
    return 2;
  }
  // The run writes its log and OBJ files into the private temporary folder: without it, it stops
  // here rather than after the whole build.
  try {
    zr_vx_core::_ensure_user_temp_folder();
  } catch (const std::exception& e) {
    err << "zrvantro: convert: the temporary folder cannot be written: " << e.what() << "\n";
    return 1;
  }
  // A log of this run's own, beside any other run's in the same folder.
  claim_run_log();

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
  // user opens the command below. This thread, which runs the add-in and delivers its events,
  // is the host's user-interface thread: every host call is made on it.
  platform::workbench::Faults::instance().bind_user_interface_thread();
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
          write_file_whole(outcome.obj_path, settings.obj_copy, settings.model_path);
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

// The ranges of the settings. The division counts and the quad limit take the ranges of the
// dialog's spinners. The tolerances start at the smallest value a run uses (the run raises any
// smaller one to it); no length goes beyond the model size. The mesh and surface tolerances end
// at 0.2 mm: above it the cages of whole parts fold or collapse (the sample part's 23 faces at
// 0.5 and 1 mm, and its plain face 0 from 10 mm on, its hole's rim then sampled too coarsely), so
// a coarser tolerance is refused before the run.
constexpr double kMaxLengthMm = platform::workbench::kModelSizeLimitMm;
constexpr double kMinToleranceMm = zr_vx_core::EDGE_TOLERANCE_FLOOR * 10.0;  // the shared-edge and follow floor
constexpr double kMinSurfaceToleranceMm = zr_vx_core::SURFACE_TOLERANCE_FLOOR * 10.0;  // the surface tolerance floor
constexpr double kMaxToleranceMm = 0.2;

}  // namespace

void convert_usage(std::ostream& out) {
  out << "usage: zrvantro convert MODEL.step|fixture:NAME --faces LIST [settings]\n"
         "  LIST: all, or F, F-G, B:F, B:F-G separated by commas (numbers as `zrvantro faces` lists them)\n"
         "  --tol MM            mesh tolerance (default 0.01; 1e-05 to 0.2)\n"
         "  --surface-tol MM    separate surface tolerance (default: the mesh tolerance; 1e-07 to 0.2)\n"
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
         "  --obj PATH          also write the run's OBJ to PATH, a new name or a regular file in a folder\n"
         "                      that exists (not the model, a folder, a device, a FIFO or a socket); a\n"
         "                      run that stops leaves PATH as it was\n"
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
         "  --                  ends the options: what follows is the model (a name that begins with -)\n"
         "  Numbers are decimal (1, 0.5, 1e-3).\n"
         "  A plan that needs step 2 stops before OK (exit 2) unless --region or --all-regions is given.\n";
}

int convert_command(int argc, char** argv) {
  std::string model, face_list;
  ConvertSettings settings;
  try {
    bool options_ended = false;
    for (int i = 0; i < argc; ++i) {
      const std::string a = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
        return argv[++i];
      };
      if (options_ended || a == "--") {
        if (!options_ended) {
          options_ended = true;
        } else if (model.empty()) {
          model = a;
        } else {
          throw std::invalid_argument("unknown argument '" + a + "'");
        }
      } else if (is_help_flag(a)) {
        convert_usage(std::cout);
        return 0;
      } else if (a == "--faces") face_list = value();
      else if (a == "--tol") settings.tolerance_mm = length_mm(value(), a, kMinToleranceMm, kMaxToleranceMm);
      else if (a == "--surface-tol") settings.surface_tolerance_mm = length_mm(value(), a, kMinSurfaceToleranceMm, kMaxToleranceMm);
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
      else if (a == "--obj") {
        settings.obj_copy = value();
        // An empty name names no file: refused as a missing one.
        if (settings.obj_copy.empty()) throw std::invalid_argument("--obj needs a value");
      }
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
  if (model.rfind(kFixturePrefix, 0) != 0) settings.model_path = model;
  // The file the OBJ goes to, before anything is read.
  if (!settings.obj_copy.empty()) {
    try {
      check_obj_copy_path(settings.obj_copy, settings.model_path);
    } catch (const std::exception& e) {
      std::cerr << "zrvantro: convert: " << e.what() << "\n";
      return 2;
    }
  }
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
