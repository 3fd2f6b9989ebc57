// The split feature batch over recording members, and the focused and segmented closest-point
// splits on the filleted block, the box and the sample part: names, pieces, new edges along
// the cut, labels, and the design left as it was after every failure.
#include <fmt/format.h>

#include "multi_face_shapes.hpp"
#include "zr_vx_core/host/closest_point_splits.hpp"
#include "zr_vx_core/host/cut_partition.hpp"
#include "zr_vx_core/host/split_feature_batch.hpp"

namespace splitcut_test {
namespace {

using namespace zr_vx_core;
using platform::BRepFace;
namespace fx = platform::workbench::fixtures;

// The pump count runs on over the whole test, so the tests compare it with a value read earlier
// instead of with a fixed number.
class SplitBatchTest : public SplitCutTest {
 protected:
  int pumps() const { return Faults::instance().calls("Application.doEvents"); }
};

// ---- batch over recording members -----------------------------------------------------------

std::string pumped(const std::string& what) {
  // The stamp is the running total at the moment of the call. Expected entries therefore add the
  // count read at the start of the test.
  return what + " @" + std::to_string(Faults::instance().calls("Application.doEvents"));
}

// A face list that can fail in two independent ways: it refuses iteration outright, or it throws
// from one index on. The count stays the full size in both cases, so a reader learns of the break
// only when it reaches it.
class ListFaces : public platform::BRepFaces {
 public:
  ListFaces(std::vector<Ptr<BRepFace>> items, bool refuse_iteration, std::size_t break_at)
      : items_(std::move(items)), refuse_(refuse_iteration), break_at_(break_at) {}
  std::size_t count() const override { return items_.size(); }
  Ptr<BRepFace> item(std::size_t i) const override {
    // With break_at 2, items 0 and 1 are readable and item 2 throws, even though the list holds
    // it.
    if (i >= break_at_) throw platform::HostError("broken face list");
    return items_.at(i);
  }

 protected:
  void startIteration() const override {
    // Only iteration is refused here; count() and item() go on working, which leaves reading by
    // index as the way to the faces.
    if (refuse_) throw platform::HostError("not iterable");
  }

 private:
  std::vector<Ptr<BRepFace>> items_;
  bool refuse_;
  std::size_t break_at_;
};

// Each deletion is written down with the number of event pumps before it.
struct Journal {
  // The members of one test share a journal through a shared_ptr, so the entries show the order
  // across features and sketches together.
  std::vector<std::string> entries;
};

// A feature without a host behind it. The public switches can be changed after the batch has been
// built, because the batch holds the same object through a shared pointer and each call reads the
// switches afresh.
class RecordingFeature : public platform::Feature {
 public:
  RecordingFeature(std::string id, std::shared_ptr<Journal> j) : id_(std::move(id)), j_(std::move(j)) {}
  bool valid = true, validity_throws = false, refuse_name = false, refuse_delete = false;
  bool refuse_iteration = false;
  // Far above the length of the lists used here, so by default a list never breaks.
  std::size_t break_at = 1000;
  std::vector<Ptr<BRepFace>> face_items;
  std::string current_name = "old";
  bool isValid() const override {
    if (validity_throws) throw platform::HostError("validity unreadable");
    return valid;
  }
  std::string name() override { return current_name; }
  bool name(const std::string& v) override {
    if (refuse_name) throw platform::HostError("rename refused");
    current_name = v;
    return true;
  }
  bool deleteMe() override {
    // The entry is written before the refusal is tested, so a refused attempt appears in the
    // journal too. A refusal also leaves `valid` true, and the feature still counts as alive
    // afterwards.
    j_->entries.push_back(pumped("delete " + id_));
    if (refuse_delete) throw platform::HostError("delete refused");
    valid = false;
    return true;
  }
  // Each call builds a new list from the present items and switches, so a change to face_items or
  // break_at shows at the next read.
  Ptr<platform::BRepFaces> faces() override { return std::make_shared<ListFaces>(face_items, refuse_iteration, break_at); }

