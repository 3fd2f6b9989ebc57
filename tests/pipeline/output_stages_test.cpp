// Gates, OBJ files, mesh-body import, hand-off gate and summary of a run, on a cage laid on the
// top and bottom faces of a real box (two components).
#include "tests/pipeline/pipeline_fixture.hpp"

#include <fmt/format.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/api/mesh_body.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/cage_reference.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/host/source_topology_job.hpp"
#include "zr_vx_core/region/cage_handover.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace {

using namespace pipeline_test;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using platform::workbench::MeshImportSwitches;
using zr_vx_core::BuildRequest;
using zr_vx_core::BuildRunState;

// Fixture that drives the output stages by hand on a 10 x 8 x 5 cm box. No strategy builds a cage
// here: the helper lays two flat sheets into the run's builders, so counts, pitches and component
// numbers follow from n alone, and a test can set single fields of the run state before the stage
// that reads them.
class OutputStages : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    use(platform::workbench::fixtures::box(10.0, 8.0, 5.0));
  }

  // A run whose cage is an n x n grid on the top face (z = 5) and another on the bottom (z = 0).
  std::unique_ptr<BuildRunState> run_with_two_sheets(BuildRequest r = {}, int n = 6) {
    // The caller's face list is overwritten with all six faces of the box, which is why the
    // summary later counts 6 selected faces although only 2 are covered by a sheet.
    r.faces = faces_of_body();
    auto s = std::make_unique<BuildRunState>(r);
    zr_vx_core::stage_setup(*s);
    for (double z : {5.0, 0.0}) {
      // n cells on a side need n + 1 points. With n = 6 a sheet has 49 vertices and 36 quads of
      // 10/6 by 8/6 cm, so the two sheets give 98 vertices and 72 quads. These are the figures the
      // tests expect.
      auto sheet = cage_ref::grid_cage(n + 1, n + 1, [&](int row, int col) {
        return zr_vantro_engine::Vec3{10.0 * col / n, 8.0 * row / n, z};
      });
      // The hand-over appends without welding and the sheets share no vertex, so the cage has two
      // components, with the top sheet first.
      zr_vx_core::_builder_add_vantro_mesh_v52(s->builder, "Sheet", sheet, 0.001);
      // The raw builder gets the same cage, so a raw file written from it also holds 72 quads, and
      // the two files cannot be told apart by their counts.
      zr_vx_core::_builder_add_vantro_mesh_v52(s->raw_builder, "Sheet", sheet, 0.001);
    }
    // No block build runs, so the count of converted faces is set by hand. At 0 the generation
    // gates would stop the run even though the builders hold quads.
    s->ok_faces = 2;
    return s;
  }

  // The order matters: the gates check the cage before a file exists, the OBJ stage writes it and
  // sets out_path, and the import reads that file. Tests of later stages start from the state this
  // leaves.
  void through_import(BuildRunState& s) {
    zr_vx_core::stage_generation_gates(s);
    zr_vx_core::stage_obj_output(s);
    zr_vx_core::stage_mesh_import(s);
  }
};

