/*
 * Checks the loading of the engine, the short form of its version and the comparison of the
 * manifest's version with the build tag. The outcome of a load is kept in state(), which
 * _ensure_engine() fills on its first call and later calls only report. The manifest tests read
 * their result from the log, since the check answers nowhere else here.
 */
#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

using namespace shell_test;
using namespace zr_vx_core;

TEST_F(ShellTest, EngineLoadsOnceAndGivesItsShortVersion) {
  EXPECT_EQ(state().VANTRO_ENGINE_AVAILABLE, EngineLoad::NotTried);
  EXPECT_TRUE(_ensure_engine());
  ASSERT_TRUE(state()._vx);
  EXPECT_EQ(state()._vx->ENGINE_VERSION, "ZRVX-GEOMETRY-5.41-2026-08-02");
  EXPECT_EQ(state().VANTRO_ENGINE_IMPORT_ERROR, "");
  EXPECT_EQ(_engine_version_short(), "v5.41");
  // The handle reaches the engine's own values.
  *state()._vx->NODE_SPACING_MODE = "tolerance";
  EXPECT_EQ(zr_vantro_engine::NODE_SPACING_MODE, "tolerance");
}

// The first failure decides: the handle stays empty, the error text keeps the exception's type and
// message, and the short version falls back to "v?".
TEST_F(ShellTest, MissingEngineIsNeverRetried) {
  set_engine_load_failure_for_tests(true);
  EXPECT_FALSE(_ensure_engine());
  EXPECT_EQ(state().VANTRO_ENGINE_AVAILABLE, EngineLoad::Failed);
  EXPECT_FALSE(state()._vx);
  EXPECT_EQ(state().VANTRO_ENGINE_IMPORT_ERROR, "std::runtime_error: zr_vantro_engine: component initialisation failed");
  // The engine would load now, but the outcome is final for the process.
  set_engine_load_failure_for_tests(false);
  EXPECT_FALSE(_ensure_engine());
  EXPECT_FALSE(state()._vx);
  EXPECT_EQ(_engine_version_short(), "v?");
}

// The expected values follow the first dash-separated part that starts with a digit:
// "ZRVX-GEOMETRY-5.41-2026-08-02" gives 5.41 and not 2026, and "-12-beta" skips the empty part
// before its first dash.
TEST_F(ShellTest, ShortVersionRules) {
  ASSERT_TRUE(_ensure_engine());
  struct Case {
    const char* raw;
    const char* shortv;
  } cases[] = {
      {"ZRVX-GEOMETRY-5.41-2026-08-02", "v5.41"},
      {"-12-beta", "v12"},
      {"ZRVX-GEOMETRY", "v?"},
      {"", "v?"},
      {"7", "v7"},
  };
  for (const auto& c : cases) {
    // Changing the handle is enough, because the short form is worked out at each call and not
    // kept from the load.
    state()._vx->ENGINE_VERSION = c.raw;
    EXPECT_EQ(_engine_version_short(), c.shortv) << c.raw;
  }
}

class ManifestTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    fs::create_directories(root / "addin");
    os->setEnv("ZR_VX_ADDIN_DIR", (root / "addin").string());
    reload();
  }
  // Gives the one log line the check writes for this manifest, less its time stamp. The old log is
  // removed first so that no earlier entry is counted. The 22 characters cut off are the bracketed
  // stamp and a space: 1 + 19 + 1 + 1.
  std::string check(const std::string& manifest) {
    write_text(root / "addin" / "ZRVantro.manifest", manifest);
    fs::remove(state().LOG_PATH);
    _check_manifest_version();
    auto lines = lines_of(log_text());
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? "" : lines[0].substr(22);
  }
};

// White space around the manifest's version is ignored, but a leading v is not: only the build tag
// loses its own. A number is compared by its text, and a missing or empty version is logged as a
// match.
TEST_F(ManifestTest, VersionComparedWithTheBuildTagLessItsV) {
  EXPECT_EQ(check(R"({"version": "2.0.1"})"), "VERSION: manifest=2.0.1 matches BUILD_TAG");
  EXPECT_EQ(check(R"({"version": "  2.0.1\n"})"), "VERSION: manifest=2.0.1 matches BUILD_TAG");
  EXPECT_EQ(check(R"({"version": "v2.0.1"})"),
            "VERSION MISMATCH: manifest=v2.0.1 but BUILD_TAG=2.0.1 -- Fusion will display the manifest value");
  EXPECT_EQ(check(R"({"version": "1.9.0"})"),
            "VERSION MISMATCH: manifest=1.9.0 but BUILD_TAG=2.0.1 -- Fusion will display the manifest value");
  EXPECT_EQ(check(R"({"version": 2.5})"),
            "VERSION MISMATCH: manifest=2.5 but BUILD_TAG=2.0.1 -- Fusion will display the manifest value");
  EXPECT_EQ(check(R"({"name": "x"})"), "VERSION: manifest= matches BUILD_TAG");
  EXPECT_EQ(check(R"({"version": ""})"), "VERSION: manifest= matches BUILD_TAG");
}

TEST_F(ManifestTest, UnreadableManifestIsSkipped) {
  // The first text is valid JSON but no object, the second does not parse. The reason inside the
  // parentheses is left open, so only the start and the end of the line are compared.
  for (std::string bad : {"[1, 2]", "{broken"}) {
    std::string line = check(bad);
    EXPECT_EQ(line.rfind("VERSION: manifest check skipped (", 0), 0u) << line;
    EXPECT_EQ(line.back(), ')');
  }
  fs::remove(root / "addin" / "ZRVantro.manifest");
  fs::remove(state().LOG_PATH);
  _check_manifest_version();
  EXPECT_EQ(lines_of(log_text())[0].substr(22, 33), "VERSION: manifest check skipped (");
}
