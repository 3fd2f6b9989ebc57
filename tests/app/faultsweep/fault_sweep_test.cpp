// Whole conversions under every fault switch of the workbench host. Each scenario is first run
// clean, which records the host members it calls and the places it calls each one from. Then
// each of those members is armed, answering an empty handle (its failure value) and raising a
// host error: on every call, and at the first call from each place it is called from (a call
// that raises also followed by one that answers empty, where the member has few calls). A member
// that only an armed run reaches is armed in
// turn, with that run's fault still armed, until no run reaches a new one. Every run happens in
// a child process of its own, so a crash is reported with the switches that caused it and does
// not hide the others.
// A run must end normally, either converting or with one message (none only where the host
// refused the box that would have shown it). A run that did not convert must leave the design
// as it found it: the same bodies with the same faces, no new mesh body, Form feature or
// sketch, the same timeline and timeline groups. A run that converted must
// leave the user's own bodies, component and T-spline bodies in place under their names, and
// no base feature in edit (unless the host refuses every finish and deletion of one).
// The runs are spread over the shards ZRV_FAULT_SWEEP_SHARD=i/n (CTest runs one per shard); each
// shard writes the members its runs reached to ZRV_FAULT_SWEEP_DIR, where the check of the
// switch lists reads them.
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
#include <deque>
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
  // Host members that answer their failure value on every call of every run of the scenario:
  // the refusal that sends it down its route. They are not swept in it.
  std::vector<std::string> refused = {};
  // Host commands set up before the run (missing, refusing, failing commands).
  std::function<void(wb::WorkbenchApp&, wb::NativeHost&)> host_setup = nullptr;
  // The scenario this one takes another route from (an earlier one in the list, same design and
  // faces): the members it calls from the same sites as that one are swept there, and here only
  // the calls from sites of its own.
  std::string base = {};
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

// The user's own T-spline body, in a finished Form of its own: a conversion must leave it.
constexpr const char* kUserFormName = "User form";
constexpr const char* kUserTSplineName = "User T-spline";

Ptr<wb::WorkbenchDesign> with_user_tspline(Ptr<wb::WorkbenchDesign> design) {
  auto store = wb::FormStore::of(design->state());
  auto form = store->addFeature();
  form->name(kUserFormName);
  wb::TSplineCage cage;
  cage.nodes = {{-20, -20, 0}, {-10, -20, 0}, {-10, -10, 0}, {-20, -10, 0}};
  cage.quads = {{0, 1, 2, 3}};
  store->addTSpline(cage)->name(kUserTSplineName);
  form->finishEdit();
  return design;
}

// The demo's box, every face, with the deferred step that makes the T-spline body in a Form.
// Coarse elements keep the cage small.
zrvantro::ConvertSettings demo_settings() {
  auto demo = settings_of("organic_form");
  demo.min_element_mm = 8.0;
  demo.tolerance_mm = 0.1;
  return demo;
}

Ptr<wb::WorkbenchDesign> demo_design() { return with_user_tspline(fx::boxFilletedVerticalEdges()); }
// Every face of the demo's box (the user's T-spline body comes after it).
constexpr const char* kDemoFaces = "0-9";

// Between them they reach every subsystem that runs in a conversion: the command and its dialog,
// the neck calculation and its preview, both strategies, the OBJ and its import, the source
// surgery, the partial-source trim, the deferred step's Form routes and the closed-face boxes.
const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = [] {
    std::vector<Scenario> s;
    // The demo: the block strategy, the mesh body, and the deferred step that converts it in the
    // Form session Create Form opened.
    s.push_back({"demo_block_form", demo_design, kDemoFaces, demo_settings()});
    // The demo with the in-session conversion refused (Create Form answers and opens nothing, so
    // no Form session is ever seen): the parametric design's direct converter makes a Form of its
    // own.
    s.push_back({"demo_direct_converter", demo_design, kDemoFaces, demo_settings(), {},
                 [](wb::WorkbenchApp& app, wb::NativeHost&) {
                   auto forward = app.textCommands;
                   app.textCommands = [forward](const std::string& text) -> std::string {
                     if (text == "Commands.Start " + std::string(wb::kCreateFormInternalId)) return "";
                     return forward(text);
                   };
                 },
                 "demo_block_form"});
    // The demo with the quad-mesh conversion failing in the session and in the direct converter:
    // the Organic BRep fallback (Convert Mesh, then BRep faces to T-spline).
    s.push_back({"demo_organic_fallback", demo_design, kDemoFaces, demo_settings(), {},
                 [](wb::WorkbenchApp&, wb::NativeHost& host) {
                   host.switches("TSplineConvertQuadMeshCommand").failCommit = true;
                 },
                 "demo_block_form"});
    // A flat face whose quad mesh the Organic conversion turns into one BRep face, with no Form
    // session and the quad-mesh conversion failing: the fallback goes on to BRep faces to
    // T-spline in a Form of its own, with the internal seams kept (the Convert dialog shows a
    // check box for them, which the add-in's preset ticks before the commit).
    auto seams = demo_settings();
    seams.open_freeze = true;
    s.push_back({"flat_face_brep_route_seams", [] { return fx::box(); }, "0", seams, {},
                 [](wb::WorkbenchApp& app, wb::NativeHost& host) {
                   auto forward = app.textCommands;
                   app.textCommands = [forward](const std::string& text) -> std::string {
                     if (text == "Commands.Start " + std::string(wb::kCreateFormInternalId)) return "";
                     return forward(text);
                   };
                   host.switches("TSplineConvertQuadMeshCommand").failCommit = true;
                   host.switches("TSplineConvertQuadMeshCommand").seamCheckBox = true;
                 }});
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
    s.push_back({"legacy_removal", [] { return fx::box(); }, "0-2", legacy, {}, nullptr, "removal_and_stitch"});
    // The compatibility removal with Surface Delete refused: the faces are deleted by Delete Face.
    s.push_back({"legacy_removal_delete_face", [] { return fx::box(); }, "0-2", legacy, {"SurfaceDeleteFaceFeatures.add"}, nullptr,
                 "legacy_removal"});
    // The dog-bone plate with every region: the region build splits at its own neck and keeps
    // part 1 (the plan box and the neck confirmation answered OK, the part box 1), so the source
    // face is trimmed along the part's outline before it is opened.
    s.push_back({"partial_source_split", [] { return fx::dogBonePlate(); }, "all",
                 settings_of("obj", {"OK", "OK", "1"}, std::nullopt, true)});
    // The same three faces with a hidden copy of the source solid kept before they leave it.
    auto keep = settings_of("mesh");
    keep.keep_source = true;
    s.push_back({"keep_source_copy", [] { return fx::box(); }, "0-2", keep, {}, nullptr, "removal_and_stitch"});
    // The demo in a direct-modelling design: Create Form opens a session without a Form
    // feature, and the deferred step takes that featureless session.
    s.push_back({"demo_direct_design",
                 [] {
                   auto design = demo_design();
                   design->designType(platform::DesignTypes::DirectDesignType);
                   return design;
                 },
                 kDemoFaces, demo_settings(), {}, nullptr, "demo_block_form"});
    // A closed face: the sphere's one face, whose box and seam the region build reads. A coarse
    // tolerance keeps its cage small (216 quads, where the default's 9,600 took 6 s a run): the
    // route is the same.
    auto sphere = settings_of("mesh");
    sphere.tolerance_mm = 0.5;
    s.push_back({"sphere_closed_face", [] { return fx::sphere(); }, "all", sphere});
    return s;
  }();
  return all;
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
  for (const auto& t : wb::FormStore::of(design->state())->allTSplines())
    out << "t-spline body " << t->entityToken() << " '" << t->name() << "'\n";
  out << "sketches " << root->sketches()->count() << "\n";
  out << "timeline " << design->timeline()->count() << "\n";
  for (const auto& g : design->timelineGroupRecords()) out << fmt::format("group {} {}..{}\n", g.name, g.start, g.end);
  return out.str();
}

