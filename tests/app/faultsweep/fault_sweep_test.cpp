// Whole conversions under every fault switch of the workbench host. Each scenario is first run
// clean, which records the host members it calls; then, for each of those members, it is run
// again with the member answering an empty handle (its failure value) on every call, and again
// with the member raising a host error on every call. Every run happens in a child process of
// its own, so a crash is reported with the switch that caused it and does not hide the others.
// A run must end normally, either converting or with one message, and a run that did not
// convert must leave the design as it found it: the same bodies with the same faces, no new
// mesh body, Form feature or sketch, the same timeline and timeline groups.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/zrvantro/convert_command.hpp"
#include "apps/zrvantro/dialog_driver.hpp"
#include "platform/api/features.hpp"
#include "platform/api/form.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/api/sketches.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/clock.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "platform/workbench/forms.hpp"
#include "platform/workbench/native_host.hpp"
#include "platform/workbench/threads.hpp"
#include "platform/workbench/ui_user_interface.hpp"
#include "tests/support/clean_host.hpp"
#include "zr_vx_core/command/deferred_handler.hpp"
#include "zr_vx_core/command/startup.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

namespace fs = std::filesystem;
namespace wb = platform::workbench;
namespace fx = platform::workbench::fixtures;
using platform::Ptr;

// One whole use of the command, from the button to the end of the deferred step.
struct Scenario {
  std::string name;
  std::function<Ptr<wb::WorkbenchDesign>()> design;
  std::string faces;  // as `zrvantro convert --faces` takes them
  zrvantro::ConvertSettings settings;
};

zrvantro::ConvertSettings settings_of(const std::string& output, std::vector<std::string> answers = {},
                                      std::optional<int> region = std::nullopt, bool all_regions = false) {
  zrvantro::ConvertSettings s;
  s.output_mode = output;
  s.language = "en";
  s.show_progress = false;
  s.answers = std::move(answers);
  s.region = region;
  s.all_regions = all_regions;
  return s;
}

// Between them they reach every subsystem that runs in a conversion: the command and its dialog,
// the neck calculation and its preview, both strategies, the OBJ and its import, the source
// surgery, the partial-source trim and the deferred Form step.
const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = [] {
    std::vector<Scenario> s;
    // The demo's box, every face: the block strategy, the mesh body, and the deferred step that
    // makes the T-spline body in a Form. Coarse elements keep the cage small.
    auto demo = settings_of("organic_form");
    demo.min_element_mm = 8.0;
    demo.tolerance_mm = 0.1;
    s.push_back({"demo_block_form", [] { return fx::boxFilletedVerticalEdges(); }, "all", demo});
    // The holed box's top with the wall of its hole: the region strategy, the hole left open for
    // the wall (the keyhole build), the faces leaving the source solid.
    s.push_back({"holed_box_region", [] { return fx::boxWithHole(); }, "2,6", settings_of("mesh")});
    // The dog-bone plate: the neck calculation, its preview and plan box, the pre-split of the
    // source at the neck, region 1 kept.
    s.push_back({"dog_bone_presplit", [] { return fx::dogBonePlate(); }, "all", settings_of("obj", {}, 1)});
    // Three faces of a box that meet at a corner: they leave their source body by unstitching,
    // and the detached surfaces are stitched into one support body.
    s.push_back({"removal_and_stitch", [] { return fx::box(); }, "0-2", settings_of("mesh")});
    // The same with the compatibility removal (faces copied out by offsets, deleted from the source).
    auto legacy = settings_of("mesh");
    legacy.legacy_removal = true;
    s.push_back({"legacy_removal", [] { return fx::box(); }, "0-2", legacy});
    // The dog-bone plate with every region: the region build splits at its own neck and keeps
    // part 1 (the plan box and the neck confirmation answered OK, the part box 1), so the source
    // face is trimmed along the part's outline before it is opened.
    s.push_back({"partial_source_split", [] { return fx::dogBonePlate(); }, "all",
                 settings_of("obj", {"OK", "OK", "1"}, std::nullopt, true)});
    return s;
  }();
  return all;
}

const Scenario& scenario(const std::string& name) {
  for (const auto& s : scenarios())
    if (s.name == name) return s;
  throw std::invalid_argument("no scenario " + name);
}

