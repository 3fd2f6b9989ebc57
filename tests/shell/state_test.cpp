/*
 * Checks what the shell's shared state holds right after load, how the add-in folder is worked
 * out, what the error types can be caught as, and how exceptions are turned into log text. The
 * state and folder tests run on the ShellTest fixture, whose private root keeps files and
 * environment changes apart from the user's. Values fixed at load are tested by changing the
 * environment or a hook first and calling reload() after. The error and constant tests need no
 * host and are plain tests.
 */
#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/state.hpp"

using namespace shell_test;
using namespace zr_vx_core;

// Expectations here are the defaults that a clean host starts from, so a changed default in the
// state must be changed here too.
TEST_F(ShellTest, LoadGivesInitialValuesAndTouchesNoFile) {
  auto& s = state();
  EXPECT_FALSE(s._app);
  EXPECT_FALSE(s._ui);
  EXPECT_TRUE(s._handlers.empty());
  EXPECT_TRUE(s._ui_controls.empty());
  EXPECT_EQ(s.VANTRO_ENGINE_AVAILABLE, EngineLoad::NotTried);
  EXPECT_FALSE(s._vx);
  EXPECT_EQ(s.VANTRO_ENGINE_IMPORT_ERROR, "");
  // The ten run settings.
  EXPECT_TRUE(s.run_settings.UNSTITCH_REMOVAL);
  EXPECT_FALSE(s.run_settings.KEEP_SOURCE_SOLID);
  EXPECT_TRUE(s.run_settings.USE_BLOCK_LOOP);
  EXPECT_FALSE(s.run_settings.UNIFY_TARGET_CELL);
  EXPECT_FALSE(s.run_settings.BLOCK_ANALYSIS);
  EXPECT_EQ(s.run_settings.BOUNDARY_DIV_MODE, 1);
  EXPECT_DOUBLE_EQ(s.run_settings.BOUNDARY_DIV_TOL_CM, 0.0001);
  EXPECT_DOUBLE_EQ(s.run_settings.DENSITY_TOL_CM, 0.005);
  EXPECT_DOUBLE_EQ(s.run_settings.MIN_MESH_PITCH_CM, 0.1);
  EXPECT_DOUBLE_EQ(s.run_settings.MAX_ELEMENT_LEN_CM, 0.0);
  // An empty optional means that no override was given, which a stored zero could not express.
  EXPECT_FALSE(s._corner_thresh_override.has_value());
  EXPECT_FALSE(s.BLOCK_RESULT);
  EXPECT_EQ(s._form_convert_probe.type_status, "unknown");
  EXPECT_EQ(s._form_convert_target, "quad_mesh");
  EXPECT_FALSE(s.LANG_SAVED.has_value());
  EXPECT_FALSE(s.LOG_FALLBACK_TRIED);
  // An assertion rather than an expectation, because the next line dereferences the optional.
  ASSERT_TRUE(s._product.has_value());
  EXPECT_EQ(s._product->PRODUCT_VERSION, "2.0.1");
  // The log lives in the user's private temporary folder, which is not made at load.
  EXPECT_EQ(fs::path(s.LOG_PATH), private_tmp() / "ZRVantro.log");
  EXPECT_FALSE(fs::exists(private_tmp()));
}

// The identity is read while the state loads, so the hook has to be set before reload(). The
// failure shows only as an empty _product: no log folder appears and no message box opens.
TEST_F(ShellTest, MissingIdentityComponentIsAbsorbedSilently) {
  product_config::set_load_failure_for_tests(true);
  reload();
  EXPECT_FALSE(state()._product.has_value());
  EXPECT_FALSE(fs::exists(private_tmp()));
  EXPECT_TRUE(ui->boxes().empty());
}

// The rule goes up two levels when the last folder starts with "cp" and its parent is "lib";
// otherwise the path comes back unchanged. So /opt/addin/lib/cp312 gives /opt/addin, while
// /opt/addin/lib/py312 stays as it is.
TEST_F(ShellTest, ResolveAddinDirFollowsTheLibCpRule) {
  struct Case {
    const char* own;
    const char* root;
  } cases[] = {
      {"/opt/addin/lib/cp312", "/opt/addin"},
      {"/opt/addin/LIB/CP312-x86", "/opt/addin"},  // both tests ignore letter case
      {"/opt/addin/lib/cp", "/opt/addin"},
      {"/opt/addin/lib/py312", "/opt/addin/lib/py312"},  // not a "cp" folder
      {"/opt/addin/other/cp312", "/opt/addin/other/cp312"},  // "cp" folder outside "lib"
      {"/opt/addin", "/opt/addin"},
  };
  for (const auto& c : cases) EXPECT_EQ(_resolve_addin_dir_from(c.own), c.root) << c.own;
}

