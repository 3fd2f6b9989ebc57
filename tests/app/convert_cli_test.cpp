// `zrvantro convert`: face lists, argument errors and runs that stop, as the built program runs
// them and in process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/zrvantro/convert_command.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/cage_reference.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "platform/workbench/mesh_bodies.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace {

using cli_test::CliRun;
using cli_test::runCli;
using cli_test::slurp;
using cli_test::line_after;

TEST(ZrvantroConvert, FaceListsNameBodiesFacesAndRangesAndSelectEachFaceOnce) {
  // A model of three bodies of 5, 4 and 2 faces.
  const std::vector<std::optional<std::size_t>> counts = {5, 4, 2};
  using Faces = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::string list;
    Faces faces;
    std::size_t repeats;
  };
  const std::vector<Case> cases = {
      {"0,2-4,1:3, 2:0-1", {{0, 0}, {0, 2}, {0, 3}, {0, 4}, {1, 3}, {2, 0}, {2, 1}}, 0},
      {"0,0", {{0, 0}}, 1},
      {"0-4,3,0:1-2,2", {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}, 4},
      {"1:3,1:0-3,0:1,1", {{1, 3}, {1, 0}, {1, 1}, {1, 2}, {0, 1}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const zrvantro::FaceSelection sel = zrvantro::select_faces(zrvantro::parse_face_items(c.list), counts);
    Faces got;
    for (const auto& r : sel.faces) got.emplace_back(r.body, r.face);
    EXPECT_EQ(got, c.faces);
    EXPECT_EQ(sel.repeats, c.repeats);
  }
  // Items that are not F, F-G, B:F or B:F-G in decimal digits.
  for (const char* bad : {"", "1,,2", "a", "3-1", "1:", "-2", "1:2:3", "0x1", "+1", "1 2", "1e1"})
    EXPECT_THROW(zrvantro::parse_face_items(bad), std::invalid_argument) << bad;
  // Each item is checked against the model before its faces are taken: the line names the first
  // face that does not exist.
  struct Refusal {
    std::string list, line;
  };
  for (const Refusal& r : std::vector<Refusal>{
           {"0-99999", "face 5 of body 0 does not exist (the body has 5 faces)"},
           {"0,1:2-9", "face 4 of body 1 does not exist (the body has 4 faces)"},
           {"1:7-8", "face 7 of body 1 does not exist (the body has 4 faces)"},
           {"0-2147483647,3:0", "face 5 of body 0 does not exist (the body has 5 faces)"},
           {"3:0", "body 3 does not exist (the model has 3 bodies)"},
       }) {
    SCOPED_TRACE(r.list);
    try {
      zrvantro::select_faces(zrvantro::parse_face_items(r.list), counts);
      ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), r.line);
    }
  }
  // A face of a body the reading refused is never selected; `all` is every face of the others.
  const std::vector<std::optional<std::size_t>> with_refused = {2, std::nullopt, 1};
  try {
    zrvantro::select_faces(zrvantro::parse_face_items("0:1,1:0"), with_refused);
    ADD_FAILURE() << "not refused";
  } catch (const zrvantro::RefusedBodySelected& e) {
    EXPECT_EQ(e.body(), 1u);
  }
  Faces all;
  for (const auto& r : zrvantro::select_all_faces(with_refused).faces) all.emplace_back(r.body, r.face);
  EXPECT_EQ(all, (Faces{{0, 0}, {0, 1}, {2, 0}}));
}

TEST(ZrvantroConvert, ABadFaceIndexStopsBeforeAnythingRuns) {
  const CliRun r = runCli("convert fixture:box --faces 0,6");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "zrvantro: convert: face 6 of body 0 does not exist (the body has 6 faces)\n");
  EXPECT_EQ(r.out, "");
  const CliRun body = runCli("convert fixture:box --faces 1:0");
  EXPECT_EQ(body.code, 2);
  EXPECT_NE(body.err.find("body 1 does not exist"), std::string::npos);
  const CliRun usage = runCli("convert fixture:box");
  EXPECT_EQ(usage.code, 2);
  EXPECT_NE(usage.err.find("usage: zrvantro convert"), std::string::npos);
  const CliRun fixture = runCli("convert fixture:nothing --faces all");
  EXPECT_EQ(fixture.code, 1);
  EXPECT_NE(fixture.err.find("no fixture named 'nothing'"), std::string::npos);
}

