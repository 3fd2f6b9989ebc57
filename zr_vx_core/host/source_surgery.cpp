/*
 * Takes selected faces out of their source bodies by unstitching, stitches the pieces back into
 * connected open bodies, and later joins or hides the surfaces taken out. Bodies are grouped by
 * shared edge ends before a stitch, and a stitch is believed by what it leaves in the document:
 * body keys and face counts noted before the call are compared with those after it. Those counts
 * must therefore be taken before the host changes anything. Bodies named by protect tokens are
 * left out of the later joining and hiding. The stitch tolerance can be widened from deviations
 * recorded in the shared state.
 */
#include "zr_vx_core/host/source_surgery.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_set>

#include <fmt/format.h>

#include "platform/api/application.hpp"
#include "platform/api/surface_features.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/union_find.hpp"
#include "zr_vx_core/host/body_inventory.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/face_signature.hpp"
#include "zr_vx_core/host/is_valid.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/topology_snapshot.hpp"
#include "zr_vx_core/host/unstitch.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

namespace {

using BodyPtr = platform::Ptr<platform::BRepBody>;

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string s;
  for (std::size_t i = 0; i < parts.size(); ++i) s += (i ? sep : "") + parts[i];
  return s;
}

// Sizes in group order: groups of 3, 1 and 2 bodies give "3/1/2".
std::string sizes_text(const std::vector<BodyList>& groups) {
  std::vector<std::string> parts;
  for (const auto& g : groups) parts.push_back(std::to_string(g.size()));
  return join(parts, "/");
}

// A body whose state cannot be read counts as not solid, so the removal makes no hidden copy of
// it.
bool solid_of(const BodyPtr& b) { return absorb_failure([&] { return b->isSolid(); }, false); }

// An unreadable body counts as 0 faces. The callers rely on this: a count that comes out too low
// fails their face checks instead of passing unnoticed.
std::int64_t faces_of(const BodyPtr& b) {
  return absorb_failure([&] { return static_cast<std::int64_t>(require_handle(b->faces(), "body faces")->count()); },
                        std::int64_t{0});
}

std::int64_t face_total(const BodyList& bodies) {
  std::int64_t n = 0;
  for (const auto& b : bodies) n += faces_of(b);
  return n;
}

// The design the host is showing, or none.
platform::Ptr<platform::Design> active_design() {
  // The application held in the state goes first and the host's own is asked for when there is
  // none. No application, or a failure on the way, gives a null design, which the callers must
  // test.
  return absorb_failure(
      [] {
        auto app = state()._app ? state()._app : platform::Application::get();
        return app ? platform::Design::cast(app->activeProduct()) : platform::Ptr<platform::Design>();
      },
      platform::Ptr<platform::Design>());
}

// The current valid bodies a token stands for.
BodyList bodies_of_token(const platform::Ptr<platform::Design>& design, const std::string& token) {
  // One token can stand for several bodies, for instance after a split, so a list is returned.
  // Entities of another kind and bodies no longer valid are dropped.
  BodyList out;
  for (const auto& e : design->findEntityByToken(token))
    if (auto b = std::dynamic_pointer_cast<platform::BRepBody>(e); b && b->isValid()) out.push_back(b);
  return out;
}

// The keys of the valid bodies the tokens stand for; every failure skips what it hits.
std::set<std::string> protected_keys(const std::optional<std::vector<std::string>>& tokens) {
  // With no tokens or no design the set is empty, which means nothing is protected.
  std::set<std::string> keys;
  if (!tokens || tokens->empty()) return keys;
  auto design = active_design();
  if (!design) return keys;
  for (const auto& t : *tokens)
    absorb_failure([&] {
      // The token is resolved to bodies first and their present keys are stored, because callers
      // compare with _body_token and not with the token text they were handed.
      for (const auto& b : bodies_of_token(design, t)) keys.insert(_body_token(b));
    });
  return keys;
}

}  // namespace

// ---- bodies of a feature --------------------------------------------------------------------

BodyList _bodies_from_feature(const platform::Ptr<platform::Feature>& feat) {
  // The bodies the feature lists are preferred. When that list is empty or cannot be read, the
  // bodies are found through the feature's faces, one entry per body. A null feature gives an
  // empty list.
  if (!feat) return {};
  auto listed = _iter_api_collection(absorb_failure([&] { return feat->bodies(); }, platform::Ptr<platform::BRepBodies>()));
  if (!listed.empty()) return listed;
  auto faces = _iter_api_collection(absorb_failure([&] { return feat->faces(); }, platform::Ptr<platform::BRepFaces>()));
  return _unique_bodies_from_faces(faces);
}

// ---- shared-edge grouping -------------------------------------------------------------------