TEST_F(ShellTest, AddinDirVariableCountsOnlyWhenItNamesAnExistingFolder) {
  fs::create_directories(root / "installed");
  write_text(root / "a_file", "x");
  os->setEnv("ZR_VX_ADDIN_DIR", (root / "installed").string());
  // The variable wins even though the given path would satisfy the lib/cp rule and yield
  // /opt/addin.
  EXPECT_EQ(_resolve_addin_dir_from("/opt/addin/lib/cp312"), (root / "installed").string());
  // Taken unchanged, also when relative.
  auto cwd = fs::current_path();
  // A relative name is looked up from the current folder, so the test has to stand in root for
  // "installed" to exist. The old folder is restored below because it belongs to the whole
  // process.
  fs::current_path(root);
  os->setEnv("ZR_VX_ADDIN_DIR", "installed");
  EXPECT_EQ(_resolve_addin_dir_from("/opt/addin/lib/cp312"), "installed");
  fs::current_path(cwd);
  // A plain file, a missing path and an empty value are all ignored, and the lib/cp rule decides
  // again.
  for (std::string bad : {(root / "a_file").string(), (root / "missing").string(), std::string()}) {
    os->setEnv("ZR_VX_ADDIN_DIR", bad);
    EXPECT_EQ(_resolve_addin_dir_from("/opt/addin/lib/cp312"), "/opt/addin") << bad;
  }
  // Fixed at load: a later change of the environment has no effect.
  os->setEnv("ZR_VX_ADDIN_DIR", (root / "installed").string());
  // The direct calls above read the variable each time, but ADDIN_DIR is filled in only by a load,
  // hence the reload.
  reload();
  EXPECT_EQ(state().ADDIN_DIR, (root / "installed").string());
  os->unsetEnv("ZR_VX_ADDIN_DIR");
  EXPECT_EQ(state().ADDIN_DIR, (root / "installed").string());
}

TEST(ShellErrors, EachTypeIsCaughtByAnyErrorHandlerAndOnItsOwn) {
  // Returns false only if the callable throws nothing. An exception not derived from
  // std::exception escapes the lambda and fails the test by itself.
  auto caught_as_any = [](auto&& thrower) {
    try {
      thrower();
    } catch (const std::exception&) {
      return true;
    }
    return false;
  };
  EXPECT_TRUE(caught_as_any([] { throw OperationCancelled("x"); }));
  EXPECT_TRUE(caught_as_any([] { throw ReachabilityStop("x"); }));
  EXPECT_TRUE(caught_as_any([] { throw DirectTSplineComplete(); }));
  EXPECT_TRUE(caught_as_any([] { throw SkipSourceRemoval(); }));
  EXPECT_TRUE(caught_as_any([] { throw UserAbort("x"); }));
  EXPECT_TRUE(caught_as_any([] { throw ForceSelectUnavailable("x"); }));
  // The user's abort and cancellation pass through the engine as interrupts.
  EXPECT_THROW(throw UserAbort("esc"), zr_vantro_engine::EngineInterrupt);
  EXPECT_THROW(throw OperationCancelled("no"), zr_vantro_engine::EngineInterrupt);
  EXPECT_THROW(throw ReachabilityStop("far"), std::runtime_error);
  // The UserAbort handler must stand first: handlers are tried in order, so it would take the
  // exception if ReachabilityStop ever became a kind of UserAbort.
  try {
    throw ReachabilityStop("far");
  } catch (const UserAbort&) {
    FAIL() << "a reachability stop is not an abort";
  } catch (const ReachabilityStop& e) {
    EXPECT_STREQ(e.what(), "far");
  }
}

TEST(ShellErrors, TracebackTextNamesTypeMessageAndNestedCauses) {
  try {
    try {
      throw platform::HostError("refused");
    } catch (...) {
      // throw_with_nested captures the exception being handled, so it has to be called inside the
      // catch block. What it throws is an unnamed type derived from std::runtime_error, yet the
      // text must show the plain std::runtime_error name.
      std::throw_with_nested(std::runtime_error("definition failed"));
    }
  } catch (const std::exception& e) {
    EXPECT_EQ(traceback_text(e), "std::runtime_error: definition failed\ncaused by: platform::HostError: refused");
  }
  EXPECT_EQ(traceback_text(std::make_exception_ptr(UserAbort("esc"))), "zr_vx_core::UserAbort: esc");
  // With no message of its own, the type name stands alone, without a colon after it.
  EXPECT_EQ(traceback_text(std::make_exception_ptr(SkipSourceRemoval())), "zr_vx_core::SkipSourceRemoval");
}

TEST(ShellConstants, IdentityIdsAndPanelLists) {
  // Same number as PRODUCT_VERSION in the load test above, with a "v" in front, so the two
  // expectations change together.
  EXPECT_EQ(BUILD_TAG, "v2.0.1");
  EXPECT_EQ(CMD_ID, "ZR_Vantro_Command_v150");
  EXPECT_EQ(TS_EVENT_ID, "ZR_Vantro_DeferredEvent_v100");
  EXPECT_EQ(INTERIOR_LAYOUT_MODE_V1798, "contour-offset");
  EXPECT_EQ(NECK_PALETTE_V52[1].name_en, "light blue");
  EXPECT_EQ(NECK_PALETTE_V52[7].r, 80);
  // The legacy list is the tail of the candidate list.
  for (std::size_t i = 0; i < PANEL_LEGACY.size(); ++i) EXPECT_EQ(PANEL_LEGACY[i], PANEL_CANDIDATES[i + 4]);
  EXPECT_EQ(PANEL_CANDIDATES[0], "SurfaceModifyPanel");
}