TEST(ZrvantroConvert, AFaceListedTwiceIsSelectedOnceAndAListBeyondTheModelStopsAtItsFirstMissingFace) {
  const std::string model = "'" + zrv_test::step_model_path("face_recognition_sample_part.stp") + "'";
  // Face 0 named twice converts as face 0 named once: the same cage, byte for byte, and a note.
  const std::string args = " --all-regions --all-parts --output obj --quiet --language en";
  const CliRun once = runCli("convert " + model + " --faces 0" + args);
  const CliRun twice = runCli("convert " + model + " --faces 0,0,0:0-0" + args);
  ASSERT_EQ(once.code, 0) << once.err;
  ASSERT_EQ(twice.code, 0) << twice.err;
  EXPECT_EQ(twice.out.rfind("note: --faces names 2 face(s) more than once; each face is selected once\n", 0), 0u)
      << twice.out;
  EXPECT_EQ(once.out.find("note: --faces"), std::string::npos) << once.out;
  EXPECT_NE(twice.out.find("Selected faces: 1 / converted: 1 / not converted: 0"), std::string::npos) << twice.out;
  EXPECT_EQ(slurp(line_after(twice.out, "OBJ: ")), slurp(line_after(once.out, "OBJ: ")));
  // 2,000 ranges of 100,000 faces each over a model of 23: nothing is expanded, the first face
  // that does not exist is named, nothing runs.
  std::string list;
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) list += ',';
    list += "0-99999";
  }
  const CliRun long_list = runCli("convert " + model + " --faces " + list + " --quiet");
  EXPECT_EQ(long_list.code, 2);
  EXPECT_EQ(long_list.err, "zrvantro: convert: face 23 of body 0 does not exist (the body has 23 faces)\n");
  EXPECT_EQ(long_list.out, "");
}