// With the merge switch on, the importer joins both components of the one OBJ file into a single
// body. The run must notice that, delete the merged body and import again from one file per
// component. Either way it has to end with two bodies of one sheet each; only the files, the note
// and the log differ.
TEST_F(OutputStages, TwoComponentsImportAsTwoBodiesWithTheMergeSwitchOnAndOff) {
  for (bool merge : {false, true}) {
    MeshImportSwitches::instance().merge_components = merge;
    auto s = run_with_two_sheets();
    through_import(*s);
    ASSERT_TRUE(s->builder_contract);
    // The contract is counted on the builder's cage, while quad_n, tri_n and other_n below are the
    // run's separate counts. Both must come to 2 x 36 = 72 quads.
    EXPECT_EQ(s->builder_contract->components, 2);
    EXPECT_EQ(s->builder_contract->quads, 72);
    EXPECT_EQ(s->quad_n, 72);
    EXPECT_EQ(s->tri_n + s->other_n, 0);
    // Fatal on purpose: the body at index 0 is read further down, which needs a filled list.
    ASSERT_EQ(s->imported_mesh_bodies.size(), 2u) << "merge=" << merge;
    // Each body holds one sheet: 36 quads all at one height.
    std::set<double> heights;
    for (const auto& b : s->imported_mesh_bodies) {
      auto pm = b->polygonMesh();
      EXPECT_EQ(pm->quadCount(), 36);
      EXPECT_EQ(pm->triangleCount(), 0);
      // Coordinates come as one flat list x, y, z, x, y, z and so on, so index 2 is the first
      // height and steps of 3 visit the others.
      const auto xyz = pm->nodeCoordinatesAsDouble();
      const double z = xyz[2];
      for (std::size_t i = 2; i < xyz.size(); i += 3) EXPECT_NEAR(xyz[i], z, 1e-9);
      // Rounded to a thousandth so that the exact comparison of the sets below does not fail on
      // import noise.
      heights.insert(std::round(z * 1000) / 1000);
    }
    EXPECT_EQ(heights, (std::set<double>{0.0, 5.0}));
    EXPECT_EQ(s->mesh_accuracy_info.component_body_contract_verified, std::optional<bool>(true));
    // False is the right outcome for two components: one body per component is verified, one body
    // for the whole cage is not.
    EXPECT_EQ(s->mesh_accuracy_info.one_body_import_verified, std::optional<bool>(false));
    EXPECT_EQ(design->rootComponent()->meshBodies()->count(), 2u);  // the merged body was deleted
    // Cuts the four characters of ".obj". The per-component files add _c01, _c02 to this stem.
    const std::string stem = s->out_path.substr(0, s->out_path.size() - 4);
    if (merge) {
      EXPECT_TRUE(fs::exists(stem + "_c01.obj"));
      EXPECT_TRUE(fs::exists(stem + "_c02.obj"));
      EXPECT_FALSE(fs::exists(stem + "_c03.obj"));
      EXPECT_EQ(s->imported_mesh_bodies[0]->name(), s->mesh_name + "_01");
      EXPECT_NE(log_text().find("MESH IMPORT v1.7.97: importer collapsed 2 OBJ component(s) into 1 MeshBody; retrying "
                                "as 2 separate OBJ file(s)"),
                std::string::npos);
      EXPECT_EQ(s->mesh_note, "2 quad MeshBody imported (one OBJ per component)");
    } else {
      EXPECT_FALSE(fs::exists(stem + "_c01.obj"));
      EXPECT_EQ(s->mesh_note, "2 quad MeshBody imported (route: direct API)");
    }
    EXPECT_NE(log_text().find("MESH IMPORT CONTRACT OK / objComponents=2 / meshBodies=2 / oneBodyVerified=False"),
              std::string::npos);
    // Both passes share one design. Bodies left from the first would spoil the second pass's count
    // of exactly two mesh bodies.
    for (const auto& b : s->imported_mesh_bodies) b->deleteMe();
  }
}

// Three runs that carry the same time stamp would all claim the same file name. The later ones
// must move on to _2 and _3 and leave the earlier files alone.
TEST_F(OutputStages, RunsInOneSecondKeepTheirOwnFiles) {
  std::vector<std::string> paths;
  for (int k = 0; k < 3; ++k) {
    BuildRequest r;
    r.output_mode = zr_vx_core::OutputMode::obj;
    // Grids of 2, 3 and 4 cells a side give 8, 18 and 32 quads, so a file overwritten by a later
    // run shows up in its quad count below.
    auto s = run_with_two_sheets(r, 2 + k);  // different cages
    through_import(*s);
    paths.push_back(s->out_path);
    EXPECT_TRUE(s->imported_mesh_bodies.empty());
    EXPECT_EQ(s->mesh_import_path, zr_vx_core::MeshImportRoute::none);
    EXPECT_EQ(s->mesh_note, "OFF - OBJ file only");
  }
  // Reduces the first path to its time stamp: the greedy first alternative removes everything
  // through the last "ZR_Vantro_", the second removes the extension. The names expected below
  // therefore hold only while all three runs carry that stamp.
  const std::string base = fmt::format("ZR_Vantro_{}", std::regex_replace(paths[0], std::regex(".*ZR_Vantro_|\\.obj$"), ""));
  EXPECT_EQ(fs::path(paths[1]).filename().string(), base + "_2.obj");
  EXPECT_EQ(fs::path(paths[2]).filename().string(), base + "_3.obj");
  for (int k = 0; k < 3; ++k) {
    const auto counts = zr_vx_core::_verify_obj_quad_only(paths[k]);
    EXPECT_EQ(counts.quad, 2 * (2 + k) * (2 + k)) << paths[k];  // each file holds its own cage
  }
}

