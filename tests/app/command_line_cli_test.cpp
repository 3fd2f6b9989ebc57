// The program's command line as a user first meets it: help for the program and each command,
// its version, and the OBJ written to a file the user names.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

using cli_test::Folder;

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
  // The model being converted, under its own name, a link to it and a second name of it.
  const fs::path model = dir.path / "part.stp";
  fs::copy_file(zrv_test::step_model_path("annotated_box.stp"), model);
  const std::string model_text = slurp(model);
  fs::create_symlink(model, dir.path / "link.stp");
  fs::create_hard_link(model, dir.path / "second.stp");
  // A FIFO, a socket and a link to the FIFO, which a copy would have replaced by a regular file.
  const fs::path fifo = dir.path / "fifo", socket = dir.path / "socket";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink(fifo, dir.path / "to_fifo");
  // A name the folder takes, whose hidden name beside it (16 characters longer) it does not.
  const std::string long_name = std::string(250, 'c') + ".obj";
  struct Case {
    std::string model, path, line;
  };
  const std::string box = "fixture:box", part = model.string();
  const std::vector<Case> cases = {
      {box, (dir.path / "missing" / "cage.obj").string(),
       "--obj " + (dir.path / "missing" / "cage.obj").string() + ": the folder '" + (dir.path / "missing").string() +
           "' does not exist"},
      {box, (file / "cage.obj").string(), "--obj " + (file / "cage.obj").string() + ": '" + file.string() + "' is not a folder"},
      {box, dir.path.string(), "--obj " + dir.path.string() + ": is a folder, not a file name"},
      {box, dir.path.string() + "/", "--obj " + dir.path.string() + "/: is a folder, not a file name"},
      {part, part, "--obj " + part + ": is the model being converted ('" + part + "'), which the OBJ would replace"},
      {part, (dir.path / "link.stp").string(),
       "--obj " + (dir.path / "link.stp").string() + ": is a link to the model being converted ('" + part +
           "'), which the OBJ would replace"},
      {part, (dir.path / "second.stp").string(),
       "--obj " + (dir.path / "second.stp").string() + ": is the model being converted ('" + part +
           "'), which the OBJ would replace"},
      {box, fifo.string(), "--obj " + fifo.string() + ": is a FIFO (named pipe), not a regular file"},
      {box, (dir.path / "to_fifo").string(),
       "--obj " + (dir.path / "to_fifo").string() + ": is a link to a FIFO (named pipe), not a regular file"},
      {box, socket.string(), "--obj " + socket.string() + ": is a socket, not a regular file"},
      {box, "/dev/null", "--obj /dev/null: is a device, not a regular file"},
      // Not even the system's own user may make a file there.
      {box, "/sys/cage.obj", "--obj /sys/cage.obj: the folder '/sys' cannot be written (Permission denied)"},
      {box, (dir.path / long_name).string(),
       "--obj " + (dir.path / long_name).string() +
           ": the name is 254 characters long; the copy is first written to the hidden name '.NAME.partial-XXXXXX' "
           "beside it, 16 characters longer, and this folder takes names of at most 255 characters (use a name of "
           "at most 239)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const cli_test::PrivateRun run("convert '" + c.model + "' --faces all --output obj --obj '" + c.path + "'");
    EXPECT_EQ(run.r.code, 2);
    EXPECT_EQ(run.r.err, "zrvantro: convert: " + c.line + "\n");
    // Nothing ran: no progress, no log.
    EXPECT_EQ(run.r.out, "");
    EXPECT_EQ(run.log, "");
  }
  ::close(sock);
  // The model is as it was, byte for byte, and nothing was made beside the names.
  EXPECT_EQ(slurp(model), model_text);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a_file", "fifo", "link.stp", "part.stp", "second.stp", "socket",
                                                   "to_fifo"}));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // An empty name is no name: refused as a missing one, with the usage.
  for (const char* args : {"--obj ''", "--obj"}) {
    SCOPED_TRACE(args);
    const CliRun r = runCli(std::string("convert fixture:box --faces all --output obj ") + args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("zrvantro: convert: --obj needs a value\nusage: zrvantro convert", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(ZrvantroObjCopy, AFolderTheUserCannotWriteIsRefusedBeforeTheRun) {
  // A folder of the test's whose modes let no one else write it. The system's own user writes
  // any folder whatever its modes, so the program then runs as the unprivileged user "nobody".
  const Folder dir("obj_copy_read_only");
  fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  std::string as = "";
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv to run as another user";
    as = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  } else {
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
  }
  const fs::path target = dir.path / "cage.obj";
  const CliRun r = runCli("convert fixture:box --faces all --output obj --obj '" + target.string() + "'", as);
  fs::permissions(dir.path, fs::perms::owner_all);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zrvantro: convert: --obj " + target.string() + ": the folder '" + dir.path.string() +
                       "' cannot be written (Permission denied)\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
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

TEST(ZrvantroObjCopy, AWriteOrARenameThatFailsLeavesTheTargetAsItWasAndNoFileBesideIt) {
  const Folder dir("obj_copy_fails");
  const fs::path source = dir.path / "run.obj", target = dir.path / "cage.obj";
  // A copy of several blocks, so that a write can fail part way.
  std::string cage;
  for (int i = 0; i < 20000; ++i) cage += "v " + std::to_string(i) + " 0 0\n";
  std::ofstream(source) << cage;
  auto failing = [](int err) {
    return [err](auto...) {
      errno = err;
      return -1;
    };
  };
  struct Case {
    std::string name;
    zrvantro::CopyCalls calls;
    std::string reason;  // what the failure says after the file's name
  };
  const zrvantro::CopyCalls real = zrvantro::system_copy_calls();
  int writes = 0;
  const std::vector<Case> cases = {
      // The disk fills after the first block.
      {"a full disk",
       {[&](int fd, const void* data, size_t size) -> ssize_t {
          if (++writes > 1) {
            errno = ENOSPC;
            return -1;
          }
          return real.write(fd, data, size);
        },
        real.rename},
       ": No space left on device"},
      {"a failing rename", {real.write, failing(EXDEV)}, "' to '" + target.string() + "': Invalid cross-device link"},
      {"a rename refused", {real.write, failing(EACCES)}, "' to '" + target.string() + "': Permission denied"},
  };
  for (const Case& c : cases) {
    for (const bool before : {false, true}) {
      SCOPED_TRACE(c.name + (before ? " over a file" : " to a new name"));
      if (before) std::ofstream(target) << "the user's own file\n";
      writes = 0;
      try {
        zrvantro::write_file_whole(source.string(), target.string(), "", c.calls);
        ADD_FAILURE() << "no failure";
      } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(".cage.obj.partial-"), std::string::npos) << what;
        EXPECT_EQ(what.size() >= c.reason.size() && what.compare(what.size() - c.reason.size(), c.reason.size(), c.reason) == 0,
                  true)
            << what;
      }
      if (before) {
        EXPECT_EQ(slurp(target), "the user's own file\n");
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"cage.obj", "run.obj"}));
      } else {
        EXPECT_EQ(dir.names(), std::vector<std::string>{"run.obj"});
      }
      fs::remove(target);
    }
  }
  // What came to the name while the run worked is looked at again before the rename: a FIFO put
  // there is not replaced, nor is the model.
  ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  EXPECT_THROW(zrvantro::write_file_whole(source.string(), target.string()), std::runtime_error);
  EXPECT_TRUE(fs::is_fifo(target));
  fs::remove(target);
  const fs::path model = dir.path / "part.stp";
  std::ofstream(model) << "ISO-10303-21;\n";
  fs::create_symlink(model, target);
  EXPECT_THROW(zrvantro::write_file_whole(source.string(), target.string(), model.string()), std::runtime_error);
  EXPECT_EQ(slurp(model), "ISO-10303-21;\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"cage.obj", "part.stp", "run.obj"}));
}

}  // namespace