TEST(ZrvantroConvert, EverySettingOutsideItsRangeExitsTwoNamingOptionValueAndRange) {
  struct Case {
    std::string args, line;
  };
  const std::string tol = "expected a length from 1e-05 to 0.2 mm";
  const std::string surface = "expected a length from 1e-07 to 0.2 mm";
  const std::string boundary = "expected a length from 1e-05 to 1e+06 mm";
  const std::string len = "expected a length from 0 to 1e+06 mm (0 = off)";
  const std::vector<Case> cases = {
      {"--tol nan", "--tol nan: not a finite number; " + tol},
      {"--tol -1", "--tol -1: out of range; " + tol},
      {"--tol 0", "--tol 0: out of range; " + tol},
      {"--tol 1e-6", "--tol 1e-6: out of range; " + tol},
      {"--tol 1e400", "--tol 1e400: out of range; " + tol},
      {"--tol 0.01mm", "--tol 0.01mm: not a number; " + tol},
      // Coarser than the cages of whole parts stay sound at (the sample part's 23 faces fold at 1 mm).
      {"--tol 1", "--tol 1: out of range; " + tol},
      {"--surface-tol 10", "--surface-tol 10: out of range; " + surface},
      // Numbers are decimal only, for every option: no hexadecimal, spaces or half a number.
      {"--tol 0x10", "--tol 0x10: not a number; " + tol},
      {"--tol ' 0.01'", "--tol  0.01: not a number; " + tol},
      {"--tol 1e", "--tol 1e: not a number; " + tol},
      {"--tol .", "--tol .: not a number; " + tol},
      {"--surface-tol 0x1p-4", "--surface-tol 0x1p-4: not a number; " + surface},
      {"--boundary-tol 0X1", "--boundary-tol 0X1: not a number; " + boundary},
      {"--min-len 0x0", "--min-len 0x0: not a number; " + len},
      {"--max-len 0x10", "--max-len 0x10: not a number; " + len},
      {"--uv 0x10", "--uv 0x10: not an integer; expected an integer from 2 to 300"},
      {"--max-face-div 0x100", "--max-face-div 0x100: not an integer; expected an integer from 8 to 1024"},
      {"--quad-limit 0x10", "--quad-limit 0x10: not an integer; expected an integer from 0 to 100000"},
      {"--region 0x1", "--region 0x1: not an integer; expected an integer from 1 to 100000"},
      {"--faces 0x1", "bad face item '0x1': expected F, F-G, B:F or B:F-G"},
      {"--surface-tol nan", "--surface-tol nan: not a finite number; " + surface},
      {"--boundary-tol 0", "--boundary-tol 0: out of range; " + boundary},
      {"--min-len -5", "--min-len -5: out of range; " + len},
      {"--min-len nan", "--min-len nan: not a finite number; " + len},
      {"--max-len -1", "--max-len -1: out of range; " + len},
      {"--max-len inf", "--max-len inf: not a finite number; " + len},
      {"--uv 0", "--uv 0: out of range; expected an integer from 2 to 300"},
      {"--uv 301", "--uv 301: out of range; expected an integer from 2 to 300"},
      {"--uv 2.5", "--uv 2.5: not an integer; expected an integer from 2 to 300"},
      {"--max-face-div 0", "--max-face-div 0: out of range; expected an integer from 8 to 1024"},
      {"--max-face-div 1e300", "--max-face-div 1e300: not an integer; expected an integer from 8 to 1024"},
      {"--quad-limit -1", "--quad-limit -1: out of range; expected an integer from 0 to 100000"},
      {"--quad-limit 99999999999999999999",
       "--quad-limit 99999999999999999999: out of range; expected an integer from 0 to 100000"},
      {"--faces 12345678901234567890",
       "bad face item '12345678901234567890': the number 12345678901234567890 is out of range (0 to 2147483647)"},
      {"--faces 0:4294967296", "bad face item '0:4294967296': the number 4294967296 is out of range (0 to 2147483647)"},
  };
  for (const auto& c : cases) {
    const CliRun r = runCli("convert fixture:box --faces 0 " + c.args + " --quiet");
    EXPECT_EQ(r.code, 2) << c.args;
    EXPECT_EQ(r.err, "zrvantro: convert: " + c.line + "\n") << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
  // The ends of every range are accepted and the run converts.
  const CliRun edges = runCli(
      "convert fixture:box --faces 0 --density uniform --uv 2 --max-face-div 8 --quad-limit 100000 --min-len 0 "
      "--max-len 1e6 --surface-tol 1e-07 --boundary-tol 1e6 --tol 0.01 --output obj --quiet");
  EXPECT_EQ(edges.code, 0) << edges.err;
  EXPECT_NE(edges.out.find("converted: 1 / not converted: 0"), std::string::npos) << edges.out;
}

TEST(ZrvantroConvert, EveryToleranceTheHelpOffersConvertsThePlainFaceOfTheSamplePart) {
  // Face 0 of the sample part: a plane with a hole. Each end of the two tolerances' ranges, as
  // written in the help, and decimal forms of them (a sign, an exponent, no leading digit).
  const std::string help = runCli("convert --help").out;
  ASSERT_NE(help.find("--tol MM            mesh tolerance (default 0.01; 1e-05 to 0.2)"), std::string::npos) << help;
  ASSERT_NE(help.find("separate surface tolerance (default: the mesh tolerance; 1e-07 to 0.2)"), std::string::npos)
      << help;
  const std::string model = "'" + zrv_test::step_model_path("face_recognition_sample_part.stp") + "'";
  std::optional<double> first_area;
  for (const std::string setting : {"--tol 1e-05", "--tol 0.2", "--tol +2E-1", "--tol .05", "--surface-tol 1e-07",
                                    "--surface-tol 0.2", "--tol 0.2 --surface-tol 0.2"}) {
    SCOPED_TRACE(setting);
    const CliRun r = runCli("convert " + model + " --faces 0 " + setting +
                            " --all-regions --all-parts --output obj --quiet --language en");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Selected faces: 1 / converted: 1 / not converted: 0"), std::string::npos) << r.out;
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(r.out, obj, raw));
    // The face is the plane y = -25 mm, 46,654 mm2, within 315 x 225 mm: the cage lies on it and
    // covers it, its hole filled (no other selected face stands on it), the same outline at every
    // tolerance but for the chords of its rims.
    const auto cage = cli_test::quad_mesh_of(raw);
    ASSERT_FALSE(cage.quads.empty());
    for (const auto& v : cage.verts) {
      EXPECT_NEAR(v[1], -2.5, 1e-6);
      EXPECT_GE(v[0], -1e-6);
      EXPECT_LE(v[0], 31.5 + 1e-6);
      EXPECT_GE(v[2], -1e-6);
      EXPECT_LE(v[2], 22.5 + 1e-6);
    }
    const double area = cli_test::surface_area(cage);
    EXPECT_GT(area, 466.54);
    if (!first_area) first_area = area;
    EXPECT_NEAR(area, *first_area, *first_area * 0.01);
  }
}