TEST_F(OutputStages, UncompensatedFileIsWrittenOnlyWhenCompensationChangedTheCage) {
  auto s = run_with_two_sheets();
  // Both builders hold the same cage here, so the raw file depends on this flag and not on a
  // comparison of the two cages.
  s->compensation_applied_any = true;
  zr_vx_core::stage_generation_gates(*s);
  zr_vx_core::stage_obj_output(*s);
  ASSERT_FALSE(s->raw_out_path.empty());
  const std::string stem = s->out_path.substr(0, s->out_path.size() - 4);
  EXPECT_EQ(s->raw_out_path, stem + "_raw.obj");
  EXPECT_EQ(zr_vx_core::_verify_obj_quad_only(s->raw_out_path).quad, 72);

  auto t = run_with_two_sheets();  // follow compensation not applied: no raw file
  zr_vx_core::stage_generation_gates(*t);
  zr_vx_core::stage_obj_output(*t);
  EXPECT_TRUE(t->raw_out_path.empty());
}

TEST_F(OutputStages, GatesStopBeforeAnyFileIsWritten) {
  {
    auto s = run_with_two_sheets();
    // One failed face is enough to stop the run, although two faces count as converted and the
    // cage holds 72 quads.
    s->failed.push_back({"1", "no grid"});
    EXPECT_THROW(
        {
          try {
            zr_vx_core::stage_generation_gates(*s);
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(),
                         "Some faces failed quad generation. Processing stops and the command changes are rolled "
                         "back. Details were written to the Temp log.");
            // Thrown on after the text is checked, so that EXPECT_THROW also sees the exception. A
            // gate that did not throw would otherwise pass unnoticed.
            throw;
          }
        },
        std::runtime_error);
  }
  {
    auto s = run_with_two_sheets();
    s->ok_faces = 0;
    // The saved language selects the wording of the stop, so this block covers the Japanese text
    // and the one above the English.
    zr_vx_core::state().LANG_SAVED = "ja";
    try {
      zr_vx_core::stage_generation_gates(*s);
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(),
                   "Quad OBJ面が生成されませんでした。処理を中止してコマンド変更をロールバックします。詳細はTempログへ出力しました。");
    }
    // out_path is set by the OBJ stage, so an empty one shows that the gate stopped the run before
    // a file name was chosen.
    EXPECT_TRUE(s->out_path.empty());
  }
}

TEST_F(OutputStages, MinimumPitchShortfallIsAWarningNotAStop) {
  // 0.5 cm cells against a 1 cm minimum element length.
  BuildRequest r;
  r.min_element_len_cm = 1.0;
  // 20 cells a side make each cell 10/20 by 8/20 cm. The shorter side, 0.4 cm, is the measured
  // pitch of 4 mm set against the requested 10 mm. The log's other figures follow too: 2 x 400 =
  // 800 quads and 2 x 80 = 160 open edges.
  auto s = run_with_two_sheets(r, 20);
  zr_vx_core::stage_generation_gates(*s);
  EXPECT_EQ(s->mesh_accuracy_info.minimum_pitch_met, std::optional<bool>(false));
  EXPECT_EQ(s->mesh_accuracy_info.pitch_limit_active, std::optional<bool>(true));
  ASSERT_FALSE(s->report.empty());
  EXPECT_EQ(s->report.back(),
            "WARNING: continuing with a below-minimum topology/mapping exception. Requested 10 mm / measured 4 mm.");
  EXPECT_NE(log_text().find("OUTPUT CAGE CONTRACT OK / components=2 / quads=800 / openEdges=160 / nonmanifold=0 / "
                            "requestedMinPitch=10mm / actualMinPitch=4mm / pitchMet=False / minimumPriority=ON"),
            std::string::npos);
}