 private:
  std::string id_;
  std::shared_ptr<Journal> j_;
};

// Only validity and deletion matter for this sketch; the other overrides are there because the
// interface asks for them, and they return fixed answers.
class RecordingSketch : public platform::Sketch {
 public:
  RecordingSketch(std::string id, std::shared_ptr<Journal> j) : id_(std::move(id)), j_(std::move(j)) {}
  bool valid = true;
  bool isValid() const override { return valid; }
  std::string name() override { return id_; }
  bool name(const std::string&) override { return true; }
  bool isLightBulbOn() override { return false; }
  bool isLightBulbOn(bool) override { return true; }
  bool deleteMe() override {
    j_->entries.push_back(pumped("delete " + id_));
    valid = false;
    return true;
  }
  Ptr<platform::Point3D> modelToSketchSpace(const Ptr<platform::Point3D>& p) override { return p; }
  Ptr<platform::SketchCurves> sketchCurves() override { return nullptr; }

 private:
  std::string id_;
  std::shared_ptr<Journal> j_;
};

// A batch without members is not valid, yet deleting it still pumps events twice: the two pumps do
// not depend on there being anything to delete.
TEST_F(SplitBatchTest, EmptyBatch) {
  const int before = pumps();
  SplitFeatureBatchV1758 batch;
  EXPECT_EQ(batch.name(), "ZR Segmented Split Face Batch");
  EXPECT_FALSE(batch.isValid());
  EXPECT_TRUE(batch.face_list().empty());
  EXPECT_EQ(batch.faces()->count(), 0u);
  batch.name("renamed");
  EXPECT_EQ(batch.name(), "renamed");
  batch.deleteMe();
  EXPECT_EQ(pumps(), before + 2);
}

// One living member is enough to make the batch valid. Absent members are passed over, and a
// member whose validity cannot be read counts as living, so it is not taken for deleted.
TEST_F(SplitBatchTest, ValidityFacesAndNames) {
  auto j = std::make_shared<Journal>();
  auto mk = [&](const std::string& id) { return std::make_shared<RecordingFeature>(id, j); };
  auto invalid = [&](const std::string& id) {
    auto f = mk(id);
    f->valid = false;
    return f;
  };
  auto unreadable = mk("U");
  unreadable->validity_throws = true;
  struct Case {
    const char* name;
    std::vector<Ptr<platform::Feature>> members;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"absent and valid", {nullptr, mk("A")}, true},
      {"two not valid", {invalid("A"), invalid("B")}, false},
      {"unreadable validity counts as alive", {invalid("A"), unreadable}, true},
      {"only absent", {nullptr}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitFeatureBatchV1758(c.members).isValid(), c.valid);
  }

  // Faces: each once at its first position; a member that refuses iteration is read by index;
  // one that breaks part-way gives the faces before the break.
  auto d = fx::box();
  const auto f = zrv_test::faces_of(d);
  auto a = mk("A"), b = mk("B"), c = mk("C");
  // Traced through: A gives faces 0 and 1; B, read by index, repeats 1 and adds 2 and 3; C gives
  // 4, repeats 0 and breaks before 5. The result is 0, 1, 2, 3, 4, and face 5 is missing although
  // C lists it.
  a->face_items = {f[0], f[1]};
  b->face_items = {f[1], f[2], f[3]};
  b->refuse_iteration = true;
  c->face_items = {f[4], f[0], f[5]};
  c->break_at = 2;
  std::vector<Ptr<platform::Feature>> members{a, b, c};
  SplitFeatureBatchV1758 batch(members, {});
  members.clear();  // the batch holds its own copy
  EXPECT_EQ(batch.features().size(), 3u);
  const auto faces = batch.face_list();
  ASSERT_EQ(faces.size(), 5u);
  const std::vector<std::size_t> want{0, 1, 2, 3, 4};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(faces[i]->entityToken(), f[want[i]]->entityToken());

