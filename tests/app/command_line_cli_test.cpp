// The program's command line as a user first meets it: help for the program and each command,
// its version, and the OBJ written to a file the user names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "apps/zrvantro/obj_copy.hpp"
#include "platform/workbench/kernel_version.hpp"
#include "product_config/product_config.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/support/step_models.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::CliRun;
using cli_test::line_after;
using cli_test::runCli;
using cli_test::slurp;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A folder of the test's own, removed with what it holds when the test ends.
struct Folder {
  fs::path path;
  explicit Folder(const std::string& name)
      : path(fs::temp_directory_path() / ("zrv_cli_" + name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() { fs::remove_all(path); }
  // The names in the folder.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(ZrvantroHelp, EveryHelpRequestPrintsItsUsageOnStandardOutputAndExitsZero) {
  struct Case {
    std::string args, usage;  // the arguments, the first line of the usage they print
  };
  const std::string program = "usage: zrvantro <command> [arguments]\n";
  const std::vector<Case> cases = {
      {"help", program},
      {"--help", program},
      {"-h", program},
      {"help convert", "usage: zrvantro convert MODEL.step|fixture:NAME --faces LIST [settings]\n"},
      {"--help convert", "usage: zrvantro convert MODEL.step|fixture:NAME --faces LIST [settings]\n"},
      {"convert --help", "usage: zrvantro convert MODEL.step|fixture:NAME --faces LIST [settings]\n"},
      {"convert -h", "usage: zrvantro convert MODEL.step|fixture:NAME --faces LIST [settings]\n"},
      // Asked after other arguments, before anything is opened or checked.
      {"convert missing.step --faces all --tol 0.01 --help",
       "usage: zrvantro convert MODEL.step|fixture:NAME --faces LIST [settings]\n"},
      {"help faces", "usage: zrvantro faces MODEL.step\n"},
      {"faces --help", "usage: zrvantro faces MODEL.step\n"},
      {"help demo", "usage: zrvantro demo [--language ja|en]\n"},
      {"demo -h", "usage: zrvantro demo [--language ja|en]\n"},
      {"help run-addin", "usage: zrvantro run-addin [--startup] [--language yes|no] [--library PATH]\n"},
      {"run-addin --help", "usage: zrvantro run-addin [--startup] [--language yes|no] [--library PATH]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun r = runCli(c.args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // The program's usage names every command and how to ask for one's help.
  const CliRun all = runCli("help");
  for (const char* command : {"\n  faces ", "\n  convert ", "\n  demo ", "\n  run-addin "})
    EXPECT_TRUE(has(all.out, command)) << command;
  EXPECT_TRUE(has(all.out, "zrvantro help COMMAND")) << all.out;
  // The convert usage lists the options a user looks for.
  const CliRun convert = runCli("convert --help");
  for (const char* option : {"--faces", "--tol MM", "--obj PATH", "--all-parts", "--answer TEXT", "-h, --help"})
    EXPECT_TRUE(has(convert.out, option)) << option;
}

TEST(ZrvantroHelp, AnUnknownCommandOrArgumentStillFailsWithTheUsageOnStandardError) {
  struct Case {
    std::string args, error, usage;  // the arguments, the error line ("" for none), the usage's first line
  };
  const std::string program = "usage: zrvantro <command> [arguments]\n";
  const std::vector<Case> cases = {
      {"", "", program},
      {"frobnicate", "zrvantro: unknown command 'frobnicate'\n", program},
      {"help frobnicate", "zrvantro: help: unknown command 'frobnicate'\n", program},
      {"help convert faces", "zrvantro: help: one command at most\n", program},
      {"--version now", "zrvantro: --version takes no arguments\n", program},
      {"convert fixture:box --faces 0 --frobnicate", "zrvantro: convert: unknown argument '--frobnicate'\n",
       "usage: zrvantro convert"},
      {"faces a.step b.step", "", "usage: zrvantro faces MODEL.step\n"},
      {"demo --now", "", "usage: zrvantro demo"},
      {"run-addin --now", "", "usage: zrvantro run-addin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun r = runCli(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.error + c.usage, 0), 0u) << r.err;
  }
  // A value is a value, not a help request: the answer "--help" goes to a box, and the run goes on.
  const CliRun answered = runCli("convert fixture:box --faces 0 --output obj --quiet --answer --help");
  EXPECT_EQ(answered.code, 0) << answered.err;
  EXPECT_TRUE(has(answered.out, "answer: OK (default; '--help' is not a button of this box)")) << answered.out;
}

TEST(ZrvantroVersion, NamesTheProductsVersionAndTheKernels) {
  const CliRun r = runCli("--version");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  const auto id = product_config::load();
  EXPECT_EQ(r.out, std::string(id.PRODUCT_NAME) + " " + std::string(id.PRODUCT_VERSION) + " (geometry " +
                       std::string(id.GEOMETRY_VERSION) + ", " + std::string(id.BUILD_CHANNEL) + ")\nkernel: " +
                       platform::workbench::kernelVersion() + "\n");
  EXPECT_EQ(r.out.rfind("ZR Vantro 2.0.1 (geometry 5.41, production)\n", 0), 0u) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\nkernel: Open CASCADE [0-9]+\\.[0-9]+\\.[0-9]+\n$"))) << r.out;
}

TEST(ZrvantroObjCopy, TheRunsObjIsWrittenByteForByteToTheFileTheUserNames) {
  const Folder dir("obj_copy");
  struct Case {
    std::string name, before;  // the file name, and what the user had there ("" for nothing)
  };
  for (const Case& c : std::vector<Case>{{"cage.obj", ""}, {"old.obj", "an earlier cage\n"}}) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir.path / c.name;
    if (!c.before.empty()) std::ofstream(target) << c.before;
    const CliRun r = runCli("convert fixture:boxFilletedVerticalEdges --faces all --output obj --quiet --obj '" +
                            target.string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string obj = line_after(r.out, "OBJ: ");
    ASSERT_FALSE(obj.empty()) << r.out;
    EXPECT_TRUE(has(r.out, "\nOBJ: " + obj + "\nOBJ written to: " + target.string() + "\n")) << r.out;
    const std::string written = slurp(target), run_obj = slurp(obj);
    EXPECT_GT(run_obj.size(), 1000u);
    EXPECT_EQ(written, run_obj);
    // The file beside it that took the copy was renamed onto it.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{c.name})) << "no partial file left";
    const auto perms = fs::status(target).permissions();
    EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
    fs::remove(target);
  }
  // A name without a folder is written in the current folder.
  const CliRun here = runCli("convert fixture:box --faces all --output obj --quiet --obj here.obj", "cd '" +
                                                                                                      dir.path.string() + "' &&");
  ASSERT_EQ(here.code, 0) << here.err;
  EXPECT_EQ(line_after(here.out, "OBJ written to: "), (dir.path / "here.obj").string());
  EXPECT_EQ(slurp(dir.path / "here.obj"), slurp(line_after(here.out, "OBJ: ")));
}

TEST(ZrvantroObjCopy, ARunThatStopsOrEndsAtAChoiceLeavesThePathAsItWas) {
  const Folder dir("obj_copy_stop");
  struct Case {
    std::string args;
    int code;
  };
  const std::vector<Case> cases = {
      // An unreachable tolerance stops the run after its block analysis.
      {"fixture:cylinder --faces all --tol 0.0001 --max-face-div 8 --quad-limit 50", 1},
      // A plan that needs a region choice stops before OK.
      {"fixture:threeLobePrism --faces 17", 2},
      // A face of the moulded part whose grid folds over itself stops the run at its generation gate.
      {"'" + zrv_test::step_model_path("trj6_k1-ec-214.stp") +
           "' --faces 0:0,0:6,0:8,0:15 --all-regions --density uniform --uv 2",
       1},
  };
  for (const Case& c : cases) {
    for (const std::string before : {"", "the user's own file\n"}) {
      SCOPED_TRACE(c.args + " / " + (before.empty() ? "no file" : "a file"));
      const fs::path target = dir.path / "cage.obj";
      if (!before.empty()) std::ofstream(target) << before;
      const CliRun r = runCli("convert " + c.args + " --output obj --quiet --language en --obj '" + target.string() + "'");
      EXPECT_EQ(r.code, c.code) << r.out << r.err;
      EXPECT_FALSE(has(r.out, "OBJ written to:")) << r.out;
      if (before.empty()) {
        EXPECT_EQ(dir.names(), std::vector<std::string>{});
      } else {
        EXPECT_EQ(dir.names(), std::vector<std::string>{"cage.obj"});
        EXPECT_EQ(slurp(target), before);
      }
      fs::remove(target);
    }
  }
}

TEST(ZrvantroObjCopy, APathThatCannotTakeTheObjIsRefusedBeforeTheRun) {
  const Folder dir("obj_copy_refused");
  const fs::path file = dir.path / "a_file";
  std::ofstream(file) << "not a folder\n";
  struct Case {
    std::string path, line;
  };
  const std::vector<Case> cases = {
      {(dir.path / "missing" / "cage.obj").string(),
       "--obj " + (dir.path / "missing" / "cage.obj").string() + ": the folder '" + (dir.path / "missing").string() +
           "' does not exist"},
      {(file / "cage.obj").string(),
       "--obj " + (file / "cage.obj").string() + ": '" + file.string() + "' is not a folder"},
      {dir.path.string(), "--obj " + dir.path.string() + ": is a folder, not a file name"},
      {dir.path.string() + "/", "--obj " + dir.path.string() + "/: is a folder, not a file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const cli_test::PrivateRun run("convert fixture:box --faces all --output obj --obj '" + c.path + "'");
    EXPECT_EQ(run.r.code, 2);
    EXPECT_EQ(run.r.err, "zrvantro: convert: " + c.line + "\n");
    // Nothing ran: no progress, no log.
    EXPECT_EQ(run.r.out, "");
    EXPECT_EQ(run.log, "");
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"a_file"});
}

TEST(ZrvantroObjCopy, ACopyThatCannotBeCompletedLeavesTheTargetAsItWasAndNoFileBesideIt) {
  const Folder dir("obj_copy_whole");
  const fs::path target = dir.path / "cage.obj";
  const fs::path source = dir.path / "run.obj";
  std::ofstream(target) << "the user's own file\n";
  // The run's file is gone: nothing reaches the target.
  EXPECT_THROW(zrvantro::write_file_whole(source.string(), target.string()), std::runtime_error);
  EXPECT_EQ(slurp(target), "the user's own file\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"cage.obj"});
  // A source that is a folder fails while it is read, after the file beside the target was made.
  fs::create_directories(source);
  EXPECT_THROW(zrvantro::write_file_whole(source.string(), target.string()), std::runtime_error);
  EXPECT_EQ(slurp(target), "the user's own file\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"cage.obj", "run.obj"}));
  fs::remove(source);
  // A link at the target is replaced by the file, and the file it pointed to is left alone.
  const fs::path elsewhere = dir.path / "elsewhere.obj";
  std::ofstream(elsewhere) << "another file\n";
  fs::remove(target);
  fs::create_symlink(elsewhere, target);
  std::ofstream(source) << "v 0 0 0\n";
  zrvantro::write_file_whole(source.string(), target.string());
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
  EXPECT_EQ(slurp(target), "v 0 0 0\n");
  EXPECT_EQ(slurp(elsewhere), "another file\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"cage.obj", "elsewhere.obj", "run.obj"}));
}

}  // namespace
