/*
 * Copies selected faces into surface bodies with zero-distance offsets, and opens bodies by
 * deleting faces without healing. A delete runs through a list of host call forms until one
 * returns a feature; the opening tries the whole selection as one batch, then body by body.
 * Topology read before the delete is compared with topology read after it, and the collected
 * features are rolled back when a solid is left or no open body can be proven. The backup route
 * finds its faces again from tokens before it offsets them. An engine interrupt is rethrown ahead
 * of the catch-alls, so it is not recorded as one more failed attempt.
 */
#include "zr_vx_core/host/legacy_removal.hpp"

#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/api/surface_features.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/is_valid.hpp"
#include "zr_vx_core/host/safe_name.hpp"
#include "zr_vx_core/host/topology_snapshot.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

namespace {

using BodyPtr = platform::Ptr<platform::BRepBody>;
using FeaturePtr = platform::Ptr<platform::Feature>;
using Attempt = std::pair<std::string, std::function<FeaturePtr()>>;

// Tries the call forms in order and returns the first feature that is not null, with the label of
// the form that made it. Only forms that throw add text to the final message, joined as "a: x | b:
// y" after the prefix; a form that returns null is passed over silently.
std::pair<FeaturePtr, std::string> run_attempts(const std::vector<Attempt>& attempts, const std::string& feature_name,
                                                const std::string& prefix) {
  std::vector<std::string> errors;
  for (const auto& [label, call] : attempts) {
    FeaturePtr feat;
    try {
      feat = call();
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      // Must come before the catch-all: otherwise a cancel would be stored as a failed form and
      // the next form would still run on the model.
      throw;
    } catch (...) {
      errors.push_back(fmt::format("{}: {}", label, error_message(std::current_exception())));
      continue;
    }
    if (!feat) continue;
    // Naming stands outside the try on purpose of order: by now the feature exists, and a failure
    // here must not fall through to the next form, which would delete a second time.
    _name_feature(feat, feature_name);
    return {feat, label};
  }
  std::string msg = prefix;
  for (std::size_t i = 0; i < errors.size(); ++i) msg += (i ? " | " : "") + errors[i];
  throw std::runtime_error(msg);
}

// Makes an offset input of zero distance as new bodies; the three-argument form only when the
// host refuses the four-argument list.
platform::Ptr<platform::OffsetFeatureInput> zero_offset_input(const platform::Ptr<platform::OffsetFeatures>& of,
                                                              const platform::Ptr<platform::ObjectCollection>& coll) {
  auto dist = platform::ValueInput::createByReal(0.0);
  const auto op = platform::FeatureOperations::NewBodyFeatureOperation;
  // The last argument, false, turns chain selection off, so that the offset takes just the given
  // faces and not their neighbours. Only an argument error leads to the shorter form; another host
  // failure goes straight to the caller.
  try {
    return of->createInput(coll, dist, op, false);
  } catch (const platform::ArgumentError&) {
    auto in = of->createInput(coll, dist, op);
    // No input to set the flag on: the offset's add refuses the empty input.
    if (in) absorb_failure([&] { in->isChainSelection(false); });
    return in;
  }
}

}  // namespace

// ---- resolution ------------------------------------------------------------------------------

std::vector<BodyFaceGroup> _group_faces_by_body(const FaceList& faces) {
  std::vector<BodyFaceGroup> groups;
  std::map<std::string, std::size_t> at;
  for (const auto& f : faces) {
    auto body = _body_from_face(f);
    // A face whose body cannot be found joins no group, so the groups together may hold fewer
    // faces than the input.
    if (!body) continue;
    // The value offered is the index the next group would get. For a known token emplace keeps the
    // old index and reports fresh as false, so faces on bodies A, B, A land in groups 0, 1, 0.
    auto [it, fresh] = at.emplace(_body_token(body), groups.size());
    if (fresh) groups.push_back({body, {}});
    groups[it->second].faces.push_back(f);
  }
  return groups;
}