// What a run did to the design, read with every fault cleared.
std::string design_state(const Ptr<wb::WorkbenchDesign>& design) {
  std::ostringstream out;
  auto root = design->rootComponent();
  auto bodies = root->bRepBodies();
  for (std::size_t i = 0; i < bodies->count(); ++i) {
    auto b = bodies->item(i);
    if (!b || !b->isValid()) continue;
    out << fmt::format("body {} '{}' faces={} edges={} solid={} visible={} area={:.6f}\n", b->entityToken(), b->name(),
                       b->faces()->count(), b->edges()->count(), b->isSolid(), b->isVisible(), b->area());
  }
  auto meshes = root->meshBodies();
  for (std::size_t i = 0; i < meshes->count(); ++i) out << "mesh body " << meshes->item(i)->name() << "\n";
  auto forms = root->features()->formFeatures();
  for (std::size_t i = 0; forms && i < forms->count(); ++i) out << "form feature " << forms->item(i)->name() << "\n";
  out << "sketches " << root->sketches()->count() << "\n";
  out << "timeline " << design->timeline()->count() << "\n";
  for (const auto& g : design->timelineGroupRecords()) out << fmt::format("group {} {}..{}\n", g.name, g.start, g.end);
  return out.str();
}

// Texts of the standard library's own errors: a message that shows one reports a fault of the
// add-in (an empty list read, a missing value taken), not the host's failure.
bool leaks_internal_error(const std::string& text) {
  static const std::regex internal(
      R"(bad_optional_access|bad_function_call|bad_weak_ptr|bad_any_cast|bad_variant_access|_M_range_check|vector::|basic_string|map::at|std::out_of_range|std::length_error|std::logic_error|stoi|stod|nullptr|null pointer)");
  return std::regex_search(text, internal);
}

enum class Mode { Record, Empty, Raise };

const char* mode_name(Mode m) {
  switch (m) {
    case Mode::Empty: return "empty";
    case Mode::Raise: return "raise";
    default: return "clean";
  }
}

