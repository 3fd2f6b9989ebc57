// The run's source-face removal and detached stitching: the converted faces leave their source
// bodies (or, on the compatibility route, are copied out and deleted), the detached faces are
// stitched into hidden support bodies, and the opened shells get their reference names.
#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "zr_vx_core/host/partial_source_preparation.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/legacy_removal.hpp"
#include "zr_vx_core/host/source_surgery.hpp"
#include "zr_vx_core/host/topology_snapshot.hpp"
#include "zr_vx_core/neck/presplit_diag_box.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/list_text.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

namespace {

// Reads each body's entity token on its own, so one unreadable body is dropped without losing the
// others: three bodies with one unreadable token give two strings. Positions in the result
// therefore need not match positions in `bodies`.
std::vector<std::string> tokens_of(const BodyList& bodies) {
  std::vector<std::string> out;
  for (const auto& b : bodies) {
    auto t = absorb_failure([&] { return std::optional<std::string>(b->entityToken()); }, std::optional<std::string>());
    if (t) out.push_back(*t);
  }
  return out;
}

// A source body before the removal: its token, its handle and its snapshot about the removed faces.
struct SourceSnapshot {
  // Finds the body again when the handle below has turned invalid during the removal or its
  // rollback.
  std::string token;
  platform::Ptr<platform::BRepBody> body;
  LocalTopologySnapshot before;
};

// True when every source body is found again with the topology it had before the removal.
bool sources_restored(const platform::Ptr<platform::Design>& design, const std::vector<SourceSnapshot>& snaps) {
  // Stops at the first body whose topology differs from its snapshot. With no snapshots the answer
  // is true.
  for (const auto& snap : snaps) {
    auto body = snap.body;
    // The stored handle is preferred. Only when it is null, invalid or unreadable is the token
    // looked up, and the first valid body among the entities found takes its place; if there is
    // none, `body` stays null for the comparison below.
    if (!absorb_failure([&] { return body && body->isValid(); }, false)) {
      body = nullptr;
      for (const auto& e : absorb_failure([&] { return design->findEntityByToken(snap.token); }, std::vector<platform::Ptr<platform::Base>>{}))
        if (auto b = std::dynamic_pointer_cast<platform::BRepBody>(e); b && b->isValid()) {
          body = b;
          break;
        }
    }
    if (_body_topology_changed_v153(snap.before.state, _local_topology_state(design, body, snap.before))) return false;
  }
  return true;
}

}  // namespace