bool _same_body_v154(const BodyPtr& left, const BodyPtr& right) {
  // Comes before the validity test, so a wrapper equals itself even after its body has expired.
  // Two null pointers do not count as the same body.
  if (left && left == right) return true;
  if (!_is_valid(left) || !_is_valid(right)) return false;
  // A failed read becomes an empty optional rather than a default number; with a default, two
  // unreadable bodies would compare equal.
  const auto a = absorb_failure([&] { return std::optional<int>(left->tempId()); }, std::optional<int>());
  const auto b = absorb_failure([&] { return std::optional<int>(right->tempId()); }, std::optional<int>());
  if (a && b && *a == *b) return true;
  const std::string ta = _entity_token(left), tb = _entity_token(right);
  // Empty tokens are ruled out first, as two bodies without a token would otherwise match each
  // other.
  return !ta.empty() && ta == tb;
}

BodyPtr _resolve_body_token_v154(const platform::Ptr<platform::Design>& design, const std::string& token,
                                 const BodyPtr& fallback) {
  // A valid fallback wins without being compared with the token, so the caller must pass a body it
  // already knows to be the right one.
  if (_is_valid(fallback)) return fallback;
  if (token.empty() || !design) return nullptr;
  const auto found = absorb_failure([&] { return design->findEntityByToken(token); }, std::vector<platform::Ptr<platform::Base>>{});
  for (const auto& e : found) {
    // The lookup returns general entities. The cast gives null for anything that is not a body,
    // and _is_valid turns both null and expired results away.
    auto b = std::dynamic_pointer_cast<platform::BRepBody>(e);
    if (_is_valid(b)) return b;
  }
  return nullptr;
}

SourceFaceResolution _resolve_faces_on_source_body_v154(const platform::Ptr<platform::Design>& design,
                                                        const std::vector<std::string>& face_tokens,
                                                        const std::string& source_body_token, const BodyPtr& fallback_body) {
  auto source = _resolve_body_token_v154(design, source_body_token, fallback_body);
  if (!_is_valid(source)) throw std::runtime_error("The source solid could not be resolved after the backup feature");
  FaceList kept;
  // A token can lead to a face that now belongs to another body, such as a surface copy, so each
  // face found is kept only if its body is the source. The filter is absorbed face by face: one
  // whose body cannot be read is left out and the others still count.
  for (const auto& f : _resolve_faces_from_tokens_v152(design, face_tokens))
    absorb_failure([&] {
      if (_same_body_v154(f->body(), source)) kept.push_back(f);
    });
  kept = _dedupe_faces_v152(kept);
  if (kept.empty())
    throw std::runtime_error(
        "No current target face belongs to the resolved source body; the operation was stopped to avoid deleting a backup surface");
  return {source, kept};
}

// ---- face-delete call variants ---------------------------------------------------------------

std::pair<FeaturePtr, std::string> _try_surface_delete_collection(const platform::Ptr<platform::Component>& root_comp,
                                                                  const FaceList& faces) {
  auto sdf = member_or_empty(root_comp->features(), &platform::Features::surfaceDeleteFaceFeatures);
  if (!sdf) throw std::runtime_error("surfaceDeleteFaceFeatures collection is not available");
  auto coll = _object_collection(faces);
  // The single-face forms pass faces[0] alone. With more faces they would delete part of the
  // selection and still report success, so they are offered only when there is exactly one.
  const bool one = faces.size() == 1;
  // The stored calls capture the collection, the faces and the feature set by reference, so the
  // list must be run before this function returns.
  std::vector<Attempt> attempts;
  auto add_attempt = [&](const std::string& label, std::function<FeaturePtr()> func) { attempts.emplace_back(label, std::move(func)); };
  add_attempt("add(ObjectCollection) [official no-heal]", [&] { return sdf->add(platform::Ptr<platform::Base>(coll)); });
  if (one) add_attempt("add(face) [official no-heal]", [&] { return sdf->add(platform::Ptr<platform::Base>(faces[0])); });
  add_attempt("add(createInput(ObjectCollection))", [&] { return sdf->add(sdf->createInput(coll)); });
  add_attempt("add(createInputFromFaces(ObjectCollection))", [&] { return sdf->add(sdf->createInputFromFaces(coll)); });
  if (one) {
    add_attempt("add(createInput(face))", [&] { return sdf->add(sdf->createInput(faces[0])); });
    add_attempt("add(createInputFromFaces(face))", [&] { return sdf->add(sdf->createInputFromFaces(faces[0])); });
  }
  return run_attempts(attempts, "ZR Remove selected faces - Surface Delete", "SurfaceDelete attempts failed: ");
}

