// Generation gates and output-cage contract, OBJ output and verification, mesh-body import.
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/cage_coverage.hpp"
#include "zr_vx_core/host/mesh_import.hpp"
#include "zr_vx_core/host/safe_name.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/files.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

using zr_vantro_engine::py_bool_str;
namespace fs = std::filesystem;

namespace {

// Puts a newline between the report lines and none after the last. The generation gates log this
// text before they throw, since their messages send the user to the log.
std::string joined_report(const BuildRunState& s) {
  std::string out;
  for (std::size_t i = 0; i < s.report.size(); ++i) {
    if (i) out += "\n";
    out += s.report[i];
  }
  return out;
}

// An absent value and a present but empty one both count as no exceptions, so the low-pitch
// warning blames the outer boundary only where an entry was recorded.
bool has_entries(const std::optional<std::vector<PitchCapException>>& v) { return v && !v->empty(); }
bool has_entries(const std::optional<PitchCoarseningExceptions>& v) {
  return v && (!v->directions.empty() || !v->protected_keys.empty());
}

// Deletes the bodies that are present and valid, in order; a failure on one is passed over.
void delete_bodies(const std::vector<platform::Ptr<platform::MeshBody>>& bodies) {
  for (const auto& b : bodies) {
    try {
      // Null is tested before isValid, so the list may hold empty entries as the importer returned
      // them.
      if (b && b->isValid()) b->deleteMe();
    } catch (const std::exception&) {
      rethrow_interrupt();
    }
  }
}

// The selected faces lie under the cage (before follow compensation where the run keeps that
// cage whole, as it lies on the faces' tessellation; else the output cage), each point within
// the run's tolerance, the compensation's largest move and twice the cage's measured deviation
// from its faces (a cage laid coarse by the minimum element length stands off a curved face by
// as much, and more where it cuts across a small face beside its samples; a bare part of a face
// lies farther). A run that converts only part of a region leaves the
// rest bare on purpose, and a face of a failed item in a run that goes on past it is reported
// as not converted: neither is held to it.
// A cage whose deviation from its faces no stage measured (one handed in whole, not built from
// the faces here) is not held to them.
void check_cage_coverage(const BuildRunState& s) {
  if (s.partial_region_selection) return;
  if (!s.mesh_accuracy_info.max_surface_deviation && !s.mesh_accuracy_info.raw_cage_max_surface_deviation) {
    _log("OUTPUT CAGE COVERAGE not checked: no stage measured the cage against its faces");
    return;
  }
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  for (const auto& f : s.req.faces)
    if (std::none_of(s.failure_causes.begin(), s.failure_causes.end(), [&](const FailureCause& c) {
          // A face named in any failure cause is dropped here; the cage is held to the faces that
          // remain.
          return std::find(c.faces.begin(), c.faces.end(), f) != c.faces.end();
        }))
      faces.push_back(f);
  // The raw cage is used only while it has as many quads as the output cage; an empty one or one
  // with another count no longer pairs with it. The same flag picks the deviation and the mesh
  // below, so the reach belongs to the cage being tested.
  const bool raw_whole = !s.raw_builder.quads.empty() && s.raw_builder.quads.size() == s.builder.quads.size();
  const MeshAccuracyInfo& a = s.mesh_accuracy_info;
  // One measured deviation of the two is enough to get this far, so the chosen one can be absent.
  // It then counts as 0.
  const double deviation =
      (raw_whole ? a.raw_cage_max_surface_deviation : a.max_surface_deviation).value_or(0.0);
  const double reach = _coverage_reach(s.req.fit_tol_cm, s.compensation_max_shift, deviation);
  const CoverageGap gap = _cage_coverage_contract(_builder_quads_mesh(raw_whole ? s.raw_builder : s.builder), faces, reach, s.root);
  // Lengths are held in centimetres, so the factor 10 prints millimetres: a reach of 0.03 is
  // logged as 0.3mm.
  _log(fmt::format("OUTPUT CAGE COVERAGE OK / faces={} / points={} / cage={} / reach={:.6g}mm", faces.size(),
                   gap.points, raw_whole ? "raw" : "output", reach * 10.0));
}

}  // namespace

// ---------------------------------------------------------------- generation gates