// Takes each output mode through all stages and checks whether the summary asks for the deferred
// step. The cage has 72 quads throughout, so only the mode, the limit, the import route and the
// presence of the bodies decide.
TEST_F(OutputStages, DeferredStepIsWantedOnlyForADirectImportWithinTheLimit) {
  struct Case {
    std::string mode;
    // 0 means no limit. Otherwise the step is blocked only when the cage has more quads than this:
    // 72 passes at a limit of 72 and is blocked at 71.
    std::int64_t quad_limit;
    bool base_feature_route;
    // Deletes the imported bodies between the hand-off gate and the summary, so that the summary
    // meets bodies that are no longer valid.
    bool delete_bodies;
    bool deferred;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"organic_form", 0, false, false, true, "The Quad Mesh was created. Form conversion will start next."},
      {"organic_form", 72, false, false, true, "The Quad Mesh was created. Form conversion will start next."},
      {"organic_form", 71, false, false, false, "The Quad Mesh was created. Form conversion is incomplete."},
      {"tspline", 10, false, false, false, "The Quad Mesh was created. Form conversion is incomplete."},
      {"mesh_convert_dialog", 10, false, false, true, "The Quad Mesh was created. Form conversion will start next."},
      {"organic_form", 0, true, false, false, "The Quad Mesh was created. Form conversion is incomplete."},
      {"mesh_convert_dialog", 0, true, false, false, "ZR Vantro completed"},
      {"mesh", 0, false, false, false, "ZR Vantro completed"},
      {"obj", 0, false, false, false, "ZR Vantro completed"},
      {"organic_form", 0, false, true, false, "The Quad Mesh was created. Form conversion will start next."},
  };
  for (const auto& c : cases) {
    // Clears the import switches, so that the failing direct import asked for by one row does not
    // reach the next.
    MeshImportSwitches::instance().reset();
    // A parametric design whose plain import gives nothing imports inside a base feature.
    if (c.base_feature_route) MeshImportSwitches::instance().direct_adds_yielding_nothing = 1;
    BuildRequest r;
    r.output_mode = zr_vx_core::output_mode_from_code(c.mode).value();
    r.tspline_quad_limit = c.quad_limit;
    auto s = run_with_two_sheets(r);
    through_import(*s);
    zr_vx_core::stage_source_removal(*s);
    zr_vx_core::stage_detached_stitching(*s);
    zr_vx_core::stage_form_handoff_gate(*s);
    // The gate has already passed at this point. The summary must look at the bodies again: with
    // none left it lists no names and asks for no deferred step.
    if (c.delete_bodies)
      for (const auto& b : s->imported_mesh_bodies) b->deleteMe();
    const auto out = zr_vx_core::stage_summary(*s);
    const std::string label = c.mode + " limit " + std::to_string(c.quad_limit);
    EXPECT_EQ(out.do_deferred_tspline, c.deferred) << label;
    EXPECT_EQ(s->_completion_title, c.title) << label;
    EXPECT_EQ(out.summary.substr(0, c.title.size()), c.title) << label;
    // Compares the summary's last line. Without a line break rfind gives npos, and npos + 1 wraps
    // to 0, so the whole summary would be compared.
    EXPECT_EQ(out.summary.substr(out.summary.rfind('\n') + 1), "The detailed log was written to the Temp folder.");
    EXPECT_EQ(out.obj_path, s->out_path);
    if (c.mode == "obj" || c.delete_bodies) {
      EXPECT_TRUE(out.mesh_body_names.empty()) << label;
    } else {
      EXPECT_EQ(out.mesh_body_names.size(), 2u) << label;
    }
    // The limit applies to the two automatic conversions only. mesh_convert_dialog with a limit of
    // 10 is not blocked by 72 quads, and its row still expects the deferred step.
    const bool blocked = (c.mode == "organic_form" || c.mode == "tspline") && c.quad_limit > 0 && 72 > c.quad_limit;
    EXPECT_EQ(s->auto_tspline_blocked, blocked) << label;
    if (blocked) {
      EXPECT_NE(std::find(s->report.begin(), s->report.end(),
                          fmt::format("WARNING: auto T-spline skipped because quadCount=72 > safeLimit={}", c.quad_limit)),
                s->report.end())
          << label;
    }
    // The design outlives the loop, so each row removes its bodies. Rows with delete_bodies have
    // done so already, hence the check for validity.
    for (const auto& b : s->imported_mesh_bodies)
      if (b->isValid()) b->deleteMe();
  }
  EXPECT_GT(app->viewportRefreshes(), 0);
}