platform::Ptr<platform::Feature> _add_deleteface_set_heal(const platform::Ptr<platform::DeleteFaceFeatures>& dff,
                                                          const platform::Ptr<platform::ObjectCollection>& coll,
                                                          bool heal_value) {
  auto inp = dff->createInput(coll);
  // No input: this form gives no feature, and the next one is tried.
  if (!inp) return nullptr;
  // Healing is set through two differently named properties, each absorbed on its own, so a
  // refusal of one does not stop the other from being set.
  absorb_failure([&] { inp->isHeal(heal_value); });
  absorb_failure([&] { inp->heal(heal_value); });
  return dff->add(inp);
}

std::pair<FeaturePtr, std::string> _try_model_delete_no_heal(const platform::Ptr<platform::Component>& root_comp,
                                                             const FaceList& faces) {
  auto dff = member_or_empty(root_comp->features(), &platform::Features::deleteFaceFeatures);
  if (!dff) throw std::runtime_error("deleteFaceFeatures collection is not available");
  auto coll = _object_collection(faces);
  const bool one = faces.size() == 1;
  // Forms that state heal as false come first. The two marked legacy pass no heal setting and
  // leave that to the host; if the host then closes the body again,
  // _open_source_bodies_by_deleting_faces sees the remaining solid and rolls back.
  std::vector<Attempt> attempts;
  attempts.emplace_back("add(createInput(coll, False))", [&] { return dff->add(dff->createInput(coll, false)); });
  attempts.emplace_back("add(createInput(coll)) with isHeal False", [&] { return _add_deleteface_set_heal(dff, coll, false); });
  if (one) attempts.emplace_back("add(createInput(face, False))", [&] { return dff->add(dff->createInput(faces[0], false)); });
  attempts.emplace_back("add(ObjectCollection) [legacy fallback]", [&] { return dff->add(platform::Ptr<platform::Base>(coll)); });
  if (one) attempts.emplace_back("add(face) [legacy fallback]", [&] { return dff->add(platform::Ptr<platform::Base>(faces[0])); });
  return run_attempts(attempts, "ZR Remove selected faces - DeleteFace fallback", "DeleteFace fallback attempts failed: ");
}

// ---- opening by face deletion ----------------------------------------------------------------