std::vector<BodyList> _group_bodies_by_shared_edges_v1739(const BodyList& bodies, double tol_cm) {
  // Groups bodies that have an edge with the same two end points, directly or through other
  // bodies. Only NaN is refused here; an infinite tolerance is let through and puts all finite
  // points in cell 0, so the bodies with a readable edge form one group.
  if (!std::isfinite(tol_cm) && !std::isinf(tol_cm)) throw std::invalid_argument("tol_cm is not a number");
  // The floor keeps the grid step above zero when the tolerance is 0 or negative, since each
  // coordinate is divided by it below.
  const double q = std::max(BODY_GROUPING_STEP_FLOOR, tol_cm);
  using Point = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
  using Key = std::pair<Point, Point>;
  auto point_key = [&](const platform::Ptr<platform::BRepVertex>& v) {
    auto p = require_handle(v, "edge vertex")->geometry();
    if (!p) throw platform::HostError("no vertex position");
    // Coordinates become whole grid cells, so that points can be compared exactly as map keys.
    // With a step of 0.01, 0.098 and 0.104 give 9.8 and 10.4, both cell 10. A half goes to the
    // even cell: 2.5 becomes 2 and 3.5 becomes 4.
    auto r = [&](double x) { return static_cast<std::int64_t>(zr_vantro_engine::round_half_even(x / q)); };
    return Point{r(p->x()), r(p->y()), r(p->z())};
  };
  std::vector<std::vector<Key>> keys_of(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    absorb_failure([&] {
      auto edges = require_handle(bodies[i]->edges(), "body edges");
      const std::size_t n = edges->count();
      for (std::size_t k = 0; k < n; ++k) {
        // A failure costs one edge: an edge without two readable end vertices is skipped and the
        // body's other edges still count.
        absorb_failure([&] {
          auto e = require_handle(edges->item(k), "edge");
          Point a = point_key(e->startVertex()), b = point_key(e->endVertex());
          // Two bodies may run along their common edge in opposite directions, so the smaller end
          // is put first and both give the same key. The key holds the ends alone; the curve
          // between them plays no part.
          if (b < a) std::swap(a, b);
          keys_of[i].push_back({a, b});
        });
      }
    });
  }
  zr_vantro_engine::IndexUnionFind uf(bodies.size());
  // Remembers the first body seen with each key; later bodies with that key are united with it. If
  // bodies 0 and 1 share one edge and bodies 1 and 2 another, unite(1, 0) and unite(2, 1) put all
  // three in one group, although 0 and 2 have no edge in common.
  std::map<Key, std::size_t> owner;
  for (std::size_t i = 0; i < bodies.size(); ++i)
    for (const auto& k : keys_of[i]) {
      auto [it, fresh] = owner.emplace(k, i);
      if (!fresh) uf.unite(i, it->second);
    }
  std::vector<BodyList> groups;
  // Maps each union root to its place in the result. Groups come out in the order of their first
  // body and keep the input order inside, and a body without any key forms a group of its own.
  std::map<std::size_t, std::size_t> slot;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    auto [it, fresh] = slot.emplace(uf.find(i), groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(bodies[i]);
  }
  return groups;
}

// ---- hidden copies --------------------------------------------------------------------------

BodyList _copy_bodies_as_hidden_v1740(const platform::Ptr<platform::Component>& root_comp, const BodyList& bodies,
                                      const std::string& name_fmt) {
  // Makes at most one hidden copy per valid body. The result can be shorter than the input, as a
  // body for which both ways of copying fail leaves no entry.
  BodyList made;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const auto& body = bodies[i];
    if (!_is_valid(body)) continue;
    // Tried in this order until one returns a body. A call that throws is logged and one that
    // returns null is passed over; both lead to the next.
    const std::vector<std::pair<std::string, std::function<BodyPtr()>>> variants = {
        {"copyToComponent", [&] { return body->copyToComponent(root_comp); }},
        {"copy", [&] { return body->copy(); }},
    };
    for (const auto& [label, call] : variants) {
      BodyPtr copy;
      try {
        copy = call();
      } catch (const zr_vantro_engine::EngineInterrupt&) {
        // An interrupt must stop the whole run, so it is passed on before the catch-all below can
        // turn it into a failed attempt.
        throw;
      } catch (...) {
        _log(fmt::format("KEEP-SOLID: {} failed: {}", label, error_message(std::current_exception())));
        continue;
      }
      if (!copy) continue;
      // The number is the body's place in the input, not among the copies: if the second of three
      // bodies is invalid, the copies are numbered 1 and 3.
      _name_body(copy, fmt::format(fmt::runtime(name_fmt), i + 1));
      // A copy that cannot be hidden is still kept and returned.
      absorb_failure([&] { copy->isLightBulbOn(false); });
      made.push_back(copy);
      _log(fmt::format("KEEP-SOLID: source solid copied via {}", label));
      break;
    }
  }
  return made;
}

// ---- group restitch -------------------------------------------------------------------------

bool _stitch_document_change_verified_v1771(std::int64_t input_count, std::int64_t input_faces,
                                            std::int64_t remaining_input_count, std::int64_t candidate_faces,
                                            std::int64_t new_body_count) {
  // Accepts a stitch that gave no feature. For 3 inputs with 12 faces, 1 input left and 12
  // candidate faces pass, while 11 faces fail because one was lost. An input count of 0 faces
  // never passes, since there would be nothing to measure the loss against.
  const bool changed = remaining_input_count < input_count || new_body_count > 0;
  const bool face_budget_preserved = input_faces > 0 && candidate_faces >= input_faces;
  return changed && face_budget_preserved;
}

namespace {

std::string stitch_body_key(const BodyPtr& body) {
  const std::string t = absorb_failure([&] { return body ? body->entityToken() : std::string(); }, std::string());
  // The prefix keeps a substitute key apart from the entity tokens it shares a set with.
  return t.empty() ? "object:" + _substitute_key(body) : t;
}

// One body per key: the position of the first occurrence, the object of the last.
BodyList unique_by_key(const BodyList& bodies) {
  std::vector<std::string> order;
  std::map<std::string, BodyPtr> last;
  for (const auto& b : bodies) {
    const std::string k = stitch_body_key(b);
    if (!last.count(k)) order.push_back(k);
    // The later object replaces the earlier one but keeps its place: A1, B, A2, where A1 and A2
    // share a key, gives A2, B. Without this, a body reached both through the feature and through
    // the component would have its faces counted twice.
    last[k] = b;
  }
  BodyList out;
  for (const auto& k : order) out.push_back(last[k]);
  return out;
}

}  // namespace

