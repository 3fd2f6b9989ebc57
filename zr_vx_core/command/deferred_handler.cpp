/*
 * Receives the custom event that drives the deferred conversion and takes the pending record
 * through it. The first firing for a record only waits and re-fires; a later one goes to the Form
 * route, the mesh dialog mode or the T-spline route, which tries the direct quad conversion and
 * then Organic BRep. Results gather as note lines in the Firing and are reported by one shared
 * ending. The record lives in a single slot of the shared state: a firing empties the slot on
 * entry, and a step that wants another firing must fill it before starting a timer. The same
 * handler can also be run from a command context.
 */
#include "zr_vx_core/command/deferred_handler.hpp"
#include "zr_vx_core/command/deferred_firing.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <set>

#include "platform/api/clock.hpp"
#include "platform/api/design.hpp"
#include "platform/api/features.hpp"
#include "platform/api/form.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/api/os.hpp"
#include "platform/api/threads.hpp"
#include "platform/api/ui.hpp"
#include "zr_vx_core/shell/timeline_group.hpp"
#include "zr_vx_core/host/brep_tspline.hpp"
#include "zr_vx_core/host/direct_tspline.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/form_handoff.hpp"
#include "zr_vx_core/host/form_session.hpp"
#include "zr_vx_core/host/mesh_convert.hpp"
#include "zr_vx_core/host/mesh_import.hpp"
#include "zr_vx_core/host/safe_name.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

namespace deferred {

const char* py_bool(bool v) { return v ? "True" : "False"; }


Ptr<platform::Design> active_design(const Ptr<platform::Application>& app) {
  if (!app) return nullptr;
  return platform::Design::cast(app->activeProduct());
}

std::optional<int> design_type_code(const Ptr<platform::Design>& design) {
  if (!design) return std::nullopt;
  return static_cast<int>(design->designType());
}

// Whether the active design records a timeline; false when it cannot be read.
bool is_parametric(const Ptr<platform::Application>& app) {
  // An unreadable design counts as not Parametric, so the Organic BRep fallback, which asks this
  // first, is refused rather than tried blindly.
  return absorb_failure(
      [&] {
        auto design = active_design(app);
        return design && design->designType() == platform::DesignTypes::ParametricDesignType;
      },
      false);
}

void refresh_viewport(const Ptr<platform::Application>& app) {
  absorb_failure([&] {
    auto view = app->activeViewport();
    if (view) view->refresh();
  });
}

void unregister_event(const Ptr<platform::Application>& app) {
  // Belongs to the endings, not to steps that wait for another firing: a timer still asleep at
  // this point finds the event unregistered, and its failure is swallowed on its own thread.
  absorb_failure([&] { app->unregisterCustomEvent(std::string(TS_EVENT_ID)); });
}

void pump_once(const Ptr<platform::Application>& app) {
  absorb_failure([&] { app->doEvents(); });
}

// The root component's valid mesh bodies whose name is listed, in collection order; every body
// of a listed name is taken.
std::vector<Ptr<platform::MeshBody>> listed_mesh_bodies(const Ptr<platform::Component>& root,
                                                         const std::vector<std::string>& names) {
  std::vector<Ptr<platform::MeshBody>> out;
  // The set drops repeated names, so a body is never taken twice: names A, A and bodies A, B, A
  // give two bodies, the first and the third.
  const std::set<std::string> wanted(names.begin(), names.end());
  if (wanted.empty() || !root) return out;
  auto meshes = root->meshBodies();
  if (!meshes) return out;
  const std::size_t n = meshes->count();
  for (std::size_t i = 0; i < n; ++i) {
    auto mesh = meshes->item(i);
    if (!mesh || !_is_valid(mesh)) continue;
    if (wanted.count(mesh->name())) out.push_back(mesh);
  }
  return out;
}


// One re-fire timer: a daemon thread that sleeps on the platform clock and then asks the host to
// fire TS_EVENT_ID. It touches nothing else. Throws HostError when the thread cannot start.
void start_refire_timer(double delay) {
  // The delay is captured by value because the thread outlives this call; the application is
  // fetched anew after the sleep instead of being held during it.
  platform::start_daemon_thread([delay] {
    // Nothing on this thread can pass an error on (no caller, no user): a failed sleep or fire
    // (after the event was unregistered, after stop) ends the timer silently.
    try {
      platform::sleep_seconds(delay);
      auto app = platform::Application::get();
      if (app) app->fireCustomEvent(std::string(TS_EVENT_ID), "");
    } catch (...) {  // interrupt ends here: a timer thread has no caller to hand it to
    }
  });
}

// Stores the record back and starts one timer. When the thread cannot start, the slot is emptied
// again (no timer would ever take the record) and the error passes on.
void store_and_refire(const std::shared_ptr<PendingConversion>& pending, double delay) {
  // The slot is filled before the timer starts, so that the firing it causes finds the record.
  state()._ts_pending = pending;
  try {
    start_refire_timer(delay);
  } catch (...) {
    // A record left here would keep _deferred_conversion_in_progress true with no firing to come,
    // and block every later run that asks it.
    state()._ts_pending.reset();
    throw;
  }
}

bool Firing::schedule_parametric_organic_fallback(const std::optional<std::string>& reason, double delay) {
  if (!is_parametric(app)) return false;
  auto& p = *pending;
  // The rewritten mode sends the next firing to tspline_route, where skip_direct makes
  // direct_route throw at once, so that organic_fallback does the work. The settled mark is left
  // as it was, so a record that has already bounced does not wait again.
  p.deferred_mode = OutputMode::tspline;
  p.leave_form_open = true;
  p.skip_direct = true;
  p.auto_form_phase = "organic_fallback";
  p.fallback_reason = reason.value_or("");
  state()._ts_pending = pending;
  try {
    // The floor keeps the re-fire from following immediately: with the 0.25 s minimum, a delay of
    // 0.1 becomes 0.25, while 2.0 stays 2.0.
    start_refire_timer(std::max(kMinimumTimerDelay, delay));
    _log("DEFERRED[0d-fallback] Organic BRep fallback scheduled: " + reason.value_or(""));
    return true;
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    // Nothing will take the record any more, so the slot is emptied and the caller ends by itself.
    // The fields rewritten above stay so; the manual finish reads auto_form and the failure
    // reason, which are not touched here.
    state()._ts_pending.reset();
    _log("DEFERRED[0d-fallback] schedule failed:\n" + traceback_text(std::current_exception()));
    return false;
  }
}

}  // namespace deferred