SourceOpeningResult _open_source_bodies_by_deleting_faces(const platform::Ptr<platform::Component>& root_comp,
                                                          const FaceList& faces, bool allow_model_delete_fallback) {
  SourceOpeningResult r;
  const auto source_bodies = _unique_bodies_from_faces(faces);
  // Names and topology are stored by body token before any delete, because afterwards there is
  // nothing left to compare with.
  std::map<std::string, std::string> original_names;
  std::map<std::string, BodyTopologyState> before_states;
  for (const auto& b : source_bodies) {
    const std::string k = _body_token(b);
    original_names[k] = _body_name(b);
    before_states[k] = _body_topology_state_v153(b);
  }
  try {
    auto [feat, label] = _try_surface_delete_collection(root_comp, faces);
    r.deleted_features.push_back(feat);
    r.report.push_back(fmt::format("Surface delete batch OK: faces={} method={}", faces.size(), label));
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    const auto err = std::current_exception();
    r.report.push_back(fmt::format("Surface delete batch failed: {}", error_message(err)));
    _log(fmt::format("surface delete batch failed:\n{}", traceback_text(err)));
    const auto groups = _group_faces_by_body(faces);
    // One body's failure does not stop the others. A solid source whose deletes all failed is
    // still solid at the later check, though, and sends the whole call into rollback unless its
    // name starts with ZR_Selected.
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const auto& g = groups[i];
      try {
        auto [f, label] = _try_surface_delete_collection(root_comp, g.faces);
        r.deleted_features.push_back(f);
        r.report.push_back(fmt::format("Surface delete body{} OK: faces={} method={}", i + 1, g.faces.size(), label));
        // This body is done, so the model delete below must not run on faces that are already
        // gone.
        continue;
      } catch (const zr_vantro_engine::EngineInterrupt&) {
        throw;
      } catch (...) {
        const auto e = std::current_exception();
        r.report.push_back(fmt::format("Surface delete body{} failed: {}", i + 1, error_message(e)));
        _log(fmt::format("surface delete body{} failed:\n{}", i + 1, traceback_text(e)));
      }
      if (!allow_model_delete_fallback) continue;
      try {
        auto [f, label] = _try_model_delete_no_heal(root_comp, g.faces);
        r.deleted_features.push_back(f);
        r.report.push_back(fmt::format("DeleteFace fallback body{} OK: faces={} method={}", i + 1, g.faces.size(), label));
      } catch (const zr_vantro_engine::EngineInterrupt&) {
        throw;
      } catch (...) {
        const auto e = std::current_exception();
        r.report.push_back(fmt::format("DeleteFace fallback body{} failed: {}", i + 1, error_message(e)));
        _log(fmt::format("delete face fallback body{} failed:\n{}", i + 1, traceback_text(e)));
      }
    }
  }
  // Gives the host a chance to process the deletes before bodies and topology are read.
  pump_host_events();
  BodyList candidates;
  std::set<std::string> seen;
  // Collects valid bodies once per token, sources first and then those the features report, since
  // a source that was opened in place may turn up in both lists. An unreadable body is skipped.
  auto take = [&](const BodyPtr& b) {
    absorb_failure([&] {
      if (b && b->isValid() && seen.insert(_body_token(b)).second) candidates.push_back(b);
    });
  };
  for (const auto& b : source_bodies) take(b);
  for (const auto& f : r.deleted_features)
    for (const auto& b : _bodies_from_feature(f)) take(b);
  // Checked before the topology, so that a delete that did nothing is reported as such and not as
  // a missing open body.
  if (r.deleted_features.empty()) {
    _rollback_features_v153({});
    throw std::runtime_error(
        "No face-delete feature was created; every delete attempt failed. The source body was left untouched.");
  }
  std::vector<std::string> unexpected_solids;
  for (const auto& b : candidates) {
    const BodyTopologyState st = _body_topology_state_v153(b);
    const std::string k = _body_token(b);
    std::optional<BodyTopologyState> before;
    if (auto it = before_states.find(k); it != before_states.end()) before = it->second;
    // A body whose token was not seen before the delete counts as changed, as there is no earlier
    // state to hold it against.
    const bool changed = !before || _body_topology_changed_v153(before, st);
    if (st.valid && st.is_solid) {
      const std::string name = _body_name(b);
      // The extraction functions here give their surface bodies names that begin with ZR_Selected,
      // so a body with that prefix is not taken for a source left solid. rfind from position 0 is
      // a plain prefix test.
      if (name.rfind("ZR_Selected", 0) != 0) unexpected_solids.push_back(name);
      continue;
    }
    if (st.valid && !st.is_solid && st.open_edges > 0 && changed) {
      // The fewest faces a proper remnant may have: a source of 12 faces with 3 selected gives 9,
      // so 8 is rejected and 9 accepted. The whole selection is subtracted, which only lowers the
      // floor when it spans several bodies. A result of zero or less, as for a body with no
      // earlier state, switches the test off.
      const std::int64_t want = (before ? before->faces : 0) - static_cast<std::int64_t>(faces.size());
      if (want > 0 && st.faces < want) {
        r.report.push_back(fmt::format("Rejected degenerate remnant {}: faces={} < expected {}", _body_name(b), st.faces, want));
        continue;
      }
      r.result_bodies.push_back(b);
    }
  }
  // Comes before the test for an empty result, so a single solid left over rejects the operation
  // even if another body did open.
  if (!unexpected_solids.empty()) {
    _rollback_features_v153(r.deleted_features);
    throw std::runtime_error(fmt::format(
        "No-heal face delete left a source-related solid body: {}. The operation was rolled back.", quoted_name_list(unexpected_solids)));
  }
  if (r.result_bodies.empty()) {
    _rollback_features_v153(r.deleted_features);
    throw std::runtime_error(
        "Face delete returned a feature but did not create a verified open source body; the operation was rolled back.");
  }
  std::vector<std::string> states;
  // Renaming waits until the checks have passed, and it is absorbed: a name or visibility the host
  // refuses does not undo an opening already proven.
  for (const auto& b : r.result_bodies) {
    absorb_failure([&] {
      const std::string k = _body_token(b);
      const std::string old = original_names.count(k) ? original_names[k] : _body_name(b);
      _name_body(b, "ZR_OpenSource_" + _safe_name(old));
      _show_body(b);
    });
    states.push_back(format_topology_state(_body_topology_state_v153(b)));
  }
  std::string joined;
  for (std::size_t i = 0; i < states.size(); ++i) joined += (i ? ", " : "") + states[i];
  r.report.push_back(fmt::format("Verified open source after delete: bodies={} / states=[{}]", r.result_bodies.size(), joined));
  return r;
}