// Runs the stages after the import in their full order and compares the summary and the framed
// block of the log with the known figures of the two sheets.
TEST_F(OutputStages, SummaryFiguresMatchTheOutputAndTheLogFramesTheResult) {
  auto s = run_with_two_sheets();
  through_import(*s);
  zr_vx_core::stage_source_removal(*s);
  zr_vx_core::stage_detached_stitching(*s);
  zr_vx_core::stage_form_handoff_gate(*s);
  const auto out = zr_vx_core::stage_summary(*s);
  EXPECT_NE(out.summary.find("Selected faces: 6 / converted: 2 / not converted: 0"), std::string::npos);
  EXPECT_NE(out.summary.find("Generated Quads: 72"), std::string::npos);
  // The measured minimum is the short side of a cell, 8/6 cm = 13.3333 mm. The 1 mm is the setting
  // of an unchanged request.
  EXPECT_NE(out.summary.find("Element length: minimum setting 1 mm / measured minimum 13.3333 mm / maximum setting off"),
            std::string::npos);
  EXPECT_NE(out.summary.find("Quad Mesh: created 2 body/bodies."), std::string::npos);
  EXPECT_NE(out.summary.find("Source solid: unchanged"), std::string::npos);
  const std::string log = log_text();
  const auto start = log.find("=== EXECUTION RESULT v2.0.1 / Geometry v5.41 START ===");
  const auto end = log.find("=== EXECUTION RESULT v2.0.1 / Geometry v5.41 END ===");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // Only the text between the two markers is searched, so a row logged elsewhere by an earlier
  // stage does not count.
  const std::string block = log.substr(start, end - start);
  for (const char* row : {"OBJ verification: faces=72 / quad=72 / triangle=0 / other=0 / units: millimeters (mm)",
                          "OBJ vertices: 98 / quads: 72",
                          "Component/body verification: OBJ components=2 / imported MeshBodies=2 / one body per component=True",
                          // The stages were driven without a block build: no converted face is known, so the
                          // removal fails before it touches the source.
                          "Source-face removal: Source-face removal FAILED",
                          "Source-face removal / outline trim failed: No source BRep faces matching the converted region were found.",
                          "Automatic T-spline safety limit: unlimited / quad generation cap: unlimited"})
    EXPECT_NE(block.find(row), std::string::npos) << row;
  // The source body is untouched: six faces still.
  EXPECT_EQ(faces_of_body().size(), 6u);
}

}  // namespace

namespace {

// What a test plants in the cage folder before a run, and what the run must do.
struct Planted {
  std::string name;
  // Called once the temporary and outside folders have been emptied and before the run starts.
  // stem is the file name the run is expected to choose, without extension.
  std::function<void(const fs::path& cages, const std::string& stem, const fs::path& outside)> plant;
  std::string written;  // the file name the run writes, or "" when it stops
  std::string stop;     // part of the stop's message
};

}  // namespace

