#pragma once
// The deferred conversion in a workbench host whose own commands are installed: worker threads
// sleep on the workbench clock, which only the test (the user-interface thread) moves on, so a
// conversion spread over timed re-fires runs at once and its timing can be read off the clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/api/threads.hpp"
#include "platform/workbench/forms.hpp"
#include "platform/workbench/threads.hpp"
#include "tests/host/native/native_test_util.hpp"
#include "zr_vx_core/command/deferred_handler.hpp"
#include "zr_vx_core/command/deferred_handoff.hpp"
#include "zr_vx_core/shell/timeline_group.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace deferred_test {

using platform::Ptr;

// The user's own T-spline body in a Form of their own, made before the run: finished, or still
// in edit.
struct UserForm {
  Ptr<platform::FormFeature> feature;
  Ptr<platform::TSplineBody> body;
};

inline UserForm user_form(const std::shared_ptr<platform::workbench::FormStore>& store, bool finished) {
  auto feature = store->addFeature();
  feature->name("User form");
  platform::workbench::TSplineCage cage;
  cage.nodes = {{-20, -20, 0}, {-10, -20, 0}, {-10, -10, 0}, {-20, -10, 0}};
  cage.quads = {{0, 1, 2, 3}};
  auto body = store->addTSpline(cage);
  body->name("User T-spline");
  if (finished) feature->finishEdit();
  return {feature, body};
}

class DeferredTest : public native_test::NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    steady->sleepMode(platform::workbench::WorkbenchClock::SleepMode::BlockOthers);
    threads = platform::workbench::WorkbenchThreads::install();
    auto& s = zr_vx_core::state();
    s._app = app;
    s._ui = app->ui();
    s.LANG_SAVED = "en";
  }

  void TearDown() override {
    steady->release();
    threads->join();
    platform::Threads::set(nullptr);
    NativeHostTest::TearDown();
  }

  // A record as the execute handler writes it for the imported meshes.
  zr_vx_core::PendingConversion record(const std::vector<Ptr<platform::MeshBody>>& meshes,
                                       const std::string& mode = "tspline") {
    zr_vx_core::PendingConversion r;
    std::vector<std::string> names;
    for (const auto& m : meshes) names.push_back(m->name());
    r.mesh_names = names;
    r.summary = "Run summary line 1\nRun summary line 2";
    r.obj_path = (root_dir() / "out" / "cage.obj").string();
    r.obj_unit = "cm";
    r.open_merge_dialog = false;
    r.deferred_mode = zr_vx_core::output_mode_from_code(mode);
    r.leave_form_open = mode == "organic_form";
    r.brep_face_limit = 0;
    r.internal_seam_action = "none";
    r.open_body_tokens = std::vector<std::string>{};
    r.auto_form = true;
    return r;
  }

  // Hands the record over and pumps the host until the conversion has ended (or nothing more
  // can happen). Answers the seconds the clock moved on.
  double run(const zr_vx_core::PendingConversion& rec) {
    EXPECT_TRUE(start(rec));
    return pump();
  }
  // The execute handler's hand-off; true when the record now waits in the slot.
  bool start(const zr_vx_core::PendingConversion& rec) {
    zr_vx_core::_handoff_deferred_conversion(rec);
    return zr_vx_core::state()._ts_pending != nullptr;
  }
  double pump(double max_seconds = 600.0) {
    const auto r = platform::workbench::pumpHostEvents(
        *app, *steady, *threads, [] { return !zr_vx_core::_deferred_conversion_in_progress(); }, max_seconds);
    // Deliver what the ending queued (terminated commands of the converters).
    app->doEvents();
    return r.advanced;
  }

  const std::vector<platform::workbench::MessageBoxRecord>& boxes() { return app->ui()->boxes(); }
  std::vector<std::string> result_block() const {
    const auto lines = log_lines();
    std::vector<std::string> out;
    auto start = std::find(lines.begin(), lines.end(), "=== DEFERRED T-SPLINE RESULT START ===");
    auto end = std::find(start, lines.end(), "=== DEFERRED T-SPLINE RESULT END ===");
    if (start == lines.end() || end == lines.end()) return out;
    return std::vector<std::string>(start + 1, end);
  }
  bool logged(const std::string& prefix) const { return log_count(prefix) > 0; }
  std::shared_ptr<platform::workbench::FormStore> forms() { return platform::workbench::FormStore::of(design->state()); }
  int timeline_count() { return design->timeline()->count(); }
  std::vector<platform::workbench::TimelineGroupRecord> groups() { return design->timelineGroupRecords(); }

  std::shared_ptr<platform::workbench::WorkbenchThreads> threads;
};

}  // namespace deferred_test
