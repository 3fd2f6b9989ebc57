// The figures and the lines of the run summary.
#include "zr_vx_core/pipeline/run_summary.hpp"

#include <fmt/format.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/shell/dialog_values.hpp"
#include "zr_vx_core/shell/language.hpp"

namespace zr_vx_core::summary_steps {

using zr_vantro_engine::py_bool_str;

namespace {

// Formats whichever of the two texts _tr picks. Placeholders are matched by position, so both
// texts need the same values in the same order; a reordered Japanese text would show the numbers
// under the wrong labels.
template <class... A>
std::string tr_fmt(const std::string& ja, const std::string& en, A&&... args) {
  // The text is known at run time only, so fmt cannot check it while compiling: a placeholder
  // without an argument, or a number format on a string, throws when that language is in use.
  return fmt::format(fmt::runtime(_tr(ja, en)), std::forward<A>(args)...);
}

}  // namespace

// Works out once the figures that report_lines and user_lines share, so the two cannot disagree.
// They are taken at construction: build it after the run's figures are final. Lengths come in cm
// and are kept in mm.
RunSummary::RunSummary(const BuildRunState& run) : s(run), st(state()), info(run.mesh_accuracy_info), r(run.req) {
  // A pitch that was not measured shows as 0 mm; 0.05 cm shows as 0.5 mm.
  pitch_actual_mm = info.actual_min_mesh_pitch.value_or(0.0) * 10.0;
  // Not recorded is a state of its own: it is neither met nor missed, so it yields neither the
  // deviation lines of the report nor the note to the user.
  tol = info.requested_tolerance_met;
  tol_recorded = tol != ToleranceState::NotRecorded;
  tol_not_met = tol == ToleranceState::NotMet;
  // The estimate made under the quad limit is preferred; the one at the division cap stands in
  // when that is absent. With neither, reach stays empty and its lines are left out.
  reach =
      info.reachable_tolerance_at_quad_limit ? info.reachable_tolerance_at_quad_limit : info.reachable_tolerance_at_cap;
  form = info.form_direction_support;
  // Asks whether either value was recorded, not whether it is above zero: a recorded 0 still
  // brings the line.
  form_has_keys = form && (form->minimum_divisions || form->requests);
  if (info.pitch_topology_exceptions) topo_ex = *info.pitch_topology_exceptions;
  if (info.boundary_accuracy_exceptions_v17110) direct_ex = *info.boundary_accuracy_exceptions_v17110;
  // Splits the exceptions by cause: those whose key is not among the direct ones count as coupled.
  // With 5 topology exceptions of which 2 are direct, coupled grows by 3.
  const auto direct_keys = direct_exception_keys(direct_ex);
  for (const auto& e : topo_ex)
    if (!direct_keys.count(std::get<0>(e))) ++coupled;
  // Zero or less means no maximum. The three texts differ in little: 1.2 cm gives "12 mm" in max_a
  // and "12mm" in max_b and max_c, and max_c has a different Japanese word for the switched-off
  // case.
  max_len_mm = s.run->MAX_ELEMENT_LEN_CM * 10.0;
  max_on = s.run->MAX_ELEMENT_LEN_CM > 0.0;
  max_a = max_on ? fmt::format("{:.6g} mm", max_len_mm) : _tr("無効", "off");
  max_b = max_on ? fmt::format("{:.6g}mm", max_len_mm) : _tr("無効", "off");
  max_c = max_on ? fmt::format("{:.6g}mm", max_len_mm) : _tr("未使用", "off");
  // Zero or less reads as unlimited, as region_quad_budget takes it. The figure is the request's
  // own, without the floor of 64 which that function puts under a region's budget.
  quad_limit_text =
      r.tspline_quad_limit <= 0 ? _tr("無制限", "unlimited") : fmt::format("{} Quad", r.tspline_quad_limit);
  min_mm = s.run->MIN_MESH_PITCH_CM * 10.0;
  // Missing deviations become 0 here, so the lines that print them are tied to the tolerance
  // state; otherwise an unmeasured cage would read as a perfect one.
  surf_dev_mm = info.max_surface_deviation.value_or(0.0) * 10.0;
  edge_dev_mm = info.max_edge_deviation.value_or(0.0) * 10.0;
  // Stays 0 when the run has no contract record.
  contract_components = s.builder_contract ? s.builder_contract->components : 0;
  // Counts the list as it stands now, which after a source pre-split holds the faces that the
  // split returned.
  nfaces = r.faces.size();
}

// The full technical account: settings, measurements and the outcome of each step, then the lines
// the stages reported. Many lines appear in every run, showing 0, False or OFF where nothing
// happened, so that two reports can be compared line by line; the conditional ones are left out
// where their values would mislead.
std::vector<std::string> RunSummary::report_lines() const {
  std::vector<std::string> full;
  full.push_back(s._completion_title);
  full.push_back(tr_fmt("出力モード: {}", "Output mode: {}", s.mode_label));
  full.push_back(tr_fmt("OBJ検証: faces={} / quad={} / triangle={} / other={} / 単位: {}",
                        "OBJ verification: faces={} / quad={} / triangle={} / other={} / units: {}", s.faces_n, s.quad_n,
                        s.tri_n, s.other_n, s.unit_label));
  // failed.size() counts recorded items. A region recorded there is one entry however many faces
  // it has, so the last two numbers need not add up to the first.
  full.push_back(tr_fmt("選択面: {} / Quad成功: {} / 失敗: {}", "Selected faces: {} / quad OK: {} / failed: {}", nfaces,
                        s.ok_faces, s.failed.size()));
  // Read from the cage in memory, while the verification line above uses counts the run carries
  // separately; the two can be held against each other.
  full.push_back(tr_fmt("OBJ頂点: {} / Quad: {}", "OBJ vertices: {} / quads: {}", s.builder.vertices.size(),
                        s.builder.quads.size()));
  // The surface tolerance comes from the request, the shared-edge one from the run settings. The
  // configured cap already has its floor of 8, so it can be higher than the number requested.
  full.push_back(tr_fmt(
      "面形状メッシュトレランス: {:.6g} mm / 共有エッジ分割トレランス: {:.6g} mm / 技術分割上限/BRepエッジ: {}（設定{}からQuad予算で自動調整） / "
      "主方式: 面別トレランス格子 + 共有BRepエッジ共通節点",
      "Surface mesh tolerance: {:.6g} mm / shared-edge division tolerance: {:.6g} mm / technical divisions/BRep-edge "
      "cap: {} (auto-adjusted from configured {} by Quad budget) / primary method: per-face tolerance grids + "
      "canonical shared BRep-edge nodes",
      r.fit_tol_cm * 10.0, s.run->BOUNDARY_DIV_TOL_CM * 10.0, s.max_face_div, s.configured_max_face_div));
  // Whether the minimum was met reads False when that was not recorded.
  full.push_back(tr_fmt("Form制御メッシュ要素長: 最小要求 {:.6g} mm（優先） / 実測最小 {:.6g} mm / 最大要求 {} / 最小達成={}",
                        "Form control-mesh element lengths: minimum requested {:.6g} mm (priority) / measured minimum "
                        "{:.6g} mm / maximum requested {} / minimum met={}",
                        min_mm, pitch_actual_mm, max_a, py_bool_str(info.minimum_pitch_met.value_or(false))));
  // Either value may be missing while the other is present: the divisions then print as 3 and the
  // adjusted directions as 0.
  if (form_has_keys)
    full.push_back(tr_fmt("Form安定化分割: 各面の短辺を約{}分割として算出 / 補正方向={}箇所",
                          "Form stability divisions: calculated from approximately {} divisions on each face short "
                          "side / adjusted directions={}",
                          form->minimum_divisions.value_or(3), form->requests.value_or(0)));
  full.push_back(tr_fmt("最小要素長のトポロジ例外: {} 論理辺", "Minimum-element topology exceptions: {} logical edge(s)",
                        topo_ex.size()));
  // The two counts come from different lists: the direct exceptions from the boundary record, the
  // coupled ones from the topology exceptions left over. A direct exception need not be a topology
  // exception, so their sum can differ from the line above.
  full.push_back(tr_fmt(
      "外周曲線精度優先: {} / 直接例外={}辺 / 対向・共有同期例外={}辺 / 別方向・別接続成分へのピッチ再投入=OFF",
      "Outer-curve accuracy priority: {} / direct exceptions={} edge(s) / opposite/shared synchronization "
      "exceptions={} edge(s) / pitch feedback into another direction/component=OFF",
      info.outer_boundary_accuracy_priority_v17110.value_or(false) ? "ON" : "OFF", direct_ex.size(), coupled));
  // Without a recorded tolerance state both lines are left out, since their figures would be the
  // zeros set in the constructor.
  if (tol_recorded) {
    full.push_back(tr_fmt(
        "出力Quadケージ偏差（各Quad 5点標本）: 面 {:.6g} mm / 共有エッジ保守上限 {:.6g} mm（指定 {:.6g} mm）/ 達成={}",
        "Output Quad-cage deviation (five samples per Quad): surface {:.6g} mm / conservative shared-edge bound {:.6g} "
        "mm (requested {:.6g} mm) / met={}",
        surf_dev_mm, edge_dev_mm, r.fit_tol_cm * 10.0, py_bool_str(tol == ToleranceState::Met)));
    // The same measure for the cage before compensation. Its values are optional one by one, and a
    // missing one prints as 0 or False even though the state was recorded.
    full.push_back(tr_fmt("補正前Quadケージ標本偏差: 面 {:.6g} mm / 共有エッジ {:.6g} mm / 達成={}",
                          "Pre-compensation Quad-cage sampled deviation: surface {:.6g} mm / shared edge {:.6g} mm / "
                          "met={}",
                          info.raw_cage_max_surface_deviation.value_or(0.0) * 10.0,
                          info.raw_cage_max_edge_deviation.value_or(0.0) * 10.0,
                          py_bool_str(info.raw_cage_tolerance_met.value_or(false))));
  }
  // Both tests are needed: the estimate explains a missed tolerance, and reach is dereferenced
  // below. It sets what was thought attainable before the build beside what the output measured.
  if (tol_not_met && reach)
    full.push_back(tr_fmt(
        "事前到達偏差（最小ピッチ＋共有/対向辺＋Quad上限を含む）: 約 {:.6g} mm / 推定Quad={} / 最大分割={}。実出力の標本面偏差は {:.6g} mmです。",
        "Pre-build reachable deviation (including minimum pitch, shared/opposite-side constraints and Quad limit): "
        "about {:.6g} mm / estimated quads={} / maximum division={}. The actual output sampled surface deviation is "
        "{:.6g} mm.",
        reach->tolerance_cm * 10.0, reach->quads, reach->max_division, surf_dev_mm));
  // Printed whatever the lines above say: those deviations are sampled on the quad cage, and a
  // cage within tolerance does not prove the T-spline surface made from it.
  full.push_back(_tr("最終T-spline面偏差: 未検証（Form編集状態では公開APIから最終面の連続偏差を検証できません）",
                     "Final T-spline surface deviation: not verified (Fusion does not expose a continuous "
                     "final-surface deviation check while Form remains editable)"));
  // One text fills both places, because stage_setup takes the generation limit from the T-spline
  // limit.
  full.push_back(tr_fmt("自動T-spline安全上限: {} / Quad生成上限: {}", "Automatic T-spline safety limit: {} / quad generation cap: {}",
                        quad_limit_text, quad_limit_text));
  // Eleven values matched by position: add or move one in both texts and in the arguments
  // together. The quad limit is printed here as the plain number, so an unlimited run shows 0 or
  // the negative value where the line above says unlimited.
  full.push_back(tr_fmt(
      "Geometry v5.41 設定: 密度基準U/V={}x{} / 境界サンプル={} / 面形状メッシュトレランス={:.6g}mm / 共有エッジトレランス={:.6g}mm / "
      "最小要素長={:.6g}mm（通常優先、曲線外周精度は局所例外） / 最大要素長={} / 技術分割上限/BRepエッジ={}（設定{}） / relax={} / "
      "自動変換上限={}Quad。共有辺は同じ節点位置と頂点IDを使用します。",
      "Geometry v5.41 settings: density reference U/V={}x{} / boundary samples={} / surface mesh tolerance={:.6g}mm / "
      "shared-edge tolerance={:.6g}mm / minimum element length={:.6g}mm (ordinary priority; curved outer-boundary "
      "accuracy is a local exception) / maximum element length={} / technical divisions/BRep-edge cap={} (configured "
      "{}) / relax={} / auto-conversion cap={} quads. Shared edges use identical node positions and vertex IDs.",
      r.u_div, r.v_div, r.samples_per_coedge, r.fit_tol_cm * 10.0, s.run->BOUNDARY_DIV_TOL_CM * 10.0, min_mm, max_b,
      s.max_face_div, s.configured_max_face_div, r.relax_iters, r.tspline_quad_limit));
  full.push_back(tr_fmt("境界分割方式: {}", "Boundary division mode: {}", _boundary_div_mode_label_v1779(s.run->BOUNDARY_DIV_MODE)));
  full.push_back(tr_fmt("最大要素長: {}", "Maximum element length: {}", max_c));
  // The first value is what was requested, the next three are what happened in any build of the
  // run, so more than one can be True. rawRetryOBJ tells whether a path for the raw cage was set.
  full.push_back(tr_fmt("T-spline追従補正: {} / applied={} / reverted={} / failed={} / rawRetryOBJ={}",
                        "T-spline follow compensation: {} / applied={} / reverted={} / failed={} / rawRetryOBJ={}",
                        r.surface_follow_comp ? "ON" : "OFF", py_bool_str(s.compensation_applied_any),
                        py_bool_str(s.compensation_reverted_any), py_bool_str(s.compensation_failed_any),
                        py_bool_str(!s.raw_out_path.empty())));
  // The confirmation is a setting, while the split count and partial selection are results. A plan
  // made beforehand can lead to splits with the confirmation OFF.
  full.push_back(tr_fmt("くびれ分割確認: {} / 分割実行Region={} / 部分選択={} / OBJグループ保持={}",
                        "Neck-split confirmation: {} / split regions={} / partial selection={} / OBJ groups preserved={}",
                        r.confirm_neck_split ? "ON" : "OFF", s.neck_split_regions,
                        py_bool_str(s.partial_region_selection), py_bool_str(s.builder.preserve_groups)));
  full.push_back(tr_fmt("面外し処理: {}", "Source-face removal: {}", s.topology_note));
  full.push_back(tr_fmt("開いた元Body: {} / 外したSurface: {} / Stitch: {} / Surface表示={}",
                        "Opened source bodies: {} / detached surfaces: {} / stitch: {} / surfaces visible={}",
                        s.open_bodies.size(), s.detached_bodies.size(), s.stitch_note,
                        py_bool_str(r.show_detached_surfaces)));
  full.push_back(tr_fmt("MeshBody読込: {}", "MeshBody import: {}", s.mesh_note));
  // With no mesh body imported there was nothing to compare, so the last value reads "not
  // evaluated"; a plain False would look like a failed check.
  full.push_back(tr_fmt("接続成分/Body検証: OBJ接続成分={} / 読込MeshBody={} / 成分ごとに1 Body={}",
                        "Component/body verification: OBJ components={} / imported MeshBodies={} / one body per "
                        "component={}",
                        contract_components, s.imported_mesh_bodies.size(),
                        s.imported_mesh_bodies.empty() ? _tr("未評価", "not evaluated")
                                                       : py_bool_str(info.component_body_contract_verified.value_or(false))));
  full.push_back(tr_fmt("T-spline変換: {}", "T-spline conversion: {}", s.tspline_note));
  // The second value is an empty string when locking is off, which keeps the number of arguments
  // the same for both texts. With locking on it adds the tally, for example "ON / locked=3/8".
  full.push_back(tr_fmt(
      "内部継ぎ目固定: Geometry Engine本経路では未使用 / 旧4辺Fallback={}{} / 接続方式: 連続Quad Meshを直接1 T-spline Body化",
      "Internal seam locking: unused on the main Geometry Engine route / legacy four-side fallback={}{} / connection: "
      "contiguous quad mesh converts directly into one T-spline body",
      r.lock_internal_seams ? "ON" : "OFF",
      r.lock_internal_seams ? fmt::format(" / locked={}/{}", s.total_internal_seams_locked, s.total_internal_seams)
                            : std::string()));
  full.push_back(_tr("Fallback: 閉じた領域は面別Quad / Geometry Engine失敗時のみ旧4辺Coonsへ自動切替",
                     "Fallback: closed regions use per-face quads / switches to legacy four-side Coons only when the "
                     "Geometry Engine fails"));
  // The number shown as thin quads is kept in total_fallback; it is a warning and does not change
  // the rest of the report.
  full.push_back(tr_fmt("薄型Quad(警告): {}", "Thin quads (warning): {}", s.total_fallback));
  if (s.mesh_triangulated)
    full.push_back(_tr("WARNING: MeshBody表示は三角化されています。有機BRep化ルートでは問題ありません。",
                       "WARNING: the MeshBody display is triangulated. This is fine for the Organic BRep route."));
  // The path is listed when the OBJ is itself the output; in the other modes this report does not
  // name it.
  if (r.output_mode == OutputMode::obj) full.push_back("OBJ: " + s.out_path);
  full.push_back("LOG_PATH: " + st.LOG_PATH);
  full.push_back("");
  // The stages' own lines follow in the order they were pushed, the pre-split's before those of
  // the strategies. stage_setup empties the list, so they belong to this run.
  for (const auto& line : s.report) full.push_back(line);
  return full;
}

// The short account for the user, built from the same figures as report_lines. Unlike there, most
// lines appear only when they concern this run, and the stages' own lines are left out.
std::vector<std::string> RunSummary::user_lines() const {
  std::vector<std::string> summary;
  summary.push_back(s._completion_title);
  summary.push_back(tr_fmt("出力形式: {}", "Output format: {}", s.mode_label));
  summary.push_back(tr_fmt("選択面: {} / 変換できた面: {} / 変換できなかった面: {}",
                           "Selected faces: {} / converted: {} / not converted: {}", nfaces, s.ok_faces, s.failed.size()));
  summary.push_back(tr_fmt("生成したQuad数: {}", "Generated Quads: {}", s.builder.quads.size()));
  // The set minimum and the measured one stand side by side because the measured one may be
  // smaller where faces had to stay connected.
  summary.push_back(tr_fmt("要素長: 設定最小 {:.6g} mm / 実測最小 {:.6g} mm / 設定最大 {}",
                           "Element length: minimum setting {:.6g} mm / measured minimum {:.6g} mm / maximum setting {}",
                           min_mm, pitch_actual_mm, max_a));
  // Left out when there were no exceptions, where the full report prints a 0.
  if (!topo_ex.empty())
    summary.push_back(tr_fmt("面の接続を維持するため、{}か所で最小要素長より細かく分割しました。",
                             "To preserve face connectivity, {} location(s) were divided below the minimum element length.",
                             topo_ex.size()));
  // An unrecorded state stays silent here, as it is no proof of a miss. The estimate is nested
  // because it helps only a user whose tolerance was missed, and it may be absent even then.
  if (tol_not_met) {
    summary.push_back(tr_fmt(
        "注意: 指定トレランス {:.6g} mmに対し、生成メッシュの測定偏差は面 {:.6g} mm、共有エッジ {:.6g} mmでした。最小要素長 {:.6g} mmを優先しています。",
        "Note: for the requested {:.6g} mm tolerance, the generated mesh measured {:.6g} mm on surfaces and {:.6g} mm "
        "on shared edges. The {:.6g} mm minimum element length has priority.",
        r.fit_tol_cm * 10.0, surf_dev_mm, edge_dev_mm, min_mm));
    if (reach)
      summary.push_back(tr_fmt("現在の設定で到達可能な偏差の目安は約 {:.6g} mmです。",
                               "The estimated attainable deviation with the current settings is approximately {:.6g} mm.",
                               reach->tolerance_cm * 10.0));
  }
  // Shown in every run, also when the tolerance was met, because the measured deviation is that of
  // the quad cage.
  summary.push_back(_tr("最終T-spline面の偏差は未検証です。Form内で形状検査してください。",
                        "Final T-spline surface deviation is not verified. Inspect the geometry in Form."));
  // The partial-selection flag chooses the wording, but is mentioned only when the source or mesh
  // was split.
  if (s.neck_split_regions != 0)
    summary.push_back(tr_fmt("分割領域: {} / 変換範囲: {}", "Split regions: {} / conversion range: {}", s.neck_split_regions,
                             s.partial_region_selection ? _tr("選択した領域", "selected region") : _tr("全領域", "all regions")));
  // A skipped removal can also carry topology_completed, so the note is compared as well. The
  // comparison needs the exact English text: reword or translate the note where it is set without
  // changing it here, and a skipped removal is reported as done.
  if (r.use_unstitch)
    summary.push_back(tr_fmt("元ソリッド: {}", "Source solid: {}",
                             s.topology_completed && s.topology_note != "Nearly-full selection; removal skipped by design"
                                 ? _tr("変換部分の取外し完了", "converted area removed")
                                 : _tr("変更していません", "unchanged")));
  if (!s.imported_mesh_bodies.empty())
    summary.push_back(tr_fmt("Quad Mesh: {} Bodyを作成しました。", "Quad Mesh: created {} body/bodies.", s.imported_mesh_bodies.size()));
  // Tells the user why no conversion followed although the mesh was made, and where the limit can
  // be changed.
  if (s.auto_tspline_blocked)
    summary.push_back(_tr("自動変換はQuad数上限により停止しました。必要なら詳細設定で調整してください。",
                          "Automatic conversion stopped at the Quad limit. Adjust it under Advanced settings if needed."));
  if (s.mesh_triangulated)
    summary.push_back(_tr("Quad Meshの表示が三角化されています。Form変換後の形状を確認してください。",
                          "The Quad Mesh display is triangulated. Inspect the geometry after Form conversion."));
  // The output mode has one value, so at most one of this hint and the two below is shown. This
  // one lists the settings the user has to enter by hand.
  if (r.output_mode == OutputMode::mesh_convert_dialog)
    summary.push_back(_tr("この後、メッシュ変換ダイアログで 操作=パラメトリック／方法=有機的／解像度=高／精度=最高 を設定してください。",
                          "In the Convert Mesh dialog, set Operation=Parametric, Method=Organic, Resolution=High and "
                          "Accuracy=Highest."));
  // Worded as a step still to come, with its fallback, so it makes no claim that the handoff
  // succeeded.
  if (r.output_mode == OutputMode::organic_form)
    summary.push_back(_tr("Quad Mesh作成後にFormへの自動移行を試行します。Fusionが直接変換を受け付けない場合だけ、Quad Meshを残して手動手順を表示します。",
                          "Automatic Form handoff is attempted after Quad Mesh creation. Only when Fusion rejects direct "
                          "conversion is the Quad Mesh retained and the manual procedure shown."));
  if (r.output_mode == OutputMode::obj) summary.push_back(_tr("OBJはTempフォルダへ出力しました。", "The OBJ was written to the Temp folder."));
  summary.push_back(_tr("詳細ログはTempフォルダへ出力しました。", "The detailed log was written to the Temp folder."));
  return summary;
}

}  // namespace zr_vx_core::summary_steps