// What the user had before a conversion and must still have after it: the component, each body
// by its token under its name (or, where the conversion took faces out of it, under a name of
// the open shell it leaves: the removal's, or the compatibility removal's with the body's old name
// in it), each T-spline body by its token under its name.
constexpr const char* kOpenedShellName = "ZR_元面参照_";
constexpr const char* kOpenedSourceName = "ZR_OpenSource_";

struct UserState {
  std::string component;
  std::map<std::string, std::string> bodies, tsplines;
};

UserState user_state(const Ptr<wb::WorkbenchDesign>& design) {
  UserState u;
  auto root = design->rootComponent();
  u.component = root->name();
  auto bodies = root->bRepBodies();
  for (std::size_t i = 0; i < bodies->count(); ++i)
    if (auto b = bodies->item(i); b && b->isValid()) u.bodies[b->entityToken()] = b->name();
  for (const auto& t : wb::FormStore::of(design->state())->allTSplines()) u.tsplines[t->entityToken()] = t->name();
  return u;
}

// How a conversion treated what the user had; empty when it kept all of it. `edit_can_stay`: the
// host refuses every call that ends a base feature's edit (its finish and its deletion), so none
// of the add-in's routes can close one.
std::string user_state_faults(const UserState& before, const Ptr<wb::WorkbenchDesign>& design, bool edit_can_stay) {
  std::vector<std::string> faults;
  const UserState after = user_state(design);
  if (after.component != before.component)
    faults.push_back(fmt::format("the component '{}' is now named '{}'", before.component, after.component));
  auto compare = [&](const char* what, const std::map<std::string, std::string>& was,
                     const std::map<std::string, std::string>& is) {
    for (const auto& [token, name] : was) {
      const auto it = is.find(token);
      if (it == is.end()) faults.push_back(fmt::format("the user's {} '{}' ({}) is gone", what, name, token));
      else if (it->second != name && it->second.rfind(kOpenedShellName, 0) != 0 &&
               it->second.rfind(kOpenedSourceName, 0) != 0)
        faults.push_back(fmt::format("the user's {} '{}' ({}) is now named '{}'", what, name, token, it->second));
    }
  };
  compare("body", before.bodies, after.bodies);
  compare("T-spline body", before.tsplines, after.tsplines);
  auto bases = design->rootComponent()->features()->baseFeatures();
  for (std::size_t i = 0; bases && i < bases->count(); ++i)
    if (auto b = bases->item(i); b && b->isEditing() && !edit_can_stay)
      faults.push_back("a base feature is still in edit");
  for (const auto& f : wb::FormStore::of(design->state())->features())
    if (f->isValid() && f->name() == kUserFormName && f->editing()) faults.push_back("the user's Form is in edit");
  std::string text;
  for (const auto& f : faults) text += (text.empty() ? "" : "; ") + f;
  return text;
}

// Texts of the standard library's own errors: a message that shows one reports a fault of the
// add-in (an empty list read, a missing value taken), not the host's failure.
bool leaks_internal_error(const std::string& text) {
  static const std::regex internal(
      R"(bad_optional_access|bad_function_call|bad_weak_ptr|bad_any_cast|bad_variant_access|_M_range_check|vector::|basic_string|map::at|std::out_of_range|std::length_error|std::logic_error|stoi|stod|nullptr|null pointer)");
  return std::regex_search(text, internal);
}

enum class Mode { Empty, Raise };

// One armed switch: a member failing on every call, on its n-th call, or on its first call
// from one site.
struct Arm {
  std::string member;
  Mode mode = Mode::Empty;
  int call = 0;  // 0: every call (or the site's first)
  std::optional<wb::CallSite> site;
  int site_first_call = 0;  // the clean run's index of the site's first call, for the report
  bool every_call_from_site = false;  // every call from the site, not only its first
  // The call refuses its arguments (an argument error), then the member's next call answers
  // empty: the form a caller falls back to.
  bool then_empty = false;