  // A member that refuses the rename keeps its name; the others are numbered.
  b->refuse_name = true;
  batch.name("ZR Batch Split Source Face at Neck");
  EXPECT_EQ(a->current_name, "ZR Batch Split Source Face at Neck [1/3]");
  EXPECT_EQ(b->current_name, "old");
  EXPECT_EQ(c->current_name, "ZR Batch Split Source Face at Neck [3/3]");
  EXPECT_EQ(batch.name(), "ZR Batch Split Source Face at Neck");
}

// Features go first, last to first, then one pump, then the sketches, again last to first, then a
// second pump. The stamps prove it: features carry 0 pumps and sketches 1. The null entries are
// skipped in both lists.
TEST_F(SplitBatchTest, DeletionOrderAndPumps) {
  auto j = std::make_shared<Journal>();
  auto a = std::make_shared<RecordingFeature>("A", j), b = std::make_shared<RecordingFeature>("B", j),
       c = std::make_shared<RecordingFeature>("C", j);
  b->refuse_delete = true;  // does not stop the others
  auto s1 = std::make_shared<RecordingSketch>("S1", j), s2 = std::make_shared<RecordingSketch>("S2", j);
  SplitFeatureBatchV1758 batch({a, nullptr, b, c}, {s1, nullptr, s2});
  const int p0 = pumps();
  batch.deleteMe();
  // Builds the stamped text that pumped() gives when this many pumps have followed p0.
  auto at = [&](const char* what, int pumps_before) { return std::string(what) + " @" + std::to_string(p0 + pumps_before); };
  EXPECT_EQ(j->entries, (std::vector<std::string>{at("delete C", 0), at("delete B", 0), at("delete A", 0),
                                                  at("delete S2", 1), at("delete S1", 1)}));
  EXPECT_EQ(pumps(), p0 + 2);
  EXPECT_TRUE(batch.isValid());  // B refused and is still alive
  b->refuse_delete = false;
  j->entries.clear();
  batch.deleteMe();
  // Only B is still valid, so the second deletion tries nothing else. Its stamp is 2 because the
  // first deletion pumped twice.
  EXPECT_EQ(j->entries, (std::vector<std::string>{at("delete B", 2)}));
  EXPECT_FALSE(batch.isValid());
  j->entries.clear();
  batch.deleteMe();
  EXPECT_TRUE(j->entries.empty());
  // Deletion does not shorten the lists: the 4 features and 3 sketches include the null entries
  // and the members already deleted.
  EXPECT_EQ(batch.features().size(), 4u);
  EXPECT_EQ(batch.sketches().size(), 3u);
}

TEST_F(SplitBatchTest, BatchOverARealSplitWhoseFaceListBreaks) {
  auto d = fx::box();
  auto top = flat_face(d, 2, 5.0);
  NeckSplitJob job;
  job.mesh_tol = 0.01;
  job.diag = 14.0;
  job.focus_face_tokens = {top->entityToken()};
  // The cut runs from y = -0.5 to y = 8.5 and so passes both edges of the top, which spans 0 to 8.
  auto r = _try_focused_closest_split_v1762(d->rootComponent(), d, job, straight({4, -0.5, 5}, {6, 8.5, 5}, 12), nullptr,
                                            0.08);
  // Even a single focused face comes back wrapped in a batch, not as the bare host feature.
  auto batch = std::dynamic_pointer_cast<SplitFeatureBatchV1758>(r.feature);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->face_list().size(), 2u);
  // The host's own list now fails after one face, so the batch returns that one piece of the two
  // instead of throwing.
  Faults::instance().force("SplitFaceFeature.faces.failAfter", 1);
  EXPECT_EQ(batch->face_list().size(), 1u);
  Faults::instance().clear();
  EXPECT_TRUE(batch->isValid());
  batch->deleteMe();
  EXPECT_FALSE(batch->isValid());
  EXPECT_EQ(zrv_test::faces_of(d).size(), 6u);
}

// ---- focused split --------------------------------------------------------------------------

