/*
 * Splits a job's source faces along a cut by trying five kinds of split in a fixed order, and
 * returns the first one accepted. Every stage starts from the same face tokens, which are resolved
 * again to live faces as attempts go by, because attempts add features to the design and delete
 * them. In the closest-point spline, ribbon and ruled stages, a candidate is added, counted
 * against a baseline taken beforehand, judged by the job's validator, and deleted if refused.
 * Failures collect in one shared error list, which is logged and thrown when nothing is accepted.
 * A host interrupt is rethrown from the handlers and is not counted as a failed attempt.
 */
#include "zr_vx_core/host/split_cut_chain.hpp"

#include <fmt/format.h>
#include <stdexcept>
#include <tuple>

#include "platform/api/split_face.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/cut_spline_sketch.hpp"
#include "zr_vx_core/host/cut_splitters.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/host/split_directions.hpp"
#include "zr_vx_core/host/split_success.hpp"
#include "zr_vx_core/host/topology_snapshot.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

namespace {

using platform::Ptr;

constexpr const char* kFeatureName = "ZR Split Source Face at Conversion Outline";

// The text of the error being handled; an interrupt passes.
std::string caught_text() {
  // Call this only from inside a catch block, since both lines work on the exception currently
  // being handled.
  rethrow_interrupt();
  return error_message(std::current_exception());
}

const char* py_bool(bool b) { return b ? "True" : "False"; }

// The faces before one candidate, with their count and their bodies' face counts; no face at
// all ends the chain.
struct Before {
  std::vector<Ptr<platform::BRepFace>> faces;
  BodyFaceCounts body_counts;
};
Before faces_before(const Ptr<platform::Design>& design, const std::vector<std::string>& tokens) {
  Before b;
  b.faces = _resolve_faces_from_tokens_v152(design, tokens);
  if (b.faces.empty()) throw std::runtime_error("source face tokens no longer resolve");
  // The baseline must be taken before the candidate exists; taken afterwards, it would already
  // include the new faces and no growth would show.
  b.body_counts = _body_face_counts_v161(b.faces);
  return b;
}

// Accepts null, and a failing delete is absorbed, so cleanup can neither stop the chain nor
// replace the error that led to it.
void delete_quietly(const Ptr<platform::Feature>& f) {
  absorb_failure([&] {
    if (f) f->deleteMe();
  });
}
void delete_quietly(const Ptr<platform::Sketch>& s) {
  absorb_failure([&] {
    if (s) s->deleteMe();
  });
}

struct Verdict {
  bool changed = false;   // the face count grew
  bool complete = false;  // and the validator accepts it
  std::string note;
};

// Adds the candidate feature from `input` (into `feature`, so that the caller can delete it),
// names it, pumps events and judges it.
Verdict add_and_judge(const Ptr<platform::SplitFaceFeatures>& coll, const Ptr<platform::SplitFaceFeatureInput>& input,
                      const Ptr<platform::Design>& design, const Before& before, const std::vector<std::string>& tokens,
                      const SplitValidatorFn& candidate_is_complete, Ptr<platform::Feature>& feature) {
  // The result goes straight into the caller's variable, because the steps below can throw and the
  // caller's handler then needs the handle to delete the feature.
  feature = coll->add(input);
  if (!feature) throw std::runtime_error("SplitFaceFeature creation failed");
  _name_feature(feature, kFeatureName);
  pump_host_events();
  Verdict v;
  v.changed = _split_succeeded_v161(design, before.body_counts, tokens, static_cast<long long>(before.faces.size()));
  // The validator runs only after the face count grew, so complete implies changed, and callers
  // may test complete alone.
  if (v.changed) std::tie(v.complete, v.note) = candidate_is_complete(feature);
  return v;
}

}  // namespace