// The child's report: "entered NAME", "converted", "stopped TEXT" or "violation TEXT" lines.
std::string escape(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// Runs the scenario in this (child) process with `member` armed, and writes the report to `fd`.
void run_in_child(const Scenario& sc, Mode mode, const std::string& member, const fs::path& dir, int fd) {
  std::ostringstream report;
  auto os = std::make_shared<wb::ScriptedOperatingSystem>();
  os->temp = (dir / "tmp").string();
  os->home = (dir / "home").string();
  fs::create_directories(os->temp);
  fs::create_directories(os->home);
  platform::OperatingSystem::set(os);
  zr_vx_core::reset_addin_state_for_tests();
  setenv("ZR_VX_ADDIN_DIR", ZRV_SOURCE_DIR, 1);

  auto design = sc.design();
  // The scripted user's faces, picked before the host starts failing.
  std::vector<Ptr<platform::BRepFace>> faces;
  auto bodies = design->rootComponent()->bRepBodies();
  if (sc.faces == "all") {
    for (std::size_t b = 0; b < bodies->count(); ++b)
      for (std::size_t f = 0; f < bodies->item(b)->faces()->count(); ++f) faces.push_back(bodies->item(b)->faces()->item(f));
  } else {
    for (const auto& r : zrvantro::parse_face_list(sc.faces)) faces.push_back(bodies->item(r.body)->faces()->item(r.face));
  }
  const std::string before = design_state(design);

  auto app = std::make_shared<wb::WorkbenchApp>();
  wb::addDesignLayout(*app->ui());
  platform::Application::set(app);
  auto host = wb::NativeHost::install(app);
  app->setActiveProduct(design);
  auto steady = wb::WorkbenchClock::install();

  auto& faults = wb::Faults::instance();
  faults.clear();
  if (mode == Mode::Empty) faults.arm(member, wb::FaultKind::Empty, 1 << 30);
  if (mode == Mode::Raise) faults.arm(member, wb::FaultKind::Throw, 1 << 30);

  // `run` and `stop` let an error in binding the host's application and user interface reach
  // the host, and so does the deferred step's handler for an error before it dispatches: the host
  // reports it itself. Any other handler that lets an error out is at fault.
  std::string host_report;
  try {
    zr_vx_core::run(R"({"IsApplicationStartup": true})");
  } catch (const std::exception& e) {
    host_report = e.what();
  }
  zr_vx_core::state().LANG_SAVED = "en";
  // OK with the deferred step's clock and threads, pumped until the step has ended.
  std::size_t boxes_before_ok = std::numeric_limits<std::size_t>::max();
  const zrvantro::DialogDrive drive = zrvantro::drive_dialog(
      app, design, faces, sc.settings, report, [&](const std::function<void()>& press_ok, const zrvantro::DialogDrive&) {
        boxes_before_ok = app->ui()->boxes().size();
        auto previous = platform::Clock::get();
        auto clock = std::make_shared<wb::WorkbenchClock>(previous->monotonic());
        platform::Clock::set(clock);
        clock->sleepMode(wb::WorkbenchClock::SleepMode::BlockOthers);
        auto threads = wb::WorkbenchThreads::install();
        press_ok();
        for (int escapes = 0; escapes < 8; ++escapes) {
          try {
            wb::pumpHostEvents(*app, *clock, *threads, [] { return !zr_vx_core::_deferred_conversion_in_progress(); },
                               600.0);
            app->deliverEvents();
            break;
          } catch (const std::exception& e) {
            host_report = e.what();
          }
        }
        clock->release();
        threads->join();
        platform::Threads::set(nullptr);
        platform::Clock::set(previous);
      });
  app->deliverEvents();
  try {
    zr_vx_core::stop("{}");
  } catch (const std::exception& e) {
    host_report = e.what();
  }
  const std::vector<std::string> entered = faults.entered();
  faults.clear();

  std::ostringstream out;
  if (mode == Mode::Record)
    for (const auto& e : entered) out << "entered " << e << "\n";
  // The boxes that tell the user something and ask nothing: the summary of a converted run, the
  // one message of a stopped one.
  // Before OK each user action that fails tells so on its own; from OK on, the run tells one thing.
  std::vector<std::string> told;
  const auto& boxes = app->ui()->boxes();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (boxes[i].buttons != platform::MessageBoxButtonTypes::OKButtonType) continue;
    if (i >= boxes_before_ok) told.push_back(boxes[i].text);
    if (leaks_internal_error(boxes[i].text)) out << "violation a box shows an internal error: " << escape(boxes[i].text) << "\n";
  }
  const bool converted = drive.refused.empty() && !drive.execute_failed;
  if (converted) {
    out << "converted\n";
    if (mode == Mode::Record && !drive.outcome) out << "violation the clean run did not convert\n";
  } else {
    const std::string message = !drive.refused.empty() ? drive.refused
                                : told.empty()           ? host_report
                                                         : told.back();
    out << "stopped " << escape(message) << "\n";
    if (mode == Mode::Record) out << "violation the clean run stopped\n";
    if (message.empty()) out << "violation the run stopped without a message\n";
    if (leaks_internal_error(message)) out << "violation the message shows an internal error\n";
    if (told.size() > 1) {
      std::string all;
      for (const auto& t : told) all += " [" + escape(t) + "]";
      out << "violation " << told.size() << " messages were shown:" << all << "\n";
    }
    const std::string after = design_state(design);
    if (after != before) out << "violation the design changed:\n  before: " << escape(before) << "\n  after:  " << escape(after) << "\n";
  }
  const std::string text = out.str();
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
}

struct RunReport {
  bool ended = false;  // the child exited normally
  std::string failure;  // why the run broke a rule; empty when it kept them all
  std::vector<std::string> entered;
  bool converted = false;
  std::string message;
};

// A run in a child process, killed when it takes longer than `limit_s`.
RunReport run_forked(const Scenario& sc, Mode mode, const std::string& member, const fs::path& root, int seq) {
  const fs::path dir = root / fmt::format("run{}", seq);
  fs::remove_all(dir);
  int fds[2];
  if (::pipe(fds) != 0) return {false, "pipe failed", {}, false, {}};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    try {
      run_in_child(sc, mode, member, dir, fds[1]);
    } catch (const std::exception& e) {
      const std::string line = std::string("violation the run threw out of the command: ") + escape(e.what()) + "\n";
      (void)!::write(fds[1], line.data(), line.size());
    } catch (...) {
      zr_vx_core::rethrow_interrupt();
      const std::string line = "violation the run threw an unknown error out of the command\n";
      (void)!::write(fds[1], line.data(), line.size());
    }
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  const double limit_s = 240.0;
  const auto start = std::chrono::steady_clock::now();
  bool timed_out = false;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, 500);
    if (ready > 0) {
      char buf[4096];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit_s) {
      ::kill(pid, SIGKILL);
      timed_out = true;
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::error_code ec;
  fs::remove_all(dir, ec);

  RunReport r;
  r.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (timed_out) r.failure = fmt::format("did not end within {:g} s", limit_s);
  else if (WIFSIGNALED(status)) r.failure = fmt::format("ended with signal {} ({})", WTERMSIG(status), strsignal(WTERMSIG(status)));
  else if (!r.ended) r.failure = fmt::format("exited with code {}", WEXITSTATUS(status));
  std::istringstream in(text);
  bool reported = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("entered ", 0) == 0) r.entered.push_back(line.substr(8));
    else if (line == "converted") r.converted = reported = true;
    else if (line.rfind("stopped ", 0) == 0) r.message = line.substr(8), reported = true;
    else if (line.rfind("violation ", 0) == 0) r.failure += (r.failure.empty() ? "" : "; ") + line.substr(10);
    else if (line.rfind("  ", 0) == 0) r.failure += "\n" + line;
  }
  if (r.failure.empty() && !reported) r.failure = "ended without a report";
  return r;
}