  std::string text() const {
    const char* kind = mode == Mode::Empty ? "empty" : "raising";
    if (site && every_call_from_site)
      return fmt::format("{} {} at every call from site {:016x} (first call {})", member, kind, *site, site_first_call);
    if (site) return fmt::format("{} {} at its call from site {:016x} (first call {})", member, kind, *site, site_first_call);
    if (call > 0 && then_empty)
      return fmt::format("{} refusing its arguments at call {}, then empty at call {}", member, call, call + 1);
    if (call > 0) return fmt::format("{} {} at call {}", member, kind, call);
    return fmt::format("{} {} on every call", member, kind);
  }
};

// The switches of one run: the scenario's refusals, then each arm in order.
struct Plan {
  std::vector<Arm> arms;
  bool record_sites = false;

  std::string text() const {
    if (arms.empty()) return "clean";
    std::string t;
    for (const auto& a : arms) t += (t.empty() ? "" : ", then ") + a.text();
    return t;
  }
};

// The child's report: "entered NAME CALLS", "site NAME KEY FIRST CALLS", "converted",
// "stopped TEXT" or "violation TEXT" lines.
std::string escape(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

void arm_switches(const Scenario& sc, const Plan& plan) {
  auto& faults = wb::Faults::instance();
  faults.clear();
  for (const auto& m : sc.refused) faults.arm(m, wb::FaultKind::Empty, 1 << 30);
  for (const auto& a : plan.arms) {
    const auto kind = a.mode == Mode::Empty ? wb::FaultKind::Empty : wb::FaultKind::Throw;
    if (a.site) faults.arm_at_site(a.member, kind, *a.site, a.every_call_from_site ? 1 << 30 : 1);
    else if (a.call > 0 && a.then_empty)
      faults.arm_then(a.member, wb::FaultKind::Raise, wb::FaultKind::Empty, a.call - 1,
                      std::make_exception_ptr(platform::ArgumentError("injected fault: " + a.member + " refuses its arguments")));
    else if (a.call > 0) faults.arm(a.member, kind, 1, a.call - 1);
    else faults.arm(a.member, kind, 1 << 30);
  }
  faults.record_sites(plan.record_sites);
}

// Whether the plan makes `member` fail on every call.
bool refuses_every_call(const Plan& plan, const std::string& member) {
  return std::any_of(plan.arms.begin(), plan.arms.end(),
                     [&](const Arm& a) { return a.member == member && a.call == 0 && !a.site; });
}

// Whether the plan made the host refuse the last of the `box_calls` message boxes of a run: a
// run whose one message the host would not show has nothing left to tell it in.
bool last_box_refused(const Plan& plan, int box_calls) {
  if (box_calls == 0) return false;
  for (const auto& a : plan.arms) {
    if (a.member != "UserInterface.messageBox" || a.site) continue;
    if (a.call == 0 || box_calls == a.call || (a.then_empty && box_calls == a.call + 1)) return true;
  }
  return false;
}

// Runs the scenario in this (child) process with the plan's switches armed, and writes the
// report to `fd`.
void run_in_child(const Scenario& sc, const Plan& plan, const fs::path& dir, int fd) {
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
    std::vector<std::optional<std::size_t>> counts;
    for (std::size_t b = 0; b < bodies->count(); ++b) counts.emplace_back(bodies->item(b)->faces()->count());
    for (const auto& r : zrvantro::select_faces(zrvantro::parse_face_items(sc.faces), counts).faces)
      faces.push_back(bodies->item(r.body)->faces()->item(r.face));
  }
  const std::string before = design_state(design);
  const UserState user_before = user_state(design);

  auto app = std::make_shared<wb::WorkbenchApp>();
  wb::addDesignLayout(*app->ui());
  platform::Application::set(app);
  auto host = wb::NativeHost::install(app);
  if (sc.host_setup) sc.host_setup(*app, *host);
  app->setActiveProduct(design);
  auto steady = wb::WorkbenchClock::install();

  auto& faults = wb::Faults::instance();
  arm_switches(sc, plan);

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
  const int box_calls = faults.calls("UserInterface.messageBox");
  if (std::getenv("ZRV_FAULT_SWEEP_LOG"))
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.path().extension() == ".log") std::fprintf(stderr, "%s\n", zrv_test::read_text(e.path()).c_str());
  std::ostringstream out;
  for (const auto& e : entered) out << "entered " << e << " " << faults.calls(e) << "\n";
  if (plan.record_sites)
    for (const auto& [member, sites] : faults.sites())
      for (const auto& s : sites) out << "site " << member << " " << s.site << " " << s.first_call << " " << s.calls << "\n";
  faults.clear();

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
  const bool clean = plan.arms.empty();
  const bool converted = drive.refused.empty() && !drive.execute_failed;
  if (converted) {
    out << "converted\n";
    if (clean && !drive.outcome) out << "violation the clean run did not convert\n";
    if (const std::string lost = user_state_faults(
            user_before, design,
            refuses_every_call(plan, "BaseFeature.finishEdit") && refuses_every_call(plan, "BaseFeature.deleteMe"));
        !lost.empty())
      out << "violation the conversion changed what the user had: " << escape(lost) << "\n";
  } else {
    const std::string message = !drive.refused.empty() ? drive.refused
                                : told.empty()           ? host_report
                                                         : told.back();
    out << "stopped " << escape(message) << "\n";
    if (clean) out << "violation the clean run stopped\n";
    if (message.empty() && !last_box_refused(plan, box_calls)) out << "violation the run stopped without a message\n";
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
  std::string failure;  // why the run broke a rule; empty when it kept them all
  std::map<std::string, int> entered;  // member: calls
  std::map<std::string, std::vector<wb::Faults::SiteCalls>> sites;
  bool converted = false;
  std::string message;
};

// Runs in child processes, up to a number at once, each killed when it takes longer than
// `kRunLimitS`.
constexpr double kRunLimitS = 240.0;