SplitCutResult _try_split_cut_v152(const Ptr<platform::Component>& root_comp, const Ptr<platform::Design>& design,
                                   const NeckSplitJob& job, const std::vector<Vec3>& cut_points) {
  std::vector<std::string> errors;
  const std::vector<std::string>& tokens = job.face_tokens;

  // A candidate is complete by the face count alone without a validator; a validator's empty
  // note reads "custom split validation", and a validator that fails refuses the candidate.
  const SplitValidatorFn candidate_is_complete = [&job](const Ptr<platform::Feature>& feature) {
    // Without a validator the first split that adds a face is accepted, with the note "face-count
    // validation".
    if (!job.split_validator) return std::make_pair(true, std::string("face-count validation"));
    try {
      auto [complete, note] = job.split_validator(feature);
      return std::make_pair(complete, note.empty() ? std::string("custom split validation") : note);
    } catch (...) {
      rethrow_interrupt();
      return std::make_pair(false, "validator raised: " + caught_text());
    }
  };

  auto split_faces = [&]() {
    // Looked up anew by each attempt inside its try block, so a missing collection is recorded as
    // that attempt's failure.
    auto coll = member_or_empty(root_comp->features(), &platform::Features::splitFaceFeatures);
    if (!coll) throw platform::HostError("design has no Split Face features");
    return coll;
  };

  // 1. Focused closest-point splits of the faces the cut straddles.
  if (!job.focus_face_tokens.empty()) {
    // The shorter fraction, 0.08, goes first, and 0.18 is tried only if that throws. The helper
    // reports refusal by throwing, so any return from it ends the whole chain.
    for (const auto& [label, frac] : {std::pair{"focused-closest-point", 0.08}, std::pair{"focused-closest-point-long", 0.18}}) {
      try {
        return _try_focused_closest_split_v1762(root_comp, design, job, cut_points, candidate_is_complete, frac);
      } catch (...) {
        rethrow_interrupt();
        errors.push_back(fmt::format("{}: {}", label, caught_text()));
        pump_host_events();
      }
    }
  }

  // 2. Segmented closest-point splits, one per face run, when the cut has several faces.
  if (_resolve_faces_from_tokens_v152(design, tokens).size() > 1) {
    for (const auto& [label, frac] :
         {std::pair{"segmented-closest-point", 0.08}, std::pair{"segmented-closest-point-long", 0.18}}) {
      try {
        // Resolved inside the loop so that the second pass works on current faces, not on handles
        // obtained before the first pass.
        const auto faces = _resolve_faces_from_tokens_v152(design, tokens);
        return _try_segmented_closest_split_v1758(root_comp, design, job, cut_points, faces, candidate_is_complete,
                                                  frac);
      } catch (...) {
        rethrow_interrupt();
        errors.push_back(fmt::format("{}: {}", label, caught_text()));
        pump_host_events();
      }
    }
  }

  const CutJobView view = cut_job_view(job);

  // 3. One closest-point split of all faces by the whole cut's spline.
  for (const auto& [label, frac] : {std::pair{"curve-closest-point", 0.02}, std::pair{"curve-closest-point-long", 0.06}}) {
    // This stands outside the try block: if the tokens resolve to nothing, the exception leaves
    // the function at once instead of joining the error list.
    const Before before = faces_before(design, tokens);
    // Both handles are declared outside the try block so that the handler can delete whatever was
    // made before the throw.
    Ptr<platform::Sketch> sketch;
    Ptr<platform::Feature> feature;
    try {
      auto sk = _create_cut_spline_sketch_v161(root_comp, view, cut_points, frac);
      sketch = sk.sketch;
      auto coll = split_faces();
      auto input = coll->createInput(_object_collection(before.faces), sk.spline, false);
      if (!input) throw std::runtime_error("SplitFaceFeatureInput creation failed");
      // A failure here abandons the attempt; the split is never added with another split type in
      // its place.
      try {
        input->setClosestPointSplitType();
      } catch (...) {
        rethrow_interrupt();
        throw std::runtime_error("setClosestPointSplitType unavailable: " + caught_text());
      }
      const Verdict v = add_and_judge(coll, input, design, before, tokens, candidate_is_complete, feature);
      if (v.complete) {
        // The sketch is hidden, not deleted, because the accepted feature was built from its
        // spline. Failing to hide it does not undo the success.
        absorb_failure([&] { sketch->isLightBulbOn(false); });
        // For the first entry without a validator, 0.02 * 100 gives 2 and the note reads
        // "curve-closest-point / +2%/side / face-count validation".
        return SplitCutResult{feature, fmt::format("{} / +{}%/side / {}", label,
                                                   zr_vantro_engine::py_format_fixed(frac * 100.0, 0), v.note)};
      }
      if (v.changed) errors.push_back(fmt::format("{}: incomplete split ({})", label, v.note));
      // The feature goes before the sketch whose spline it uses.
      delete_quietly(feature);
      delete_quietly(sketch);
      pump_host_events();
      if (!v.changed) errors.push_back(fmt::format("{}: no face-count increase", label));
    } catch (...) {
      rethrow_interrupt();
      const std::string text = caught_text();
      delete_quietly(feature);
      delete_quietly(sketch);
      errors.push_back(fmt::format("{}: {}", label, text));
      pump_host_events();
    }
  }

  // One candidate split by a transient surface; `entry` names the attempt in the error list.
  // Answers the feature when it is accepted.
  auto surface_attempt = [&](const std::function<Ptr<platform::BRepBody>()>& make_splitter, bool extend,
                             const std::string& entry, const std::string& no_increase_entry,
                             std::string& note_out) -> Ptr<platform::Feature> {
    const Before before = faces_before(design, tokens);
    Ptr<platform::Feature> feature;
    try {
      // The splitter is built inside the try block, so a surface that cannot be made counts as one
      // failed attempt and the next one still runs.
      auto splitter = make_splitter();
      auto coll = split_faces();
      auto input = coll->createInput(_object_collection(before.faces), splitter, extend);
      if (!input) throw std::runtime_error("SplitFaceFeatureInput creation failed");
      const Verdict v = add_and_judge(coll, input, design, before, tokens, candidate_is_complete, feature);
      if (v.complete) {
        note_out = v.note;
        return feature;
      }
      if (v.changed) errors.push_back(fmt::format("{}: incomplete split ({})", entry, v.note));
      delete_quietly(feature);
      pump_host_events();
      if (!v.changed) errors.push_back(no_increase_entry);
    } catch (...) {
      rethrow_interrupt();
      const std::string text = caught_text();
      delete_quietly(feature);
      errors.push_back(fmt::format("{}: {}", entry, text));
      pump_host_events();
    }
    // Null tells the caller to go on; the reason is already in the error list.
    return nullptr;
  };

  // 4. Normal ribbons, when the job can give surface normals.
  if (job.normal_at) {
    // Three widths, each without and then with extension, make up to six attempts: 1.0 first, then
    // 2.2, then 0.4.
    for (const auto& [label, scale] : {std::pair{"normal-ribbon", 1.0}, std::pair{"normal-ribbon-wide", 2.2},
                                       std::pair{"normal-ribbon-narrow", 0.4}}) {
      for (bool extend : {false, true}) {
        std::string note;
        // Before C++20 a lambda cannot capture a structured binding, hence the plain copy of
        // scale.
        const double span_scale = scale;
        auto feature = surface_attempt(
            [&] { return _create_normal_ribbon_splitter_v161(view, cut_points, span_scale); }, extend,
            fmt::format("{} / extend={}", label, py_bool(extend)),
            fmt::format("{}: no face-count increase (extend={})", label, py_bool(extend)), note);
        if (feature) return SplitCutResult{feature, fmt::format("{} / extend={} / {}", label, py_bool(extend), note)};
      }
    }
  }

  // 5. Ruled strips along the candidate directions.
  for (const Vec3& direction : _candidate_split_directions_v152(view, cut_points)) {
    const std::string dir_text = fmt::format("({}, {}, {})", zr_vantro_engine::py_repr(direction[0]),
                                             zr_vantro_engine::py_repr(direction[1]),
                                             zr_vantro_engine::py_repr(direction[2]));
    for (bool extend : {false, true}) {
      std::string note;
      auto feature = surface_attempt([&] { return _create_ruled_splitter_v152(view, cut_points, direction); }, extend,
                                     fmt::format("{} / extend={}", dir_text, py_bool(extend)),
                                     fmt::format("no face-count increase (extend={})", py_bool(extend)), note);
      if (feature)
        return SplitCutResult{feature, fmt::format("ruled surface / extend={} / direction={:.3f},{:.3f},{:.3f} / {}",
                                                   py_bool(extend), direction[0], direction[1], direction[2], note)};
    }
  }

  for (const auto& e : errors) _log(fmt::format("split-cut attempt failed: {}", e));
  std::string joined;
  // The log gets every entry, the exception only the first 16. If the earlier stages all ran and
  // left one entry per attempt, they fill 2 + 2 + 2 + 6 = 12, leaving room for four ruled
  // attempts, that is two directions.
  for (std::size_t i = 0; i < errors.size() && i < 16; ++i) joined += (i ? " | " : "") + errors[i];
  throw std::runtime_error("conversion-outline Split Face failed: " + joined);
}

}  // namespace zr_vx_core