// Tries the call forms one after another and judges each by the document. A form that changed
// nothing, or whose feature is rejected and deleted, leads to the next; a change that cannot be
// verified ends the search. A failed stitch is told through the note, with bodies returned in
// either case, so the caller must check the faces itself.
GroupStitchResult _stitch_group_v1740(const platform::Ptr<platform::Component>& root_comp, const BodyList& bodies,
                                      double tol_cm, FeatureList* made_features) {
  BodyList live;
  for (const auto& b : bodies)
    if (_is_valid(b) && !b->isSolid()) live.push_back(b);
  // Solids and invalid bodies do not count towards the two needed, yet the list returned is the
  // whole input, those bodies included.
  if (live.size() < 2) return {bodies, "single body kept as is"};
  auto sf = member_or_empty(root_comp->features(), &platform::Features::stitchFeatures);
  if (!sf) return {bodies, "stitchFeatures unavailable"};
  auto tol = platform::ValueInput::createByReal(std::max(tol_cm, SURFACE_TOLERANCE_FLOOR));
  const auto op = platform::FeatureOperations::NewBodyFeatureOperation;
  auto coll = _object_collection(live);
  // Both sets must be filled before the first form runs: afterwards a key missing from before
  // marks a new body, and a key found in input_tokens marks an input the stitch did not consume.
  std::set<std::string> before, input_tokens;
  for (const auto& b : _all_root_brep_bodies(root_comp))
    if (_is_valid(b)) before.insert(stitch_body_key(b));
  for (const auto& b : live) input_tokens.insert(stitch_body_key(b));
  // Counted now because the inputs may be gone once a form has run.
  const std::int64_t input_faces = face_total(live);

  using Form = std::pair<std::string, std::function<platform::Ptr<platform::StitchFeature>()>>;
  // From the most explicit call to the least; the last one passes no tolerance at all and leaves
  // it to the host.
  const std::vector<Form> forms = {
      {"createInput(bodies, tol, NewBody)", [&] { return sf->add(sf->createInput(coll, tol, op)); }},
      {"createInput(bodies, tol)", [&] { return sf->add(sf->createInput(coll, tol)); }},
      {"add(bodies, tol)", [&] { return sf->add(coll, tol); }},
      {"add(bodies)", [&] { return sf->add(coll); }},
  };
  std::vector<std::string> errs;
  for (const auto& [label, call] : forms) {
    platform::Ptr<platform::StitchFeature> feat;
    std::exception_ptr attempt_error;
    try {
      feat = call();
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      // The error is kept and not acted on yet, because a call may throw after it has already
      // changed the document. What the document holds decides first.
      attempt_error = std::current_exception();
    }
    pump_host_events();
    // What the attempt left: the feature's bodies, the bodies that appeared, the inputs left.
    auto judge = [&](BodyList& uniq, BodyList& fresh, BodyList& remaining, BodyList& feat_bodies) {
      // Collects the feature's bodies, then the new ones and the inputs still there. A body that
      // was there before and is no input stays out, so its faces cannot make up for lost ones. The
      // same body may be added twice; unique_by_key settles that at the end.
      BodyList out;
      feat_bodies.clear();
      if (feat) {
        _name_feature(feat, "ZR Stitch (unstitch removal)");
        for (const auto& b : _bodies_from_feature(feat))
          if (_is_valid(b)) {
            out.push_back(b);
            feat_bodies.push_back(b);
          }
      }
      fresh.clear();
      remaining.clear();
      for (const auto& b : _all_root_brep_bodies(root_comp)) {
        if (!_is_valid(b)) continue;
        const std::string k = stitch_body_key(b);
        if (!before.count(k)) {
          fresh.push_back(b);
          out.push_back(b);
        }
        if (input_tokens.count(k)) {
          remaining.push_back(b);
          out.push_back(b);
        }
      }
      uniq = unique_by_key(out);
    };
    BodyList uniq, fresh, remaining, feat_bodies;
    judge(uniq, fresh, remaining, feat_bodies);
    const std::int64_t candidate_faces = face_total(uniq);
    if (feat) {
      // A returned feature counts only when it consumed its inputs and kept all their faces.
      const std::int64_t made_faces = face_total(unique_by_key([&] {
        // Inputs still present are left out on purpose: their faces were not produced by the
        // stitch and would hide that it joined nothing.
        BodyList m = feat_bodies;
        m.insert(m.end(), fresh.begin(), fresh.end());
        return m;
      }()));
      // For two inputs of 3 and 4 faces, the result must hold at least 7 and neither input may
      // remain. Zero input faces means they could not be read, and then no feature is accepted.
      if (remaining.empty() && input_faces > 0 && made_faces >= input_faces) {
        if (made_features) made_features->push_back(feat);
        return {uniq, fmt::format("stitched via {}", label)};
      }
      errs.push_back(fmt::format("{}: the stitch joined nothing (inputs={}->{}, faces={}->{}); deleted", label,
                                 live.size(), remaining.size(), input_faces, made_faces));
      // The rejected feature is removed before the next form is tried, so that two stitches are
      // not laid over the same inputs. A failed deletion does not end the loop.
      absorb_failure([&] { feat->deleteMe(); });
      pump_host_events();
      continue;
    }
    // Reached only without a feature. A call that threw can still succeed here if the document
    // shows the joined result; made_features then gets no entry, as there is no feature to hand
    // over.
    if (_stitch_document_change_verified_v1771(static_cast<std::int64_t>(live.size()), input_faces,
                                               static_cast<std::int64_t>(remaining.size()), candidate_faces,
                                               static_cast<std::int64_t>(fresh.size()))) {
      _log(fmt::format("STITCH 1.7.71 verified committed document change: inputs={}->{} / inputFaces={} / "
                       "candidateFaces={} / newBodies={}",
                       live.size(), remaining.size(), input_faces, candidate_faces, fresh.size()));
      return {uniq, fmt::format("stitched via {} [document change verified; Fusion returned no feature object]", label)};
    }
    // The document changed but faces are missing. No further form is tried, because the collection
    // was built from inputs that may no longer exist; the caller gets the bodies found now, or its
    // own list when none were found.
    const bool changed = remaining.size() < live.size() || !fresh.empty();
    if (changed) {
      std::string detail = fmt::format(
          "{}: document changed but Stitch result verification failed (inputs={}->{}, faces={}->{}, newBodies={})", label,
          live.size(), remaining.size(), input_faces, candidate_faces, fresh.size());
      if (attempt_error) detail += ": " + error_message(attempt_error);
      return {uniq.empty() ? bodies : uniq, fmt::format("stitch unverified ({})", detail)};
    }
    errs.push_back(attempt_error ? fmt::format("{}: {}", label, error_message(attempt_error))
                                 : fmt::format("{}: no feature and no document change", label));
  }
  // Two of the collected errors are enough for the note; the min keeps the range valid when there
  // are fewer.
  std::vector<std::string> first(errs.begin(), errs.begin() + std::min<std::size_t>(2, errs.size()));
  return {bodies, fmt::format("stitch failed ({})", join(first, " | "))};
}