RunReport report_of(const std::string& text, int status, bool timed_out) {
  RunReport r;
  const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (timed_out) r.failure = fmt::format("did not end within {:g} s", kRunLimitS);
  else if (WIFSIGNALED(status)) r.failure = fmt::format("ended with signal {} ({})", WTERMSIG(status), strsignal(WTERMSIG(status)));
  else if (!ended) r.failure = fmt::format("exited with code {}", WEXITSTATUS(status));
  std::istringstream in(text);
  bool reported = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("entered ", 0) == 0) {
      const auto space = line.rfind(' ');
      r.entered[line.substr(8, space - 8)] = std::atoi(line.c_str() + space + 1);
    } else if (line.rfind("site ", 0) == 0) {
      std::istringstream fields(line.substr(5));
      std::string member;
      wb::Faults::SiteCalls s{};
      fields >> member >> s.site >> s.first_call >> s.calls;
      r.sites[member].push_back(s);
    } else if (line == "converted") {
      r.converted = reported = true;
    } else if (line.rfind("stopped ", 0) == 0) {
      r.message = line.substr(8), reported = true;
    } else if (line.rfind("violation ", 0) == 0) {
      r.failure += (r.failure.empty() ? "" : "; ") + line.substr(10);
    } else if (line.rfind("  ", 0) == 0) {
      r.failure += "\n" + line;
    }
  }
  if (r.failure.empty() && !reported) r.failure = "ended without a report";
  return r;
}

class RunPool {
 public:
  struct Done {
    int id;
    RunReport report;
    double seconds;
  };

  std::size_t busy() const { return runs_.size(); }

  // Starts a run of `plan` in a child of its own, in the folder run<id> under `root`.
  void start(const Scenario& sc, const Plan& plan, const fs::path& root, int id) {
    Child c;
    c.id = id;
    c.dir = root / fmt::format("run{}", id);
    fs::remove_all(c.dir);
    c.began = std::chrono::steady_clock::now();
    int fds[2];
    if (::pipe(fds) != 0) {
      c.fd = -1;
      c.failure = "pipe failed";
      runs_.push_back(std::move(c));
      return;
    }
    std::fflush(nullptr);
    c.pid = ::fork();
    if (c.pid == 0) {
      ::close(fds[0]);
      for (const auto& other : runs_)
        if (other.fd >= 0) ::close(other.fd);
      try {
        run_in_child(sc, plan, c.dir, fds[1]);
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
    c.fd = fds[0];
    runs_.push_back(std::move(c));
  }

  // Waits for one of the runs started to end, and answers its report.
  Done next() {
    for (;;) {
      for (std::size_t i = 0; i < runs_.size(); ++i)
        if (runs_[i].fd < 0) return finish(i, false);
      std::vector<pollfd> fds;
      for (const auto& c : runs_) fds.push_back({c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 500) > 0) {
        for (std::size_t i = 0; i < runs_.size(); ++i) {
          if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          char buf[4096];
          const ssize_t n = ::read(runs_[i].fd, buf, sizeof buf);
          if (n <= 0) return finish(i, false);
          runs_[i].text.append(buf, static_cast<std::size_t>(n));
        }
      }
      const auto now = std::chrono::steady_clock::now();
      for (std::size_t i = 0; i < runs_.size(); ++i)
        if (std::chrono::duration<double>(now - runs_[i].began).count() > kRunLimitS) {
          ::kill(runs_[i].pid, SIGKILL);
          return finish(i, true);
        }
    }
  }

 private:
  struct Child {
    int id = 0;
    pid_t pid = -1;
    int fd = -1;
    std::string failure;  // the run could not start
    std::string text;
    fs::path dir;
    std::chrono::steady_clock::time_point began;
  };

  Done finish(std::size_t i, bool timed_out) {
    Child c = std::move(runs_[i]);
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(i));
    Done d{c.id, {}, std::chrono::duration<double>(std::chrono::steady_clock::now() - c.began).count()};
    if (c.fd < 0) {
      d.report.failure = c.failure;
      return d;
    }
    ::close(c.fd);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    std::error_code ec;
    fs::remove_all(c.dir, ec);
    d.report = report_of(c.text, status, timed_out);
    return d;
  }

  std::vector<Child> runs_;
};

// One run in a child process, on its own.
RunReport run_forked(const Scenario& sc, const Plan& plan, const fs::path& root, int seq) {
  RunPool pool;
  pool.start(sc, plan, root, seq);
  return pool.next().report;
}

// How many runs a shard has in its children at once: ZRV_FAULT_SWEEP_JOBS, or 3. A few at once
// keep a shard whose runs are slow (a route that retries every candidate beneath a fault) from
// holding up the others.
std::size_t sweep_jobs() {
  const char* j = std::getenv("ZRV_FAULT_SWEEP_JOBS");
  return j && std::atoi(j) > 0 ? static_cast<std::size_t>(std::atoi(j)) : 3;
}

// The text of every source file under `folder`, the superseded generations left out.
std::string sources_under(const fs::path& folder) {
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file() || e.path().string().find("/superseded/") != std::string::npos) continue;
    std::ifstream in(e.path());
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  return all;
}

// Every switch of the workbench: the members its sources give by name to their fault lookups,
// and the names its sources build at run time and declare.
std::set<std::string> named_switches() {
  std::set<std::string> out;
  static const std::regex call(R"re(\b(?:enter|enter_from_any_thread|faulted|refused|armed|take|take_with_error|writable|copyBody\(\*this,)\(?\s*"([A-Za-z0-9_.]+)")re");
  const std::string text = sources_under(fs::path(ZRV_SOURCE_DIR) / "platform" / "workbench");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
    out.insert((*it)[1].str());
  for (const auto& name : wb::declared_switches()) out.insert(name);
  return out;
}

// The lookup of one token: a switch per token, "Design.findEntityByToken:<token>".
constexpr const char* kTokenLookup = "Design.findEntityByToken:";

bool is_token_lookup(const std::string& member) { return member.rfind(kTokenLookup, 0) == 0; }