TEST(ZrvantroConvert, ATemporaryFolderThatCannotBeWrittenIsSaidAndNoLogPathIsPrinted) {
  const auto file = std::filesystem::temp_directory_path() / ("zrv_cli_tmp_is_a_file_" + std::to_string(::getpid()));
  std::ofstream(file) << "a file, not a folder\n";
  const CliRun r = runCli("convert fixture:box --faces 0 --quiet", "TMPDIR='" + file.string() + "'");
  std::filesystem::remove(file);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("zrvantro: convert: the temporary folder cannot be written: cannot create the folder " +
                            file.string() + "/zrvantro-",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(r.err.find("log:"), std::string::npos) << r.err;
}

TEST(ZrvantroConvert, APrivateTemporaryFolderLeftOpenIsMadePrivateOrRefusedWhenItHoldsAnotherUsersFile) {
  const auto tmp = std::filesystem::temp_directory_path() / ("zrv_cli_open_tmp_" + std::to_string(::getpid()));
  const auto priv = tmp / ("zrvantro-" + std::to_string(::geteuid()));
  std::filesystem::remove_all(tmp);
  std::filesystem::create_directories(priv);
  const std::string env = "TMPDIR='" + tmp.string() + "'";
  // Open to every user, but holding only the user's own files: made private and used.
  std::filesystem::permissions(priv, std::filesystem::perms::all);
  const CliRun own = runCli("convert fixture:box --faces 0 --output obj --quiet", env);
  EXPECT_EQ(own.code, 0) << own.err;
  struct stat st {};
  ASSERT_EQ(::stat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Open again, and meanwhile another user has put a log there for the run to write into.
  std::filesystem::permissions(priv, std::filesystem::perms::all);
  const auto planted = priv / "ZRVantro.log";
  std::ofstream(planted, std::ios::trunc) << "someone else's\n";
  const uid_t other = ::geteuid() == 0 ? 65534 : ::geteuid();
  if (::geteuid() != 0 || ::chown(planted.c_str(), other, other) != 0) {
    std::filesystem::remove_all(tmp);
    GTEST_SKIP() << "a file of another user's can be made by the system's own user only";
  }
  const CliRun refused = runCli("convert fixture:box --faces 0 --output obj --quiet", env);
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "zrvantro: convert: the temporary folder cannot be written: the folder " + priv.string() +
                             " was open to other users (mode 0777) and holds " + planted.string() +
                             ", which belongs to another user; remove it\n");
  EXPECT_EQ(slurp(planted), "someone else's\n");
  std::filesystem::remove_all(tmp);
}

TEST(ZrvantroConvert, ARunWhoseLogAnotherLiveRunHoldsWritesALogOfItsOwn) {
  const auto tmp = std::filesystem::temp_directory_path() / ("zrv_cli_held_log_" + std::to_string(::getpid()));
  const auto priv = tmp / ("zrvantro-" + std::to_string(::geteuid()));
  std::filesystem::remove_all(tmp);
  std::filesystem::create_directories(priv);
  std::filesystem::permissions(priv, std::filesystem::perms::owner_all);
  const std::string env = "TMPDIR='" + tmp.string() + "'";
  // A run in progress (this process, as another run would) holds the folder's log.
  const auto shared = priv / "ZRVantro.log";
  std::ofstream(shared) << "[2026-01-01 00:00:00] the other run's entry\n";
  const int held = ::open(shared.c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const CliRun r = runCli("convert fixture:box --faces 0 --output obj --quiet", env);
  ::close(held);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string own = line_after(r.out, "log: ");
  ASSERT_EQ(own.rfind((priv / "ZRVantro-").string(), 0), 0u) << r.out;
  EXPECT_EQ(own.substr(own.size() - 4), ".log");
  EXPECT_EQ(slurp(shared), "[2026-01-01 00:00:00] the other run's entry\n");
  const std::string log = slurp(own);
  EXPECT_EQ(log.find("the other run's entry"), std::string::npos);
  EXPECT_NE(log.find("=== EXECUTION RESULT"), std::string::npos) << log;
  // Once no run holds it, a run writes the folder's log again.
  const CliRun next = runCli("convert fixture:box --faces 0 --output obj --quiet", env);
  ASSERT_EQ(next.code, 0) << next.err;
  EXPECT_EQ(line_after(next.out, "log: "), shared.string());
  std::filesystem::remove_all(tmp);
}

TEST(ZrvantroConvert, AnUnreachableToleranceStopsWithTheReachabilityMessage) {
  // A 0.1 um tolerance on a cylinder with an 8-division cap per edge and a 50-quad limit.
  const CliRun r =
      runCli("convert fixture:cylinder --faces all --tol 0.0001 --max-face-div 8 --quad-limit 50 --language ja");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("zrvantro: convert stopped: 指定トレランス 0.0001 mmには、最大分割/BRepエッジ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("log: "), std::string::npos);
  EXPECT_NE(r.out.find("... block analysis"), std::string::npos);
  EXPECT_EQ(r.out.find("... OBJ output"), std::string::npos);
}

TEST(ZrvantroConvert, AnEdgeOverTheCapStopsTheRunEvenWhereNoCountsSolve) {
  // The whole sample part at a 1 mm minimum element length leaves division equations that no
  // counts meet; an 8-division cap is below what its long edges need on their own, so the run
  // stops at the cap before any region is built instead of building them all and failing.
  const CliRun r = runCli("convert '" + zrv_test::step_model_path("face_recognition_sample_part.stp") +
                          "' --faces all --all-regions --tol 0.05 --max-face-div 8 --quad-limit 8 --language en");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("zrvantro: convert stopped: The requested tolerance 0.05 mm requires at least ", 0), 0u)
      << r.err;
  EXPECT_NE(r.err.find("\nDetails: B"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("... block analysis"), std::string::npos);
  EXPECT_EQ(r.out.find("... region strategy"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("... OBJ output"), std::string::npos);
}

TEST(ZrvantroConvert, ElementLengthsInTheWrongOrderStopTheCalculation) {
  // The dialog's calculate step reads the lengths first and refuses them; nothing runs.
  const CliRun r = runCli("convert fixture:box --faces all --min-len 2 --max-len 1 --language en");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("zrvantro: convert: the split calculation was refused: The next-step condition is not "
                        "satisfied: Maximum element length must be at least the minimum element length, or zero "
                        "(off).\nThe source geometry is unchanged.\n",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.out.find("box: ZR Vantro - Calculation [v2.0.1]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("OBJ: "), std::string::npos) << "no run";
}



TEST(ZrvantroDemo, ConvertsTheFilletedBoxIntoAQuadOnlyObjAndAMeshBody) {
  const CliRun r = runCli("demo --language en");
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* stage : {"... set-up", "... block analysis", "... synchronized block build", "... OBJ output",
                            "... mesh-body import", "... summary"})
    EXPECT_NE(r.out.find(stage), std::string::npos) << stage;
  const std::string obj = line_after(r.out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << r.out;
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  EXPECT_NE(r.out.find(fmt::format("Generated Quads: {}", counts.quad)), std::string::npos);
  EXPECT_NE(line_after(r.out, "mesh bodies: "), "none");
  EXPECT_EQ(line_after(r.out, "deferred T-spline step: "), "wanted");
  EXPECT_FALSE(line_after(r.out, "log: ").empty());
  // Then the box without its bottom face: nine faces, a second quad-only OBJ.
  const auto second = r.out.find("demo: the same box without its bottom face");
  ASSERT_NE(second, std::string::npos) << r.out;
  const std::string rest = r.out.substr(second);
  EXPECT_NE(rest.find("Selected faces: 9 / converted: 9 / not converted: 0"), std::string::npos) << rest;
  const std::string obj2 = line_after(rest, "OBJ: ");
  ASSERT_FALSE(obj2.empty()) << rest;
  EXPECT_NE(obj2, obj);
  const auto counts2 = zr_vx_core::_verify_obj_quad_only(obj2);
  EXPECT_GT(counts2.quad, 0);
  EXPECT_EQ(counts2.tri + counts2.other, 0);
}

TEST(ZrvantroConvert, FilletedBoxWithoutItsBottomConvertsAtEveryTolerance) {
  // The top face, the four fillets and the four sides (face 4 is the bottom): the interval
  // solves of this selection need coordinated count changes at 0.005 and 0.01 mm.
  for (const char* tol : {"0.005", "0.01", "0.02"}) {
    SCOPED_TRACE(tol);
    const CliRun r = runCli(fmt::format(
        "convert fixture:boxFilletedVerticalEdges --faces 0-3,5-9 --tol {} --output obj --quiet --language en", tol));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Selected faces: 9 / converted: 9 / not converted: 0"), std::string::npos) << r.out;
    const std::string obj = line_after(r.out, "OBJ: ");
    ASSERT_FALSE(obj.empty()) << r.out;
    const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
    EXPECT_GT(counts.quad, 0);
    EXPECT_EQ(counts.tri + counts.other, 0);
    // Opposite sides match: the faces' grids meet node to node, so every edge of the cage is
    // shared by two quads except the open rim at the bottom (z = 0), one closed loop.
    const auto mesh = platform::workbench::read_obj_mesh(obj, platform::MeshUnits::MillimeterMeshUnit);
    std::map<std::array<long long, 3>, int> weld;
    std::vector<int> node_id;
    for (const auto& p : mesh.nodes) {
      const std::array<long long, 3> at{std::llround(p[0] * 1e6), std::llround(p[1] * 1e6), std::llround(p[2] * 1e6)};
      node_id.push_back(weld.emplace(at, static_cast<int>(weld.size())).first->second);
    }
    std::map<std::pair<int, int>, int> uses;
    for (const auto& f : mesh.faces) {
      ASSERT_EQ(f.size(), 4u);
      for (std::size_t i = 0; i < 4; ++i) {
        const int a = node_id[f[i]], b = node_id[f[(i + 1) % 4]];
        ++uses[{std::min(a, b), std::max(a, b)}];
      }
    }
    std::vector<std::array<double, 3>> position(weld.size());
    for (std::size_t i = 0; i < mesh.nodes.size(); ++i) position[node_id[i]] = mesh.nodes[i];
    std::map<int, int> rim_degree;
    for (const auto& [edge, n] : uses) {
      ASSERT_LE(n, 2);
      if (n == 1) {
        EXPECT_NEAR(position[edge.first][2], 0.0, 1e-6);
        EXPECT_NEAR(position[edge.second][2], 0.0, 1e-6);
        ++rim_degree[edge.first];
        ++rim_degree[edge.second];
      }
    }
    ASSERT_FALSE(rim_degree.empty());
    for (const auto& [node, degree] : rim_degree) EXPECT_EQ(degree, 2);
  }
}

TEST(ZrvantroConvert, ObjOnlyOutputOfABoxImportsNothingAndWantsNoDeferredStep) {
  const CliRun r = runCli("convert fixture:box --faces all --output obj --unit cm --language en --quiet");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string obj = line_after(r.out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << r.out;
  EXPECT_NE(slurp(obj).find("# Units: centimeters"), std::string::npos);
  EXPECT_EQ(line_after(r.out, "mesh bodies: "), "none");
  EXPECT_EQ(line_after(r.out, "deferred T-spline step: "), "not wanted");
  EXPECT_NE(r.out.find("The OBJ was written to the Temp folder."), std::string::npos);
}

TEST(ZrvantroConvert, KeepSourceAndLegacyRemovalChooseHowTheSourceLosesItsFaces) {
  struct Case {
    std::string flags;
    std::vector<std::string> log_lines;
  };
  const std::vector<Case> cases = {
      {"", {"REMOVE-U[6] done / 元面参照=1 / 変換元面=1", "Source-face removal: Verified source-face removal OK"}},
      {"--keep-source",
       {"KEEP-SOLID: source solid copied via copyToComponent", "Source remove: Kept 1 hidden copy of the source solid(s)"}},
      {"--legacy-removal",
       {"Fallback extract: Extract face 1: bodies=1", "Fallback delete: Surface delete batch OK: faces=2",
        "Source-face removal: Outline trim + verified fallback extract/delete (primary path skipped)"}},
  };
  for (const auto& c : cases) {
    const auto tmp = std::filesystem::temp_directory_path() /
                     ("zrv_cli_removal_" + std::to_string(::getpid()) + "_" + std::to_string(&c - cases.data()));
    std::filesystem::create_directories(tmp);
    const CliRun r = runCli("convert fixture:box --faces 0,2 " + c.flags + " --quiet --language en", "TMPDIR='" + tmp.string() + "'");
    ASSERT_EQ(r.code, 0) << c.flags << r.err;
    EXPECT_NE(r.out.find("Source solid: converted area removed"), std::string::npos) << c.flags << r.out;
    const std::string log = slurp(line_after(r.out, "log: "));
    for (const auto& line : c.log_lines) EXPECT_NE(log.find(line), std::string::npos) << c.flags << ": " << line;
    std::filesystem::remove_all(tmp);
  }
}

// All of the torus (radii 6 and 2 cm, one closed face) at the default settings converts by
// the synchronized blocks into one closed quad cage on the torus. Its block grid's projection
// asks the host for a mesh at 2.5 um, some 400000 nodes, which the host makes in pieces.
TEST(ZrvantroConvert, TheWholeTorusConvertsIntoOneClosedCageOnTheTorus) {
  const cli_test::PrivateRun run(
      "convert fixture:torus --faces all --all-regions --language en --output obj --quiet");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_NE(run.r.out.find("Selected faces: 1 / converted: 1 / not converted: 0"), std::string::npos) << run.r.out;
  EXPECT_TRUE(run.logged("SYNC BLOCKS 5.25 OK / faces=1 /")) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: "), raw_obj = line_after(run.r.out, "raw OBJ: ");
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  const double R = 6.0, r = 2.0;  // cm, as the OBJ reads
  const auto off_torus = [&](const zr_vantro_engine::Vec3& p) {
    return std::abs(std::hypot(std::hypot(p[0], p[1]) - R, p[2]) - r);
  };
  const zr_vantro_engine::QuadMesh cage = cli_test::quad_mesh_of(obj), raw = cli_test::quad_mesh_of(raw_obj);
  ASSERT_EQ(cage.quads.size(), static_cast<std::size_t>(counts.quad));
  ASSERT_EQ(raw.quads.size(), cage.quads.size());
  // Closed and consistently wound, one piece of genus one: V - E + F = 0 with E = 2F.
  for (const auto* m : {&cage, &raw}) {
    const zrv_test::CageTopology t = zrv_test::cage_topology(*m);
    EXPECT_EQ(t.boundary_edges, 0);
    EXPECT_EQ(t.nonmanifold_edges, 0);
    EXPECT_EQ(t.same_direction_edges, 0);
    EXPECT_EQ(t.coincident_vertex_pairs, 0);
    EXPECT_EQ(m->verts.size(), m->quads.size());
  }
  // The raw cage's vertices lie on the torus and its quads cover the torus's area.
  double worst_raw = 0.0;
  for (const auto& v : raw.verts) worst_raw = std::max(worst_raw, off_torus(v));
  EXPECT_LE(worst_raw, 1e-7);
  EXPECT_NEAR(cli_test::surface_area(raw), 4.0 * M_PI * M_PI * R * r, 0.005 * 4.0 * M_PI * M_PI * R * r);
  // The limit surface of the output cage (explicit subdivision at every 97th vertex) keeps to
  // the torus within the requested 0.01 mm (0.001 cm) and no farther than the raw cage's limit.
  const cage_ref::PolyMesh out_pm = cage_ref::from_cage(cage), raw_pm = cage_ref::from_cage(raw);
  double worst_out_limit = 0.0, worst_raw_limit = 0.0;
  for (std::size_t v = 0; v < cage.verts.size(); v += 97) {
    worst_out_limit = std::max(worst_out_limit, off_torus(cage_ref::subdivision_limit(out_pm, static_cast<int>(v), 24)));
    worst_raw_limit = std::max(worst_raw_limit, off_torus(cage_ref::subdivision_limit(raw_pm, static_cast<int>(v), 24)));
  }
  EXPECT_LE(worst_out_limit, 0.001);
  EXPECT_LE(worst_out_limit, worst_raw_limit + 1e-9);
}

}  // namespace