// Each row plants something where the run wants to write. Plain files in the way make the run take
// the next free name, while links and a folder that cannot be made stop it. In all rows the
// outside folder, where the links point, must keep its contents.
TEST_F(OutputStages, FilesAreMadeNewAndNeverThroughAPlantedLink) {
  const fs::path priv = fs::path(zr_vx_core::_user_temp_folder());
  const fs::path cages = priv / "ZR_Vantro";
  const fs::path outside = root / "outside";
  // Built once, in the form of the run's own file names, so the planted names meet the run's only
  // while its time stamp is the same.
  const std::string stem = "ZR_Vantro_" + zr_vx_core::_format_local_time("%Y%m%d_%H%M%S");
  // Takes the parameters of a plant function without using them, so it can serve as the row that
  // plants nothing and as the first step of other rows.
  auto folder = [&](const fs::path&, const std::string&, const fs::path&) {
    zr_vx_core::_ensure_user_temp_folder();
    fs::create_directories(cages);
  };
  const std::vector<Planted> table = {
      {"nothing", folder, stem + ".obj", ""},
      {"a link at the name",
       [&](const fs::path& c, const std::string& st, const fs::path& o) {
         folder(c, st, o);
         zrv_test::write_text((o / "target.obj").string(), "kept\n");
         fs::create_symlink(o / "target.obj", c / (st + ".obj"));
       },
       "", "Refusing to write an OBJ file through the symbolic link"},
      {"a dangling link at the name",
       [&](const fs::path& c, const std::string& st, const fs::path& o) {
         folder(c, st, o);
         // The target does not exist, so an existence test that follows links would report the
         // name as free. Opening it for writing could then create new.obj outside.
         fs::create_symlink(o / "new.obj", c / (st + ".obj"));
       },
       "", "symbolic link"},
      {"a link at the raw companion",
       [&](const fs::path& c, const std::string& st, const fs::path& o) {
         folder(c, st, o);
         // The main name is free here. The run still has to stop, because compensation is switched
         // on below and the raw file would go through this link.
         fs::create_symlink(o / "raw.obj", c / (st + "_raw.obj"));
       },
       "", "symbolic link"},
      {"an earlier file at the name",
       [&](const fs::path& c, const std::string& st, const fs::path& o) {
         folder(c, st, o);
         zrv_test::write_text((c / (st + ".obj")).string(), "earlier\n");
       },
       stem + "_2.obj", ""},
      {"an earlier per-component file",
       [&](const fs::path& c, const std::string& st, const fs::path& o) {
         folder(c, st, o);
         // No file of the main name exists, but a taken component name is enough to move the whole
         // run to _2, so that all files of a run share one stem.
         zrv_test::write_text((c / (st + "_c01.obj")).string(), "earlier\n");
       },
       stem + "_2.obj", ""},
      {"a cage folder that is a link",
       [&](const fs::path&, const std::string&, const fs::path& o) {
         // Only the private folder is made. The cage folder must not exist yet, because the link
         // takes its place.
         zr_vx_core::_ensure_user_temp_folder();
         fs::create_symlink(o, cages);
       },
       "", "it is a symbolic link"},
      {"a temporary folder that cannot be made",
       [&](const fs::path&, const std::string&, const fs::path&) {
         // A plain file where the parent folder should be makes creating any folder below it fail.
         fs::remove_all(root / "tmp");
         zrv_test::write_text((root / "tmp").string(), "a file, not a folder\n");
       },
       "", "The OBJ file cannot be made: cannot create the folder"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // remove_all also removes a plain file, and it removes a link without touching its target, so
    // each row starts clean whatever the previous one planted.
    fs::remove_all(root / "tmp");
    fs::create_directories(root / "tmp");
    fs::remove_all(outside);
    fs::create_directories(outside);
    c.plant(cages, stem, outside);
    // Name and content of each file outside. A file created through a dangling link appears as a
    // new key, and one overwritten through a link as a changed value.
    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(outside)) before[e.path().filename().string()] = read_text(e.path().string());
    auto s = run_with_two_sheets();
    // Makes the run want the raw companion as well, which the row with a link at that name depends
    // on.
    s->compensation_applied_any = true;
    zr_vx_core::stage_generation_gates(*s);
    if (c.written.empty()) {
      try {
        zr_vx_core::stage_obj_output(*s);
        // Not fatal, so the comparison of the outside folder still runs and shows whether the
        // unwanted write reached it.
        ADD_FAILURE() << "wrote " << s->out_path;
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(c.stop), std::string::npos) << e.what();
      }
    } else {
      zr_vx_core::stage_obj_output(*s);
      EXPECT_EQ(fs::path(s->out_path).filename().string(), c.written);
      EXPECT_EQ(zr_vx_core::_verify_obj_quad_only(s->out_path).quad, 72);
      // The raw file follows the main one to its new name: after a move to _2 it ends in
      // _2_raw.obj.
      EXPECT_EQ(s->raw_out_path, s->out_path.substr(0, s->out_path.size() - 4) + "_raw.obj");
    }
    // Nothing was written through a link: the outside folder holds what it held.
    std::map<std::string, std::string> after;
    for (const auto& e : fs::directory_iterator(outside)) after[e.path().filename().string()] = read_text(e.path().string());
    EXPECT_EQ(after, before);
    if (c.name.find("earlier") != std::string::npos) {
      for (const auto& e : fs::directory_iterator(cages)) {
        if (e.path().filename().string().find("_2") == std::string::npos) {
          EXPECT_EQ(read_text(e.path().string()), "earlier\n");
        }
      }
    }
  }
}