// Where the shards write what their runs reached, and which shard this is.
fs::path sweep_dir() {
  const char* d = std::getenv("ZRV_FAULT_SWEEP_DIR");
  return d ? fs::path(d) : fs::temp_directory_path() / "zrv_fault_sweep";
}

std::pair<int, int> this_shard() {
  const char* s = std::getenv("ZRV_FAULT_SWEEP_SHARD");
  int i = 0, n = 1;
  if (s && std::sscanf(s, "%d/%d", &i, &n) == 2 && n > 0 && i >= 0 && i < n) return {i, n};
  return {0, 1};
}

// The shard that arms a member after a clean run: the same in every scenario, so that a shard
// knows which of a member's sites it has armed already.
int owner(const std::string& member, int shards) {
  std::uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : member) h = (h ^ c) * 1099511628211ull;
  return static_cast<int>(h % static_cast<std::uint64_t>(shards));
}

// A member with at most this many calls in a run is armed at the first call from each of its
// sites by its index, with the raise's fallback answering empty; one with more at its first call
// from each site.
constexpr int kEveryCallBound = 4;
// How many faults deep a run may arm a member reached only after a fault: 4, or
// ZRV_FAULT_SWEEP_DEPTH (1 arms only the clean runs' members).
int max_depth() {
  const char* d = std::getenv("ZRV_FAULT_SWEEP_DEPTH");
  return d && std::atoi(d) > 0 ? std::atoi(d) : 4;
}

// The runs that arm `member` on top of `base`, given its calls and its sites not armed yet in a
// run of `base`: on every call (unless `on_every_call` is false), and where it has such sites, at
// the first call from each of them (with the raise's fallback when it has few calls,
// `each_call`).
std::vector<Plan> plans_for(const Plan& base, const std::string& member, int calls,
                            const std::vector<wb::Faults::SiteCalls>& sites, bool each_call, bool on_every_call = true) {
  std::vector<Plan> out;
  for (const Mode mode : {Mode::Empty, Mode::Raise}) {
    auto with = [&](Arm a) {
      Plan p = base;
      p.record_sites = false;
      p.arms.push_back(std::move(a));
      out.push_back(std::move(p));
    };
    if (on_every_call) with({member, mode, 0, std::nullopt, 0, false, false});
    if (sites.empty()) continue;
    // A member called once fails at that call alone too: a fallback that calls it again goes on.
    // Of a member with few calls, one call from each place it is called from fails alone (the
    // calls from one place meet the same handling), and the raise's caller falls back to a form
    // that answers empty.
    if ((each_call && calls <= kEveryCallBound) || calls <= 1) {
      for (const auto& s : sites) {
        with({member, mode, s.first_call, std::nullopt, 0, false, false});
        if (mode == Mode::Raise) with({member, mode, s.first_call, std::nullopt, 0, false, true});
      }
    } else {
      for (const auto& s : sites) with({member, mode, 0, s.site, s.first_call, false, false});
    }
  }
  return out;
}

void write_members(const fs::path& path, const std::set<std::string>& members) {
  std::ofstream out(path, std::ios::trunc);
  for (const auto& m : members) out << m << "\n";
}

// The members listed in the files `kind`-i-of-n.txt of every shard, and how many files were read.
std::pair<std::set<std::string>, int> members_of_shards(const std::string& kind, int shards) {
  std::set<std::string> members;
  int files = 0;
  for (int i = 0; i < shards; ++i) {
    std::ifstream in(sweep_dir() / fmt::format("{}-{}-of-{}.txt", kind, i, shards));
    if (!in) continue;
    ++files;
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) members.insert(line);
  }
  return {members, files};
}

class FaultSweep : public zrv_test::CleanHostTest {
 protected:
  FaultSweep() : CleanHostTest("zrv_fault_sweep_") {}
  int seq_ = 0;
};

// A member reached in a run: known to the lists, and not one whose written reason says no route
// reaches it.
const std::vector<std::pair<std::string, std::vector<std::string>>>& unswept();

std::optional<std::string> written_reason(const std::string& member) {
  for (const auto& [reason, members] : unswept())
    if (std::find(members.begin(), members.end(), member) != members.end()) return reason;
  return std::nullopt;
}

// Whether `name` is the scenario `of` or one it takes another route from.
bool in_base_chain(const std::string& name, std::string of) {
  while (!of.empty()) {
    if (of == name) return true;
    const auto it = std::find_if(scenarios().begin(), scenarios().end(), [&](const Scenario& s) { return s.name == of; });
    of = it == scenarios().end() ? std::string() : it->base;
  }
  return false;
}