// ---- unstitch removal -----------------------------------------------------------------------

SourceRemovalResult _remove_selected_faces_from_source_v154(const platform::Ptr<platform::Component>& root_comp,
                                                            const platform::Ptr<platform::Design>& design,
                                                            const std::vector<platform::Ptr<platform::BRepFace>>& selected_faces,
                                                            const RunSettings& run, bool show_detached_surfaces,
                                                            FeatureList* made_features) {
  // Unstitching is the one way of removal offered here, so with the setting off the call fails
  // before the document is touched.
  if (!run.UNSTITCH_REMOVAL) throw std::runtime_error("Source-face removal produced no verified open source body");
  // The stitch tolerance is fixed at 0.001 cm, which is 0.01 mm, and does not come from the run
  // settings.
  return _remove_selected_faces_by_unstitch_v1740(root_comp, design, selected_faces, show_detached_surfaces,
                                                  run.KEEP_SOURCE_SOLID, 0.001, made_features);
}

// Checks the input, notes what the sources look like, unstitches, sorts the resulting surface
// bodies into selected and retained, stitches each side by itself and then checks that no face was
// lost. The checks before the unstitch throw with the sources unchanged. Later ones throw with the
// document already altered, and the features recorded so far are then in made_features, if one was
// given.
SourceRemovalResult _remove_selected_faces_by_unstitch_v1740(const platform::Ptr<platform::Component>& root_comp,
                                                             const platform::Ptr<platform::Design>&,
                                                             const std::vector<platform::Ptr<platform::BRepFace>>& selected_faces,
                                                             bool show_detached_surfaces, bool keep_source_solid,
                                                             double stitch_tol_cm, FeatureList* made_features) {
  // Duplicates must go first, because the number of faces is the exact count the detached bodies
  // have to reach: three picks with one face among them twice must ask for 2, not 3.
  const auto faces = _dedupe_faces_v152(selected_faces);
  if (faces.empty()) throw std::runtime_error("Unstitch removal received no resolvable face");
  SourceRemovalResult r;
  const auto sources = _unique_bodies_from_faces(faces);
  const std::int64_t total_before = face_total(sources);
  const std::int64_t want_detached = static_cast<std::int64_t>(faces.size());
  // The removal is told from a loss by the faces of the source bodies: when a selected face's
  // body or the bodies' faces cannot be read, nothing is taken out of them.
  const bool bodies_read =
      std::all_of(faces.begin(), faces.end(), [](const auto& f) { return _body_from_face(f) != nullptr; });
  // An unreadable source adds 0 to the total. If none can be read, the total of 0 is below the at
  // least one face wanted and the removal stops here.
  if (sources.empty() || !bodies_read || total_before < want_detached)
    throw std::runtime_error(fmt::format(
        "Unstitch removal: the source bodies of the selected faces could not be read (bodies={} faces={}); nothing was "
        "removed",
        sources.size(), total_before));
  // Every face of the sources selected leaves no remaining body: the removal would fail after
  // the unstitch, with nothing certain to bring the bodies back.
  if (total_before == want_detached)
    throw std::runtime_error(fmt::format(
        "Unstitch removal: the {} selected face(s) are every face of their source bodies; nothing was removed",
        want_detached));
  // Signatures are taken while the selected faces are still in their bodies, since the unstitch
  // may leave them with other tokens. The areas are kept separately as a cheap first test.
  std::unordered_set<FaceSignature> sel_sigs;
  std::set<std::pair<std::int64_t, std::int64_t>> sel_areas;
  for (const auto& f : faces) {
    const FaceSignature sig = _face_signature_v1740(f);
    sel_sigs.insert(sig);
    sel_areas.insert(sig.area_sig);
  }
  // The tokens of the source bodies' other faces. A face that still carries one after the
  // unstitch is that face, untouched, so it is not a selected one and is not measured for that:
  // only the faces taken out (and any face the host named anew) are compared by signature.
  std::unordered_set<std::string> selected_tokens, untouched_tokens;
  for (const auto& f : faces) selected_tokens.insert(_entity_token(f));
  for (const auto& b : sources)
    absorb_failure([&] {
      auto fs = require_handle(b->faces(), "body faces");
      for (std::size_t i = 0; i < fs->count(); ++i)
        if (const std::string t = _entity_token(fs->item(i)); !t.empty() && !selected_tokens.count(t))
          untouched_tokens.insert(t);
    });
  // Whether a face is one of the selected ones; a face of another area is not, and the box of
  // each of the remaining body's many faces is not measured for that.
  auto selected = [&](const platform::Ptr<platform::BRepFace>& f) {
    // Tests run from cheap to costly: a known untouched token rules the face out, then an area no
    // selected face has, and only then is the box measured. If no token could be read, each face
    // goes through the signature test.
    if (!untouched_tokens.empty() && untouched_tokens.count(_entity_token(f))) return false;
    FaceSignature sig;
    sig.area_sig = _face_area_signature(f);
    if (!sel_areas.count(sig.area_sig)) return false;
    sig.box = _face_box_signature(f);
    return sel_sigs.count(sig) > 0;
  };
  _log(fmt::format("REMOVE-U[1] faces={} sourceBodies={} sourceFaces={} keepSolid={}", want_detached, sources.size(),
                   total_before, keep_source_solid ? "True" : "False"));
  r.report.push_back(fmt::format("Unstitch removal: {} face(s) from {} body(ies), {} face(s) total", want_detached,
                                 sources.size(), total_before));
  BodyList kept;
  // The copies have to be made before the unstitch, which takes the solids apart.
  if (keep_source_solid) {
    BodyList solids;
    for (const auto& b : sources)
      if (solid_of(b)) solids.push_back(b);
    kept = _copy_bodies_as_hidden_v1740(root_comp, solids);
    r.report.push_back(fmt::format("Kept {} hidden copy of the source solid(s)", kept.size()));
  }
  // Bodies that have no part in this removal, listed before the unstitch so that its new bodies
  // are not among them. Without this list an unrelated surface body would be counted as retained
  // and upset the face totals.
  std::set<std::string> bystanders;
  std::set<std::string> source_tokens;
  for (const auto& b : sources) source_tokens.insert(_body_token(b));
  for (const auto& b : _all_root_brep_bodies(root_comp))
    if (const std::string k = _body_token(b); !source_tokens.count(k)) bystanders.insert(k);
  // A copy holds faces shaped like the selected ones, which could match them by signature, so it
  // is barred from the sorting by its own key.
  for (const auto& b : kept) bystanders.insert(_body_token(b));

  const UnstitchAttempt attempt = _try_unstitch_selected_faces(root_comp, faces);
  // Recorded before any of the later checks can throw, so that the caller knows of the unstitch
  // even when the removal fails.
  if (attempt.feature && made_features) made_features->push_back(attempt.feature);
  pump_host_events();
  _log(fmt::format("REMOVE-U[2] unstitch OK / method={}", attempt.method));
  r.report.push_back(fmt::format("Unstitch: {}", attempt.method));

  // hit/miss of each non-bystander surface body; none when it cannot be read.
  auto classify = [&](const BodyPtr& b) -> std::optional<std::pair<std::int64_t, std::int64_t>> {
    if (!_is_valid(b) || bystanders.count(_body_token(b))) return std::nullopt;
    const auto solid = absorb_failure([&] { return std::optional<bool>(b->isSolid()); }, std::optional<bool>());
    // Solid and unreadable bodies get no result and enter neither list. If a source face ends up
    // in one, it is missing from the totals below and the removal fails there.
    if (!solid || *solid) return std::nullopt;
    return absorb_failure(
        [&]() -> std::optional<std::pair<std::int64_t, std::int64_t>> {
          std::int64_t hit = 0, miss = 0;
          auto fs = require_handle(b->faces(), "body faces");
          const std::size_t n = fs->count();
          // The conditional picks the counter and the increment applies to it, so each face adds
          // to exactly one of the two.
          for (std::size_t i = 0; i < n; ++i) (selected(fs->item(i)) ? hit : miss)++;
          return std::make_pair(hit, miss);
        },
        std::optional<std::pair<std::int64_t, std::int64_t>>());
  };
  BodyList detached, remaining, mixed;
  for (const auto& b : _all_root_brep_bodies(root_comp)) {
    const auto c = classify(b);
    if (!c) continue;
    // Hits alone mean detached, misses alone remaining, both mixed. A body without faces gives 0
    // and 0 and goes into none of the lists.
    if (c->first > 0 && c->second == 0) detached.push_back(b);
    else if (c->first > 0 && c->second > 0) mixed.push_back(b);
    else if (c->second > 0) remaining.push_back(b);
  }
  _log(fmt::format("REMOVE-U[3] classify: detached={} remaining={} mixed={}", detached.size(), remaining.size(), mixed.size()));
  // Must be checked before stitching, which joins bodies and could not part the two kinds of faces
  // again.
  if (!mixed.empty())
    throw std::runtime_error(fmt::format(
        "Unstitch removal: {} body(ies) still mix selected and retained faces; the unstitch did not separate them", mixed.size()));

  // Called for each side separately, so that no stitch is given selected and retained faces
  // together. Only bodies connected by edges are stitched with each other. A group that fails to
  // stitch does not end the removal; its note goes into the report and its pieces stay separate
  // bodies.
  auto regroup = [&](const BodyList& bodies, const std::string& label) {
    if (bodies.empty()) return;
    const auto groups = _group_bodies_by_shared_edges_v1739(bodies, std::max(stitch_tol_cm, EDGE_TOLERANCE_FLOOR));
    _log(fmt::format("REMOVE-U[4] {}: {} body(ies) -> {} connected group(s) [{}]", label, bodies.size(), groups.size(),
                     sizes_text(groups)));
    r.report.push_back(fmt::format("{}: {} body(ies) -> {} connected group(s)", label, bodies.size(), groups.size()));
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const auto res = _stitch_group_v1740(root_comp, groups[i], stitch_tol_cm, made_features);
      r.report.push_back(fmt::format("  {} group {}: {}", label, i + 1, res.note));
    }
  };
  regroup(detached, "detached (変換元面)");
  regroup(remaining, "remaining (元面参照)");

  // Sorted again from the component, because stitching replaces bodies and the earlier lists may
  // hold ones that are gone.
  for (const auto& b : _all_root_brep_bodies(root_comp)) {
    const auto c = classify(b);
    if (!c) continue;
    if (c->first > 0 && c->second > 0)
      throw std::runtime_error(fmt::format("Unstitch removal: a stitched body mixes selected and retained faces ({} + {})",
                                           c->first, c->second));
    if (c->first > 0) r.detached_bodies.push_back(b);
    else if (c->second > 0) r.open_bodies.push_back(b);
  }
  _log(fmt::format("REMOVE-U[4b] after stitch: detached={} remaining={}", r.detached_bodies.size(), r.open_bodies.size()));
  const std::int64_t det = face_total(r.detached_bodies), rem = face_total(r.open_bodies);
  _log(fmt::format("REMOVE-U[5] budget: detached={}/{} remaining={} total={}/{}", det, want_detached, rem, det + rem, total_before));
  r.report.push_back(fmt::format("Face budget: detached={}/{} / remaining={} / total={}/{}", det, want_detached, rem,
                                 det + rem, total_before));
  // For a source of 10 faces with 3 selected, exactly 3 must be detached and 7 remain. A fourth
  // face matching by signature fails here; a lost retained face gives 3 + 6 = 9 and fails the next
  // check.
  if (det != want_detached)
    throw std::runtime_error(fmt::format("Unstitch removal: detached {} face(s) but {} were selected", det, want_detached));
  if (total_before != 0 && det + rem != total_before)
    throw std::runtime_error(fmt::format("Unstitch removal: {} face(s) accounted for, source had {}", det + rem, total_before));
  if (r.open_bodies.empty()) throw std::runtime_error("Unstitch removal produced no remaining body");
  // Naming and visibility come after the checks, and a failure in them does not undo a finished
  // removal.
  for (std::size_t i = 0; i < r.detached_bodies.size(); ++i)
    absorb_failure([&] {
      _name_body(r.detached_bodies[i], fmt::format("ZR_変換元面_{:03d}", i + 1));
      r.detached_bodies[i]->isLightBulbOn(show_detached_surfaces);
    });
  for (std::size_t i = 0; i < r.open_bodies.size(); ++i)
    absorb_failure([&] {
      // _hide_detached_surface_support recognises the opened source by the start of this name and
      // leaves it visible, so the two texts must stay the same.
      _name_body(r.open_bodies[i], fmt::format("ZR_元面参照_{:03d}", i + 1));
      r.open_bodies[i]->isLightBulbOn(true);
      r.open_bodies[i]->isSelectable(true);
    });
  _log(fmt::format("REMOVE-U[6] done / 元面参照={} / 変換元面={}", r.open_bodies.size(), r.detached_bodies.size()));
  return r;
}