// Tries the primary removal first. A success or a deliberate skip returns from inside the try
// block; a failure falls through to the rollback, then to the extract-and-delete fallback where
// that is permitted, and last to the damaged-run ending. topology_completed tells the outcomes
// apart, and the body lists and early tokens filled here are what stage_detached_stitching works
// from.
void stage_source_removal(BuildRunState& s) {
  auto& st = state();
  s.stage("source-face removal");
  // The results are cleared before the OFF return below, so a run without removal hands the
  // stitching stage empty lists and no tokens instead of earlier ones.
  s.open_bodies.clear();
  s.detached_bodies.clear();
  s.stitched_detached_bodies.clear();
  s.stitch_note = "OFF";
  s.topology_note = "OFF";
  s.source_split_features.clear();
  s.faces_to_unstitch.clear();
  // Without partial regions there is no outline to trim, so this starts true. With them it turns
  // true only once the trim has returned, and the fallback below refuses to run until then.
  s.source_outline_prepared = s.partial_source_topology_jobs.empty();
  s.topology_completed = false;
  s._open_tokens_early.reset();
  s._primary_removal_error.clear();
  if (!s.req.use_unstitch) {
    s.report.push_back("Source-face removal: OFF");
    return;
  }
  // Stitching needs the detached surfaces even when they are not to stay visible;
  // stage_detached_stitching hides them afterwards in that case.
  const bool show = s.req.show_detached_surfaces || s.req.stitch_detached_surfaces;
  // Declared outside the try block, as are the snapshots, because the failure path after the
  // handlers needs what was recorded before the throw.
  FeatureList removal_features;
  std::vector<SourceSnapshot> snapshots;
  bool source_unread = false;  // the source could not be measured: no fallback takes faces out either
  try {
    // Regions converted in part: their source faces are first trimmed along the outline.
    if (!s.partial_source_topology_jobs.empty()) {
      auto prep = _prepare_partial_source_faces_v152(s.root, s.design, s.partial_source_topology_jobs);
      s.faces_to_unstitch.insert(s.faces_to_unstitch.end(), prep.target_faces.begin(), prep.target_faces.end());
      // Kept in the run state because two later endings undo these splits: the nearly-full skip
      // and the failed removal.
      s.source_split_features = prep.split_features;
      for (const auto& line : prep.report) s.report.push_back("Source outline trim: " + line);
      s.source_outline_prepared = true;
    }
    for (const auto& f : _resolve_faces_from_tokens_v152(s.design, s.converted_full_face_tokens)) s.faces_to_unstitch.push_back(f);
    // The trimmed faces and the resolved full faces can name the same face. The count per body
    // below adds one for each list entry, so a duplicate would make a body look more fully
    // selected than it is.
    s.faces_to_unstitch = _dedupe_faces_v152(s.faces_to_unstitch);
    if (s.faces_to_unstitch.empty())
      throw std::runtime_error(_tr("変換済み領域に対応する元BRep面が見つかりません。",
                                   "No source BRep faces matching the converted region were found."));
    // Nearly every face of a solid selected: keep the solid whole and hidden. A source whose
    // bodies, faces or solidity cannot be read is not measured for that, and nothing is taken
    // out of it: a removal of all its faces would leave nothing to open and nothing to restore.
    std::vector<std::pair<std::string, std::pair<platform::Ptr<platform::BRepBody>, std::int64_t>>> per_body;
    // Three answers: true when some solid is nearly fully selected, false when the bodies were
    // counted and none is, and no value when a body or its faces could not be read. The last must
    // not be taken for false, since that would let the removal go ahead.
    const std::optional<bool> nearly_full = absorb_failure(
        [&]() -> std::optional<bool> {
          for (const auto& f : s.faces_to_unstitch) {
            auto body = f->body();
            if (!body) return std::nullopt;
            const std::string key = _body_token(body);
            auto it = std::find_if(per_body.begin(), per_body.end(), [&](const auto& e) { return e.first == key; });
            if (it == per_body.end()) {
              per_body.push_back({key, {body, 0}});
              it = per_body.end() - 1;
            }
            ++it->second.second;
          }
          for (const auto& [key, entry] : per_body) {
            const auto& [body, c] = entry;
            // Bodies that are not solid are left out of the test, so a selection lying only on
            // open bodies answers false.
            if (!body->isSolid()) continue;
            const auto t = static_cast<std::int64_t>(require_handle(body->faces(), "body faces")->count());
            // More selected faces than the body has means the count cannot be relied on, so it is
            // treated as unread.
            if (t < c) return std::nullopt;
            // Either limit is enough, and one such body decides for the whole selection. With 6
            // faces, 5 selected meet the first limit (5 >= 5). With 200 faces, 194 meet the second
            // (194 / 200 = 0.97), while 193 give 0.965 and the removal goes on.
            if (c >= t - 1 || static_cast<double>(c) / static_cast<double>(t) >= 0.97) return true;
          }
          return false;
        },
        std::optional<bool>());
    if (!nearly_full) {
      source_unread = true;
      throw std::runtime_error("The faces of the source bodies could not be counted; no face was removed");
    }
    if (*nearly_full) {
      for (const auto& [key, entry] : per_body) _hide_body(entry.first);
      s.report.push_back(_tr(
          "面外し: スキップ（ほぼ全面が選択されているため、元ソリッドを変更せず非表示で温存しました。残り面が無いため元面参照は作成されません）",
          "Source-face removal: SKIPPED (nearly the whole body was selected; the source solid was kept unchanged and "
          "hidden. No remaining faces exist, so no shell reference is created)."));
      // A skip counts as completed, so the run is not marked as damaged.
      s.topology_completed = true;
      s.topology_note = "Nearly-full selection; removal skipped by design";
      if (!s.source_split_features.empty()) _rollback_split_features_v152(s.source_split_features);
      // Caught by its own handler below, ahead of the general one, so the skip reaches neither the
      // rollback nor the fallback.
      throw SkipSourceRemoval("nearly-full selection");
    }
    // The snapshots have to be taken before the removal changes the bodies, and after the outline
    // trim, so they describe the sources with the trim's splits in place.
    for (const auto& b : _unique_bodies_from_faces(s.faces_to_unstitch))
      snapshots.push_back({_entity_token(b), b, _local_topology_snapshot(b, s.faces_to_unstitch)});
    // The feature list is passed by pointer so that what was made before a throw is still known
    // here and can be rolled back.
    auto res = _remove_selected_faces_from_source_v154(s.root, s.design, s.faces_to_unstitch, *s.run, show,
                                                       &removal_features);
    s.open_bodies = res.open_bodies;
    s.detached_bodies = res.detached_bodies;
    for (const auto& line : res.report) s.report.push_back("Source remove: " + line);
    s.topology_completed = true;
    // The tokens are read while the bodies have just been made; the next stage looks the open
    // shells up by them and uses the handles only when that finds nothing.
    s._open_tokens_early = tokens_of(s.open_bodies);
    s.topology_note = s.partial_source_topology_jobs.empty() ? "Verified source-face removal OK"
                                                             : "Outline trim + verified source-face removal OK";
    return;
  } catch (const SkipSourceRemoval&) {
    return;
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    // A cancellation is not a removal failure: it leaves the stage instead of starting the
    // fallback.
    throw;
  } catch (...) {
    const auto err = std::current_exception();
    s._primary_removal_error = error_message(err);
    s.report.push_back(fmt::format("Source-face removal / outline trim failed: {}", s._primary_removal_error));
    _log(fmt::format("source-face removal / outline trim failed:\n{}", traceback_text(err)));
  }
  // What the failed removal made is deleted again, newest first, so that the source bodies are
  // as they were (a failed removal undoes nothing itself).
  if (!removal_features.empty()) {
    // This has to come before the fallback, which resolves its target faces again on the source
    // bodies.
    _rollback_features_v153(removal_features);
    _log(fmt::format("source-face removal rolled back: features={}", removal_features.size()));
  }
  s.fallback_faces.clear();
  // The first two branches leave fallback_faces empty, which is what switches the fallback off
  // further down.
  if (s.run->UNSTITCH_REMOVAL) {
    _log("Source-face removal failed; DeleteFace fallback skipped (single-path mode)");
  } else if (source_unread) {
    _log("Source-face removal failed; DeleteFace fallback skipped (the source bodies could not be read)");
  } else if (s.req.fallback_extract_delete && s.source_outline_prepared) {
    try {
      // The faces are resolved afresh from the jobs and tokens, because the handles in
      // faces_to_unstitch date from before the failed removal and its rollback.
      s.fallback_faces =
          _resolve_source_target_faces_v153(s.design, s.partial_source_topology_jobs, s.converted_full_face_tokens);
      s.report.push_back(fmt::format("Fallback target re-resolution OK: faces={}", s.fallback_faces.size()));
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      const auto e = std::current_exception();
      s.report.push_back(fmt::format("Fallback target re-resolution failed: {}", error_message(e)));
      _log(fmt::format("fallback target re-resolution failed:\n{}", traceback_text(e)));
      s.fallback_faces.clear();
    }
  }
  const bool chain = s.req.fallback_extract_delete && !s.fallback_faces.empty() && s.source_outline_prepared;
  if (chain) {
    try {
      // The faces are copied out before the next step deletes them from their bodies; afterwards
      // there would be nothing left to copy.
      auto ext = _extract_selected_faces_to_surfaces(s.root, s.fallback_faces, show);
      s.detached_bodies = ext.made_bodies;
      for (const auto& line : ext.report) s.report.push_back("Fallback extract: " + line);
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      const auto e = std::current_exception();
      s.report.push_back(fmt::format("Fallback extract failed: {}", error_message(e)));
      _log(fmt::format("fallback extract failed:\n{}", traceback_text(e)));
    }
    // Tried whether or not the extraction succeeded. The deletion alone decides whether the
    // fallback counts as completed.
    try {
      auto opened = _open_source_bodies_by_deleting_faces(s.root, s.fallback_faces, true);
      s.open_bodies = opened.result_bodies;
      for (const auto& line : opened.report) s.report.push_back("Fallback delete: " + line);
      s.topology_completed = true;
      s._open_tokens_early = tokens_of(s.open_bodies);
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      const auto e = std::current_exception();
      s.report.push_back(fmt::format("Fallback delete failed: {}", error_message(e)));
      _log(fmt::format("fallback delete failed:\n{}", traceback_text(e)));
    }
  }
  if (!chain && !s.partial_source_topology_jobs.empty() && !s.source_outline_prepared)
    s.report.push_back(_tr("部分領域の変換外形を確定できなかったため、元BRepは全て変更せず保持しました。",
                           "The conversion outline of the partial region could not be finalized, so all source BReps "
                           "were kept unchanged."));
  if (s.topology_completed) {
    s.report.push_back(_tr("面外し: 別の処理方式で正常完了しました。",
                           "Source-face removal: primary path was not applicable; completed successfully via fallback."));
    s.topology_note = "Outline trim + verified fallback extract/delete (primary path skipped)";
    return;
  }
  // Shared state that outlasts this stage; stage_presplit clears it in the next run.
  st.LAST_RUN_DAMAGED = true;
  // Limits the text shown in the dialog; the full message is already in the report.
  const std::string reason = utf8_prefix(s._primary_removal_error, 1200);
  // Compared before the outline splits are undone at the end, because the snapshots were taken
  // with those splits in place. Undoing them first would make a restored body look changed.
  const bool restored = sources_restored(s.design, snapshots);
  _log(fmt::format("source-face removal FAILED / sources restored={}", restored ? "True" : "False"));
  if (restored)
    _presplit_diag_box(fmt::format(fmt::runtime(_tr(
                           "元面の取外しに失敗したため、元ソリッドへ戻しました。\nこの画面と詳細ログを添えてサポート窓口へお問い合わせください。\n\n理由:\n{}",
                           "Source-face removal failed and rolled back to the source solid.\nPlease send this dialog and "
                           "the detailed log to support.\n\nReason:\n{}")),
                       reason));
  else
    _presplit_diag_box(fmt::format(fmt::runtime(_tr(
                           "元面の取外しに失敗し、元ソリッドへ戻せませんでした。\nこの画面と詳細ログを添えてサポート窓口へお問い合わせください。\n\n理由:\n{}",
                           "Source-face removal failed and the source solid could not be restored.\nPlease send this "
                           "dialog and the detailed log to support.\n\nReason:\n{}")),
                       reason));
  s.topology_note = "Source-face removal FAILED";
  // The outline-trim splits of this run are undone: the source faces return unsplit.
  if (!s.source_split_features.empty()) _rollback_split_features_v152(s.source_split_features);
}

