// The command line converts less than the selection only when told to: a plan that needs a
// region choice in step 2 stops before OK without --region or --all-regions, a part-number box
// without an answer stops the run instead of keeping part 1, and a run that converted one region
// says how much of the selection that was; --all-parts keeps every part of every part-number box.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/app/cli_run.hpp"
#include "tests/support/step_models.hpp"

namespace {

using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::slurp;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ZrvantroScopeChoice, AStepTwoRegionIsNeverChosenForTheUser) {
  struct Case {
    const char* model_faces;
    std::vector<std::string> regions;  // the lines that list the plan's regions, in order
  };
  const std::vector<Case> cases = {
      {"fixture:threeLobePrism --faces 17",
       {"--region 1: Region 1 (green, 3,400 mm2) of face 0:17", "--region 2: Region 2 (light blue, 3,200 mm2) of face 0:17",
        "--region 3: Region 3 (orange, 3,400 mm2) of face 0:17"}},
      // The divided top: two selected faces hold the three regions.
      {"fixture:threeLobePrismDivided --faces 4,9",
       {"--region 1: Region 1 (green, 3,400 mm2) of faces 0:4,0:9",
        "--region 2: Region 2 (light blue, 3,200 mm2) of faces 0:4,0:9",
        "--region 3: Region 3 (orange, 3,400 mm2) of faces 0:4,0:9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model_faces);
    const PrivateRun run(std::string("convert ") + c.model_faces + " --output obj --quiet --language en");
    EXPECT_EQ(run.r.code, 2) << run.r.out << run.r.err;
    std::string expected =
        "zrvantro: convert: the split plan divides the selected faces into 3 candidate region(s), and step 2 converts "
        "the one chosen or all of them: pass --region N to convert region N only, or --all-regions to convert every "
        "region (one body per connected component)\n";
    for (const auto& line : c.regions) expected += "  " + line + "\n";
    EXPECT_EQ(run.r.err.rfind(expected, 0), 0u) << run.r.err;
    // The dialog was left before OK: nothing was cut, built or written.
    EXPECT_TRUE(run.logged("neck region catalog v1.7.83: regions=3 / verified=3")) << run.log;
    EXPECT_FALSE(run.logged("presplit")) << run.log;
    EXPECT_FALSE(run.logged("EXECUTION RESULT")) << run.log;
    EXPECT_EQ(line_after(run.r.out, "OBJ: "), "");
  }
}

TEST(ZrvantroScopeChoice, ARunOfOneRegionSaysHowMuchOfTheSelectionItConverted) {
  struct Case {
    const char* args;
    std::string line;  // "" for none
  };
  const std::vector<Case> cases = {
      // Region 1 of the divided top lies in one of its two faces.
      {"fixture:threeLobePrismDivided --faces 4,9 --region 1", "converted region 1 of 3 (1 of 2 selected faces)"},
      {"fixture:threeLobePrismDivided --faces 4,9 --region 2", "converted region 2 of 3 (1 of 2 selected faces)"},
      // The one face is cut and its piece converted: as many faces as were selected.
      {"fixture:threeLobePrism --faces 17 --region 2", ""},
      // Every region, and the region build's part box keeps all its parts.
      {"fixture:threeLobePrismDivided --faces 4,9 --all-regions --answer OK --answer OK --answer all", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const PrivateRun run(std::string("convert ") + c.args + " --output obj --quiet --language en");
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    const std::string summary_end = "The detailed log was written to the Temp folder.\n";
    const auto at = run.r.out.find(summary_end);
    ASSERT_NE(at, std::string::npos) << run.r.out;
    const std::string after = run.r.out.substr(at + summary_end.size());
    if (c.line.empty())
      EXPECT_FALSE(has(run.r.out, "converted region")) << run.r.out;
    else
      EXPECT_EQ(after.rfind(c.line + "\nOBJ: ", 0), 0u) << run.r.out;
  }
}

TEST(ZrvantroScopeChoice, APartNumberBoxWithoutAnAnswerStopsTheRunNamingItsChoices) {
  // The spline cage selected whole: each of its three regions asks for its neck split and then
  // for the parts to convert. A part box with no --answer left is cancelled, the run stops and
  // is rolled back, and the message says what to answer, after which answers.
  const std::string model = fmt::format("'{}'", zrv_test::step_model_path("splinecage.stp"));
  struct Case {
    std::string answers, language;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "en",
       "zrvantro: convert: box 3, \"ZR Vantro - Select Conversion Parts\" (Region 1), decides how much of the "
       "selection is converted, so the command line does not take its default '1'; answer it with one of:\n"
       "  --answer 1: 1 = green / perimeter 75.6 mm\n"
       "  --answer 2: 2 = light blue / perimeter 5.2 mm\n"
       "  --answer all: all 2 parts\n"
       "after the answers of the 2 box(es) before it: --answer OK --answer OK\n"},
      // Region 1 answered; region 2's confirmation takes its default, its part box stops.
      {"--answer OK --answer OK --answer all", "en",
       "zrvantro: convert: box 5, \"ZR Vantro - Select Conversion Parts\" (Region 2), decides how much of the "
       "selection is converted, so the command line does not take its default '1'; answer it with one of:\n"
       "  --answer 1: 1 = green / perimeter 67.3 mm\n"
       "  --answer 2: 2 = light blue / perimeter 20.0 mm\n"
       "  --answer 3: 3 = orange / perimeter 19.3 mm\n"
       "  --answer all: all 3 parts\n"
       "after the answers of the 4 box(es) before it: --answer OK --answer OK --answer all --answer OK\n"},
      // The box is known by its Japanese title as well.
      {"", "ja",
       "zrvantro: convert: box 3, \"ZR Vantro - 変換部分選択\" (Region 1), decides how much of the selection is "
       "converted, so the command line does not take its default '1'; answer it with one of:\n"
       "  --answer 1: 1 = 緑 / 外周 75.6 mm\n"
       "  --answer 2: 2 = 水色 / 外周 5.2 mm\n"
       "  --answer all: all 2 parts\n"
       "after the answers of the 2 box(es) before it: --answer OK --answer OK\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers + " / " + c.language);
    const PrivateRun run("convert " + model + " --faces all --output obj --quiet --language " + c.language + " " +
                         c.answers);
    EXPECT_EQ(run.r.code, 2) << run.r.out << run.r.err;
    EXPECT_EQ(run.r.err.rfind(c.message, 0), 0u) << run.r.err;
    EXPECT_TRUE(has(run.r.out, "answer: cancelled (no --answer left, and its default would decide how much is converted)"))
        << run.r.out;
    // Nothing was converted: no summary, no cage, the run ended as cancelled.
    EXPECT_EQ(line_after(run.r.out, "OBJ: "), "");
    EXPECT_FALSE(has(run.r.out, "Generated Quads")) << run.r.out;
    EXPECT_TRUE(run.logged("VANTRO v5.25 stage 3/6 complete")) << run.log;
    EXPECT_FALSE(run.logged("VANTRO v5.25 stage 4/6: selected neck parts=[1]")) << run.log;
    // The message ends by naming the option that answers every such box at once.
    const std::string last = "\nor pass --all-parts to keep every part of every part-number box of the run\n";
    EXPECT_EQ(run.r.err.find(last), c.message.size() - 1) << run.r.err;
  }
}

TEST(ZrvantroScopeChoice, AnAnswerOfAnyLengthIsQuotedBackInTheMessageOfTheBoxAfterIt) {
  // Region 1's part box answered "1" and 29,999 spaces (the box reads part 1): the message of
  // region 2's withheld box names that answer back, quoted as the shell takes it.
  const std::string model = fmt::format("'{}'", zrv_test::step_model_path("splinecage.stp"));
  std::string answer(30000, ' ');
  answer[0] = '1';
  const PrivateRun run("convert " + model + " --faces all --output obj --quiet --language en --answer OK --answer OK "
                       "--answer '" + answer + "'");
  EXPECT_EQ(run.r.code, 2) << run.r.err.substr(0, 400);
  EXPECT_TRUE(has(run.r.err, "\nafter the answers of the 4 box(es) before it: --answer OK --answer OK --answer '" +
                                 answer + "' --answer OK\n"))
      << run.r.err.substr(0, 400);
  EXPECT_TRUE(has(run.r.err, "zrvantro: convert: box 5, \"ZR Vantro - Select Conversion Parts\" (Region 2)"))
      << run.r.err.substr(0, 400);
}

// The answers of the boxes before the withheld one, as its message names them, and "--answer
// all" for it; "" when the output names none.
std::string answers_after_withheld_box(const std::string& err) {
  std::istringstream lines(err);
  static const std::regex before("^after the answers of the [0-9]+ box\\(es\\) before it: (.*)$");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, before)) return m[1].str() + " --answer all";
  }
  return err.find("decides how much of the selection is converted") != std::string::npos ? "--answer all" : "";
}