void stage_generation_gates(BuildRunState& s) {
  // Failed items stop the run here only when the request asks for that; otherwise it goes on with
  // the faces that succeeded. The causes travel inside the exception, so the caller still has the
  // failed faces after the rollback.
  if (!s.failed.empty() && s.req.abort_on_quad_failure) {
    _log("Quad generation failed; command rollback required. Report:\n" + joined_report(s));
    throw QuadGenerationStop(
        _tr("Quad化に失敗した面があります。処理を中止してコマンド変更をロールバックします。詳細はTempログへ出力しました。",
            "Some faces failed quad generation. Processing stops and the command changes are rolled back. Details "
            "were written to the Temp log."),
        s.failure_causes);
  }
  // Catches what the first gate lets through: with the abort option off, all faces may have failed
  // and there is nothing to write.
  if (s.ok_faces == 0 || s.builder.quads.empty()) {
    _log("No quad OBJ faces generated. Report:\n" + joined_report(s));
    throw std::runtime_error(
        _tr("Quad OBJ面が生成されませんでした。処理を中止してコマンド変更をロールバックします。詳細はTempログへ出力しました。",
            "No quad OBJ faces were generated. Processing stops and the command changes are rolled back. Details "
            "were written to the Temp log."));
  }
  const CageBodies bodies = cage_bodies(s);
  // Measured on the output cage before any file is written, so a cage that makes the contract
  // throw never reaches the disk or the import.
  const CageContract c = _builder_topology_contract_v1763(s.builder, s.run->MIN_MESH_PITCH_CM, false, &bodies);
  check_cage_coverage(s);
  CageContractFigures f;
  f.vertices = c.vertices;
  f.quads = c.quads;
  f.components = c.components;
  f.open_edges = c.open_edges;
  f.nonmanifold_edges = c.nonmanifold_edges;
  f.minimum_pitch = c.minimum_pitch;
  f.minimum_pitch_met = c.minimum_pitch_met;
  // stage_mesh_import reads the component count from here to judge how many bodies the importer
  // should give. If this stage has not run, that count falls back to 0.
  s.builder_contract = f;

  auto& info = s.mesh_accuracy_info;
  info.actual_min_mesh_pitch = f.minimum_pitch;
  info.requested_min_mesh_pitch = s.run->MIN_MESH_PITCH_CM;
  info.minimum_pitch_met = f.minimum_pitch_met;
  info.minimum_element_length_priority = true;
  // An absent count and a count of 0 both give false. The presence test must come first, as
  // reading an empty optional is undefined.
  info.outer_boundary_accuracy_priority_v17110 =
      info.boundary_accuracy_minima_v17110.has_value() && *info.boundary_accuracy_minima_v17110 > 0;
  info.output_components = f.components;

  const double req_mm = s.run->MIN_MESH_PITCH_CM * 10.0;
  const double got_mm = f.minimum_pitch * 10.0;
  // A pitch below the minimum is not a failure: it is recorded and reported, and the run goes on.
  // For example, a minimum of 0.2 cm with 0.15 cm measured is reported as 2 mm requested and 1.5
  // mm measured.
  if (!f.minimum_pitch_met) {
    info.pitch_limit_active = true;
    // Either kind of outer boundary entry selects the text about chord accuracy; without one,
    // topology or mapping is given as the reason. All four texts must keep two placeholders,
    // requested first and measured second, because one format call fills whichever is chosen.
    const bool outer = has_entries(info.boundary_accuracy_exceptions_v17110) ||
                       has_entries(info.boundary_accuracy_pitch_exceptions_v17110);
    const std::string w =
        outer ? _tr("WARNING: 外周BRep曲線の弦誤差精度を優先したため、局所的な最小要素長例外を許可して続行します。要求 {:.6g} "
                    "mm / 実測 {:.6g} mm。例外ピッチは別方向・別接続成分へ再投入しません。",
                    "WARNING: continuing with a local below-minimum exception because outer BRep chord accuracy has "
                    "priority. Requested {:.6g} mm / measured {:.6g} mm. The exceptional pitch is not fed into "
                    "another direction or connected component.")
              : _tr("WARNING: 接続トポロジーまたは曲面写像により最小要素長未満を許可して続行します。要求 {:.6g} mm / 実測 "
                    "{:.6g} mm。",
                    "WARNING: continuing with a below-minimum topology/mapping exception. Requested {:.6g} mm / "
                    "measured {:.6g} mm.");
    report_line(s, fmt::format(fmt::runtime(w), req_mm, got_mm));
  }
  _log(fmt::format("OUTPUT CAGE CONTRACT OK / components={} / quads={} / openEdges={} / nonmanifold={} / "
                   "requestedMinPitch={:.6g}mm / actualMinPitch={:.6g}mm / pitchMet={} / minimumPriority=ON",
                   f.components, f.quads, f.open_edges, f.nonmanifold_edges, req_mm, got_mm,
                   py_bool_str(f.minimum_pitch_met)));
}