// A failed stitch does not end the run: it is noted, and the unstitched surfaces stay in use. The
// second half runs whatever became of the stitching, and names, shows and records the opened
// shells.
void stage_detached_stitching(BuildRunState& s) {
  auto& st = state();
  s.stage("detached stitching");
  const auto& early = s._open_tokens_early;
  if (s.req.stitch_detached_surfaces && !s.detached_bodies.empty()) {
    try {
      const double tol = _effective_stitch_tol_cm_v1785(s.req.stitch_tol_cm);
      auto res = _try_stitch_detached_surfaces(s.root, s.detached_bodies, tol, early);
      s.stitched_detached_bodies = res.bodies;
      for (const auto& line : res.report) s.report.push_back("Detached Stitch: " + line);
      s.stitch_note = fmt::format("OK / stitchedBodies={}", s.stitched_detached_bodies.size());
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      const auto e = std::current_exception();
      s.report.push_back(fmt::format("Detached Stitch failed: {}", error_message(e)));
      _log(fmt::format("detached stitch failed:\n{}", traceback_text(e)));
      // stitched_detached_bodies is still empty from the reset in stage_source_removal, so the
      // display step at the end falls back to the detached bodies.
      s.stitch_note = "FAILED";
    }
    if (!s.req.show_detached_surfaces) _hide_detached_surface_support(s.detached_bodies, s.stitched_detached_bodies, early);
  } else if (!s.detached_bodies.empty()) {
    if (!s.req.show_detached_surfaces) _hide_detached_surface_support(s.detached_bodies, {}, early);
    s.stitch_note = fmt::format("OFF / detachedBodies={}", s.detached_bodies.size());
  } else {
    s.stitch_note = "no detached bodies";
  }

  // Emptied first, so that a run which opens no shell does not leave the previous run's tokens
  // behind.
  st._last_open_body_tokens = {};
  BodyList resolved_open;
  absorb_failure([&] {
    if (!early) return;
    for (const auto& t : *early)
      absorb_failure([&] {
        // One token can lead to several entities, and each valid body among them is taken; repeats
        // are dropped in the loop below. A token whose lookup fails does not stop the others.
        for (const auto& e : s.design->findEntityByToken(t))
          if (auto b = std::dynamic_pointer_cast<platform::BRepBody>(e); b && b->isValid()) resolved_open.push_back(b);
      });
  });
  if (resolved_open.empty()) resolved_open = s.open_bodies;
  std::set<std::string> seen_open;
  int open_ref_index = 0;
  for (const auto& b : resolved_open) {
    // A body whose token cannot be read counts as new, so it is still shown rather than silently
    // passed over.
    const bool fresh = absorb_failure([&] { return seen_open.insert(_body_token(b)).second; }, true);
    if (!fresh) continue;
    ++open_ref_index;
    absorb_failure([&] {
      const std::string name = b->name();
      // A body that already carries the prefix keeps its name but still uses up a number: if the
      // second of three does, the others become 001 and 003.
      if (name.rfind("ZR_元面参照", 0) != 0) _name_body(b, fmt::format("ZR_元面参照_{:03d}", open_ref_index));
    });
    _show_body(b);
    // A token that cannot be read is left out, so the token count reported below can be lower than
    // the number of shells shown.
    absorb_failure([&] { st._last_open_body_tokens.push_back(b->entityToken()); });
  }
  absorb_failure([&] {
    s.report.push_back(fmt::format("Open shell reference: renamed/shown={} / tokens={}", open_ref_index,
                                   st._last_open_body_tokens.size()));
  });

  _log_body_inventory("execute end");
  if (s.req.show_detached_surfaces) {
    // The stitched bodies stand in for the detached ones when there are any. The loop after this
    // hides the detached bodies that match no stitched one, so the same surface is not displayed
    // twice.
    for (const auto& b : s.stitched_detached_bodies.empty() ? s.detached_bodies : s.stitched_detached_bodies) _show_body(b);
    for (const auto& b : s.detached_bodies)
      if (!s.stitched_detached_bodies.empty() && matches_no_stitched_body(b, s.stitched_detached_bodies)) _hide_body(b);
  } else {
    _hide_detached_surface_support(s.detached_bodies, s.stitched_detached_bodies, early);
  }
}

}  // namespace zr_vx_core
