// The Form hand-off gate and the run summary with the run's result.
#include <stdexcept>

#include <fmt/format.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/pipeline/run_summary.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/dialog_values.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

using zr_vantro_engine::py_bool_str;

namespace {

// The text picked by _tr is only known at run time, so fmt cannot check it at compile time. Both
// language versions must therefore take the same arguments in the same order, or one language
// throws a format error.
template <class... A>
std::string tr_fmt(const std::string& ja, const std::string& en, A&&... args) {
  return fmt::format(fmt::runtime(_tr(ja, en)), std::forward<A>(args)...);
}

}  // namespace

// Needs the results of the OBJ and import stages: the import route, the imported bodies and the
// quads. The note starts as OFF and is overwritten step by step, so a later step wins: the quad
// limit text replaces a pending text set before it.
void stage_form_handoff_gate(BuildRunState& s) {
  const OutputMode mode = s.req.output_mode;
  s.tspline_note = "OFF";
  s.mesh_triangulated = false;
  if (output_mode_defers(mode)) {
    // Tested before the modes, because a mesh inside a BaseFeature rules out conversion for each
    // deferring mode alike.
    if (s.mesh_import_path == MeshImportRoute::basefeature) {
      s.tspline_note = _tr(
          "中止: メッシュがBaseFeature内に読み込まれました。BaseFeature内のメッシュはConvert "
          "Mesh/Formの変換コマンドで選択できないため自動/手動とも変換不可です。このFusionビルドではAPI直接読込が失敗しています。詳細"
          "はTempログへ出力しました。",
          "Aborted: the mesh was imported inside a BaseFeature. Meshes inside a BaseFeature cannot be selected by the "
          "Convert Mesh / Form commands, so neither automatic nor manual conversion is possible. Direct API import "
          "failed on this Fusion build. Details were written to the Temp log.");
    } else if (mode == OutputMode::organic_form) {
      s.tspline_note = _tr(
          "保留（コマンド終了後に Quad Mesh→単一T-spline直接変換を優先し、不可時のみ有機BRep経由へ切替えます）",
          "Pending (after this command finishes, direct Quad Mesh -> single T-spline conversion runs first, "
          "switching to the Organic BRep route only when unavailable)");
    } else if (mode == OutputMode::mesh_convert_dialog) {
      s.tspline_note = _tr("保留（コマンド終了後に「メッシュを変換」ダイアログを開きます。初回設定用です）",
                           "Pending (the Convert Mesh dialog opens after this command finishes; for first-time setup)");
    } else {
      s.tspline_note = _tr(
          "保留（コマンド終了後に Quad Mesh→T-spline直接変換を優先し、不可時のみ2段変換へ切替えます）",
          "Pending (after this command finishes, direct Quad Mesh -> T-spline conversion runs first, switching to "
          "the two-stage route only when unavailable)");
    }
  }

  if (output_mode_imports(mode)) {
    for (const auto& b : s.imported_mesh_bodies) {
      try {
        auto pm = b ? b->polygonMesh() : nullptr;
        if (!pm) continue;
        // One body with triangles and no quads sets the flag for the whole run. A body with no
        // polygon mesh, or one that cannot be read, is skipped and leaves the flag as it was.
        if (pm->quadCount() == 0 && pm->triangleCount() > 0) s.mesh_triangulated = true;
      } catch (const std::exception&) {
        rethrow_interrupt();
      }
    }
    if (s.mesh_triangulated) {
      report_line(s,
                  "INFO: imported mesh display is triangulated. This is acceptable for the two-stage Convert Mesh -> "
                  "Organic BRep route.");
      // The other importing modes keep their pending or aborted text; in mesh mode nothing is
      // pending, so the note can explain the triangles.
      if (mode == OutputMode::mesh)
        s.tspline_note = _tr("OFF（MeshBody表示は三角化されていますが、有機BRep化には使用できます）",
                             "OFF (the MeshBody display is triangulated, but it can still be used for Organic BRep "
                             "conversion)");
    }
  }

  s.q_limit = s.req.tspline_quad_limit;
  const auto quads = static_cast<std::int64_t>(s.builder.quads.size());
  // A limit of 0 or less switches the check off, and a count equal to the limit still passes: with
  // a limit of 5000, 5000 quads convert and 5001 are blocked. The dialog mode is never blocked
  // here, as the user starts that conversion by hand.
  s.auto_tspline_blocked =
      (mode == OutputMode::organic_form || mode == OutputMode::tspline) && s.q_limit > 0 && quads > s.q_limit;
  if (s.auto_tspline_blocked) {
    s.tspline_note = tr_fmt(
        "自動変換を中止: Quad数 {} が安全上限 {} を超えています。MeshBody配置で停止しました。中密度運用では、上限を上げるより先に密度"
        "基準U/V・境界サンプル・最大分割を下げてください。",
        "Automatic conversion aborted: quad count {} exceeds the safety limit {}. Stopped after placing the MeshBody. "
        "For medium-density work, lower Density reference U/V, boundary samples and maximum divisions before "
        "raising the limit.",
        quads, s.q_limit);
    report_line(s, fmt::format("WARNING: auto T-spline skipped because quadCount={} > safeLimit={}", quads, s.q_limit));
  }

  // Lets the host draw the new bodies before the result is shown. It is cosmetic, so a failure
  // does not end the run.
  try {
    if (s.app) {
      if (auto vp = s.app->activeViewport()) vp->refresh();
      s.app->doEvents();
    }
  } catch (const std::exception&) {
    rethrow_interrupt();
  }

  s.unit_label = s.req.obj_unit == "mm" ? _tr("ミリメートル(mm)", "millimeters (mm)") : _tr("センチメートル(cm)", "centimeters (cm)");
  // There is no default case, so a mode added to the enum without a case here would leave
  // mode_label unchanged.
  switch (mode) {
    case OutputMode::organic_form: s.mode_label = _tr("Formへ変換して編集を開始", "Convert and open Form"); break;
    case OutputMode::tspline: s.mode_label = _tr("T-splineへ変換", "Convert to T-spline"); break;
    case OutputMode::mesh: s.mode_label = _tr("Quad Meshとして出力", "Output as a Quad MeshBody"); break;
    case OutputMode::mesh_convert_dialog:
      s.mode_label = _tr("Fusionのメッシュ変換画面を開く", "Open Fusion Convert Mesh");
      break;
    case OutputMode::obj: s.mode_label = _tr("OBJファイルを書き出す", "Export an OBJ file"); break;
  }

  // Says whether conversion will really follow, not just whether the mode asks for it. A blocked
  // quad count, a route other than direct or an empty body list each make it false, and the title
  // then must not promise a conversion. run_outcome repeats this test with a stricter look at the
  // bodies.
  s._form_deferred_expected = output_mode_defers(mode) && !s.auto_tspline_blocked && s.mesh_import_path == MeshImportRoute::direct &&
                              !s.imported_mesh_bodies.empty();
  if (s._form_deferred_expected)
    s._completion_title = _tr("Quad Meshを作成しました。続いてForm変換を開始します。",
                              "The Quad Mesh was created. Form conversion will start next.");
  else if (mode == OutputMode::organic_form || mode == OutputMode::tspline)
    s._completion_title = _tr("Quad Meshを作成しました。Form変換は完了していません。",
                              "The Quad Mesh was created. Form conversion is incomplete.");
  else
    s._completion_title = _tr("ZR Vantro 作成完了", "ZR Vantro completed");
}

