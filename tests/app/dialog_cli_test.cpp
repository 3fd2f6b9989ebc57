// `zrvantro convert` through the command's dialog: the log of a run from the dialog's creation to
// the result, the scripted answers to the boxes in order, and the steps the dialog refuses.
#include <gtest/gtest.h>

#include <string>

#include "cli_run.hpp"

using cli_test::CliRun;
using cli_test::PrivateRun;
using cli_test::runCli;

namespace {

// The log holds `entries` in this order.
void expect_in_order(const PrivateRun& run, const std::vector<std::string>& entries) {
  std::size_t from = 0;
  for (const auto& e : entries) {
    const auto at = run.at(e, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << e << "\n" << run.log;
    from = at + e.size();
  }
}

}  // namespace

TEST(ZrvantroDialog, TheLogRunsFromTheDialogThroughTheGatesToTheResult) {
  const PrivateRun ok("convert fixture:box --faces all --output obj --quiet --language en");
  ASSERT_EQ(ok.r.code, 0) << ok.r.err;
  expect_in_order(ok, {"neck input registry v1.7.73: root commandInputs captured",
                       "validateInputs v1.7.84: state=ready / gateWouldAllow=YES / applied=gate",
                       "pre-execution neck-plan gate: signatureMatch=YES", "=== EXECUTION RESULT v2.0.1",
                       "=== EXECUTION RESULT v2.0.1"});
  // A run that stops ends with the failure entry of the execute handler instead.
  const PrivateRun stopped(
      "convert fixture:cylinder --faces all --tol 0.0001 --max-face-div 8 --quad-limit 50 --quiet --language en");
  EXPECT_EQ(stopped.r.code, 1);
  expect_in_order(stopped, {"neck input registry v1.7.73: root commandInputs captured",
                            "validateInputs v1.7.84: state=ready / gateWouldAllow=YES / applied=gate",
                            "pre-execution neck-plan gate: signatureMatch=YES",
                            "Tolerance reachability stop; command transaction abort requested=True / "
                            "explicitNeckSplitRollback=0: "});
  EXPECT_NE(stopped.r.out.find("box: ZR Vantro - Tolerance Limit [v2.0.1]"), std::string::npos) << stopped.r.out;
}

TEST(ZrvantroDialog, AnswersGoToTheBoxesInOrderAndTheRestTakeTheirDefaults) {
  // The calculation's box takes the first answer; the summary box has no answer left.
  const CliRun ok = runCli("convert fixture:box --faces all --output obj --quiet --language en --answer ok");
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_NE(ok.out.find("box: ZR Vantro - Confirm Calculation [v2.0.1]\n  | No clear waist split is required"),
            std::string::npos)
      << ok.out;
  EXPECT_NE(ok.out.find("  answer: OK (--answer ok)\nbox: ZR Vantro\n  | (the run summary above)\n  answer: OK "
                        "(default: no --answer left)\n"),
            std::string::npos)
      << ok.out;
  // Cancelling the calculation's box discards the plan: OK never runs.
  const CliRun cancelled = runCli("convert fixture:box --faces all --output obj --quiet --language en --answer Cancel");
  EXPECT_EQ(cancelled.code, 1);
  EXPECT_EQ(cancelled.err.rfind("zrvantro: convert: the split calculation was refused: Select one or more target faces, "
                                "then press \"1. Calculate and show split positions\".\nRegion picking and OK remain "
                                "disabled until calculation.\n",
                                0),
            0u)
      << cancelled.err;
  EXPECT_NE(cancelled.out.find("answer: Cancel (--answer Cancel)"), std::string::npos) << cancelled.out;
  EXPECT_EQ(cancelled.out.find("OBJ: "), std::string::npos);
  // An answer that names no button of its box is not taken; answers left over are listed.
  const CliRun odd = runCli("convert fixture:box --faces all --output obj --quiet --language en --answer Yes "
                            "--answer OK --answer spare");
  ASSERT_EQ(odd.code, 0) << odd.err;
  EXPECT_NE(odd.out.find("answer: OK (default; 'Yes' is not a button of this box)"), std::string::npos) << odd.out;
  EXPECT_NE(odd.out.find("unused --answer: spare\n"), std::string::npos) << odd.out;
}

TEST(ZrvantroDialog, StepTwoTakesARegionThePlanListsAndRefusesOthers) {
  // A box has no neck: the plan has no region to keep.
  const CliRun region = runCli("convert fixture:box --faces all --output obj --quiet --language en --region 1");
  EXPECT_EQ(region.code, 1);
  EXPECT_EQ(region.err.rfind("zrvantro: convert: --region was refused: There are no split lines.", 0), 0u)
      << region.err;
  // The dog bone has two necks: region 2 chosen in step 2 is cut out of the source and converted.
  const PrivateRun bone("convert fixture:dogBonePlate --faces all --output obj --quiet --language en --region 2");
  EXPECT_EQ(bone.r.code, 0) << bone.r.err;
  EXPECT_NE(bone.r.out.find("Split lines: 2 / candidate regions: 3"), std::string::npos) << bone.r.out;
  EXPECT_TRUE(bone.logged("multiple-neck region chosen by number v1.7.83: region=2 /")) << bone.log;
  EXPECT_TRUE(bone.logged("multiple-neck pre-run scope captured: picked_region / explicitRegionPick=True"));
  EXPECT_TRUE(bone.logged("presplit: 2 source-side neck split(s)")) << bone.log;
  // A region number the plan does not list is refused by the dialog.
  const CliRun beyond = runCli("convert fixture:dogBonePlate --faces all --output obj --quiet --language en --region 4");
  EXPECT_EQ(beyond.code, 1);
  EXPECT_EQ(beyond.err.rfind("zrvantro: convert: --region was refused: ", 0), 0u) << beyond.err;
  const CliRun both = runCli("convert fixture:box --faces all --region 1 --all-regions");
  EXPECT_EQ(both.code, 2);
  EXPECT_NE(both.err.find("--region and --all-regions"), std::string::npos) << both.err;
  const CliRun uv = runCli("convert fixture:box --faces all --uv 10");
  EXPECT_EQ(uv.code, 2);
  EXPECT_EQ(uv.err, "zrvantro: convert: --uv: the dialog offers the division counts only with --density uniform\n");
}
