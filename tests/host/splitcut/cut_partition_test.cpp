// Face-point membership, shared-edge crossings and the partition of a cut by faces, on the
// filleted block, the quartered box top, a split cylinder and the sample part.
#include <limits>

#include "multi_face_shapes.hpp"
#include "zr_vx_core/host/cut_partition.hpp"
#include "zr_vx_core/host/cut_splitters.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_membership.hpp"
#include "zr_vx_core/host/shared_edge_crossing.hpp"
#include "zr_vx_core/host/split_success.hpp"

namespace splitcut_test {
namespace {

using namespace zr_vx_core;
using platform::BRepFace;
namespace fx = platform::workbench::fixtures;
constexpr double kInf = std::numeric_limits<double>::infinity();

class CutPartitionTest : public SplitCutTest {};

CutJobView job_view(double mesh_tol = 0.01, double diag = 15.0) {
  CutJobView j;
  j.mesh_tol = mesh_tol;
  j.diag = diag;
  return j;
}

// ---- membership -----------------------------------------------------------------------------

TEST_F(CutPartitionTest, MembershipOnBesideAndUnprojectable) {
  struct Case {
    const char* name;
    Vec3 point;
    const char* fault;  // member armed for the one call, or none
    FaultKind kind;
    bool on;
    double distance;  // kInf for none
  };
  const std::vector<Case> cases = {
      {"on the face", {3, 4, 5}, nullptr, FaultKind::Fail, true, 0.0},
      {"above the face", {3, 4, 5.25}, nullptr, FaultKind::Fail, true, 0.25},
      {"on the boundary", {10, 4, 5}, nullptr, FaultKind::Fail, true, 0.0},
      // Over the plane's continuation beyond the edge x = 10: off the face, finite distance.
      {"beside the face", {12, 4, 5.3}, nullptr, FaultKind::Fail, false, 0.3},
      {"cannot project", {3, 4, 5}, "SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail, false, kInf},
      {"projection throws", {3, 4, 5}, "SurfaceEvaluator.getParameterAtPoint", FaultKind::Throw, false, kInf},
      // A trim test that throws counts as on, and the distance is still measured.
      {"trim test throws", {12, 4, 5.3}, "SurfaceEvaluator.isParameterOnFace", FaultKind::Throw, true, 0.3},
      {"no surface point", {3, 4, 5}, "SurfaceEvaluator.getPointAtParameter", FaultKind::Fail, true, kInf},
      {"no evaluator", {3, 4, 5}, "BRepFace.evaluator", FaultKind::Empty, false, kInf},
  };
  auto d = fx::box();
  auto top = flat_face(d, 2, 5.0);
  ASSERT_TRUE(top);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault) Faults::instance().arm(c.fault, c.kind);
    const FaceMembership m = _face_point_membership_v1758(top, c.point);
    Faults::instance().clear();
    EXPECT_EQ(m.on_face, c.on);
    if (std::isinf(c.distance))
      EXPECT_TRUE(std::isinf(m.distance));
    else
      EXPECT_NEAR(m.distance, c.distance, 1e-9);
  }
  EXPECT_FALSE(_face_point_membership_v1758(nullptr, {0, 0, 0}).on_face);
}

TEST_F(CutPartitionTest, MembershipTellsTangentNeighboursApart) {
  // A point on the fillet projects onto the top's plane too (beside the top), and the other
  // way round: only the trim test gives each point to its own face.
  auto c = filleted_block_cut();
  const auto& top = c.faces[0];
  const auto& fillet = c.faces[1];
  const Vec3 on_fillet{9.0 + std::cos(M_PI / 4), 4.0, 4.0 + std::sin(M_PI / 4)};
  EXPECT_TRUE(_face_point_membership_v1758(fillet, on_fillet).on_face);
  EXPECT_LT(_face_point_membership_v1758(fillet, on_fillet).distance, 1e-6);
  const auto beside = _face_point_membership_v1758(top, on_fillet);
  EXPECT_FALSE(beside.on_face);
  EXPECT_TRUE(std::isfinite(beside.distance));
  EXPECT_NEAR(beside.distance, 1.0 - std::sin(M_PI / 4), 1e-6);
  EXPECT_FALSE(_face_point_membership_v1758(fillet, {6.0, 4.0, 5.0}).on_face);
}

// ---- shared-edge crossing -------------------------------------------------------------------

// The cylinder's side split into two halves by the plane y = 0 (through the surface's seam):
// the halves share the two lines y = 0, x = +-3.
std::pair<Ptr<BRepFace>, Ptr<BRepFace>> half_cylinders(const Ptr<platform::Design>& d) {
  auto side = zrv_test::faces_of(d);
  Ptr<BRepFace> wall;
  for (const auto& f : side)
    if (f->geometry()->surfaceType() == platform::SurfaceTypes::CylinderSurfaceType) wall = f;
  const std::string token = wall->entityToken();
  CutJobView job;
  job.mesh_tol = 0.001;
  job.diag = 60.0;  // a strip 9 cm each way: beyond both ends of the wall
  auto strip = _create_ruled_splitter_v152(job, straight({-5, 0, 4}, {5, 0, 4}, 2), {0, 0, 1});
  auto sf = d->rootComponent()->features()->splitFaceFeatures();
  auto feature = sf->add(sf->createInput(_object_collection(std::vector<Ptr<BRepFace>>{wall}), strip, false));
  if (!feature) return {nullptr, nullptr};
  auto halves = faces_of_token(d, token);
  if (halves.size() != 2) return {nullptr, nullptr};
  // First the half on y > 0.
  if (halves[0]->boundingBox()->maxPoint()->y() < 1.0) std::swap(halves[0], halves[1]);
  return {halves[0], halves[1]};
}

TEST_F(CutPartitionTest, CrossingOfHalfCylindersOnTheNearerSeam) {
  auto d = fx::cylinder(3.0, 8.0);
  auto [north, south] = half_cylinders(d);
  ASSERT_TRUE(north && south);
  ASSERT_EQ(shared_edges(north, south).size(), 2u);
  struct Case {
    Vec3 a, b, exact;
  };
  const std::vector<Case> cases = {
      // Across the seam x = +3, slanting up; the nearest point of the seam is at z = 4.
      {{2.9, 0.4, 3.8}, {2.9, -0.4, 4.2}, {3, 0, 4}},
      // Across the line x = -3 near the bottom.
      {{-2.95, 0.3, 1.1}, {-2.95, -0.3, 1.3}, {-3, 0, 1.2}},
  };
  for (const auto& c : cases) {
    const auto got = _shared_edge_crossing_v1758(north, south, c.a, c.b, 0.001);
    ASSERT_TRUE(got);
    EXPECT_LT(_dist(*got, c.exact), 0.01 * _dist(c.a, c.b));
  }
}

TEST_F(CutPartitionTest, CrossingGatesAndFacesWithoutSharedEdge) {
  // Box top and side x = 10 share the line x = 10, z = 5. A segment across it, parallel to the
  // side's normal, lifted by `lift`: the edge point lies `lift` from the segment.
  auto d = fx::box();
  auto top = flat_face(d, 2, 5.0), side = flat_face(d, 0, 10.0), bottom = flat_face(d, 2, 0.0);
  struct Case {
    double length, lift;
    bool found;
  };
  // tolerance 0.01: the gate is 0.6 cm for a segment 1 cm long, 0.08 cm for one 0.05 cm long.
  const std::vector<Case> cases = {
      {1.0, 0.59, true}, {1.0, 0.61, false}, {0.05, 0.079, true}, {0.05, 0.081, false}, {0.0, 0.079, true},
      {0.0, 0.081, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " / " << c.lift);
    const Vec3 a{10.0 - c.length / 2, 4.0, 5.0 + c.lift}, b{10.0 + c.length / 2, 4.0, 5.0 + c.lift};
    const auto got = _shared_edge_crossing_v1758(top, side, a, b, 0.01);
    EXPECT_EQ(got.has_value(), c.found);
    if (got) {
      EXPECT_LT(_dist(*got, {10, 4, 5}), 1e-3);
    }
  }
  EXPECT_FALSE(_shared_edge_crossing_v1758(top, bottom, {5, 4, 5}, {5, 4, 0}, 0.01));
  // An edge whose evaluator fails is abandoned; the search still finds nothing else.
  Faults::instance().arm("BRepEdge.evaluator", FaultKind::Throw, 100);
  EXPECT_FALSE(_shared_edge_crossing_v1758(top, side, {9.5, 4, 5}, {10, 4, 4.5}, 0.01));
  Faults::instance().clear();
  EXPECT_EQ(_edge_identity_v1758(shared_edges(top, side)[0]).form, "token");
  EXPECT_EQ(_edge_identity_v1758(shared_edges(top, side)[0]), _edge_identity_v1758(shared_edges(side, top)[0]));
}

// ---- owner choice ---------------------------------------------------------------------------

TEST_F(CutPartitionTest, OwnerHysteresisAndSpikes) {
  using C = CutOwnerCandidate;
  const double margin = 0.08;
  struct Case {
    const char* name;
    std::vector<std::vector<C>> cands;
    std::vector<int> owners;
  };
  const std::vector<Case> cases = {
      {"first sample: equal distances keep face order", {{{0, 0.1}, {1, 0.1}}}, {0}},
      {"owner stays within the margin", {{{0, 0.0}}, {{1, 0.0}, {0, 0.08}}}, {0, 0}},
      {"beyond the margin the nearest takes over", {{{0, 0.0}}, {{1, 0.0}, {0, 0.0801}}}, {0, 1}},
      {"owner no candidate", {{{0, 0.0}}, {{1, 0.5}}}, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_cut_owners(c.cands, margin), c.owners);
  }
  struct Spike {
    std::vector<int> in, out;
  };
  const std::vector<Spike> spikes = {
      {{0, 0, 1, 0, 0}, {0, 0, 0, 0, 0}},                // one sample removed
      {{0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0}},          // two samples kept
      {{0, 1, 0, 1, 0}, {0, 0, 0, 0, 0}},                // a change is seen by the next index
      {{0, 1, 2, 1, 0}, {0, 1, 1, 1, 0}},                // the middle spike goes first
      {{1, 0}, {1, 0}},                                  // ends are never spikes
      {{2, 0, 0, 1, 1, 0, 0}, {2, 0, 0, 1, 1, 0, 0}},
  };
  for (const auto& s : spikes) {
    auto got = s.in;
    smooth_owner_spikes(got);
    EXPECT_EQ(got, s.out);
  }
}

// ---- partition ------------------------------------------------------------------------------

// Each segment's points lie on its own face; neighbouring segments meet at one point that
// lies on both faces (the shared edge).
void expect_sound_partition(const CutPartition& p, const std::vector<Ptr<BRepFace>>& faces_in_order,
                            const std::vector<Vec3>& crossings, double tol) {
  ASSERT_EQ(p.segments.size(), faces_in_order.size()) << p.note;
  for (std::size_t k = 0; k < p.segments.size(); ++k) {
    SCOPED_TRACE(k);
    const auto& s = p.segments[k];
    EXPECT_EQ(s.face->entityToken(), faces_in_order[k]->entityToken());
    EXPECT_EQ(s.face_token, faces_in_order[k]->entityToken());
    for (const auto& q : s.points) {
      const auto m = _face_point_membership_v1758(s.face, q);
      EXPECT_TRUE(m.on_face);
      EXPECT_LT(m.distance, tol);
    }
    if (k > 0) {
      const auto& prev = p.segments[k - 1];
      EXPECT_EQ(prev.sample_range.second + 1, s.sample_range.first);
      EXPECT_LT(_dist(prev.points.back(), s.points.front()), 1e-9);
      EXPECT_LT(_dist(s.points.front(), crossings[k - 1]), tol);
      EXPECT_TRUE(_face_point_membership_v1758(prev.face, s.points.front()).on_face);
    }
  }
}

TEST_F(CutPartitionTest, FilletedBlockCutGivesThreeRunsMeetingOnTheSharedEdges) {
  auto c = filleted_block_cut();
  for (const auto& f : c.faces) ASSERT_TRUE(f);
  // Given in another order than the cut crosses them: the face indices follow the input.
  const std::vector<Ptr<BRepFace>> given{c.faces[2], c.faces[0], c.faces[1]};
  const auto p = _partition_cut_by_faces_v1758(given, c.cut, job_view());
  expect_sound_partition(p, c.faces, c.crossings, 0.01);
  ASSERT_EQ(p.segments.size(), 3u);
  EXPECT_EQ(p.segments[0].face_index, 1);
  EXPECT_EQ(p.segments[1].face_index, 2);
  EXPECT_EQ(p.segments[2].face_index, 0);
  EXPECT_EQ(p.segments[0].sample_range.first, 0);
  EXPECT_EQ(p.segments[2].sample_range.second, 83);  // 28 x 3 dense samples
  EXPECT_EQ(p.note.rfind("per-face runs=3 / denseSamples=84 / parentFaces=3 / singleOwningFace=OFF / F2:1-", 0), 0u)
      << p.note;
}

TEST_F(CutPartitionTest, SamplePartFilletAndItsNeighbours) {
  auto c = sample_part_fillet_cut();
  ASSERT_EQ(c.faces.size(), 3u);
  for (const auto& f : c.faces) ASSERT_TRUE(f);
  const auto p = _partition_cut_by_faces_v1758(c.faces, c.cut, job_view(0.001, 10.0));
  expect_sound_partition(p, c.faces, c.crossings, 0.01);
}

TEST_F(CutPartitionTest, CutLeavingAFaceAndComingBackGivesItTwoRuns) {
  auto d = fx::boxQuarteredTop();  // quarters meet at (5, 4, 5)
  Ptr<BRepFace> q_low_left, q_low_right, q_high_right;
  for (const auto& f : zrv_test::faces_of(d)) {
    auto bb = f->boundingBox();
    if (bb->minPoint()->z() < 4.99) continue;
    const bool left = bb->maxPoint()->x() < 5.01, low = bb->maxPoint()->y() < 4.01;
    if (left && low) q_low_left = f;
    if (!left && low) q_low_right = f;
    if (!left && !low) q_high_right = f;
  }
  ASSERT_TRUE(q_low_left && q_low_right && q_high_right);
  std::vector<Vec3> cut = straight({2, 2, 5}, {6.5, 2, 5}, 10);
  for (const auto& q : straight({6.5, 3, 5}, {2, 3, 5}, 10)) cut.push_back(q);
  const auto p = _partition_cut_by_faces_v1758({q_low_left, q_low_right}, cut, job_view());
  expect_sound_partition(p, {q_low_left, q_low_right, q_low_left}, {{5, 2, 5}, {5, 3, 5}}, 0.01);
  // Faces that meet only at a vertex: the crossing is missing, named with 1-based faces.
  const auto diagonal = _partition_cut_by_faces_v1758({q_high_right, q_low_left}, straight({2, 1, 5}, {8, 7, 5}, 7),
                                                      job_view());
  EXPECT_TRUE(diagonal.segments.empty());
  EXPECT_EQ(diagonal.note, "face run 2 -> 1 has no reliable shared-edge crossing");
  // A cut that lies on one face alone.
  const auto one = _partition_cut_by_faces_v1758({q_low_left, q_low_right}, straight({1, 1, 5}, {4, 3, 5}, 5),
                                                 job_view());
  ASSERT_EQ(one.segments.size(), 1u);
  EXPECT_EQ(one.segments[0].sample_range, std::make_pair(0, 55));
  EXPECT_NE(one.note.find("singleOwningFace=ON / F1:1-56"), std::string::npos) << one.note;
}

TEST_F(CutPartitionTest, RejectedInputsGiveTheirReasons) {
  auto c = filleted_block_cut();
  const auto& top = c.faces[0];
  const auto& side = c.faces[2];
  struct Case {
    const char* name;
    std::vector<Ptr<BRepFace>> faces;
    std::vector<Vec3> cut;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"no faces", {}, c.cut, "single target face"},
      {"an absent face is dropped", {top, nullptr}, c.cut, "single target face"},
      {"one point", {top, side}, {{5, 4, 5}}, "cut polyline is too short"},
      {"repeats of one point", {top, side}, {{5, 4, 5}, {5, 4, 5}}, "cut polyline is too short"},
      {"far from both", {top, side}, straight({30, 30, 30}, {31, 30, 30}, 3),
       "face ownership incomplete at sample 1/56 (tol=0.08cm)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto p = _partition_cut_by_faces_v1758(k.faces, k.cut, job_view());
    EXPECT_TRUE(p.segments.empty());
    EXPECT_EQ(p.note, k.note);
  }
}

}  // namespace
}  // namespace splitcut_test