// ---- effective stitch tolerance -------------------------------------------------------------

double _effective_stitch_tol_cm_v1785(double stitch_tol_cm) {
  // NaN is refused at once, since it has no order and would make the maximum below meaningless.
  if (std::isnan(stitch_tol_cm)) throw std::invalid_argument("stitch_tol_cm is not a number");
  const auto& st = state();
  std::vector<double> values{std::max(stitch_tol_cm, SURFACE_TOLERANCE_FLOOR)};
  // Recorded deviations that are NaN are left out. The edge bound gets half as much again as a
  // margin, while the boundary fit tolerance is taken as it is.
  if (!std::isnan(st.LAST_EDGE_DEVIATION_BOUND_CM_V1785)) values.push_back(1.5 * st.LAST_EDGE_DEVIATION_BOUND_CM_V1785);
  if (!std::isnan(st.LAST_BOUNDARY_FIT_TOL_CM_V1785)) values.push_back(st.LAST_BOUNDARY_FIT_TOL_CM_V1785);
  // The largest value wins, up to 0.1 cm, which is 1 mm. An edge bound of 0.004 gives 0.006, which
  // beats a setting of 0.001 and a fit tolerance of 0.003; a bound of 0.1 would give 0.15 and is
  // cut to 0.1. The cap also lowers a setting that is itself above it.
  const double effective = std::min(0.1, *std::max_element(values.begin(), values.end()));
  // Logged only when the value grew by more than the margin, so rounding noise stays silent. The
  // factor 10 turns centimetres into the millimetres shown.
  if (effective > stitch_tol_cm + STITCH_TOL_RAISE_MARGIN) {
    absorb_failure([&] {
      using zr_vantro_engine::py_format_g;
      _log(fmt::format("STITCH v1.7.85 effective tolerance auto-grown: configured={}mm -> effective={}mm "
                       "(edgeDeviationBound={}mm / boundaryFitTol={}mm)",
                       py_format_g(stitch_tol_cm * 10.0, 6), py_format_g(effective * 10.0, 6),
                       py_format_g(st.LAST_EDGE_DEVIATION_BOUND_CM_V1785 * 10.0, 6),
                       py_format_g(st.LAST_BOUNDARY_FIT_TOL_CM_V1785 * 10.0, 6)));
    });
  }
  return effective;
}