TEST_F(FaultSweep, EveryRouteEndsWellUnderEverySwitch) {
  const auto [shard, shards] = this_shard();
  const fs::path written = sweep_dir() / fmt::format("reached-{}-of-{}.txt", shard, shards);
  std::error_code gone;
  for (const char* kind : {"reached", "armed", "beyond"})
    fs::remove(sweep_dir() / fmt::format("{}-{}-of-{}.txt", kind, shard, shards), gone);
  // Runs by how many faults they stack, for choosing the depth.
  std::map<int, int> runs_at_depth;
  const std::set<std::string> known = named_switches();
  std::set<std::string> reached;
  // Members armed in some run of this shard's scenarios, and members a run reached only after
  // faults as deep as the sweep arms, so that no run armed them on top of those faults.
  std::set<std::string> armed_any, beyond_depth;
  std::set<std::string> unlisted;
  int total_runs = 0, total_failed = 0;
  std::map<std::string, RunReport> clean_runs;
  // The sites armed so far, in any scenario and by any shard: a site is armed in the first
  // scenario that calls the member from there (its handling of the failure is the same code in
  // every scenario and beneath every other fault), by the shard that owns the member, while
  // every scenario arms each of its members on every call.
  std::set<std::pair<std::string, wb::CallSite>> swept_sites;
  auto new_sites = [&](const std::string& member, std::vector<wb::Faults::SiteCalls> sites) {
    std::erase_if(sites, [&](const wb::Faults::SiteCalls& c) { return !swept_sites.insert({member, c.site}).second; });
    return sites;
  };
  const auto began = std::chrono::steady_clock::now();
  // To follow a failure: ZRV_FAULT_SWEEP_ONLY=MEMBER arms that member alone after the clean runs,
  // ZRV_FAULT_SWEEP_SCENARIO=NAME runs that scenario alone (and those it takes its route from),
  // ZRV_FAULT_SWEEP_TRACE=1 prints each run's switches and outcome, ZRV_FAULT_SWEEP_LOG=1 the
  // add-in's log of each run.
  const char* only = std::getenv("ZRV_FAULT_SWEEP_ONLY");
  const char* only_scenario = std::getenv("ZRV_FAULT_SWEEP_SCENARIO");
  for (const auto& sc : scenarios()) {
    if (only_scenario && !in_base_chain(sc.name, only_scenario)) continue;
    const std::set<std::string> refused(sc.refused.begin(), sc.refused.end());
    Plan clean;
    clean.record_sites = true;
    const RunReport& first = clean_runs[sc.name] = run_forked(sc, clean, root, seq_++);
    ++total_runs;
    const RunReport* base = sc.base.empty() ? nullptr : &clean_runs.at(sc.base);
    EXPECT_TRUE(first.failure.empty()) << sc.name << " clean run: " << first.failure;
    ASSERT_FALSE(first.entered.empty()) << "the clean run of " << sc.name << " called no host member";
    // Members already armed (or queued) in this scenario, and the work still to do.
    std::set<std::string> armed;
    struct Work {
      Plan plan;
      int depth;
      // Of a recording run (plan.record_sites): the members to arm on top of its switches.
      std::vector<std::string> fresh;
    };
    std::deque<Work> work;
    for (const auto& [member, calls] : first.entered) {
      reached.insert(member);
      armed.insert(member);
      if (!refused.count(member)) armed_any.insert(member);
      if (refused.count(member)) continue;
      if (only ? member != only : owner(member, shards) != shard) {
        // Its owner arms it at these sites, in this scenario or the one it takes its route
        // from: beneath a fault, this shard arms it only at sites of its own.
        if (!only && first.sites.count(member))
          for (const auto& c : first.sites.at(member)) swept_sites.insert({member, c.site});
        continue;
      }
      const auto s = first.sites.find(member);
      std::vector<wb::Faults::SiteCalls> sites = s == first.sites.end() ? std::vector<wb::Faults::SiteCalls>{} : s->second;
      if (base) {
        // Only the sites the base scenario does not call the member from; a site the base calls
        // it from as well, but not as often, lies on this scenario's route too (a handler fired
        // again, a helper the route calls): the member fails at every call from there.
        const auto b = base->sites.find(member);
        if (b != base->sites.end()) {
          for (const auto& c : sites) {
            const auto d = std::find_if(b->second.begin(), b->second.end(), [&](const auto& x) { return x.site == c.site; });
            if (d == b->second.end() || d->calls == c.calls) continue;
            for (const Mode mode : {Mode::Empty, Mode::Raise}) {
              Plan p;
              p.arms.push_back({member, mode, 0, c.site, c.first_call, true, false});
              work.push_back({std::move(p), 1, {}});
            }
          }
          std::erase_if(sites, [&](const wb::Faults::SiteCalls& c) {
            return std::any_of(b->second.begin(), b->second.end(), [&](const auto& d) { return d.site == c.site; });
          });
        }
        if (sites.empty()) continue;
      }
      // Each call of a member the base scenario never calls; a shared one only at its sites.
      const bool own = !base || !base->entered.count(member);
      for (auto& p : plans_for(Plan{}, member, calls, new_sites(member, sites), own)) work.push_back({std::move(p), 1, {}});
    }
    // ZRV_FAULT_SWEEP_COUNT=1 only counts the first runs each member would get.
    if (std::getenv("ZRV_FAULT_SWEEP_COUNT")) {
      std::size_t sites = 0;
      for (const auto& [m, v] : first.sites) sites += v.size();
      std::printf("[ FaultSweep ] %s: %zu members, %zu sites, %zu first runs in this shard\n", sc.name.c_str(),
                  first.entered.size(), sites, work.size());
      if (std::string(std::getenv("ZRV_FAULT_SWEEP_COUNT")) == "2")
        for (const auto& [m, c] : first.entered) std::printf("  %s %d\n", m.c_str(), c);
      continue;
    }
    int runs = 1, converted = 0, stopped = 0, failed = 0, later = 0;
    double slowest_s = 0.0;
    std::string slowest;
    // Up to sweep_jobs() runs at once; a recording run of a plan is queued like the others,
    // with the members whose sites it records.
    RunPool pool;
    std::map<int, Work> running;
    while (!work.empty() || pool.busy()) {
      while (!work.empty() && pool.busy() < sweep_jobs()) {
        const int id = seq_++;
        pool.start(sc, work.front().plan, root, id);
        running.emplace(id, std::move(work.front()));
        work.pop_front();
      }
      RunPool::Done done = pool.next();
      const Work w = std::move(running.at(done.id));
      running.erase(done.id);
      const RunReport& r = done.report;
      ++runs;
      if (w.plan.record_sites) {
        if (!r.failure.empty()) {
          ++failed;
          ADD_FAILURE() << sc.name << " recording " << w.plan.text() << ": " << r.failure;
          continue;
        }
        Plan base = w.plan;
        base.record_sites = false;
        for (const auto& member : w.fresh) {
          const auto c = r.entered.find(member);
          const auto s = r.sites.find(member);
          // Beneath a fault a member is armed at each place it is called from, and on every call
          // only where the recording shows no place: the route beneath a fault can be slow (a
          // split that retries every candidate), and each place's failure meets the handlers of
          // that place.
          const bool placed = s != r.sites.end() && !s->second.empty();
          for (auto& p : plans_for(base, member, c == r.entered.end() ? 1 : c->second,
                                   new_sites(member, placed ? s->second : std::vector<wb::Faults::SiteCalls>{}), false,
                                   !placed))
            work.push_back({std::move(p), w.depth + 1, {}});
        }
        continue;
      }
      ++runs_at_depth[w.depth];
      if (done.seconds > slowest_s) slowest_s = done.seconds, slowest = w.plan.text();
      if (std::getenv("ZRV_FAULT_SWEEP_TRACE"))
        std::printf("  %s: %s (%.2f s)\n", w.plan.text().c_str(), r.converted ? "converted" : ("stopped " + r.message).c_str(),
                    done.seconds);
      if (!r.failure.empty()) {
        ++failed;
        ADD_FAILURE() << sc.name << " with " << w.plan.text() << ": " << r.failure;
      } else if (r.converted) {
        ++converted;
      } else {
        ++stopped;
      }
      // Members this run reached that no run of the scenario arms yet: armed on top of this
      // run's switches, at the calls and sites a recording run of them shows. Such a member is
      // armed after a run that converted and after one that stopped, as the two reach it on
      // different routes (a fallback that goes on, a clean-up).
      std::vector<std::string> fresh;
      const std::string outcome = r.converted ? " after a conversion" : " after a stop";
      for (const auto& [member, calls] : r.entered) {
        reached.insert(member);
        // The lookup of a token that only a fault's route made (a face of a candidate split the
        // route then deleted) fails as the lookups of the tokens the clean run uses, which are
        // armed: beneath a fault each new token would be a route of its own.
        if (is_token_lookup(member)) continue;
        if (!armed.count(member) && !refused.count(member) && !armed.count(member + outcome)) fresh.push_back(member);
      }
      if (fresh.empty()) continue;
      if (w.depth >= max_depth()) {
        beyond_depth.insert(fresh.begin(), fresh.end());
        continue;
      }
      for (const auto& member : fresh) {
        armed.insert(member + outcome);
        armed_any.insert(member);
        ++later;
      }
      Plan again = w.plan;
      again.record_sites = true;
      work.push_back({std::move(again), w.depth, std::move(fresh)});
    }
    total_runs += runs - 1;
    total_failed += failed;
    std::printf("[ FaultSweep ] %s, shard %d/%d: %zu members armed, %d of them only after a fault; %d runs: %d converted, "
                "%d stopped with one message, %d broke a rule; slowest: %s (%.2f s)\n",
                sc.name.c_str(), shard + 1, shards, first.entered.size() + later, later, runs, converted, stopped, failed, slowest.c_str(),
                slowest_s);
  }
  for (const auto& m : reached) {
    if (!known.count(m) && !is_token_lookup(m)) unlisted.insert(m);
    if (const auto reason = written_reason(m))
      ADD_FAILURE() << "switch " << m << " is reached by a run, but its written reason says: " << *reason;
  }
  for (const auto& m : unlisted)
    ADD_FAILURE() << "switch " << m << " is entered but neither named in a fault lookup nor declared by its source";
  // What this shard reached, for the check of the lists.
  fs::create_directories(sweep_dir());
  std::ofstream out(written, std::ios::trunc);
  for (const auto& m : reached) out << m << "\n";
  write_members(sweep_dir() / fmt::format("armed-{}-of-{}.txt", shard, shards), armed_any);
  write_members(sweep_dir() / fmt::format("beyond-{}-of-{}.txt", shard, shards), beyond_depth);
  std::string by_depth;
  for (const auto& [depth, runs] : runs_at_depth) by_depth += fmt::format(" {} at {} deep;", runs, depth);
  std::printf("[ FaultSweep ] shard %d/%d: %d runs over %zu scenarios (%s %zu members left beneath the deepest), %d "
              "broke a rule, in %.0f s\n",
              shard + 1, shards, total_runs, scenarios().size(), by_depth.c_str(), beyond_depth.size(), total_failed,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
}

// Switches that no run of any scenario reaches, by the reason no route of the add-in reaches
// them. Three reasons are found by the test itself (see unswept_reason); these are the others.
const std::vector<std::pair<std::string, std::vector<std::string>>>& unswept() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> reasons = {
      {"the add-in connects its command's handlers and its custom event's handler once and never disconnects "
       "them: they go with the command and the event (it disconnects only the created and terminated hooks)",
       {"Command.destroy.remove", "Command.execute.remove", "Command.inputChanged.remove", "Command.validateInputs.remove",
        "CustomEvent.remove"}},
      {"placing the button in a host whose layout differs from the workbench's, which has the add-in's panel on "
       "the active tab: other tabs and the promotion flags are then not read",
       {"ToolbarControl.id", "ToolbarControl.isPromoted", "ToolbarControl.isPromotedByDefault", "ToolbarTabs.itemById"}},
      {"the add-in measures the boxes of faces, never the box of a whole body, which costs a pass over all of "
       "its faces",
       {"BRepBody.boundingBox"}},
      {"the add-in adds its mesh bodies to the active selection and clears it; it never reads the selection back",
       {"Selections.count", "Selections.item"}},
      {"the add-in adds the items of its own dialog's lists without icons and never reads their icons (it reads "
       "icons only of the host's native dialog rows)",
       {"ListItems.add.icon", "ListItem.icon"}},
      {"the add-in gives its command definition a tooltip when it makes it and never reads one back (it reads "
       "tooltips only of the host's native dialog inputs)",
       {"CommandDefinition.tooltip"}},
      {"the add-in enables and disables its dialog's inputs (the write, CommandInput.setIsEnabled, is swept) and "
       "never reads whether one is enabled",
       {"CommandInput.isEnabled"}},
      {"the add-in adds its timeline group and names it; it never reads the timeline's groups",
       {"TimelineGroups.count", "TimelineGroups.item"}},
      {"the neck cut adds a sketch and a fitted spline and hands the spline to the split; it never reads the "
       "sketches of a component or a spline back",
       {"Sketches.count", "Sketches.item", "SketchFittedSplines.count", "SketchFittedSpline.evaluator"}},
      {"the add-in reads vertices only as the ends of an edge and coedges only of a loop: it never lists a body's "
       "vertices, a vertex's edges or an edge's coedges",
       {"BRepVertices.count", "BRepVertices.item", "BRepVertex.edges", "BRepEdge.coEdges"}},
      {"the add-in counts a body's shells and never reads one", {"BRepShells.item"}},
      {"the add-in knows bodies by their entity tokens; it reads temporary ids only of faces, edges and vertices",
       {"BRepBody.tempId"}},
      {"the add-in finds workspaces by their ids and never reads a workspace's name", {"Workspace.name"}},
      {"the add-in reads a coedge's parameter curve only for its extents and single points",
       {"CurveEvaluator2D.getPointsAtParameters"}},
      {"the one reader of an edge's arc length between parameters is the retired automatic Form pitch, which no "
       "route calls",
       {"CurveEvaluator3D.getLengthAtParameter"}},
      {"the one reader of an unstitch's bodies and faces is the verified unstitch, which no route calls (the "
       "removal compares the bodies the design holds before and after)",
       {"UnstitchFeature.bodies", "UnstitchFeature.faces"}},
      {"the direct converter collects a Form's bodies only where it closes the Form itself, which no output of "
       "the dialog asks for (its Form output leaves the Form open)",
       {"FormFeature.bodies"}},
      {"the add-in reads the faces a split made, never its bodies", {"SplitFaceFeature.bodies"}},
      {"the compatibility removal keeps the offset surfaces it extracts (a run that stops is undone with the "
       "command): the add-in deletes no offset feature",
       {"OffsetFeature.deleteMe"}},
      {"the add-in counts an imported mesh's polygons on its polygon mesh; a face's triangle mesh is read through "
       "its coordinate and index lists",
       {"TriangleMesh.triangleCount"}},
      {"the input-changed handler holds the dialog's inputs from the command's creation; the event's own inputs "
       "are read only by a handler made without them, which the add-in never makes",
       {"InputChangedEventArgs.inputs"}},
  };
  return reasons;
}