TEST_F(SplitBatchTest, FocusedSampleIndices) {
  // The expected lists fit 11 evenly spaced positions with ties rounded to the even index. For 12
  // points the step is 1.1, and 5.5 goes to 6, so index 5 is left out. For 16 points the step is
  // 1.5: 4.5 goes to 4, but 7.5 goes to 8.
  EXPECT_EQ(_focused_sample_indices(12), (std::vector<std::size_t>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(_focused_sample_indices(16), (std::vector<std::size_t>{0, 2, 3, 4, 6, 8, 9, 10, 12, 14, 15}));
  // With 11 points or fewer, each index is taken once; nothing is repeated to fill up the number.
  EXPECT_EQ(_focused_sample_indices(11).size(), 11u);
  EXPECT_EQ(_focused_sample_indices(3), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_TRUE(_focused_sample_indices(0).empty());
}


// The job lists the tokens of all faces of the cut, while `focus` names those the focused split is
// to work on. The segmented tests leave `focus` empty and pass the faces as an argument.
NeckSplitJob job_for(const MultiFaceCut& c, std::vector<std::string> focus) {
  NeckSplitJob job;
  job.mesh_tol = 0.01;
  job.diag = 14.0;
  for (const auto& f : c.faces) job.face_tokens.push_back(f->entityToken());
  job.focus_face_tokens = std::move(focus);
  return job;
}

// Every face of `c` gained one piece and the new edge between its pieces follows the cut.
void expect_split_along_cut(const MultiFaceCut& c, const std::vector<std::string>& tokens, double tol) {
  for (const auto& t : tokens) {
    // The token of the face before the split resolves to both of its pieces, so tokens must be
    // read before the cut is made.
    auto pieces = faces_of_token(c.design, t);
    ASSERT_EQ(pieces.size(), 2u);
    auto edges = shared_edges(pieces[0], pieces[1]);
    // Without this check, pieces that share no edge would pass, as the loop below would have
    // nothing to test.
    ASSERT_FALSE(edges.empty());
    for (const auto& e : edges)
      for (const auto& p : edge_points(e)) EXPECT_LT(polyline_distance(p, c.cut), tol);
  }
}

TEST_F(SplitBatchTest, FocusedSplitOfRepeatedAndEmptyTokens) {
  auto c = filleted_block_cut();
  const std::string a = c.faces[0]->entityToken(), b = c.faces[2]->entityToken();
  const std::string fillet = c.faces[1]->entityToken();
  // Four entries give two targets: the empty token is dropped and the second `a` is a repeat. This
  // is where the 2 in the label and in the feature names comes from.
  const auto job = job_for(c, {a, "", a, b});
  const auto before = counts_of(c.design);
  auto r = _try_focused_closest_split_v1762(c.design->rootComponent(), c.design, job, c.cut, nullptr, 0.08);
  auto batch = std::dynamic_pointer_cast<SplitFeatureBatchV1758>(r.feature);
  ASSERT_TRUE(batch);
  EXPECT_EQ(r.label, "focused curve-closest-point / +8%/side / straddlingFaces=2 / face-count validation");
  ASSERT_EQ(batch->features().size(), 2u);
  EXPECT_EQ(batch->features()[0]->name(), "ZR Focused Neck Cut [1/2]");
  EXPECT_EQ(batch->features()[1]->name(), "ZR Focused Neck Cut [2/2]");
  for (const auto& s : batch->sketches()) EXPECT_FALSE(s->isLightBulbOn());
  expect_split_along_cut(c, {a, b}, 0.01);
  EXPECT_EQ(faces_of_token(c.design, fillet).size(), 1u);  // the fillet is not focused
  EXPECT_EQ(counts_of(c.design).faces, before.faces + 2);
  batch->deleteMe();
  // The comparison covers features and sketches as well as faces, so a sketch left behind by the
  // deletion would fail it.
  EXPECT_EQ(counts_of(c.design), before);
}

// The cases share one design, so each failure must restore it fully or the next case starts from a
// changed model.
TEST_F(SplitBatchTest, FailedFocusedSplitsLeaveNothing) {
  auto c = filleted_block_cut();
  std::vector<std::string> all;
  for (const auto& f : c.faces) all.push_back(f->entityToken());
  const auto before = counts_of(c.design);
  struct Case {
    const char* name;
    std::vector<std::string> focus;
    std::function<void()> arm;
    SplitValidatorFn validator;
    // Exact text of the error, followed by the number of host deletions the rollback must make.
    std::string error;
    int feature_deletions, sketch_deletions;
  };
  // The deletion counts show how far each case got. A split that adds no face has still made a
  // feature, so failing at split 2 deletes 2 features and 2 sketches. A refusal at split 3 leaves
  // 2 features but 3 sketches, as the sketch is drawn before the split. A token that does not
  // resolve fails before its sketch, giving 1 and 1. The validator runs after all three splits,
  // giving 3 and 3. The last two numbers given to arm() are how many calls fail and how many pass
  // first.
  const std::vector<Case> cases = {
      {"no focus token", {"", ""}, [] {}, nullptr, "no pre-classified straddling face", 0, 0},
      {"split 2 of 3 adds no face", all,
       [] { Faults::instance().arm("SplitFaceFeatures.add.noFaceAdded", FaultKind::Fail, 1, 1); }, nullptr,
       "no face-count increase", 2, 2},
      {"Split Face refused from split 3 on", all,
       [] { Faults::instance().arm("SplitFaceFeatures.add", FaultKind::Empty, 100, 2); }, nullptr,
       "SplitFaceFeature creation failed", 2, 3},
      {"closest-point type refused", all,
       [] { Faults::instance().arm("SplitFaceFeatureInput.setClosestPointSplitType", FaultKind::Fail, 1, 1); },
       nullptr, "setClosestPointSplitType returned False", 1, 2},
      {"stale token", {all[0], "no-such-token"}, [] {}, nullptr, "focused target 2/2 no longer resolves", 1, 1},
      {"lookup throws for one token", all,
       [&] { Faults::instance().arm("Design.findEntityByToken:" + all[1], FaultKind::Throw); }, nullptr,
       "focused target 2/3 no longer resolves", 1, 1},
      {"validator refuses", all, [] {},
       [](const Ptr<platform::Feature>&) { return std::make_pair(false, std::string("side B untouched")); },
       "incomplete logical cut (side B untouched)", 3, 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    k.arm();
    const auto job = job_for(c, k.focus);
    EXPECT_EQ(failure_text([&] {
                _try_focused_closest_split_v1762(c.design->rootComponent(), c.design, job, c.cut, k.validator, 0.08);
              }),
              k.error);
    // The calls are read before clear(), which also sets the counters back; the expected numbers
    // are for one case alone.
    EXPECT_EQ(Faults::instance().calls("SplitFaceFeature.deleteMe"), k.feature_deletions);
    EXPECT_EQ(Faults::instance().calls("Sketch.deleteMe"), k.sketch_deletions);
    Faults::instance().clear();
    EXPECT_EQ(counts_of(c.design), before);
    for (const auto& t : all) EXPECT_EQ(faces_of_token(c.design, t).size(), 1u);
  }
}

// ---- segmented split ------------------------------------------------------------------------

TEST_F(SplitBatchTest, SegmentedSplitOfTheFilletedBlock) {
  auto c = filleted_block_cut();
  const auto job = job_for(c, {});
  const auto before = counts_of(c.design);
  std::vector<std::string> tokens;
  for (const auto& f : c.faces) tokens.push_back(f->entityToken());
  std::vector<Ptr<platform::Feature>> validated;
  // Keeps what it is handed, so the test can show that the validator runs once, on the whole
  // batch, and not once for each member.
  SplitValidatorFn validator = [&](const Ptr<platform::Feature>& f) {
    validated.push_back(f);
    return std::make_pair(true, std::string("both sides"));
  };
  auto r = _try_segmented_closest_split_v1758(c.design->rootComponent(), c.design, job, c.cut, c.faces, validator, 0.18);
  auto batch = std::dynamic_pointer_cast<SplitFeatureBatchV1758>(r.feature);
  ASSERT_TRUE(batch);
  ASSERT_EQ(validated.size(), 1u);
  EXPECT_EQ(validated[0], r.feature);
  // Only the start of the label is compared, because the text after it is not fixed here. The cut
  // has 17 + 12 + 12 = 41 points, while the label reports 84 samples: the runs are found on a
  // denser line than the one passed in.
  EXPECT_EQ(r.label.rfind("segmented curve-closest-point / +18%/side / per-face runs=3 / denseSamples=84 / ", 0), 0u)
      << r.label;
  EXPECT_NE(r.label.find(" / both sides"), std::string::npos);
  ASSERT_EQ(batch->features().size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(batch->features()[i]->name(), fmt::format("ZR Segmented Neck Cut [{}/3]", i + 1));
  expect_split_along_cut(c, tokens, 0.01);
  EXPECT_EQ(counts_of(c.design).faces, before.faces + 3);
  EXPECT_FALSE(batch->face_list().empty());
  batch->deleteMe();
  EXPECT_EQ(counts_of(c.design), before);
}

TEST_F(SplitBatchTest, SegmentedSplitAcrossASamplePartFillet) {
  auto c = sample_part_fillet_cut();
  // The shape helper returns no faces when it finds no suitable fillet, and the test then stops
  // here.
  ASSERT_EQ(c.faces.size(), 3u);
  auto job = job_for(c, {});
  // Both values replace those of job_for, with a tolerance ten times finer than the block's.
  job.mesh_tol = 0.001;
  job.diag = 10.0;
  const auto before = counts_of(c.design);
  std::vector<std::string> tokens;
  for (const auto& f : c.faces) tokens.push_back(f->entityToken());
  auto r = _try_segmented_closest_split_v1758(c.design->rootComponent(), c.design, job, c.cut, c.faces, nullptr, 0.08);
  auto batch = std::dynamic_pointer_cast<SplitFeatureBatchV1758>(r.feature);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->features().size(), 3u);
  expect_split_along_cut(c, tokens, 0.01);
  EXPECT_EQ(counts_of(c.design).faces, before.faces + 3);
}

// As with the focused split, a failure must undo the runs already made. The partition comes before
// any host work, so that case deletes nothing. Run 3 adding no face still leaves 3 features to
// delete, and a missing split input for run 2 leaves 1 feature and 2 sketches.
TEST_F(SplitBatchTest, FailedSegmentedSplitsLeaveNothing) {
  auto c = filleted_block_cut();
  const auto before = counts_of(c.design);
  struct Case {
    const char* name;
    std::vector<Ptr<BRepFace>> faces;
    std::function<void()> arm;
    SplitValidatorFn validator;
    std::string error;
    int feature_deletions, sketch_deletions;
  };
  const std::vector<Case> cases = {
      {"partition fails", {c.faces[0]}, [] {}, nullptr, "single target face", 0, 0},
      {"run 3 of 3 adds no face", c.faces,
       [] { Faults::instance().arm("SplitFaceFeatures.add.noFaceAdded", FaultKind::Fail, 1, 2); }, nullptr,
       "no face-count increase", 3, 3},
      {"no split input for run 2", c.faces,
       [] { Faults::instance().arm("SplitFaceFeatures.createInput", FaultKind::Empty, 1, 1); }, nullptr,
       "SplitFaceFeatureInput creation failed", 1, 2},
      {"validator refuses", c.faces, [] {},
       [](const Ptr<platform::Feature>&) { return std::make_pair(false, std::string("one side only")); },
       "incomplete logical cut (one side only)", 3, 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    k.arm();
    const auto job = job_for(c, {});
    // The job names all three faces in each case; only the face list passed separately changes,
    // and one face alone is enough to make the partition fail.
    EXPECT_EQ(failure_text([&] {
                _try_segmented_closest_split_v1758(c.design->rootComponent(), c.design, job, c.cut, k.faces,
                                                   k.validator, 0.08);
              }),
              k.error);
    EXPECT_EQ(Faults::instance().calls("SplitFaceFeature.deleteMe"), k.feature_deletions);
    EXPECT_EQ(Faults::instance().calls("Sketch.deleteMe"), k.sketch_deletions);
    // Zero deletions alone could also mean that something was made and left behind, so this shows
    // that no split was even prepared.
    if (k.feature_deletions == 0) {
      EXPECT_EQ(Faults::instance().calls("SplitFaceFeatures.createInput"), 0);
    }
    Faults::instance().clear();
    EXPECT_EQ(counts_of(c.design), before);
  }
}

}  // namespace
}  // namespace splitcut_test