// ---- stitching of the detached surfaces -----------------------------------------------------

DetachedStitchResult _try_stitch_detached_surfaces(const platform::Ptr<platform::Component>& root_comp,
                                                   const BodyList& detached_bodies, double stitch_tol_cm,
                                                   const std::optional<std::vector<std::string>>& protect_tokens) {
  // Joins the detached surfaces group by group, then checks that the protected bodies are still
  // there as open bodies. If one is not, all stitches made here are deleted again and the separate
  // surfaces are returned.
  DetachedStitchResult r;
  const auto protected_set = protected_keys(protect_tokens);
  BodyList valid_bodies;
  std::set<std::string> taken;
  for (const auto& b : detached_bodies)
    absorb_failure([&] {
      // Only valid open bodies are stitched, each once, and no protected one. A body that fails
      // while being read is left out.
      if (!b || !b->isValid() || b->isSolid()) return;
      const std::string k = _body_token(b);
      if (protected_set.count(k) || !taken.insert(k).second) return;
      valid_bodies.push_back(b);
    });
  if (valid_bodies.empty()) return {{}, {"Detached surface stitch: no detached bodies."}};
  if (valid_bodies.size() == 1) {
    _name_body(valid_bodies[0], "ZR_変換元面_001");
    return {valid_bodies, {"Detached surface stitch: single body; renamed and kept as support."}};
  }
  auto sf = member_or_empty(root_comp->features(), &platform::Features::stitchFeatures);
  // Unlike _stitch_group_v1740, which returns a note in this case, this throws, so the caller has
  // to handle it.
  if (!sf) throw std::runtime_error("stitchFeatures collection is not available");
  if (std::isnan(stitch_tol_cm)) throw std::invalid_argument("stitch_tol_cm is not a number");
  auto tol = platform::ValueInput::createByReal(std::max(stitch_tol_cm, SURFACE_TOLERANCE_FLOOR));
  // Must be listed before the first stitch; it is what tells the bodies made here from the older
  // ones when the output is gathered.
  const auto before_tokens = _all_body_tokens(_all_root_brep_bodies(root_comp));
  const auto op = platform::FeatureOperations::NewBodyFeatureOperation;
  const auto groups = _group_bodies_by_shared_edges_v1739(valid_bodies, std::max(stitch_tol_cm, EDGE_TOLERANCE_FLOOR));
  r.report.push_back(fmt::format("Stitch connectivity: {} body(ies) -> {} connected group(s) [{}]", valid_bodies.size(),
                                 groups.size(), sizes_text(groups)));
  _log(fmt::format("Detached stitch: {} bodies -> {} connected group(s)", valid_bodies.size(), groups.size()));

  // One group: the first call form whose stitch consumed the group and kept all its faces.
  auto stitch_group = [&](const BodyList& group) -> std::tuple<platform::Ptr<platform::Feature>, std::string, std::vector<std::string>> {
    // Returns the feature, the label of the form that worked and the errors met on the way. A null
    // feature means that nothing was joined, which is normal for a single body.
    if (group.size() < 2) return {nullptr, "single body (nothing to stitch)", {}};
    auto bodies_coll = _object_collection(group);
    auto faces_coll = _object_collection(_faces_from_bodies(group));
    const bool with_faces = faces_coll->count() > 0;
    using Form = std::pair<std::string, std::function<platform::Ptr<platform::StitchFeature>()>>;
    std::vector<Form> forms = {
        {"createInput(bodies, tolerance, NewBody)", [&] { return sf->add(sf->createInput(bodies_coll, tol, op)); }},
        {"createInput(bodies, tolerance)", [&] { return sf->add(sf->createInput(bodies_coll, tol)); }},
    };
    // The same group is offered by its faces as a second way in, but only when faces could be
    // collected.
    if (with_faces) {
      forms.push_back({"createInput(faces, tolerance, NewBody)", [&] { return sf->add(sf->createInput(faces_coll, tol, op)); }});
      forms.push_back({"createInput(faces, tolerance)", [&] { return sf->add(sf->createInput(faces_coll, tol)); }});
    }
    forms.push_back({"add(bodies, tolerance)", [&] { return sf->add(bodies_coll, tol); }});
    forms.push_back({"add(bodies)", [&] { return sf->add(bodies_coll); }});
    std::set<std::string> group_keys;
    for (const auto& b : group) group_keys.insert(_body_token(b));
    const std::int64_t group_faces = face_total(group);
    std::vector<std::string> errs;
    for (const auto& [label, call] : forms) {
      try {
        auto feat = call();
        // Only a returned feature can count here, whereas _stitch_group_v1740 also accepts a
        // change in the document without one. No error is noted, which is why the caller of this
        // lambda adds a text of its own when the list is empty.
        if (!feat) continue;
        _name_feature(feat, "ZR Stitch Detached Selected Face Surfaces");
        // It counts only when the group's bodies are gone and its bodies hold their faces.
        bool inputs_left = false;
        for (const auto& b : _all_root_brep_bodies(root_comp))
          if (_is_valid(b) && group_keys.count(_body_token(b))) inputs_left = true;
        const std::int64_t out_faces = face_total(_bodies_from_feature(feat));
        // Two bodies of 2 and 5 faces must both be gone and the feature's bodies must hold at
        // least 7 faces. With 0 faces read beforehand no form can pass.
        if (!inputs_left && group_faces > 0 && out_faces >= group_faces) return {feat, label, errs};
        errs.push_back(fmt::format("{}: the stitch joined nothing (faces={}->{}); deleted", label, group_faces, out_faces));
        absorb_failure([&] { feat->deleteMe(); });
      } catch (const zr_vantro_engine::EngineInterrupt&) {
        throw;
      } catch (...) {
        errs.push_back(fmt::format("{}: {}", label, error_message(std::current_exception())));
      }
    }
    return {nullptr, "", errs};
  };

  FeatureList feats;
  std::vector<std::string> errors;
  std::string used;
  for (std::size_t gi = 0; gi < groups.size(); ++gi) {
    const auto& group = groups[gi];
    auto [feat, label, errs] = stitch_group(group);
    if (feat) {
      feats.push_back(feat);
      // Overwritten by each joined group, so the final report names the form used for the last
      // one; the line of each group names its own.
      used = label;
      r.report.push_back(fmt::format("Stitch group {}: {} bodies OK ({})", gi + 1, group.size(), label));
    } else if (group.size() < 2) {
      r.report.push_back(fmt::format("Stitch group {}: single body kept as is", gi + 1));
    } else {
      if (errs.empty()) errs.push_back("no call form joined the group's bodies");
      for (const auto& e : errs) errors.push_back(fmt::format("group {}: {}", gi + 1, e));
      r.report.push_back(fmt::format("Stitch group {}: FAILED ({} bodies)", gi + 1, group.size()));
    }
  }
  // Fails only when no group was joined at all. If some were, the errors of the others are left to
  // the FAILED lines in the report.
  if (!errors.empty() && feats.empty())
    throw std::runtime_error("Detached surface stitch attempts failed: " + join(errors, " | "));

  if (protect_tokens && !protect_tokens->empty()) {
    // Stays true when there is no design to ask, so the stitches are not undone on a missing
    // answer.
    bool shell_alive = true;
    if (auto design = active_design()) {
      for (const auto& t : *protect_tokens) {
        const bool alive = absorb_failure(
            [&] {
              // A token is alive when at least one open body answers to it. A protected shell that
              // was closed into a solid counts as lost, and so does one whose lookup fails.
              for (const auto& b : bodies_of_token(design, t))
                if (!b->isSolid()) return true;
              return false;
            },
            false);
        if (!alive) {
          shell_alive = false;
          break;
        }
      }
    }
    if (!shell_alive) {
      // All stitches are undone, not just the one that took the shell, as the check does not tell
      // which it was.
      for (const auto& f : feats) absorb_failure([&] { f->deleteMe(); });
      pump_host_events();
      // Looked up again because the deletion can bring the shell back, and its present key is
      // needed to keep it out of the survivors.
      const auto shell_keys = protected_keys(protect_tokens);
      BodyList survivors;
      for (const auto& b : valid_bodies)
        absorb_failure([&] {
          if (b && b->isValid() && !shell_keys.count(_body_token(b))) survivors.push_back(b);
        });
      for (std::size_t i = 0; i < survivors.size(); ++i) _name_body(survivors[i], fmt::format("ZR_変換元面_{:03d}", i + 1));
      r.report.push_back(fmt::format(
          "Detached surface stitch ROLLED BACK: stitch absorbed the opened shell (coincident boundary); backups kept "
          "unstitched ({} bodies).",
          survivors.size()));
      r.bodies = survivors;
      return r;
    }
  }
  BodyList out;
  std::set<std::string> seen_out;
  auto take = [&](const BodyPtr& b) {
    absorb_failure([&] {
      if (!b || !b->isValid()) return;
      // The key set lets a body in once, although it may be reached both as a feature's body and
      // as a new body of the component.
      if (seen_out.insert(_body_token(b)).second) out.push_back(b);
    });
  };
  for (const auto& f : feats)
    for (const auto& b : absorb_failure([&] { return _bodies_from_feature(f); }, BodyList{})) take(b);
  for (const auto& b : _all_root_brep_bodies(root_comp))
    absorb_failure([&] {
      if (b && b->isValid() && !before_tokens.count(_body_token(b))) take(b);
    });
  // Reached when no stitch gave a body. Three surfaces without a common edge form three single
  // groups, raise no error and come back as they are.
  if (out.empty())
    for (const auto& b : valid_bodies)
      if (b && b->isValid()) out.push_back(b);
  for (std::size_t i = 0; i < out.size(); ++i) _name_body(out[i], fmt::format("ZR_変換元面_{:03d}", i + 1));
  r.report.push_back(fmt::format("Detached surface stitch OK: inputBodies={} outputBodies={} method={}", valid_bodies.size(),
                                 out.size(), used));
  r.bodies = out;
  return r;
}