// The text of every add-in source (not the superseded generations, which nothing runs).
const std::string& addin_sources() {
  static const std::string text = sources_under(fs::path(ZRV_SOURCE_DIR) / "zr_vx_core");
  return text;
}

// Why `member` is left out, or nothing when it has no reason.
std::optional<std::string> unswept_reason(const std::string& member, const std::set<std::string>& reached) {
  if (const auto reason = written_reason(member)) return reason;
  const std::string set_suffix = ".set";
  if (member.size() > set_suffix.size() && member.compare(member.size() - 4, 4, set_suffix) == 0 &&
      reached.count(member.substr(0, member.size() - 4)))
    return "the scenarios only read this property; the read is swept";
  if (reached.count(member + set_suffix)) return "the scenarios only write this property; the write is swept";
  const auto dot = member.find('.');
  const std::string name = member.substr(dot + 1, member.find('.', dot + 1) - dot - 1);
  // A call, or a member pointer handed on to be called ("&platform::Features::formFeatures").
  const std::regex call("[.>]" + name + "\\(|&[A-Za-z_:]+::" + name + "\\b");
  if (!std::regex_search(addin_sources(), call)) return "the add-in calls no member of this name";
  return std::nullopt;
}

// Members the add-in calls on routes no scenario takes yet: they have no reason to be left out,
// and the sweep owes each one a scenario. Listed so that the check holds every other member; one
// that a run reaches leaves the list.
const std::set<std::string>& owed_scenarios() {
  static const std::set<std::string> members = {};
  return members;
}