namespace {

// A region converted in part: its job trims the box top along the slanted cut from (3, 0) to
// (5, 8), and the removal then opens the box exactly at the selected piece.
TEST_F(OutputStages, PartialRegionIsTrimmedAlongTheOutlineBeforeTheRemoval) {
  auto s = run_with_two_sheets();
  through_import(*s);
  platform::Ptr<platform::BRepFace> top;
  auto faces = design->rootComponent()->bRepBodies()->item(0)->faces();
  // The side faces reach down to z = 0 and the bottom lies there, so only the top has its lowest
  // point above 4.99.
  for (std::size_t i = 0; i < faces->count(); ++i)
    if (faces->item(i)->boundingBox()->minPoint()->z() > 4.99) top = faces->item(i);
  ASSERT_TRUE(top);
  const std::string token = top->entityToken();
  // The job is filled by hand in place of a region strategy: the face to trim, the cut in space,
  // the outline of the selected part in the plane, and the mapping between the two.
  zr_vx_core::SourceTopologyJob job;
  job.label = "Region 1";
  job.face_tokens = {token};
  std::vector<zr_vx_core::Vec3> cut;
  // Twelve points evenly along the cut, in the plane of the top face. i = 0 gives (3, 0, 5) and i
  // = 11 gives (5, 8, 5), so both ends lie on the face's border and the cut divides it fully.
  for (int i = 0; i < 12; ++i) cut.push_back({3.0 + 2.0 * i / 11, 8.0 * i / 11, 5.0});
  job.cut_polylines3 = {cut};
  // The part left of the cut, a trapezoid of (3 + 5) / 2 x 8 = 32 cm2. This outline decides which
  // piece is detached, and the other 80 - 32 = 48 cm2 stay on the source.
  job.selected_boundaries2 = {{{0, 0}, {3, 0}, {5, 8}, {0, 8}}};
  // Dropping z is enough as the mapping because the face is level. The outline above is given in
  // the same x and y.
  job.to2d = [](const zr_vx_core::Vec3& p) { return zr_vx_core::Vec2{p[0], p[1]}; };
  job.mesh_tol = 0.01;
  job.diag = 14.0;
  s->partial_source_topology_jobs = {job};
  zr_vx_core::stage_source_removal(*s);
  auto has = [&](const std::string& line) { return std::find(s->report.begin(), s->report.end(), line) != s->report.end(); };
  EXPECT_TRUE(has("Source outline trim: Region 1 cut 1/1 Split Face OK: curve-closest-point / +2%/side / face-count validation"));
  EXPECT_TRUE(has("Source outline trim: Region 1 outline classification OK: detach=1 / keep=1"));
  EXPECT_TRUE(s->source_outline_prepared);
  // One cut leaves one split feature in the design.
  EXPECT_EQ(s->source_split_features.size(), 1u);
  EXPECT_EQ(s->topology_note, "Outline trim + verified source-face removal OK");
  ASSERT_EQ(s->faces_to_unstitch.size(), 1u);
  // The source is open exactly at the selected piece: its other piece (48 of 80) stays.
  ASSERT_EQ(s->open_bodies.size(), 1u);
  // Adds up whatever is left at the top of the opened body. 80 would mean that nothing was
  // removed, 32 that the wrong piece was.
  double top_area = 0.0;
  for (std::size_t i = 0; i < s->open_bodies[0]->faces()->count(); ++i) {
    auto f = s->open_bodies[0]->faces()->item(i);
    if (f->boundingBox()->minPoint()->z() > 4.99) top_area += f->area();
  }
  EXPECT_NEAR(top_area, 48.0, 1e-3);
}

}  // namespace