// Every switch the workbench's sources name: the members given by name to its fault lookups.
// Names made at run time from a class or feature kind ("BRepFaces.count", "StitchFeatures.add")
// join when a scenario calls them.
std::set<std::string> named_switches() {
  std::set<std::string> out;
  static const std::regex call(R"re(\b(?:enter|faulted|refused|armed|take|take_with_error)\("([A-Za-z0-9_.]+)")re");
  for (const auto& entry : fs::directory_iterator(fs::path(ZRV_SOURCE_DIR) / "platform" / "workbench")) {
    std::ifstream in(entry.path());
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
      out.insert((*it)[1].str());
  }
  return out;
}

class FaultSweep : public zrv_test::CleanHostTest {
 protected:
  FaultSweep() : CleanHostTest("zrv_fault_sweep_") {}

  // The members the scenario calls in a clean run.
  std::vector<std::string> record(const Scenario& sc) {
    const RunReport clean = run_forked(sc, Mode::Record, "", root, seq_++);
    EXPECT_TRUE(clean.failure.empty()) << sc.name << " clean run: " << clean.failure;
    return clean.entered;
  }

  // Runs the scenario once per member it calls, each armed in `mode`: the members of one half
  // of them (`half` 0 or 1, every other one in name order), so that the runs spread over the
  // parallel test jobs.
  void sweep(const std::string& name, Mode mode, int half) {
    const Scenario& sc = scenario(name);
    // ZRV_FAULT_SWEEP_ONLY=MEMBER runs that one switch alone (to follow a failure in a debugger).
    const char* only = std::getenv("ZRV_FAULT_SWEEP_ONLY");
    const std::vector<std::string> called = only ? std::vector<std::string>{only} : record(sc);
    ASSERT_FALSE(called.empty()) << "the clean run of " << name << " called no host member";
    std::vector<std::string> members;
    for (std::size_t i = 0; i < called.size(); ++i)
      if (only || static_cast<int>(i % 2) == half) members.push_back(called[i]);
    int converted = 0, stopped = 0, failed = 0;
    // The slowest run, to keep the sweep's time in view.
    double slowest_s = 0.0;
    std::string slowest;
    for (const auto& member : members) {
      const auto start = std::chrono::steady_clock::now();
      const RunReport r = run_forked(sc, mode, member, root, seq_++);
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (took > slowest_s) slowest_s = took, slowest = member;
      if (!r.failure.empty()) {
        ++failed;
        ADD_FAILURE() << "switch " << member << " (" << mode_name(mode) << ") in " << name << ": " << r.failure;
      } else if (r.converted) {
        ++converted;
      } else {
        ++stopped;
      }
    }
    std::printf("[ FaultSweep ] %s, %s, half %d: %zu of its %zu switches, %zu runs with the clean one: %d converted, "
                "%d stopped with one message, %d broke a rule; slowest %s (%.2f s)\n",
                name.c_str(), mode_name(mode), half + 1, members.size(), called.size(), members.size() + 1, converted,
                stopped, failed, slowest.c_str(), slowest_s);
  }

  int seq_ = 0;
};