// Reads what every shard's runs reached: the shards run first (CTest orders them so).
TEST_F(FaultSweep, EveryWorkbenchSwitchIsSweptOrHasAReason) {
  const int shards = this_shard().second;
  const auto [reached, files] = members_of_shards("reached", shards);
  ASSERT_EQ(files, shards) << "only " << files << " of the " << shards << " shards of the sweep wrote what they reached to "
                           << sweep_dir();
  std::set<std::string> all = named_switches();
  for (const auto& m : reached)
    if (!is_token_lookup(m)) all.insert(m);
  int exempt = 0, owed = 0;
  for (const auto& member : all) {
    if (reached.count(member)) {
      EXPECT_FALSE(owed_scenarios().count(member)) << member << " is reached by a run now: take it off the owed list";
      continue;
    }
    if (owed_scenarios().count(member)) {
      ++owed;
      std::printf("[ FaultSweep ] owed a scenario: %s\n", member.c_str());
    } else if (const auto reason = unswept_reason(member, reached)) {
      ++exempt;
      std::printf("[ FaultSweep ] not swept: %s: %s\n", member.c_str(), reason->c_str());
    } else {
      ADD_FAILURE() << "switch " << member << " is reached by no run of any scenario and has no reason to be left out";
    }
  }
  // Every member a run reaches is armed in some run: one reached only beneath as many faults as
  // the sweep stacks is armed in another scenario, or at a shallower fault, or the sweep is too
  // shallow to say what its failure does.
  const std::set<std::string> armed = members_of_shards("armed", shards).first;
  for (const auto& m : members_of_shards("beyond", shards).first)
    EXPECT_TRUE(armed.count(m)) << "switch " << m << " is reached only beneath " << max_depth()
                                << " faults and armed in no run: sweep deeper (ZRV_FAULT_SWEEP_DEPTH)";
  for (const auto& [reason, members] : unswept())
    for (const auto& m : members) {
      EXPECT_FALSE(reached.count(m)) << m << " is reached by a run now: sweep it";
      EXPECT_TRUE(all.count(m)) << m << " is no switch of the workbench";
    }
  std::printf("[ FaultSweep ] %zu switches: %zu reached by the runs (each armed, empty and raising, in every scenario "
              "that reaches it), %d left out with a reason, %d owed a scenario; %zu scenarios, %d shards\n",
              all.size(), all.size() - static_cast<std::size_t>(exempt + owed), exempt, owed, scenarios().size(), files);
}

}  // namespace