// ---- hiding the support ---------------------------------------------------------------------

void _hide_detached_surface_support(const BodyList& detached_bodies, const BodyList& stitched_bodies,
                                    const std::optional<std::vector<std::string>>& protect_tokens) {
  // Hides the support surfaces and sees to it that their names carry the common prefix. Protected
  // bodies are skipped, and a failure on one body does not stop the others.
  const auto keys = protected_keys(protect_tokens);
  int ref_index = 0;
  // The stitched bodies come first and so take the lower numbers.
  for (const auto* list : {&stitched_bodies, &detached_bodies})
    for (const auto& b : *list)
      absorb_failure([&] {
        if (!b || !b->isValid()) return;
        if (keys.count(_body_token(b))) return;
        const std::string name = absorb_failure([&] { return b->name(); }, std::string());
        // A search limited to position 0 tests how the name starts. The opened source body must
        // stay visible, so it is passed over without using up a number.
        if (name.rfind("ZR_元面参照", 0) == 0) return;
        // Counts bodies that already have a fitting name too: if the first is named and the second
        // is not, the second becomes 002. An unreadable name is taken as empty and replaced.
        ++ref_index;
        if (name.rfind("ZR_変換元面", 0) != 0) _name_body(b, fmt::format("ZR_変換元面_{:03d}", ref_index));
        _hide_body(b, true);
      });
}

}  // namespace zr_vx_core