// Switches that no scenario's clean run calls, by the reason they are left out. Three reasons
// are found by the test itself (see unswept_reason); these are the others.
const std::vector<std::pair<std::string, std::vector<std::string>>>& unswept() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> reasons = {
      {"the run's timeline group is made when the user ends the Form session that the deferred step "
       "leaves open (the terminated-command watch); every scenario ends with that session open",
       {"Timeline.timelineGroups", "TimelineGroup.name", "TimelineGroup.name.set", "TimelineGroups.add",
        "TimelineGroups.count", "TimelineGroups.item", "UserInterface.commandTerminated"}},
      {"the cut's later splitters (ruled surface, normal ribbon) and the clean-up of a sketch whose split "
       "failed: every cut of the scenarios is made by the first closest-point split",
       {"BRepBody.wires", "TemporaryBRepManager.createRuledSurface", "TemporaryBRepManager.createWireFromCurves",
        "TemporaryBRepManager.createWireFromCurves.asSequence", "TemporaryBRepManager.get", "Sketch.deleteMe",
        "SketchFittedSpline.evaluator", "SketchFittedSplines.count", "Sketches.count", "Sketches.item"}},
      {"called only to take back what a failed step made, or to mark a failed execute: the clean runs fail "
       "nowhere (the armed runs reach these calls, but a member can be armed only where a clean run calls it)",
       {"BRepBody.deleteMe", "MeshBody.deleteMe", "FormFeature.deleteMe", "TSplineBody.deleteMe",
        "BaseFeature.deleteMe", "CommandEventArgs.executeFailed", "CommandEventArgs.executeFailed.set",
        "UserInterface.terminateActiveCommand"}},
      {"a mesh is imported into a base feature only in a parametric design; the scenarios' designs are "
       "direct-modelling designs",
       {"BaseFeature.startEdit", "BaseFeature.finishEdit", "BaseFeature.name", "BaseFeatures.add"}},
      {"the T-spline routes other than the automatic Form route (the direct and the BRep-face conversions, "
       "a Form made and finished here): the demo's deferred step converts in the Form session Create Form "
       "opened and leaves it open",
       {"FormFeature.bodies", "FormFeature.startEdit", "FormFeature.finishEdit", "FormFeature.name.set",
        "FormFeatures.add", "TSplineBody.name.set"}},
      {"the host dialogs filled by the routes through a native command (Convert Mesh, the manual Form "
       "conversion), and the Convert Mesh route's workspace switch and command search; the scenarios take "
       "the automatic Form route or no T-spline step",
       {"BoolCommandInput.isChecked.set", "ChoiceCommandInput.selectedItem.set", "ListItem.icon",
        "Workspace.activate", "Workspace.isActive", "Workspace.name", "CommandDefinition.tooltip",
        "ToolbarControl.commandDefinition", "OperatingSystem.openFolder"}},
      {"placing the button: the workbench's design layout has the add-in's panel on the active tab, so the "
       "other tabs, the panel's controls and the promotion flags are not read; `run` executes the command "
       "only when the host is not starting, and the scenarios start the add-in as the host starts",
       {"ToolbarControl.id", "ToolbarControl.isPromoted", "ToolbarControl.isPromotedByDefault",
        "ToolbarControls.count", "ToolbarControls.item", "ToolbarTabs.itemById", "CommandDefinition.execute"}},
      {"the display language is saved before the command opens (as `zrvantro convert --language` saves it), "
       "so the language is not asked; the add-in's folders are found when its state is loaded, before a "
       "switch is armed",
       {"OperatingSystem.env", "OperatingSystem.homeFolder", "OperatingSystem.kind", "OperatingSystem.localeLanguage"}},
      {"dialog members the add-in reads only as a fallback: the event's inputs when the handler holds none, a "
       "text box's formatted text when its text is refused, a list item's icon when the host shows one",
       {"InputChangedEventArgs.inputs", "TextBoxCommandInput.formattedText", "TextBoxCommandInput.formattedText.set",
        "ListItems.add.icon", "CommandInput.isEnabled"}},
      {"the add-in measures the boxes of faces, never the box of a whole body, which costs a pass over all of "
       "its faces",
       {"BRepBody.boundingBox"}},
      {"topology and curve reads of branches these selections do not take: the first-generation outer-loop "
       "reading and the edge-crossing search, a token-less edge's neighbours, a triangulated import",
       {"BRepBody.tempId", "BRepEdge.tempId", "BRepVertex.tempId", "BRepEdge.body", "BRepVertex.body",
        "BRepEdge.coEdges", "BRepLoop.edges", "BRepVertex.edges", "BRepEdge.length",
        "CurveEvaluator2D.getPointsAtParameters", "CurveEvaluator3D.getLengthAtParameter", "Component.name",
        "TriangleMesh.triangleCount", "TriangleMesh.triangleNodeIndices",
        "CustomGraphicsGroups.item", "Selections.count", "Selections.item"}},
  };
  return reasons;
}