namespace {

using namespace deferred;

// The firings in progress; every exit of notify lowers the count again.
class FiringDepth {
 public:
  // A count instead of a flag keeps the busy state right if notify is entered again while an outer
  // call is still running: 1, 2, back to 1, and 0 only when the outer one leaves.
  FiringDepth() { ++state()._ts_firing_depth; }
  ~FiringDepth() { --state()._ts_firing_depth; }
  // A copy would lower the count a second time without having raised it.
  FiringDepth(const FiringDepth&) = delete;
  FiringDepth& operator=(const FiringDepth&) = delete;
};

// What the opening of the guarded block hands to the T-spline route.
struct GuardedValues {
  Ptr<platform::Design> design;
  Ptr<platform::Component> root;
  // Never empty once open_guarded_block has returned. raw_obj_retry replaces the list with the
  // meshes it imported, so later steps work on those actually converted.
  std::vector<Ptr<platform::MeshBody>> mesh_bodies;
};

// ---- guarded block ----------------------------------------------------------------------------

GuardedValues open_guarded_block(Firing& f) {
  auto& p = *f.pending;
  // Saved before the checks, because shared_tail also builds its text from it when one of the
  // checks below throws.
  f.base_summary = p.summary;
  GuardedValues v;
  v.design = active_design(f.app);
  if (!v.design) throw std::runtime_error("Active product is not a Fusion Design.");
  v.root = v.design->rootComponent();
  v.mesh_bodies = listed_mesh_bodies(v.root, p.mesh_names);
  // An empty name list ends here as well, since listed_mesh_bodies then returns nothing. The error
  // leaves through notify's catch block as failure notes.
  if (v.mesh_bodies.empty()) throw std::runtime_error(_tr("変換対象のMeshBodyが見つかりません", "No target MeshBody found."));
  return v;
}

void mesh_convert_dialog_mode(Firing& f, const GuardedValues& v) {
  // Any error passes on to notify and ends in the failure notes. On success notify returns without
  // the shared tail, so no result box appears in this mode.
  _convert_meshbody_to_brep(f.app, f.ui, v.root, v.mesh_bodies, false);
  refresh_viewport(f.app);
  unregister_event(f.app);
}

// The direct route: raises DirectTSplineComplete on a verified success; any other error is the
// route's failure.
[[noreturn]] void direct_route(Firing& f, const GuardedValues& v) {
  auto& p = *f.pending;
  // Set when the fallback was scheduled after a failed Form route. Throwing is the normal way into
  // organic_fallback, and the reason recorded then appears in its log and note line.
  if (p.skip_direct.value_or(false))
    throw std::runtime_error("direct path already failed; continuing with Organic BRep fallback (" +
                             p.fallback_reason.value_or("") + ")");
  const bool leave_form_open = p.leave_form_open;
  // A Form may be created by the converter only in a Parametric design; a type that cannot be read
  // means not allowed.
  const bool allow_create = absorb_failure(
      [&] { return v.design->designType() == platform::DesignTypes::ParametricDesignType; }, false);
  const int n = static_cast<int>(v.mesh_bodies.size());
  _log(fmt::format("DEFERRED[1] direct quad->T-spline convert start / meshBodies={} / leaveFormOpen={} / allowCreate={}",
                   n, py_bool(leave_form_open), py_bool(allow_create)));
  const auto result = _convert_quadmesh_to_single_tspline_v154(f.app, f.ui, v.root, v.mesh_bodies, leave_form_open,
                                                               std::max(1, n), allow_create);
  if (leave_form_open) {
    // The third flag asks for exactly one T-spline per mesh: two meshes that gave one T-spline
    // make it false. An unmet contract throws, and the Organic route takes over.
    const auto handoff = _form_handoff_contract_v1771(true, true, result.added_tspline_count == n, result.form_left_open,
                                                      "validated direct Quad Mesh conversion");
    _log_form_handoff_contract_v1771(handoff);
    if (!handoff.met) throw std::runtime_error("direct T-spline conversion did not leave an editable Form session");
  }
  // Success lines are added only after the contract check, so a direct route that failed leaves
  // none of them in the report.
  f.note_lines.push_back(fmt::format(
      fmt::runtime(_tr("① Quad Mesh→T-spline直接変換: OK（{} / MeshBody={} / T-spline Body={}）。連続メッシュは1 Bodyのままです。",
                       "1. Direct Quad Mesh -> T-spline: OK ({} / MeshBody={} / T-spline bodies={}). Each connected mesh "
                       "remains one body.")),
      result.used_command_id, n, result.added_tspline_count));
  if (result.form_left_open)
    f.note_lines.push_back(_tr("② Form環境を開いた状態で停止しています。T-splineは面単位に分離されず、接続済みの1 Bodyとして編集できます。",
                               "2. Form is left open. The T-spline is editable as one connected body instead of separate "
                               "bodies per face."));
  else
    f.note_lines.push_back(fmt::format(fmt::runtime(_tr("② Formフィーチャを確定しました。結果Body={}",
                                                        "2. The Form feature was finished. Result bodies={}")),
                                       result.result_bodies.size()));
  // Success also leaves by exception: it skips organic_fallback and is caught in notify, which
  // then runs the shared tail.
  throw DirectTSplineComplete();
}

bool has_text(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which the bytes of UTF-8 text can be where char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Clears meshes out of the user's view: one that the host refuses to delete, or whose deletion
// throws, is hidden instead, and one that is no longer valid is skipped.
void delete_or_hide(const std::vector<Ptr<platform::MeshBody>>& meshes) {
  for (const auto& mesh : meshes) {
    if (!_is_valid(mesh)) continue;
    const bool deleted = absorb_failure([&] { return mesh->deleteMe(); }, false);
    if (!deleted) _hide_body(mesh);
  }
}

// The raw OBJ retry: imports the uncompensated cage and converts it. The run's compensated meshes
// are deleted only once the raw conversion has succeeded; when the retry fails they stay, and
// what the retry imported is removed again.
MeshBrepConversion raw_obj_retry(Firing& f, GuardedValues& v, const std::string& raw_path, std::exception_ptr failure) {
  auto& p = *f.pending;
  _log("Compensated Organic conversion failed; retrying raw OBJ:\n" + traceback_text(failure));
  // Declared outside the try block so that the catch block can remove whatever was imported before
  // the failure.
  std::vector<Ptr<platform::MeshBody>> retry_meshes;
  try {
    const auto imported = _import_obj_as_mesh(v.root, v.design, raw_path,
                                              _safe_name(std::filesystem::path(raw_path).filename().string()),
                                              (p.obj_unit.empty() ? std::string("mm") : p.obj_unit));
    // The bodies are collected before the import route is tested, so that an import of the wrong
    // kind is cleaned up as well.
    if (imported.mesh_bodies) {
      const std::size_t n = imported.mesh_bodies->count();
      for (std::size_t i = 0; i < n; ++i) retry_meshes.push_back(imported.mesh_bodies->item(i));
    }
    if (imported.route != MeshImportRoute::direct)
      throw std::runtime_error("Raw OBJ retry was imported into BaseFeature and cannot be converted.");
    if (retry_meshes.empty()) throw std::runtime_error("Raw OBJ retry produced no MeshBody.");
    auto converted = _convert_meshbody_to_brep(f.app, f.ui, v.root, retry_meshes);
    // From here on the conversion has succeeded, so the compensated meshes may go. Swapping the
    // list makes the caller hide the raw meshes afterwards.
    delete_or_hide(v.mesh_bodies);
    v.mesh_bodies = retry_meshes;
    return converted;
  } catch (...) {
    delete_or_hide(retry_meshes);
    // The retry's own error goes on, not the first one; the first was logged at the start.
    throw;
  }
}

void stage_two(Firing& f, const GuardedValues& v, const std::vector<Ptr<platform::BRepBody>>& brep_bodies,
               bool open_merge_dialog) {
  auto& p = *f.pending;
  int brep_face_count = 0;
  // A body whose faces cannot be read adds 0 and does not stop the count.
  for (const auto& body : brep_bodies)
    brep_face_count += absorb_failure([&] { return static_cast<int>(require_handle(body->faces(), "body faces")->count()); }, 0);
  // A limit of 0 or less switches the check off, and a count equal to the limit still passes: with
  // a limit of 5000, 5000 faces go on and 5001 throw. The BRep bodies stay in the design, and
  // organic_fallback reports the stop as a stage-2 failure.
  const long long limit = p.brep_face_limit;
  if (limit > 0 && brep_face_count > limit)
    throw std::runtime_error(fmt::format(
        fmt::runtime(_tr("SKIP: BRep面数 {} が安全上限 {} を超過。ZR_MeshBRepを残して停止しました。",
                         "SKIP: BRep face count {} exceeds the safety limit {}. Stopped, leaving ZR_MeshBRep in place.")),
        brep_face_count, limit));
  const bool leave_form_open = p.leave_form_open;
  const std::string seam = (p.internal_seam_action.empty() ? std::string("none") : p.internal_seam_action);
  // The BRep faces step adds a Form of its own, and the host keeps one Form session open at a
  // time: a session still open (a Form found in edit that the failed direct route left as it
  // was) is finished first, its content kept.
  if (_close_form_session_left_open(f.app, v.root, nullptr, std::nullopt, std::nullopt).finished)
    _log("Form session left open before BRep faces -> T-spline; finished it");
  const auto result = _convert_brepfaces_to_tspline(f.app, f.ui, v.root, brep_bodies, open_merge_dialog, leave_form_open,
                                                    false, seam);
  if (leave_form_open) {
    // Either a valid Form feature or at least one result body is enough, because an open session
    // need not offer both.
    const bool verified = _is_valid(result.form_feature) || !result.result_bodies.empty();
    const auto handoff = _form_handoff_contract_v1771(true, verified, verified, result.form_left_open,
                                                      "validated Organic-BRep fallback conversion");
    _log_form_handoff_contract_v1771(handoff);
    if (!handoff.met) throw std::runtime_error("Organic-BRep conversion did not leave an editable Form session");
  }
  // Hiding is repeated with host events handled after each pass, so a body that becomes visible
  // again in between is hidden by the next pass.
  for (int pass = 0; pass < 3; ++pass) {
    for (const auto& body : brep_bodies)
      if (_is_valid(body)) _hide_body(body);
    pump_once(f.app);
  }
  const auto tokens = p.open_body_tokens;
  // Comes after the hiding so that the source shells end up visible even if a token leads to one
  // of the bodies hidden above.
  for (int pass = 0; pass < 3; ++pass) {
    for (const auto& token : tokens) {
      // Absorbed for each token, so one that no longer resolves does not keep the others hidden.
      // Entities that are not BRep bodies are passed over by the cast.
      absorb_failure([&] {
        for (const auto& entity : v.design->findEntityByToken(token)) {
          auto body = std::dynamic_pointer_cast<platform::BRepBody>(entity);
          if (body && _is_valid(body)) _show_body(body);
        }
      });
    }
    pump_once(f.app);
  }
  auto& lines = f.note_lines;
  if (result.form_left_open) {
    lines.push_back(_tr("② BRep面→T-spline: OK（フォーム編集中。編集後に「フォームを終了」してください）",
                        "Step 2 BRep faces -> T-spline: OK (Form edit in progress; click \"Finish Form\" when done)"));
    // Says which command the converter left open, and thereby which instructions fit. The tests
    // run in order and the first match wins; an unknown or empty step gets the general advice to
    // edit and finish the Form.
    const std::string& step = result.manual_step;
    if (step.rfind("固定", 0) == 0) {
      lines.push_back(_tr("③「固定 / Freeze」コマンドを開いた状態で停止しています。", "Step 3: stopped with the Freeze command open."));
      lines.push_back(_tr("   1. 内部の継ぎ目・保持したいグリッドエッジだけを選択してください。",
                          "   1. Select only the internal seams / grid edges you want to keep."));
      lines.push_back(_tr("   2. 外周エッジは選択しないでください。外形ライン維持用に残します。",
                          "   2. Do not select perimeter edges; they preserve the outline."));
      lines.push_back(_tr("   3. OK後、必要な編集を行い「フォームを終了」してください。",
                          "   3. After OK, make any edits and click \"Finish Form\"."));
    } else if (has_text(step, "Crease")) {
      lines.push_back(_tr("③「折り目 / Crease」コマンドを開いた状態で停止しています（Freezeが見つからない場合の代替）。",
                          "Step 3: stopped with the Crease command open (fallback when Freeze is unavailable)."));
      lines.push_back(_tr("   内部の継ぎ目だけを選択し、外周エッジは選択しないでください。",
                          "   Select only the internal seams; do not select perimeter edges."));
    } else if (step == "merge") {
      lines.push_back(_tr("③「エッジを結合」ダイアログを開いた状態で停止しています:", "Step 3: stopped with the Merge Edge dialog open:"));
      lines.push_back(_tr("   1. エッジグループ1: 継ぎ目の片側エッジをクリック（Ctrlで複数）",
                          "   1. Edge group 1: click the edges on one side of the seam (Ctrl for multiple)"));
      lines.push_back(_tr("   2. エッジグループ2: 相手側エッジをクリック → OK",
                          "   2. Edge group 2: click the matching edges on the other side, then OK"));
      lines.push_back(_tr("   3. 継ぎ目ごとに繰り返し（修正 > エッジを結合）、必要なら 修正 > 頂点を結合（許容差）も併用",
                          "   3. Repeat per seam (Modify > Merge Edge); use Modify > Merge Vertices (tolerance) as well if "
                          "needed"));
    } else if (step == "manual_internal_seam") {
      lines.push_back(_tr("③ 固定コマンドの自動起動に失敗したため、Form環境を開いた状態で停止しています。",
                          "Step 3: automatic start of the Freeze command failed; stopped with the Form environment open."));
      lines.push_back(_tr("   手動で 修正 > 固定（Freeze）を実行し、内部の継ぎ目だけを選択してください。",
                          "   Run Modify > Freeze manually and select only the internal seams."));
    } else {
      lines.push_back(_tr("③ Form環境を開いた状態で停止しています。必要な編集を行ってから「フォームを終了」してください。",
                          "Step 3: stopped with the Form environment open. Make any edits, then click \"Finish Form\"."));
    }
    // Added for every session left open, whichever step was named, because picking edges stays
    // with the user in each of them.
    lines.push_back(_tr("   ※T-splineのエッジ選択はFusion公開APIで直接指定できないため、固定する内部エッジのクリックは手動です。",
                        "   Note: T-spline edge selection cannot be automated via the public Fusion API, so clicking the "
                        "internal edges to freeze is manual."));
    lines.push_back(_tr("   完了後はタイムラインのFormフィーチャをダブルクリックで再編集できます。",
                        "   Afterwards, double-click the Form feature in the timeline to re-edit."));
  } else {
    lines.push_back(fmt::format(fmt::runtime(_tr("② BRep面→T-spline: OK / Formフィーチャ作成 / 結果Body={}",
                                                 "Step 2 BRep faces -> T-spline: OK / Form feature created / result bodies={}")),
                                result.result_bodies.size()));
    lines.push_back(_tr("タイムラインの「ZR Organic BRep Faces -> T-Spline」をダブルクリックすると、フォーム環境でT-spline編集できます。",
                        "Double-click \"ZR Organic BRep Faces -> T-Spline\" in the timeline to edit the T-spline in the Form "
                        "environment."));
    lines.push_back(_tr("※別の変換方式へ切り替えた場合は複数Bodyになることがあります。その場合はFormの「エッジを結合」で確認してください。",
                        "Note: switching conversion methods can produce multiple bodies. In that case, check with Merge Edge "
                        "in Form."));
    lines.push_back(_tr("※内部継ぎ目を固定する場合は、Form再編集で 修正 > 固定（Freeze）を使用してください。外周エッジは外形維持のため選択しないでください。",
                        "Note: to lock internal seams, use Modify > Freeze while re-editing the Form. Do not select "
                        "perimeter edges; they preserve the outline."));
  }
}

// The Organic BRep fallback, given the direct route's failure. Errors of the first half pass
// on (the guarded block's failure notes); stage-2 failures end in the route's failure lines.
void organic_fallback(Firing& f, GuardedValues& v, std::exception_ptr direct_failure) {
  auto& p = *f.pending;
  _log("Direct Quad Mesh -> T-spline unavailable; using Organic BRep fallback:\n" + traceback_text(direct_failure));
  f.note_lines.push_back(fmt::format(
      fmt::runtime(_tr("① Quad Mesh直接変換を使用できなかったため、別の変換方式へ自動的に切り替えます（{}）。",
                       "1. Direct Quad Mesh conversion was unavailable in this Fusion environment; switching to another "
                       "conversion method ({}).")),
      error_message(direct_failure)));
  // Declared outside the try block because both the first conversion and the raw retry in the
  // catch block fill it, and stage two reads it afterwards.
  MeshBrepConversion converted;
  try {
    converted = _convert_meshbody_to_brep(f.app, f.ui, v.root, v.mesh_bodies);
    f.note_lines.push_back(fmt::format(fmt::runtime(_tr("① メッシュ→有機BRep: OK（{} / 新規Body={} / 方法・面数を自動検証）",
                                                        "1. Mesh -> Organic BRep: OK ({} / new bodies={} / method and face "
                                                        "count self-validated)")),
                                       converted.method_label, converted.brep_bodies.size()));
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    const auto failure = std::current_exception();
    const std::string text = error_message(failure);
    const std::string raw_path = p.raw_obj_path;
    // With an error code std::filesystem::is_regular_file reports false for an unreadable path
    // instead of throwing a second error over the conversion's own.
    std::error_code ec;
    // The raw retry needs an existing OBJ file and must not follow a cancel by the user.
    // "Cancelled by user" is matched after lowering; the Japanese word is looked up in the
    // unchanged text. In all these cases the original error goes on to notify.
    if (raw_path.empty() || !std::filesystem::is_regular_file(raw_path, ec) || has_text(lower(text), "cancel") ||
        has_text(text, "キャンセル"))
      throw;
    converted = raw_obj_retry(f, v, raw_path, failure);
    f.note_lines.push_back(fmt::format(
        fmt::runtime(_tr("① 追従補正メッシュが有機変換で拒否されたため、未補正メッシュで自動再試行: OK（{} / 新規Body={}）",
                         "1. The compensated cage was rejected by Organic conversion; automatic retry with the raw cage "
                         "succeeded ({} / new bodies={}).")),
        converted.method_label, converted.brep_bodies.size()));
    f.note_lines.push_back(_tr("   今回はT-spline形状追従補正を適用していません。詳細ログを確認してください。",
                               "   T-spline shape-following compensation was not applied for this result. Review the "
                               "detailed log."));
  }
  // The source meshes are hidden only now that BRep bodies exist; a failed conversion leaves them
  // visible for the manual route.
  for (const auto& mesh : v.mesh_bodies)
    if (_is_valid(mesh)) absorb_failure([&] { _hide_body(mesh); });
  const bool open_merge_dialog = p.open_merge_dialog;
  try {
    stage_two(f, v, converted.brep_bodies, open_merge_dialog);
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    _log("stage2 failed:\n" + traceback_text(std::current_exception()));
    // The error is not passed on: the BRep bodies already exist and the user can finish from them
    // by hand. The flag changes the title of the final message, and the shared tail still runs.
    f.failed = true;
    f.note_lines.push_back(_tr("② BRep面→T-spline: FAILED（詳細はTempログへ出力しました）",
                               "Step 2 BRep faces -> T-spline: FAILED (details were written to the Temp log)"));
    f.note_lines.push_back(_tr("BRepボディ「ZR_MeshBRep_001」は作成済みです。手動: フォーム環境 > ユーティリティ > 変換 で「BRep面をT-Splineに」を選び、このボディの面を選択 → OK。",
                               "The BRep body \"ZR_MeshBRep_001\" was created. Manual route: Form > Utilities > Convert > "
                               "\"BRep Face to T-Spline\", select the faces of this body, then OK."));
    f.note_lines.push_back(_tr("詳細はTempログへ出力しました。", "Details were written to the Temp log."));
  }
}

void tspline_route(Firing& f, GuardedValues& v) {
  // Holds the error beyond its catch block, so the fallback runs outside that block and its own
  // errors reach notify directly.
  std::exception_ptr direct_failure;
  try {
    direct_route(f, v);
  } catch (const DirectTSplineComplete&) {
    throw;
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    direct_failure = std::current_exception();
  }
  organic_fallback(f, v, direct_failure);
}

// Appends to the notes instead of replacing them, so lines of steps that succeeded, or the text of
// an interrupt, stand before the failure text.
void failure_notes(Firing& f, std::exception_ptr error) {
  _log("deferred tspline convert failed:\n" + traceback_text(error));
  f.failed = true;
  auto& lines = f.note_lines;
  lines.push_back(_tr("自動変換: FAILED（詳細はTempログへ出力しました）",
                      "Automatic conversion: FAILED (details were written to the Temp log)"));
  lines.push_back(_tr("手動ルート: ①メッシュタブ > 修正 > メッシュを変換で 操作=パラメトリック／方法=有機的／解像度=高／精度=最高 を選びBRep化 → ②フォーム環境 > ユーティリティ > 変換 > 「BRep面をT-Splineに」。",
                      "Manual route: 1. Mesh > Modify > Convert Mesh with Operation=Parametric, Method=Organic, "
                      "Resolution=High and Accuracy=Highest; 2. Form > Utilities > Convert > BRep Face to T-Spline."));
  lines.push_back(_tr("（またはOBJをフォーム環境の 挿入 > メッシュを挿入 でquad読込 → 「四角形メッシュをT-Splineに」）",
                      "(Or import the OBJ with Form > Insert > Insert Mesh to keep quads, then \"Quad Mesh to T-Spline\".)"));
  const std::string obj_path = f.pending->obj_path;
  // The folder is opened as a help for the manual import. Without a path nothing is offered, and a
  // folder that will not open does not disturb the notes.
  if (!obj_path.empty()) {
    lines.push_back("OBJ: " + obj_path);
    absorb_failure([&] {
      platform::OperatingSystem::get()->openFolder(std::filesystem::path(obj_path).parent_path().string());
    });
  }
  lines.push_back(_tr("※スクリプトが読み込んだMeshBodyが三角形表示の場合、このFusionビルドはAPI読込でquadを保持しません。上記の手動読込ならquadが保持されます（基本設定の「メッシュポリゴンを三角形分割」はOFFのこと）。",
                      "Note: if the imported MeshBody displays as triangles, this Fusion build does not preserve quads via "
                      "API import. The manual import above preserves quads (Preferences: \"Triangulate Mesh Polygons\" "
                      "must be OFF)."));
  lines.push_back(_tr("詳細はTempログへ出力しました。", "Details were written to the Temp log."));
}

// Brings the source shells back at the end of successful and failed runs alike, since shared_tail
// calls it in both cases.
void reshow_source_shells(Firing& f) {
  absorb_failure([&] {
    const auto tokens = f.pending->open_body_tokens;
    int shown = 0;
    // Runs on across all tokens and counts each valid body, renamed or not: if the first already
    // carries the prefix, it keeps its name and the second becomes number 002.
    int index = 0;
    auto design = active_design(f.app);
    for (const auto& token : tokens) {
      absorb_failure([&] {
        for (const auto& entity : need(design, "design").findEntityByToken(token)) {
          auto body = std::dynamic_pointer_cast<platform::BRepBody>(entity);
          if (!body || !_is_valid(body)) continue;
          ++index;
          absorb_failure([&] {
            // The prefix test keeps a body that was named earlier from being renumbered. A failed
            // rename is absorbed, and the body is still shown.
            if (body->name().rfind("ZR_元面参照", 0) != 0) _name_body(body, fmt::format("ZR_元面参照_{:03d}", index));
          });
          _show_body(body);
          absorb_failure([&] { body->isSelectable(true); });
          // Reached only if showing did not throw, so a logged count below the number of shells
          // points to ones that stayed hidden.
          ++shown;
        }
      });
    }
    _log(fmt::format("Deferred shell re-show: tokens={} shown={}", tokens.size(), shown));
  });
}

void shared_tail(Firing& f) {
  reshow_source_shells(f);
  _log_body_inventory("deferred end");
  refresh_viewport(f.app);
  // Everything up to the message box is absorbed as a whole, so the event is unregistered below
  // even if the report fails halfway.
  absorb_failure([&] {
    std::string full = f.base_summary + _tr("\n\n=== T-spline自動変換（遅延実行）===\n", "\n\n=== Automatic T-spline conversion (deferred) ===\n");
    for (std::size_t i = 0; i < f.note_lines.size(); ++i) full += (i ? "\n" : "") + f.note_lines[i];
    _log("=== DEFERRED T-SPLINE RESULT START ===");
    // Logs the text line by line: "a\nb" gives "a", then start moves to 2 and gives "b". The last
    // piece has no line break after it, which ends the loop; an empty line is logged as an empty
    // entry.
    std::size_t start = 0;
    for (;;) {
      const auto nl = full.find('\n', start);
      _log(full.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    _log("=== DEFERRED T-SPLINE RESULT END ===");
    const auto grouped = _group_zr_timeline_features();
    // Both no answer and a false one mean that the features are not grouped yet, and the watch is
    // armed to follow up.
    if (!grouped || !*grouped) _arm_timeline_group_watch();
    const std::string title = f.failed ? _tr("T-spline自動変換で確認が必要です。", "The automatic T-spline conversion needs your attention.")
                                       : _tr("T-spline自動変換が完了しました。", "Automatic T-spline conversion completed.");
    // The box shows the short title; the full notes are in the result block of the log.
    need(f.ui, "user interface").messageBox(_status_message(title), std::string(CMD_NAME));
  });
  unregister_event(f.app);
}

}  // namespace

// ---- the handler ------------------------------------------------------------------------------

void TSplineDeferredHandler::notify(const platform::Ptr<platform::CustomEventArgs>& /*args*/) {
  // Raised before the slot is emptied, so that the busy check finds either a waiting record or a
  // running firing at every moment.
  FiringDepth depth;
  auto& s = state();
  Firing f;
  // The firing takes the record over and frees the slot. A second firing during this one finds
  // nothing and returns early, and a step that needs another firing puts the record back itself.
  f.pending = s._ts_pending;
  s._ts_pending.reset();
  f.app = platform::Application::get();
  if (!f.app) throw platform::HostError("no host application");
  f.ui = f.app->userInterface();
  const auto* p = f.pending.get();
  _log(fmt::format("DEFERRED[0] handler start / mode={} / meshNames={}",
                   p && p->deferred_mode ? output_mode_code(*p->deferred_mode) : std::string("(none)"),
                   p ? p->mesh_names.size() : 0));
  // The first firing for a record does no work: it marks the record settled, puts it back and
  // starts a timer. The next firing finds the mark and goes on, so this wait happens once for each
  // record.
  if (f.pending && !f.pending->_settled.value_or(false)) {
    f.pending->_settled = true;
    s._ts_pending = f.pending;
    _log("DEFERRED[0a] settle bounce: delayed re-fire from worker thread (1.5s)");
    try {
      start_refire_timer(kSettleDelay);
      return;
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      _log("DEFERRED[0a] delayed bounce failed; continuing inline");
      // Without a timer the work goes on at once. The slot is emptied again because this firing
      // still holds the record and no other may take it.
      s._ts_pending.reset();
    }
  }
  if (!f.pending) return;
  // The Form route writes its own ending or re-fires, so it leaves before the guarded block and
  // the shared tail.
  if (f.pending->deferred_mode == OutputMode::organic_form) {
    auto_form_route(f);
    return;
  }
  // Any error in this block becomes note lines, so that shared_tail reports every T-spline run,
  // whether it worked or not.
  try {
    auto values = open_guarded_block(f);
    if (f.pending->deferred_mode == OutputMode::mesh_convert_dialog) {
      mesh_convert_dialog_mode(f, values);
      return;
    }
    tspline_route(f, values);
  } catch (const DirectTSplineComplete&) {
    _log("DEFERRED[2] direct path complete / entering shared tail");
  } catch (const zr_vantro_engine::EngineInterrupt& abort) {
    // The user stopped the conversion (Esc): the deferred step ends here, in its failure
    // ending, with the abort's own text first.
    f.note_lines.push_back(abort.what());
    failure_notes(f, std::current_exception());
  } catch (...) {
    failure_notes(f, std::current_exception());
  }
  shared_tail(f);
}

bool _deferred_conversion_in_progress() {
  const auto& s = state();
  // Both halves are needed: the slot covers the wait between two firings, the depth covers a
  // running firing whose slot is already empty.
  return s._ts_pending != nullptr || s._ts_firing_depth > 0;
}

std::string _deferred_conversion_busy_message() {
  return _tr("前回の変換のForm処理がまだ完了していません。完了後に再実行してください。",
             "The previous conversion is still finishing its Form step. Run again when it has finished.");
}

// ---- context command --------------------------------------------------------------------------

void ZrVxCtxCommandCreatedHandler::notify(const platform::Ptr<platform::CommandCreatedEventArgs>& /*args*/) {
  _log("DEFERRED[0c] add-in command context entered");
  try {
    // A temporary handler is enough because the record and the firing depth live in the shared
    // state; notify does not read its arguments.
    TSplineDeferredHandler().notify(nullptr);
  } catch (...) {
    // An interrupt must pass through; any other error ends here in the log, so none reaches the
    // host from the event.
    rethrow_interrupt();
    _log("cmdctx conversion failed:\n" + traceback_text(std::current_exception()));
  }
}

bool _launch_deferred_convert_command(const platform::Ptr<platform::Application>& app) {
  try {
    auto ui = app->userInterface();
    if (!ui) throw platform::HostError("no user interface");
    auto defs = ui->commandDefinitions();
    if (!defs) throw platform::HostError("no command definitions");
    // A definition left from an earlier launch is removed first, since the ID must be free for the
    // new one. A failure here is absorbed, and the result of adding decides.
    absorb_failure([&] {
      auto old = defs->itemById(std::string(ZRVX_CTX_CMD_ID));
      if (old) old->deleteMe();
    });
    auto def = defs->addButtonDefinition(std::string(ZRVX_CTX_CMD_ID), "ZR Vantro deferred convert",
                                         "Internal: runs the deferred T-spline conversion in a command context.");
    if (!def) throw platform::HostError("the command definition could not be added");
    auto handler = std::make_shared<ZrVxCtxCommandCreatedHandler>();
    auto created = def->commandCreated();
    if (!created || !created->add(handler)) throw platform::HostError("the created event refused its handler");
    // The shared list keeps the handler alive after this function returns, since the host may call
    // it later than that.
    state()._handlers.push_back(handler);
    // Comes last because executing raises the created event, and the handler must be attached by
    // then. False means that the command did not start, here as in the catch block.
    return def->execute();
  } catch (...) {
    rethrow_interrupt();
    _log("cmdctx launch failed:\n" + traceback_text(std::current_exception()));
    return false;
  }
}

}  // namespace zr_vx_core