// ---------------------------------------------------------------- OBJ output

namespace {

// Something (a file, a folder or a link, even a broken one) is at `path`.
bool name_taken(const fs::path& path) {
  // The error_code form keeps a failed lookup from throwing. A status that cannot be read has type
  // none, not not_found, so the name counts as taken and the caller tries another.
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

std::runtime_error link_refused(const FileExistsError& e) {
  return std::runtime_error(_tr("OBJファイルをシンボリックリンク経由では書き込みません: " + e.path(),
                                "Refusing to write an OBJ file through the symbolic link " + e.path()));
}

}  // namespace

// Finds a free name by trying to create the file and moving on when create_obj reports it as
// taken. If the plain base is taken, the next tries are base_2 and base_3. Answers the stem
// without folder or extension, from which the later stages form the raw and component names.
// Errors other than a taken name pass straight through.
std::string _create_cage_obj(const QuadObjBuilder& builder, const std::string& out_dir, const std::string& stamp,
                             const std::string& unit) {
  const std::string base = "ZR_Vantro_" + stamp;
  for (int n = 1; n <= 100000; ++n) {
    const std::string stem = n == 1 ? base : base + "_" + std::to_string(n);
    const fs::path dir(out_dir);
    // The companions of a stem (raw and per-component files) must be free as well.
    bool companion_taken = false;
    // These suffixes must match the names formed later: stage_obj_output adds _raw.obj, and
    // stage_mesh_import numbers its parts from 1 with two digits, so its first is _c01.obj.
    for (const char* suffix : {"_raw.obj", "_c01.obj"}) {
      const fs::path companion = dir / (stem + suffix);
      // A link at a companion name ends the search with an error instead of moving on to the next
      // number. symlink_status looks at the link itself and does not follow it.
      if (fs::is_symlink(fs::symlink_status(companion))) throw link_refused(FileExistsError(companion.string(), true));
      companion_taken = companion_taken || name_taken(companion);
    }
    if (companion_taken) continue;
    try {
      builder.create_obj((dir / (stem + ".obj")).string(), unit);
      return stem;
    } catch (const FileExistsError& e) {
      // For an ordinary file the handler ends without a throw, and the loop goes on to the next
      // number.
      if (e.is_link()) throw link_refused(e);
    }
  }
  throw std::runtime_error("no free OBJ file name for " + base + " in " + out_dir);
}

// Writes at exactly the given path, with no renumbering, because a companion has to keep the stem
// of its main file. A taken name is therefore an error here: a link gets the translated message,
// anything else is passed on unchanged.
void _create_companion_obj(const QuadObjBuilder& builder, const std::string& path, const std::string& unit) {
  try {
    builder.create_obj(path, unit);
  } catch (const FileExistsError& e) {
    if (e.is_link()) throw link_refused(e);
    throw;
  }
}

void stage_obj_output(BuildRunState& s) {
  if (s.partial_region_selection) {
    std::string note;
    // Source faces that still have to be split take precedence over a selection that was split
    // beforehand; the last text is for a partial selection with neither.
    if (!s.partial_source_topology_jobs.empty()) {
      note = _tr("部分領域のみを選択しました。Quad MeshBody読込後、変換外形の合成境界で必要な元BRep面をSplit Faceし、選択部分をSOLIDか"
                 "ら非ヒール削除します。保存した元SurfaceはStitch/Hideし、残りの面は元Bodyに保持します。",
                 "Only a partial region was selected. After the quad MeshBody is imported, the required source BRep "
                 "faces are split at the combined conversion outline and the selected part is removed from the "
                 "SOLID without healing. The saved source surfaces are stitched/hidden and the remaining faces stay "
                 "on the source body.");
    } else if (s.source_presplit_partial_selection) {
      note = _tr("元面くびれ分割で部分領域のみを選択しました。完全分割を検証済みの選択側子面だけをメッシュ化し、後段の面外し対象にも同じ面"
                 "集合を使用します。",
                 "Only part of a source neck was selected. The complete split was already validated; only the "
                 "selected descendants are meshed and the same face set is used for source removal.");
    } else {
      note = _tr("部分領域のみを選択しました。", "Only a partial region was selected.");
    }
    report_line(s, note);
  }

  // The OBJ folder lies in the add-in's private temporary folder, beside the log.
  try {
    // The parent folder is made first, as the OBJ folder lies inside it. A failure of either step
    // is reported as one message that the OBJ cannot be made.
    _ensure_user_temp_folder();
    s.out_dir = (fs::path(_user_temp_folder()) / "ZR_Vantro").string();
    _ensure_private_folder(s.out_dir);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(_tr("OBJファイルを作成できません: ", "The OBJ file cannot be made: ") + e.what());
  }
  const std::string stem =
      _create_cage_obj(s.builder, s.out_dir, _format_local_time("%Y%m%d_%H%M%S"), s.req.obj_unit);
  s.out_path = (fs::path(s.out_dir) / (stem + ".obj")).string();

  // Cleared first, so that an empty path means no usable raw file whether the copy was not wanted
  // or did not pass its check. run_outcome hands the path on as it stands.
  s.raw_out_path.clear();
  // A raw copy is written only when compensation was asked for and applied, and the two cages
  // still have equal, nonzero quad counts; otherwise it would not be a counterpart of the output
  // file.
  if (s.req.surface_follow_comp && s.compensation_applied_any && s.raw_builder.quads.size() == s.builder.quads.size() &&
      !s.builder.quads.empty()) {
    s.raw_out_path = (fs::path(s.out_dir) / (stem + "_raw.obj")).string();
    _create_companion_obj(s.raw_builder, s.raw_out_path, s.req.obj_unit);
    const ObjFaceCounts raw = _verify_obj_quad_only(s.raw_out_path);
    // The file must hold quads alone, and as many as the raw cage. A mismatch only drops the path
    // and the run goes on, as the raw file is an extra; for the output file below, a triangle or
    // other polygon throws.
    if (raw.tri != 0 || raw.other != 0 || raw.quad != static_cast<std::int64_t>(s.raw_builder.quads.size())) {
      _log("Raw OBJ validation failed; automatic uncompensated retry disabled.");
      s.raw_out_path.clear();
    }
  }

  const ObjFaceCounts c = _verify_obj_quad_only(s.out_path);
  // Stored before the test that may throw, so the state and the log hold the counts of a rejected
  // file too.
  s.faces_n = c.faces;
  s.quad_n = c.quad;
  s.tri_n = c.tri;
  s.other_n = c.other;
  _log(fmt::format("OBJ verify faces={} quad={} tri={} other={}", c.faces, c.quad, c.tri, c.other));
  if (c.tri != 0 || c.other != 0) {
    throw std::runtime_error(fmt::format(
        "OBJ verification failed: triangle={} other={}. The command will roll back, including any Source Split "
        "created during this run.",
        c.tri, c.other));
  }
}

// ---------------------------------------------------------------- mesh-body import

void stage_mesh_import(BuildRunState& s) {
  // Both are reset before the mode is looked at, so an OBJ-only run leaves no bodies and the route
  // none, and the hand-off gate then expects no conversion.
  s.imported_mesh_bodies.clear();
  s.mesh_import_path = MeshImportRoute::none;
  if (!output_mode_imports(s.req.output_mode)) {
    s.mesh_note = _tr("OFF - OBJファイルのみ作成", "OFF - OBJ file only");
    return;
  }
  const std::int64_t components = s.builder_contract ? s.builder_contract->components : 0;

  s.mesh_name = _safe_name(fs::path(s.out_path).filename().string());
  MeshImportResult whole = _import_obj_as_mesh(s.root, s.design, s.out_path, s.mesh_name, s.req.obj_unit);
  s.mesh_import_path = whole.route;
  if (whole.mesh_bodies) {
    // An item that cannot be fetched is skipped. The shortfall is not lost, as the contract below
    // gets the number of bodies collected.
    for (std::size_t i = 0; i < whole.mesh_bodies->count(); ++i) {
      try {
        auto b = whole.mesh_bodies->item(i);
        if (b) s.imported_mesh_bodies.push_back(b);
      } catch (const std::exception&) {
        rethrow_interrupt();
      }
    }
  }
  const std::string route_label =
      s.mesh_import_path == MeshImportRoute::direct ? _tr("API直接", "direct API") : _tr("BaseFeature内", "inside a BaseFeature");
  s.mesh_note = fmt::format(fmt::runtime(_tr("{} quad MeshBody imported (読込方式: {})", "{} quad MeshBody imported (route: {})")),
                            s.imported_mesh_bodies.size(), route_label);
  if (s.imported_mesh_bodies.empty()) {
    throw std::runtime_error(
        _tr("Quad OBJのMeshBody読込に失敗しました。処理を中止してコマンド変更をロールバックします。",
            "Failed to import the quad OBJ as a MeshBody. Processing stops and the command changes are rolled back."));
  }

  // The contract can fail by answering false or by throwing, and both lead to the retry by
  // component. The exception is kept so that it can be rethrown if the cage turns out to have
  // nothing to split.
  bool whole_ok = false;
  std::exception_ptr contract_error;
  try {
    whole_ok = _import_body_contract_v1763(components, static_cast<std::int64_t>(s.imported_mesh_bodies.size()));
  } catch (const std::exception&) {
    rethrow_interrupt();
    contract_error = std::current_exception();
  }

  // The first import's bodies are deleted before the retry, or the design would hold the cage
  // twice. For example, if 3 components arrive as 1 body, that body goes and three files, _c01 to
  // _c03, are imported in its place. The body count is saved before the list is cleared, for the
  // log line.
  if (!whole_ok) {
    const std::size_t collected = s.imported_mesh_bodies.size();
    delete_bodies(s.imported_mesh_bodies);
    s.imported_mesh_bodies.clear();
    s.component_parts = _split_builder_components_v1796(s.builder);
    // With one part or none, a retry would only repeat the same import, so the first error is
    // given back, or a plain one where the contract merely answered false.
    if (s.component_parts.size() <= 1) {
      if (contract_error) std::rethrow_exception(contract_error);
      throw std::runtime_error("mesh import contract failed");
    }
    _log(fmt::format(
        "MESH IMPORT v1.7.97: importer collapsed {} OBJ component(s) into {} MeshBody; retrying as {} separate OBJ "
        "file(s)",
        components, collected, s.component_parts.size()));
    const fs::path p(s.out_path);
    // Drops the .obj ending but keeps the folder, so the part files land beside the main file
    // under the same stem.
    const std::string stem = (p.parent_path() / p.stem()).string();
    std::vector<platform::Ptr<platform::MeshBody>> per_component;
    try {
      // k starts at 1 because it numbers both the file and the body; the part itself is therefore
      // at k - 1.
      for (std::size_t k = 1; k <= s.component_parts.size(); ++k) {
        const std::string part_path = fmt::format("{}_c{:02d}.obj", stem, k);
        _create_companion_obj(s.component_parts[k - 1], part_path, s.req.obj_unit);
        MeshImportResult r =
            _import_obj_as_mesh(s.root, s.design, part_path, fmt::format("{}_{:02d}", s.mesh_name, k), s.req.obj_unit);
        s.mesh_import_path = r.route;
        if (!r.mesh_bodies || r.mesh_bodies->count() < 1)
          throw std::runtime_error(fmt::format("per-component OBJ import produced no MeshBody for component {}", k));
        for (std::size_t i = 0; i < r.mesh_bodies->count(); ++i) per_component.push_back(r.mesh_bodies->item(i));
      }
    } catch (...) {
      // The new bodies stay in a local list until all parts are in. If one part fails, those
      // already imported are deleted before the error goes on, so that half a cage is not left in
      // the design.
      delete_bodies(per_component);
      throw;
    }
    s.imported_mesh_bodies = per_component;
    _import_body_contract_v1763(static_cast<std::int64_t>(s.component_parts.size()),
                                static_cast<std::int64_t>(s.imported_mesh_bodies.size()));
    s.mesh_note = fmt::format(
        fmt::runtime(_tr("{} quad MeshBody imported (成分ごとに個別OBJ)", "{} quad MeshBody imported (one OBJ per component)")),
        s.imported_mesh_bodies.size());
  }

  // Counted again, since the retry may have replaced the bodies. With 1 component and 1 body both
  // flags below become true; with 3 and 3 only the component flag does.
  const auto n = static_cast<std::int64_t>(s.imported_mesh_bodies.size());
  auto& info = s.mesh_accuracy_info;
  info.imported_mesh_body_count = n;
  info.one_body_import_verified = components == 1 && n == 1;
  info.component_body_contract_verified = components == n;
  _log(fmt::format("MESH IMPORT CONTRACT OK / objComponents={} / meshBodies={} / oneBodyVerified={}", components, n,
                   py_bool_str(*info.one_body_import_verified)));
}

}  // namespace zr_vx_core