// The text of every add-in source (not the superseded generations, which nothing runs).
const std::string& addin_sources() {
  static const std::string text = [] {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(ZRV_SOURCE_DIR) / "zr_vx_core")) {
      if (!e.is_regular_file() || e.path().string().find("/superseded/") != std::string::npos) continue;
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }();
  return text;
}

// Why `member` is left out, or nothing when it has no reason.
std::optional<std::string> unswept_reason(const std::string& member, const std::set<std::string>& reached) {
  for (const auto& [reason, members] : unswept())
    if (std::find(members.begin(), members.end(), member) != members.end()) return reason;
  const std::string set_suffix = ".set";
  if (member.size() > set_suffix.size() && member.compare(member.size() - 4, 4, set_suffix) == 0 &&
      reached.count(member.substr(0, member.size() - 4)))
    return "the scenarios only read this property; the read is swept";
  if (reached.count(member + set_suffix)) return "the scenarios only write this property; the write is swept";
  const auto dot = member.find('.');
  const std::string name = member.substr(dot + 1, member.find('.', dot + 1) - dot - 1);
  const std::regex call("[.>]" + name + "\\(");
  if (!std::regex_search(addin_sources(), call)) return "the add-in calls no member of this name";
  return std::nullopt;
}

TEST_F(FaultSweep, EveryWorkbenchSwitchIsSweptOrHasAReason) {
  std::set<std::string> reached;
  std::size_t runs = 0;
  for (const auto& sc : scenarios()) {
    std::size_t called = 0;
    for (const auto& m : record(sc)) {
      reached.insert(m);
      ++called;
    }
    runs += 2 * (called + 1);  // each half's shard runs the scenario clean once
  }
  std::set<std::string> all = named_switches();
  all.insert(reached.begin(), reached.end());
  int exempt = 0;
  for (const auto& member : all) {
    if (reached.count(member)) continue;
    if (const auto reason = unswept_reason(member, reached)) {
      ++exempt;
      std::printf("[ FaultSweep ] not swept: %s: %s\n", member.c_str(), reason->c_str());
    } else {
      ADD_FAILURE() << "switch " << member << " is called by no scenario and has no reason to be left out";
    }
  }
  for (const auto& [reason, members] : unswept())
    for (const auto& m : members) {
      EXPECT_FALSE(reached.count(m)) << m << " is called by a scenario now: sweep it";
      EXPECT_TRUE(all.count(m)) << m << " is no switch of the workbench";
    }
  std::printf("[ FaultSweep ] %zu switches: %zu called by the scenarios (each armed, empty and raising, in every "
              "scenario that calls it), %d left out with a reason; %zu runs of the %zu scenarios\n",
              all.size(), reached.size(), exempt, runs, scenarios().size());
}

// Each scenario in four tests: the empty and the raising runs, each in two halves.
#define FAULT_SWEEP_SHARDS(Test, scenario_name)                                                   \
  TEST_F(FaultSweep, Test##EmptyHandlesFirstHalf) { sweep(scenario_name, Mode::Empty, 0); }  \
  TEST_F(FaultSweep, Test##EmptyHandlesSecondHalf) { sweep(scenario_name, Mode::Empty, 1); } \
  TEST_F(FaultSweep, Test##HostErrorsFirstHalf) { sweep(scenario_name, Mode::Raise, 0); }    \
  TEST_F(FaultSweep, Test##HostErrorsSecondHalf) { sweep(scenario_name, Mode::Raise, 1); }

FAULT_SWEEP_SHARDS(DemoBlockForm, "demo_block_form")
FAULT_SWEEP_SHARDS(HoledBoxRegion, "holed_box_region")
FAULT_SWEEP_SHARDS(DogBonePresplit, "dog_bone_presplit")
FAULT_SWEEP_SHARDS(RemovalAndStitch, "removal_and_stitch")
FAULT_SWEEP_SHARDS(LegacyRemoval, "legacy_removal")
FAULT_SWEEP_SHARDS(PartialSourceSplit, "partial_source_split")

}  // namespace