TEST(ZrvantroScopeChoice, AllPartsConvertsTheWholeSelectionInOneRunAsTheAnswersGivenOneByOneDo) {
  // The spline cage whole, every region: three regions, each with its neck split and its part
  // box. Given one by one, each part box stops a run (exit 2) whose message names the answers
  // for the next run.
  const std::string args = fmt::format("convert '{}' --faces all --all-regions --output obj --quiet --language en",
                                        zrv_test::step_model_path("splinecage.stp"));
  std::string answers;
  int runs = 0;
  std::optional<PrivateRun> by_one;
  for (;;) {
    by_one.emplace(args + " " + answers);
    ++runs;
    ASSERT_LT(runs, 10) << by_one->r.err;
    if (by_one->r.code != 2) break;
    const std::string next = answers_after_withheld_box(by_one->r.err);
    ASSERT_FALSE(next.empty()) << by_one->r.err;
    ASSERT_GT(next.size(), answers.size()) << "each run answers one box more: " << by_one->r.err;
    answers = next;
  }
  ASSERT_EQ(by_one->r.code, 0) << by_one->r.err;
  EXPECT_GT(runs, 2) << "the part boxes stopped the runs before";
  const std::string reference = slurp(line_after(by_one->r.out, "OBJ: "));
  ASSERT_GT(reference.size(), 1000u);

  // In one run; the --answer texts go to the other boxes, in order, and every part box keeps
  // every part whatever answers are queued.
  for (const std::string extra : {"", "--answer OK --answer OK --answer OK --answer OK"}) {
    SCOPED_TRACE(extra);
    const PrivateRun all(args + " --all-parts " + extra);
    ASSERT_EQ(all.r.code, 0) << all.r.err;
    EXPECT_EQ(slurp(line_after(all.r.out, "OBJ: ")), reference);
    const std::regex part_box("input box: [^\n]*Select Conversion Parts\n(  \\| [^\n]*\n)*  answer: ([^\n]*)\n");
    std::vector<std::string> part_answers;
    for (std::sregex_iterator it(all.r.out.begin(), all.r.out.end(), part_box), end; it != end; ++it)
      part_answers.push_back((*it)[2].str());
    EXPECT_EQ(part_answers, std::vector<std::string>(3, "'all' (--all-parts)")) << all.r.out;
    EXPECT_FALSE(has(all.r.out, "unused --answer")) << all.r.out;
    if (!extra.empty()) {
      EXPECT_FALSE(has(all.r.out, "(default: no --answer left)\ninput box")) << all.r.out;
    }
  }
}

}  // namespace