// ---- extraction ------------------------------------------------------------------------------

FaceExtractionResult _extract_selected_faces_to_surfaces(const platform::Ptr<platform::Component>& root_comp,
                                                         const FaceList& faces, bool show_surfaces) {
  auto features = root_comp->features();
  if (!features) throw std::runtime_error("the component has no features");
  FaceExtractionResult r;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const std::size_t idx = i + 1;
    try {
      // A collection of one face gives each face its own offset feature, so one bad face cannot
      // spoil the others.
      auto coll = _object_collection(FaceList{faces[i]});
      auto of = features->offsetFeatures();
      if (!of) throw std::runtime_error("offsetFeatures collection is not available");
      auto feat = of->add(zero_offset_input(of, coll));
      if (!feat) throw std::runtime_error("OffsetFeature.add returned None");
      _name_feature(feat, fmt::format("ZR Extract selected face {:03d}", idx));
      const auto bodies = _bodies_from_feature(feat);
      for (std::size_t j = 0; j < bodies.size(); ++j) {
        const auto& b = bodies[j];
        if (!_is_valid(b)) continue;
        // The second number is the position in the feature's body list, counted with the invalid
        // ones: if the second of three is invalid, the names end in _01 and _03. The count in the
        // report covers the invalid ones too.
        _name_body(b, fmt::format("ZR_SelectedFaceSurface_{:03d}_{:02d}", idx, j + 1));
        if (show_surfaces)
          _show_body(b);
        else
          _hide_body(b);
        r.made_bodies.push_back(b);
      }
      r.report.push_back(fmt::format("Extract face {}: bodies={}", idx, bodies.size()));
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      const auto e = std::current_exception();
      r.report.push_back(fmt::format("Extract face {} failed: {}", idx, error_message(e)));
      _log(fmt::format("Extract face {} failed:\n{}", idx, traceback_text(e)));
    }
  }
  return r;
}

SolidFaceBackupResult _extract_selected_faces_to_surfaces_v154(const platform::Ptr<platform::Component>& root_comp,
                                                               const platform::Ptr<platform::Design>& design,
                                                               const FaceList& faces, bool show_surfaces) {
  SolidFaceBackupResult r;
  const auto groups = _group_faces_by_body(faces);
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const std::size_t group_index = gi + 1;
    const auto& g = groups[gi];
    const std::string source_token = _entity_token(g.body);
    std::vector<std::string> tokens;
    for (const auto& f : g.faces)
      if (auto t = _entity_token(f); !t.empty()) tokens.push_back(t);
    // The body itself goes in as the fallback, so its token is looked up only when the wrapper is
    // no longer valid. Faces without a token were dropped above and cannot be found again.
    const auto resolved = _resolve_faces_on_source_body_v154(design, tokens, source_token, g.body);
    auto coll = _object_collection(resolved.current);
    auto of = member_or_empty(root_comp->features(), &platform::Features::offsetFeatures);
    if (!of) throw std::runtime_error("offsetFeatures collection is not available");
    auto feat = of->add(zero_offset_input(of, coll));
    if (!feat) throw std::runtime_error(fmt::format("Offset 0 backup failed for solid source group {}", group_index));
    _name_feature(feat, fmt::format("ZR Backup Converted Solid Faces {:03d}", group_index));
    r.made_features.push_back(feat);
    // Invalid bodies are filtered out before numbering, so here the suffixes have no gaps and the
    // reported count covers valid bodies only.
    BodyList bodies;
    for (const auto& b : _bodies_from_feature(feat))
      if (_is_valid(b)) bodies.push_back(b);
    if (bodies.empty())
      throw std::runtime_error(fmt::format("Offset 0 backup produced no surface body for group {}", group_index));
    for (std::size_t j = 0; j < bodies.size(); ++j) {
      _name_body(bodies[j], fmt::format("ZR_SelectedSolidFaceSurface_{:03d}_{:02d}", group_index, j + 1));
      if (show_surfaces)
        _show_body(bodies[j]);
      else
        _hide_body(bodies[j]);
      r.made_bodies.push_back(bodies[j]);
    }
    r.report.push_back(fmt::format("Solid face backup group {}: faces={} / surfaceBodies={}", group_index,
                                   resolved.current.size(), bodies.size()));
  }
  return r;
}

}  // namespace zr_vx_core
