// The split-cut strategy chain on the filleted block and the box: which strategy wins, what a
// validator changes, the attempt list and log of a cut that misses every face, and the
// rollback of accepted splits of both kinds.
#include "multi_face_shapes.hpp"
#include "zr_vx_core/host/partial_source_preparation.hpp"
#include "zr_vx_core/host/split_cut_chain.hpp"

namespace splitcut_test {
namespace {

using namespace zr_vx_core;
using platform::BRepFace;
namespace fx = platform::workbench::fixtures;

// Runs the whole split chain on small workbench designs and judges it by the winner's label, the
// error text, the log and the design's feature, sketch and face counts. Each test takes those
// counts before the run, builds a job from face tokens, calls _try_split_cut_v152 and compares the
// counts afterwards. Accepted splits are undone with _rollback_split_features_v152. When the chain
// fails, entries_of cuts the error text into attempts, which log_count then finds again in the
// log. The log keeps growing within a test, so a later count includes the earlier runs.
class SplitCutChain : public SplitCutTest {
 protected:
  // Counts occurrences of the text, not log lines. An entry that is the beginning of a longer one
  // is counted there too.
  int log_count(const std::string& needle) const {
    const std::string text = log_text();
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }
};


// The tokens keep the order of c.faces, which the tests rely on when they pick one by index. Focus
// tokens, validator and normal_at stay unset, so a test adds just what its strategy needs.
NeckSplitJob block_job(const MultiFaceCut& c) {
  NeckSplitJob job;
  job.mesh_tol = 0.01;
  job.diag = 14.0;
  for (const auto& f : c.faces) job.face_tokens.push_back(f->entityToken());
  return job;
}

// A message without the fixed head gives an empty list, so callers assert the size before
// indexing. After the head, "a: x | b: y" gives {"a: x", "b: y"}.
std::vector<std::string> entries_of(const std::string& message) {
  const std::string head = "conversion-outline Split Face failed: ";
  std::vector<std::string> out;
  if (message.rfind(head, 0) != 0) return out;
  std::string rest = message.substr(head.size());
  // The last entry has no separator after it and is pushed after the loop.
  for (std::size_t at; (at = rest.find(" | ")) != std::string::npos; rest = rest.substr(at + 3)) out.push_back(rest.substr(0, at));
  out.push_back(rest);
  return out;
}

TEST_F(SplitCutChain, WinnersWithAndWithoutValidator) {
  struct Case {
    const char* name;
    bool focus;
    // Receives the number of the call, not the feature, so a case can refuse the first candidate
    // and accept the second. The pair is the verdict and a note that ends the winner's label.
    std::function<std::pair<bool, std::string>(int call)> validator;  // empty: none
    std::string label_start, label_end;
  };
  const std::vector<Case> cases = {
      {"no validator: first face-count growth", false, nullptr, "segmented curve-closest-point / +8%/side / per-face runs=3",
       " / face-count validation"},
      {"focused first when the job has focus tokens", true, nullptr,
       "focused curve-closest-point / +8%/side / straddlingFaces=3 / face-count validation", ""},
      {"a refusal deletes the candidate and moves on", false,
       [](int call) { return std::make_pair(call > 1, std::string(call > 1 ? "both sides" : "short")); },
       "segmented curve-closest-point / +18%/side / per-face runs=3", " / both sides"},
      {"an empty note", false, [](int) { return std::make_pair(true, std::string()); }, "segmented", " / custom split validation"},
      {"a throwing validator refuses", false,
       [](int call) -> std::pair<bool, std::string> {
         // Must act like a plain refusal: the +8% candidate is dropped and the +18% one wins, as
         // in the case that returns false.
         if (call == 1) throw std::runtime_error("boom");
         return {true, "ok"};
       },
       "segmented curve-closest-point / +18%/side", " / ok"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = filleted_block_cut();
    auto job = block_job(c);
    if (k.focus) job.focus_face_tokens = job.face_tokens;
    int calls = 0;
    // An empty function leaves the job without a validator, and the label then ends in face-count
    // validation. The counter is captured by reference and starts at zero for each case.
    if (k.validator) job.split_validator = [&](const Ptr<platform::Feature>&) { return k.validator(++calls); };
    const auto before = counts_of(c.design);
    const auto r = _try_split_cut_v152(c.design->rootComponent(), c.design, job, c.cut);
    EXPECT_EQ(r.label.rfind(k.label_start, 0), 0u) << r.label;
    // Compares the end of the label. An empty label_end compares two empty strings, so the focused
    // case is decided by its start alone.
    EXPECT_EQ(r.label.substr(r.label.size() - k.label_end.size()), k.label_end) << r.label;
    // Exactly one accepted split: three faces more, one feature and sketch per face.
    EXPECT_EQ(counts_of(c.design), (DesignCounts{before.features + 3, before.sketches + 3, before.faces + 3}));
    // One feature handle stands for the whole batch: rolling it back removes all three features
    // and their three sketches.
    _rollback_split_features_v152({r.feature});
    EXPECT_EQ(counts_of(c.design), before);
  }
}

// The validator refuses every candidate, so splits that did succeed must also be removed before
// the next attempt. The final count check would show any that stayed.
TEST_F(SplitCutChain, AttemptsInTheTablesOrderAndNothingLeft) {
  auto c = filleted_block_cut();
  auto job = block_job(c);
  job.focus_face_tokens = {job.face_tokens[0]};
  job.split_validator = [](const Ptr<platform::Feature>&) { return std::make_pair(false, std::string("never")); };
  const auto before = counts_of(c.design);
  const std::string message =
      failure_text([&] { _try_split_cut_v152(c.design->rootComponent(), c.design, job, c.cut); });
  const auto entries = entries_of(message);
  // Six named attempts and at least one along a direction. It also guards the indexing below.
  ASSERT_GE(entries.size(), 7u) << message;
  const std::vector<std::string> heads = {
      "focused-closest-point: incomplete logical cut (never)", "focused-closest-point-long: incomplete logical cut (never)",
      "segmented-closest-point: incomplete logical cut (never)",
      "segmented-closest-point-long: incomplete logical cut (never)", "curve-closest-point: ",
      "curve-closest-point-long: "};
  for (std::size_t i = 0; i < heads.size(); ++i) EXPECT_EQ(entries[i].rfind(heads[i], 0), 0u) << entries[i];
  // Attempts along a direction carry no strategy name. block_job sets no normal_at, and a
  // normal-ribbon entry here would fail the check.
  for (std::size_t i = heads.size(); i < entries.size(); ++i) EXPECT_EQ(entries[i].rfind("(", 0) == 0 || entries[i].rfind("no face-count increase (extend=", 0) == 0, true) << entries[i];
  // Equality holds only while the attempts fit into the sixteen that the message carries.
  EXPECT_EQ(log_count("split-cut attempt failed: "), static_cast<int>(entries.size()));
  EXPECT_EQ(counts_of(c.design), before);
}

TEST_F(SplitCutChain, CutMissingEveryFace) {
  auto d = fx::box();
  auto top = flat_face(d, 2, 5.0), side = flat_face(d, 0, 10.0);
  NeckSplitJob job;
  job.mesh_tol = 0.01;
  job.diag = 14.0;
  job.face_tokens = {top->entityToken(), side->entityToken()};
  job.focus_face_tokens = {top->entityToken()};
  // A constant normal lets the ribbon strategies run even though the cut is far from both faces.
  job.normal_at = [](const Vec3&) -> std::optional<Vec3> { return Vec3{0, 0, 1}; };
  const auto before = counts_of(d);
  const auto far_away = straight({30, 30, 40}, {36, 31, 40}, 8);
  const std::string message = failure_text([&] { _try_split_cut_v152(d->rootComponent(), d, job, far_away); });
  const auto entries = entries_of(message);
  // Two focused, two segmented, two whole-curve, six ribbon and two per direction attempts:
  // more than 16, and the message carries the first 16.
  ASSERT_EQ(entries.size(), 16u) << message;
  EXPECT_EQ(entries[0], "focused-closest-point: no face-count increase");
  EXPECT_EQ(entries[1], "focused-closest-point-long: no face-count increase");
  EXPECT_EQ(entries[2].rfind("segmented-closest-point: face ownership incomplete at sample 1/56 (tol=", 0), 0u);
  EXPECT_EQ(entries[3].rfind("segmented-closest-point-long: face ownership incomplete", 0), 0u);
  EXPECT_EQ(entries[4], "curve-closest-point: no face-count increase");
  EXPECT_EQ(entries[5], "curve-closest-point-long: no face-count increase");
  EXPECT_EQ(entries[6], "normal-ribbon: no face-count increase (extend=False)");
  EXPECT_EQ(entries[7], "normal-ribbon: no face-count increase (extend=True)");
  EXPECT_EQ(entries[11], "normal-ribbon-narrow: no face-count increase (extend=True)");
  EXPECT_EQ(entries[12], "no face-count increase (extend=False)");
  const int logged = log_count("split-cut attempt failed: ");
  // The message is cut off at sixteen entries, the log is not.
  EXPECT_GT(logged, 16);
  EXPECT_EQ(logged % 2, 0);  // fourteen fixed attempts and two per direction
  // At least one, because attempts along different directions can log the same text.
  for (const auto& e : entries) EXPECT_GE(log_count("split-cut attempt failed: " + e), 1) << e;
  EXPECT_EQ(counts_of(d), before);

  // Tokens that resolve to nothing stop the chain at the whole-curve strategy, unlogged.
  job.face_tokens = {"no-such-token"};
  // Without focus tokens the focused strategies do not add attempts of their own, and the error
  // arrives bare, without the head that entries_of looks for.
  job.focus_face_tokens.clear();
  EXPECT_EQ(failure_text([&] { _try_split_cut_v152(d->rootComponent(), d, job, far_away); }),
            "source face tokens no longer resolve");
  EXPECT_EQ(log_count("split-cut attempt failed: "), logged);
}

TEST_F(SplitCutChain, WholeCurveKeepsItsHiddenSketch) {
  auto d = fx::box();
  auto top = flat_face(d, 2, 5.0);
  NeckSplitJob job;
  job.mesh_tol = 0.01;
  job.diag = 14.0;
  job.face_tokens = {top->entityToken()};
  const auto before = counts_of(d);
  const auto r = _try_split_cut_v152(d->rootComponent(), d, job, straight({3, 0, 5}, {7, 8, 5}, 12));
  EXPECT_EQ(r.label, "curve-closest-point / +2%/side / face-count validation");
  EXPECT_EQ(r.feature->name(), "ZR Split Source Face at Conversion Outline");
  EXPECT_EQ(counts_of(d), (DesignCounts{before.features + 1, before.sketches + 1, before.faces + 1}));
  // Indexes start at zero, so the old count is the index of the first sketch added.
  auto sketch = d->rootComponent()->sketches()->item(before.sketches);
  EXPECT_FALSE(sketch->isLightBulbOn());
  // The rollback deletes features only: the hidden tool sketch stays.
  _rollback_split_features_v152({nullptr, r.feature, r.feature});
  // The list held a null and the same feature twice. Neither disturbs the rollback, and the split
  // is undone once.
  EXPECT_EQ(counts_of(d), (DesignCounts{before.features, before.sketches + 1, before.faces}));
}

TEST_F(SplitCutChain, RollbackTakesBatchesAndFeaturesNewestFirst) {
  auto c = filleted_block_cut();
  auto job = block_job(c);
  const auto before = counts_of(c.design);
  const auto batch = _try_split_cut_v152(c.design->rootComponent(), c.design, job, c.cut).feature;
  // A second, whole-curve split across a face piece of the side.
  NeckSplitJob side_job;
  side_job.mesh_tol = 0.01;
  // This token was read before the batch split the face and must still resolve afterwards.
  side_job.face_tokens = {job.face_tokens[2]};
  const auto single = _try_split_cut_v152(c.design->rootComponent(), c.design, side_job,
                                          straight({10, 1, 3.0}, {10, 3.5, 1.0}, 12)).feature;
  ASSERT_TRUE(batch && single);
  // The newest refuses its deletion; the batch is still deleted.
  Faults::instance().arm("SplitFaceFeature.deleteMe", FaultKind::Throw, 1);
  const int pumps = Faults::instance().calls("Application.doEvents");
  _rollback_split_features_v152({batch, nullptr, single});
  EXPECT_FALSE(batch->isValid());
  // The call counter is cumulative, hence the difference from the value taken before the rollback.
  EXPECT_GE(Faults::instance().calls("Application.doEvents"), pumps + 3);  // the batch's two and one
  Faults::instance().clear();
  // The batch is already gone and must be tolerated in the list, while the feature that refused
  // before is now deleted.
  _rollback_split_features_v152({batch, single});
  EXPECT_FALSE(single->isValid());
  // Sketches are left out of the comparison because a whole-curve split leaves its tool sketch
  // behind.
  EXPECT_EQ(counts_of(c.design).faces, before.faces);
  EXPECT_EQ(counts_of(c.design).features, before.features);
}

}  // namespace
}  // namespace splitcut_test