namespace {

// The full report between its two frame lines in the log; a log that cannot be written is no
// failure of the run.
void log_execution_result(const std::vector<std::string>& full) {
  try {
    _log(fmt::format("=== EXECUTION RESULT {} / Geometry {} START ===", BUILD_TAG, _engine_version_short()));
    for (const auto& line : full) _log(line);
    _log(fmt::format("=== EXECUTION RESULT {} / Geometry {} END ===", BUILD_TAG, _engine_version_short()));
  } catch (const std::exception&) {
    rethrow_interrupt();
  }
}

// The run's result from the user's summary lines, with the bodies still valid.
BuildOutcome run_outcome(const BuildRunState& s, const std::vector<std::string>& summary) {
  const BuildRequest& r = s.req;
  BuildOutcome out;
  // The newline goes before each line but the first, so the text has no trailing break and stays
  // empty for no lines.
  for (std::size_t i = 0; i < summary.size(); ++i) {
    if (i) out.summary += "\n";
    out.summary += summary[i];
  }
  out.obj_path = s.out_path;
  out.raw_obj_path = s.raw_out_path;
  out.converted_faces = s.ok_faces;
  // Bodies can have become invalid since the import, so each is asked again; one that is null,
  // invalid or fails to give its name is left out of the result.
  for (const auto& b : s.imported_mesh_bodies) {
    try {
      if (b && b->isValid()) out.mesh_body_names.push_back(b->name());
    } catch (const std::exception&) {
      rethrow_interrupt();
    }
  }
  // Rests on the names just collected, not on the imported list. If the gate saw one body and it
  // has since become invalid, the gate's flag is still true but this one is false, and no deferred
  // step is requested.
  out.do_deferred_tspline = output_mode_defers(r.output_mode) && !s.auto_tspline_blocked && s.mesh_import_path == MeshImportRoute::direct &&
                            !out.mesh_body_names.empty();
  return out;
}

}  // namespace

BuildOutcome stage_summary(BuildRunState& s) {
  // The log report and the user's text both come from this one summary object.
  const summary_steps::RunSummary summary(s);
  log_execution_result(summary.report_lines());
  return run_outcome(s, summary.user_lines());
}

}  // namespace zr_vx_core
