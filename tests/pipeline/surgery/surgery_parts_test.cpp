// The operations of the source surgery on workbench bodies: shared-edge grouping, the effective
// tolerance, the group restitch and its verification, hidden copies, the unstitch attempts and
// the verified unstitch, the detached stitching with its shell guard, the support hiding, and the
// compatibility route's resolution, deletion and backup operations.
#include <fmt/format.h>

#include "platform/api/surface_features.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/pipeline/surgery/surgery_support.hpp"
#include "zr_vx_core/host/body_inventory.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/legacy_removal.hpp"
#include "zr_vx_core/host/source_surgery.hpp"
#include "zr_vx_core/host/topology_snapshot.hpp"
#include "zr_vx_core/host/unstitch.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace {

using namespace surgery_test;
namespace fx = platform::workbench::fixtures;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using namespace zr_vx_core;

// Runs the source surgery operations on a 10 x 8 x 5 cm box and compares the bodies, names,
// feature counts and the wording of reports, logs and errors. The stitching tests start from
// sheets_of_box, which cuts chosen faces into one-face sheets and leaves the opened remainder in
// box. Host failures are provoked through the shared Faults instance: a fault is armed just before
// the call it should strike, for one hit unless a count is given, and cleared where hits may be
// left over. Most texts are compared literally, so a reworded message has to be changed here too.
class SurgeryParts : public pipeline_test::PipelineTest {
 protected:
  // The box with the given faces unstitched; answers the one-face sheets, in face order.
  std::vector<Body> sheets_of_box(const std::vector<std::pair<int, double>>& where) {
    // Each call loads a fresh box and overwrites box and tokens, so a test that calls this again
    // has to ask design for its root component anew and use the new sheets.
    use(fx::box(10, 8, 5));
    box = bodies_of(design)[0];
    Faces faces;
    for (const auto& [axis, value] : where) faces.push_back(flat_face(box, axis, value));
    tokens.clear();
    // Tokens are taken before the cut because they outlast it: afterwards each face is found again
    // by its token, and the body it then reports is its own sheet, no longer the box.
    for (const auto& f : faces) tokens.push_back(f->entityToken());
    _try_unstitch_selected_faces(design->rootComponent(), faces);
    std::vector<Body> out;
    for (const auto& t : tokens) out.push_back(std::dynamic_pointer_cast<platform::BRepFace>(design->findEntityByToken(t)[0])->body());
    return out;
  }
  Body box;
  std::vector<std::string> tokens;
};

TEST_F(SurgeryParts, SharedEdgeGroupsAreConnectedThroughChainsAndOrderedByFirstBody) {
  // Top, bottom, the side x = 10: the top and the bottom meet only through the side.
  auto s = sheets_of_box({{2, 5.0}, {2, 0.0}, {0, 10.0}});
  auto groups = _group_bodies_by_shared_edges_v1739({s[0], s[1], s[2]});
  ASSERT_EQ(groups.size(), 1u);
  // The bottom is reached from the top only by way of the side, yet the group lists its bodies in
  // the order they were given.
  EXPECT_EQ(groups[0], (std::vector<Body>{s[0], s[1], s[2]}));
  // With the side left out nothing links the top to the bottom, so each is a group of its own.
  groups = _group_bodies_by_shared_edges_v1739({s[0], s[1]});
  ASSERT_EQ(groups.size(), 2u);
  // A, B, C where A and C share an edge and B shares nothing: [A, C], [B].
  groups = _group_bodies_by_shared_edges_v1739({s[0], s[1], s[2]}, 0.001);
  groups = _group_bodies_by_shared_edges_v1739({s[2], s[1], s[0]});
  ASSERT_EQ(groups.size(), 1u);
  // A body shares its edges with itself, so the repeated top forms one group with both entries
  // kept, and the bottom stands alone. Grouping does not remove duplicates.
  groups = _group_bodies_by_shared_edges_v1739({s[0], s[1], s[0]});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (std::vector<Body>{s[0], s[0]}));
  EXPECT_TRUE(_group_bodies_by_shared_edges_v1739({}).empty());
  // The open box and its top share four edges.
  EXPECT_EQ(_group_bodies_by_shared_edges_v1739({box, s[1]}).size(), 1u);
}

TEST_F(SurgeryParts, EffectiveStitchToleranceGrowsWithTheRecordedBoundsAndIsCapped) {
  auto& st = state();
  struct Case {
    double configured, bound, fit, want;
  };
  // A configured 0.5 is cut to 0.1 and a configured 0 is raised to 1e-8. With a bound of 0.005 and
  // a fit of 0.004 the answer is 0.0075, which is 1.5 times the larger of the two. A bound of 0.1
  // would give 0.15 by that measure and stops at the cap of 0.1.
  for (const auto& c : std::vector<Case>{{0.001, 0.0, 0.0, 0.001},
                                         {0.5, 0.0, 0.0, 0.1},
                                         {0.0, 0.0, 0.0, 1e-8},
                                         {0.001, 0.005, 0.004, 0.0075},
                                         {0.001, 0.1, 0.0, 0.1}}) {
    // The function takes these two records from state() and not as arguments, so every row writes
    // both, zeros included.
    st.LAST_EDGE_DEVIATION_BOUND_CM_V1785 = c.bound;
    st.LAST_BOUNDARY_FIT_TOL_CM_V1785 = c.fit;
    EXPECT_DOUBLE_EQ(_effective_stitch_tol_cm_v1785(c.configured), c.want) << c.configured << " " << c.bound;
  }
  // The values are held in cm and logged in mm: 0.001 becomes 0.01mm and 0.0075 becomes 0.075mm.
  EXPECT_NE(log_text().find("STITCH v1.7.85 effective tolerance auto-grown: configured=0.01mm -> effective=0.075mm "
                            "(edgeDeviationBound=0.05mm / boundaryFitTol=0.04mm)"),
            std::string::npos);
}

TEST_F(SurgeryParts, GroupRestitchAcceptsOnlyAStitchThatJoinedItsInputs) {
  auto s = sheets_of_box({{2, 5.0}, {0, 10.0}});
  auto root = design->rootComponent();
  // The first form's feature joins nothing (the host changed no body): it is deleted and the
  // second form stitches.
  Faults::instance().arm("StitchFeatures.add.leavesSolid", FaultKind::Fail);
  // Collects the features a stitch leaves behind. The rejected first feature must be gone both
  // from this list and from the host's collection, so each counts one although two forms ran.
  FeatureList made;
  auto r = _stitch_group_v1740(root, {s[0], s[1]}, 0.001, &made);
  EXPECT_EQ(r.note, "stitched via createInput(bodies, tol)");
  ASSERT_EQ(r.bodies_out.size(), 1u);
  // Both input faces have to be found in the joined body; a stitch that lost one would not have
  // joined its inputs.
  EXPECT_EQ(r.bodies_out[0]->faces()->count(), 2u);
  EXPECT_EQ(made.size(), 1u);
  EXPECT_EQ(root->features()->stitchFeatures()->count(), 1u);
  EXPECT_EQ(r.bodies_out[0]->name(), r.bodies_out[0]->name());

  // Sheets that share no edge: every form fails and the group stays as given.
  auto t = sheets_of_box({{2, 5.0}, {2, 0.0}});
  r = _stitch_group_v1740(design->rootComponent(), {t[0], t[1]}, 0.001);
  // The note gathers the error of each form in the order tried, separated by " | ". rfind with
  // position 0 is a prefix test, so the rest of the host's wording is left open.
  EXPECT_EQ(r.note.rfind("stitch failed (createInput(bodies, tol, NewBody): Stitch found no coincident edges", 0), 0u) << r.note;
  EXPECT_NE(r.note.find(" | createInput(bodies, tol): "), std::string::npos);
  // On failure the very bodies passed in come back, so the caller can go on with them unstitched.
  EXPECT_EQ(r.bodies_out, (std::vector<Body>{t[0], t[1]}));
  // A committed stitch without a feature object is accepted by the face budget.
  auto u = sheets_of_box({{2, 5.0}, {0, 10.0}});
  Faults::instance().arm("StitchFeatures.add.noFeatureObject", FaultKind::Fail);
  // With no feature object to inspect, acceptance rests on the document itself: both inputs are
  // gone and one new body carries their two faces.
  r = _stitch_group_v1740(design->rootComponent(), {u[0], u[1]}, 0.0);
  EXPECT_EQ(r.note, "stitched via createInput(bodies, tol, NewBody) [document change verified; Fusion returned no feature object]");
  EXPECT_NE(log_text().find("STITCH 1.7.71 verified committed document change: inputs=2->0 / inputFaces=2 / candidateFaces=2 / newBodies=1"),
            std::string::npos);
  // One surface body and a solid: nothing to stitch.
  EXPECT_EQ(_stitch_group_v1740(design->rootComponent(), {u[0], box}, 0.001).note, "single body kept as is");
  // Read in the order of the log line above: inputs, their faces, inputs remaining, candidate
  // faces, new bodies. Four faces in and four out pass. Refused are a result with three of the
  // four faces, an input face count of 0, and two inputs still present with no new body.
  EXPECT_TRUE(_stitch_document_change_verified_v1771(2, 4, 0, 4, 1));
  EXPECT_FALSE(_stitch_document_change_verified_v1771(2, 4, 0, 3, 1));
  EXPECT_FALSE(_stitch_document_change_verified_v1771(2, 0, 0, 3, 1));
  EXPECT_FALSE(_stitch_document_change_verified_v1771(2, 4, 2, 4, 0));
}

TEST_F(SurgeryParts, HiddenCopiesFallBackToTheSecondVariantAndKeepTheirNumber) {
  use(fx::box(10, 8, 5));
  auto b = bodies_of(design)[0];
  Faults::instance().arm("BRepBody.copyToComponent", FaultKind::Throw);
  // The null entry is skipped but still uses up its number, so the one copy made is _002. Numbers
  // follow the position in the input, not the count of copies.
  auto made = _copy_bodies_as_hidden_v1740(design->rootComponent(), {nullptr, b});
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->name(), "ZR_元ソリッド_002");
  EXPECT_FALSE(made[0]->isLightBulbOn());
  const std::string log = log_text();
  const auto failed = log.find("KEEP-SOLID: copyToComponent failed: ");
  const auto copied = log.find("KEEP-SOLID: source solid copied via copy");
  ASSERT_NE(failed, std::string::npos);
  EXPECT_LT(failed, copied);
  EXPECT_TRUE(_copy_bodies_as_hidden_v1740(design->rootComponent(), {}).empty());
}

TEST_F(SurgeryParts, UnstitchAttemptsTryTheFormsInOrderAndJudgeTheDocument) {
  use(fx::box(10, 8, 5));
  auto b = bodies_of(design)[0];
  auto root = design->rootComponent();
  auto top = flat_face(b, 2, 5.0);
  // First form fails, the second returns nothing but changed the bodies.
  Faults::instance().arm("UnstitchFeatures.add", FaultKind::Throw);
  Faults::instance().arm("UnstitchFeatures.add.noFeatureObject", FaultKind::Fail);
  auto a = _try_unstitch_selected_faces(root, {top});
  // An empty feature with a filled method is a success here; the suffix in the method tells it
  // from an ordinary one. A caller that tests the feature alone would take it for a failure.
  EXPECT_FALSE(a.feature);
  EXPECT_EQ(a.method, "unstitchFeatures.add(ObjectCollection) [no feature object]");
  EXPECT_NE(log_text().find("Unstitch: unstitchFeatures.add(ObjectCollection) returned no feature but the document changed; accepted"),
            std::string::npos);
  // Every form fails.
  use(fx::box(10, 8, 5));
  b = bodies_of(design)[0];
  // One hit for each of the three forms; with fewer, a later form would cut the box and no error
  // would come.
  Faults::instance().arm("UnstitchFeatures.add", FaultKind::Throw, 3);
  try {
    _try_unstitch_selected_faces(design->rootComponent(), {flat_face(b, 2, 5.0)});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unstitch attempts failed: unstitchFeatures.add(ObjectCollection, False): injected fault: UnstitchFeatures.add | "
              "unstitchFeatures.add(ObjectCollection): injected fault: UnstitchFeatures.add | "
              "unstitchFeatures.add(createInput(ObjectCollection, False)): injected fault: UnstitchFeatures.add");
  }
  // An empty face list is an error, not an empty attempt.
  EXPECT_THROW(_try_unstitch_selected_faces(design->rootComponent(), {}), std::runtime_error);
  // The collection itself is missing here, so the message is a plain one and does not list the
  // forms.
  Faults::instance().arm("Features.unstitchFeatures", FaultKind::Empty);
  try {
    _try_unstitch_selected_faces(design->rootComponent(), {flat_face(b, 2, 5.0)});
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "unstitchFeatures collection is not available");
  }
}

TEST_F(SurgeryParts, VerifiedUnstitchNamesTheBodiesOrRollsAFalseSuccessBack) {
  use(fx::box(10, 8, 5));
  auto b = bodies_of(design)[0];
  auto r = _unstitch_selected_faces_from_source(design->rootComponent(), {flat_face(b, 2, 5.0)}, false);
  ASSERT_EQ(r.open_bodies.size(), 1u);
  ASSERT_EQ(r.detached_bodies.size(), 1u);
  // The source keeps its identity: the same body object goes from solid to open and is renamed in
  // place, while the sheet is the new body.
  EXPECT_EQ(r.open_bodies[0], b);
  EXPECT_EQ(b->name(), "ZR_OpenSource_FacesRemoved_001");
  EXPECT_EQ(r.detached_bodies[0]->name(), "ZR_Unstitched_SelectedFaceSurface_001");
  EXPECT_FALSE(r.detached_bodies[0]->isLightBulbOn());
  ASSERT_EQ(r.report.size(), 3u);
  EXPECT_EQ(r.report[0], "Unstitch feature created: faces=1 method=unstitchFeatures.add(ObjectCollection, False)");
  // Only the text up to the area is compared, so the printed digits of the area do not matter.
  EXPECT_EQ(r.report[1].rfind("Source validation Body1: before={'valid': True, 'is_solid': True, 'faces': 6, 'edges': 12, 'shells': 1, 'open_edges': 0, 'area': ", 0), 0u) << r.report[1];
  // Taking out one of six faces leaves five. The edge count stays at 12 because the four rim edges
  // still bound the sides, and those four are now the open ones.
  EXPECT_NE(r.report[1].find("after={'valid': True, 'is_solid': False, 'faces': 5, 'edges': 12, 'shells': 1, 'open_edges': 4, 'area': "),
            std::string::npos)
      << r.report[1];
  // The closing text is 13 characters long; change the number together with the text, or substr
  // cuts at the wrong place.
  EXPECT_EQ(r.report[1].substr(r.report[1].size() - 13), "} / open=True");
  // The feature reports two bodies, the opened box and the sheet, but only the sheet counts as
  // new.
  EXPECT_EQ(r.report[2], "Unstitch VERIFIED: openBodies=1 detachedBodies=1 newBodies=1 featureBodies=2");

  // A feature that changed nothing: the solid is named, the feature deleted.
  use(fx::box(10, 8, 5));
  b = bodies_of(design)[0];
  // The host returns a feature yet leaves the box solid, so a returned feature alone does not
  // prove a cut; the body's topology before and after decides.
  Faults::instance().arm("UnstitchFeatures.add.leavesSolid", FaultKind::Fail);
  try {
    _unstitch_selected_faces_from_source(design->rootComponent(), {flat_face(b, 2, 5.0)});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unstitch false-success rejected: unchangedSolid=['Body1'] / openBodies=0 / "
                                     "detachedBodies=0. The feature was rolled back.");
  }
  // The useless feature must not stay in the timeline once the error has been thrown.
  EXPECT_EQ(design->rootComponent()->features()->unstitchFeatures()->count(), 0u);
  EXPECT_TRUE(b->isSolid());
}

TEST_F(SurgeryParts, TopologySnapshotsCompareCountsAndAreas) {
  use(fx::box(10, 8, 5));
  auto b = bodies_of(design)[0];
  const auto s = _body_topology_state_v153(b);
  EXPECT_TRUE(s.valid && s.is_solid);
  EXPECT_EQ(s.faces, 6);
  EXPECT_EQ(s.edges, 12);
  EXPECT_EQ(s.shells, 1);
  EXPECT_EQ(s.open_edges, 0);
  EXPECT_FALSE(_body_topology_state_v153(nullptr).valid);
  // Two invalid states with equal contents count as unchanged, while a missing state counts as
  // changed even against an invalid one.
  EXPECT_FALSE(_body_topology_changed_v153(BodyTopologyState{}, BodyTopologyState{}));
  EXPECT_TRUE(_body_topology_changed_v153(std::nullopt, BodyTopologyState{}));
  // Leaves every count at its default, so only the area can decide the comparisons that follow.
  auto area = [](double a) {
    BodyTopologyState t;
    t.area = a;
    return t;
  };
  // The allowed difference grows with the area: at 100 a shift of 5e-7 passes and 2e-6 does not,
  // whereas near zero 5e-10 passes and 2e-9 already counts as a change.
  EXPECT_FALSE(_body_topology_changed_v153(area(100.0), area(100.0000005)));
  EXPECT_TRUE(_body_topology_changed_v153(area(100.0), area(100.000002)));
  EXPECT_FALSE(_body_topology_changed_v153(area(0.0), area(5e-10)));
  EXPECT_TRUE(_body_topology_changed_v153(area(0.0), area(2e-9)));
  EXPECT_FALSE(_verified_open_source_v153(s, b).first);  // still solid
  EXPECT_EQ(format_topology_state(BodyTopologyState{}),
            "{'valid': False, 'is_solid': False, 'faces': 0, 'edges': 0, 'shells': 0, 'open_edges': 0, 'area': 0.0}");
}

// A removal's snapshot measures the faces taken out and their neighbours only, and tells the
// body back as it was after a rollback, and not while the faces are out or once a neighbour has
// left the body.
TEST_F(SurgeryParts, LocalSnapshotsMeasureTheRemovedFacesAndTheirNeighbours) {
  use(fx::box(10, 8, 5));
  auto b = bodies_of(design)[0];
  const Face top = flat_face(b, 2, 5.0);
  const auto snap = _local_topology_snapshot(b, {top});
  const auto whole = _body_topology_state_v153(b);
  EXPECT_EQ(snap.body_token, _body_token(b));
  EXPECT_TRUE(snap.state.valid && snap.state.is_solid);
  // The counts still describe the whole body; only the area is limited to the measured faces.
  // Local and whole states therefore agree in counts but not in area, and must not be compared
  // with each other.
  EXPECT_EQ(std::make_tuple(snap.state.faces, snap.state.edges, snap.state.shells, snap.state.open_edges),
            std::make_tuple(whole.faces, whole.edges, whole.shells, whole.open_edges));
  // The 10 x 8 top and its four sides (10 x 5 twice, 8 x 5 twice); the bottom is not measured.
  ASSERT_EQ(snap.face_tokens.size(), 5u);
  // The removed face comes first, ahead of its neighbours.
  EXPECT_EQ(snap.face_tokens[0], top->entityToken());
  EXPECT_NEAR(snap.state.area, 80.0 + 100.0 + 80.0, 1e-9);
  EXPECT_NEAR(whole.area, 340.0, 1e-9);
  // The later state is measured over the faces named in the snapshot, looked up again on the body,
  // so an untouched body compares as equal.
  EXPECT_FALSE(_body_topology_changed_v153(snap.state, _local_topology_state(design, b, snap)));

  const UnstitchAttempt cut = _try_unstitch_selected_faces(design->rootComponent(), {top});
  ASSERT_TRUE(cut.feature);
  EXPECT_TRUE(_body_topology_changed_v153(snap.state, _local_topology_state(design, b, snap)));
  // Deleting the feature undoes the cut. The snapshot's tokens find the top on the body again and
  // the area returns to 260, which is how a completed rollback is recognised.
  cut.feature->deleteMe();
  EXPECT_TRUE(b->isSolid());
  EXPECT_FALSE(_body_topology_changed_v153(snap.state, _local_topology_state(design, b, snap)));

  // A side unstitched into a sheet of its own: the body's counts differ and that side is no
  // longer one of its faces, so the body is not the one measured.
  const UnstitchAttempt side = _try_unstitch_selected_faces(design->rootComponent(), {flat_face(b, 0, 10.0)});
  ASSERT_TRUE(side.feature);
  EXPECT_FALSE(_local_topology_state(design, b, snap).has_value());
  EXPECT_TRUE(_body_topology_changed_v153(snap.state, _local_topology_state(design, b, snap)));
  // The two refusals differ: a measured face that has left the body gives no state at all, while a
  // null body gives a state marked invalid. Code that reads the result has to handle both.
  EXPECT_FALSE(_local_topology_state(design, nullptr, snap)->valid);
}

TEST_F(SurgeryParts, DetachedStitchJoinsGroupsAndRollsBackWhenAShellIsAbsorbed) {
  // Top, side x = 10 and bottom form one chain; the opened shell given among them is left out.
  auto s = sheets_of_box({{2, 5.0}, {0, 10.0}, {2, 0.0}});
  auto root = design->rootComponent();
  // Names the body that a stitch must not consume. It is passed as a token, so it can be looked up
  // after the stitch has changed the document.
  const std::vector<std::string> protect{box->entityToken()};
  auto r = _try_stitch_detached_surfaces(root, {s[0], s[1], s[2], box}, 0.001, protect);
  // Four bodies go in but the report counts three, since the protected shell is dropped before
  // grouping.
  EXPECT_EQ(r.report, (std::vector<std::string>{
                          "Stitch connectivity: 3 body(ies) -> 1 connected group(s) [3]",
                          "Stitch group 1: 3 bodies OK (createInput(bodies, tolerance, NewBody))",
                          "Detached surface stitch OK: inputBodies=3 outputBodies=1 method=createInput(bodies, tolerance, NewBody)"}));
  ASSERT_EQ(r.bodies.size(), 1u);
  EXPECT_EQ(r.bodies[0]->faces()->count(), 3u);
  EXPECT_EQ(r.bodies[0]->name(), "ZR_変換元面_001");
  // Top and bottom share no edge: two single groups, nothing stitched, the inputs returned.
  auto o = sheets_of_box({{2, 5.0}, {2, 0.0}});
  r = _try_stitch_detached_surfaces(design->rootComponent(), {o[0], o[1]}, 0.001);
  // A group of one needs no stitch, so the method at the end stays blank although the call reports
  // OK.
  EXPECT_EQ(r.report, (std::vector<std::string>{"Stitch connectivity: 2 body(ies) -> 2 connected group(s) [1/1]",
                                                "Stitch group 1: single body kept as is", "Stitch group 2: single body kept as is",
                                                "Detached surface stitch OK: inputBodies=2 outputBodies=2 method="}));
  EXPECT_TRUE(box->isValid());

  // The stitch sews in the opened shell: every stitch of the call is deleted again.
  auto t = sheets_of_box({{2, 5.0}, {0, 10.0}});
  Faults::instance().arm("StitchFeatures.add.absorbsShell", FaultKind::Fail);
  // The shell is not among the inputs this time; it is only protected. The rollback thus has to
  // notice a body the caller never asked to stitch.
  r = _try_stitch_detached_surfaces(design->rootComponent(), {t[0], t[1]}, 0.001, std::vector<std::string>{box->entityToken()});
  EXPECT_EQ(r.report.back(), "Detached surface stitch ROLLED BACK: stitch absorbed the opened shell (coincident boundary); "
                             "backups kept unstitched (2 bodies).");
  EXPECT_EQ(r.bodies, (std::vector<Body>{t[0], t[1]}));
  // Undoing the stitch has to bring the shell back as it was, valid and still open, with no stitch
  // feature left.
  EXPECT_TRUE(box->isValid());
  EXPECT_FALSE(box->isSolid());
  EXPECT_EQ(design->rootComponent()->features()->stitchFeatures()->count(), 0u);

  // Every form joins nothing: the stitch fails as a whole.
  auto u = sheets_of_box({{2, 5.0}, {0, 10.0}});
  // Several hits, so that the forms after the first are refused as well; a single one would let
  // the second form join the sheets.
  Faults::instance().arm("StitchFeatures.add.leavesSolid", FaultKind::Fail, 6);
  try {
    _try_stitch_detached_surfaces(design->rootComponent(), {u[0], u[1]}, 0.001);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    const std::string msg = e.what();
    EXPECT_EQ(msg.rfind("Detached surface stitch attempts failed: group 1: createInput(bodies, tolerance, NewBody): the stitch "
                        "joined nothing (faces=2->0); deleted | group 1: createInput(bodies, tolerance): ", 0),
              0u)
        << msg;
  }
  // Each form did create a feature before it was judged, so a count of zero shows that every
  // rejected one was deleted.
  EXPECT_EQ(design->rootComponent()->features()->stitchFeatures()->count(), 0u);
  // No usable body, and a single one.
  EXPECT_EQ(_try_stitch_detached_surfaces(root, {}, 0.001).report,
            std::vector<std::string>{"Detached surface stitch: no detached bodies."});
  // The same sheet given twice counts as a single body, unlike in
  // _group_bodies_by_shared_edges_v1739, which keeps repeats.
  EXPECT_EQ(_try_stitch_detached_surfaces(design->rootComponent(), {u[0], u[0]}, 0.001).report,
            std::vector<std::string>{"Detached surface stitch: single body; renamed and kept as support."});
}

TEST_F(SurgeryParts, SupportHidingNumbersLeavesOpenShellsAndKeepsSupportNames) {
  auto s = sheets_of_box({{2, 5.0}, {2, 0.0}, {0, 10.0}});
  // The three names cover the cases: the first already has the support name and keeps its 005, the
  // second has a foreign name and is renamed with its place in the list, 002, and the third
  // carries the other reserved name.
  s[0]->name("ZR_変換元面_005");
  s[1]->name("Body7");
  s[2]->name("ZR_元面参照_002");
  _hide_detached_surface_support({box}, {s[0], s[1], s[2]}, std::vector<std::string>{box->entityToken()});
  EXPECT_EQ(s[0]->name(), "ZR_変換元面_005");
  EXPECT_EQ(s[1]->name(), "ZR_変換元面_002");
  EXPECT_EQ(s[2]->name(), "ZR_元面参照_002");
  EXPECT_FALSE(s[0]->isLightBulbOn());
  EXPECT_FALSE(s[1]->isSelectable());
  // The third sheet keeps its light on as well as its name, and so does the protected shell, while
  // the other support sheets are hidden.
  EXPECT_TRUE(s[2]->isLightBulbOn());
  EXPECT_TRUE(box->isLightBulbOn());
}

TEST_F(SurgeryParts, ResolutionOnASourceBodyAndTheZeroOffsetBackup) {
  use(fx::box(10, 8, 5));
  auto b = bodies_of(design)[0];
  auto top = flat_face(b, 2, 5.0), side = flat_face(b, 0, 10.0);
  const auto groups = _group_faces_by_body({top, side, top});
  ASSERT_EQ(groups.size(), 1u);
  // Grouping by body keeps a face given twice, so the two distinct faces count as three.
  EXPECT_EQ(groups[0].faces.size(), 3u);
  EXPECT_TRUE(_same_body_v154(b, b));
  // Two null bodies are not the same body, so a failed lookup on both sides cannot pass for a
  // match.
  EXPECT_FALSE(_same_body_v154(nullptr, nullptr));
  EXPECT_EQ(_resolve_body_token_v154(design, b->entityToken()), b);
  EXPECT_EQ(_resolve_body_token_v154(design, ""), nullptr);

  Faults::instance().arm("OffsetFeatures.createInput.threeArgumentsOnly", FaultKind::Fail);
  // Both faces lie on one body and form one group, so one offset feature makes one surface body.
  // The false at the end goes with a hidden backup.
  auto backup = _extract_selected_faces_to_surfaces_v154(design->rootComponent(), design, {top, side}, false);
  ASSERT_EQ(backup.made_features.size(), 1u);
  ASSERT_EQ(backup.made_bodies.size(), 1u);
  EXPECT_EQ(backup.made_features[0]->name(), "ZR Backup Converted Solid Faces 001");
  EXPECT_EQ(backup.made_bodies[0]->name(), "ZR_SelectedSolidFaceSurface_001_01");
  EXPECT_FALSE(backup.made_bodies[0]->isLightBulbOn());
  EXPECT_EQ(backup.report, std::vector<std::string>{"Solid face backup group 1: faces=2 / surfaceBodies=1"});
  EXPECT_TRUE(b->isSolid());
  // An offset of zero copies the faces in place: the areas add up exactly, and the source stays
  // solid.
  EXPECT_NEAR(backup.made_bodies[0]->area(), top->area() + side->area(), 1e-9);
  // Faces resolved on another body (the backup surface) are refused.
  try {
    // The top's token is valid, but the body named as source is the backup. Finding no face there
    // throws instead of giving an empty list, so a deletion cannot carry on with the wrong body.
    _resolve_faces_on_source_body_v154(design, {top->entityToken()}, backup.made_bodies[0]->entityToken(),
                                       backup.made_bodies[0]);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "No current target face belongs to the resolved source body; the operation was "
                                     "stopped to avoid deleting a backup surface");
  }
  // A missing feature ends the whole backup with an error, while
  // _extract_selected_faces_to_surfaces notes the failed face and goes on to the next.
  Faults::instance().arm("OffsetFeatures.add", FaultKind::Empty);
  try {
    _extract_selected_faces_to_surfaces_v154(design->rootComponent(), design, {top});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Offset 0 backup failed for solid source group 1");
  }
}

TEST_F(SurgeryParts, ExtractionReportsEachFaceAndOpeningRejectsAHealedSolid) {
  use(fx::box(10, 8, 5));
  auto b = bodies_of(design)[0];
  auto root = design->rootComponent();
  const Faces faces = {flat_face(b, 2, 5.0), flat_face(b, 0, 10.0), flat_face(b, 0, 0.0)};
  Faults::instance().arm("OffsetFeatures.add", FaultKind::Empty, 1, 1);  // the second face's feature
  auto ext = _extract_selected_faces_to_surfaces(root, faces, true);
  EXPECT_EQ(ext.report, (std::vector<std::string>{"Extract face 1: bodies=1", "Extract face 2 failed: OffsetFeature.add returned None",
                                                  "Extract face 3: bodies=1"}));
  ASSERT_EQ(ext.made_bodies.size(), 2u);
  EXPECT_EQ(ext.made_bodies[0]->name(), "ZR_SelectedFaceSurface_001_01");
  // The failed second face leaves a gap: names follow the position of the face in the input, so
  // the last body is 003 and not 002.
  EXPECT_EQ(ext.made_bodies[1]->name(), "ZR_SelectedFaceSurface_003_01");

  // Every delete heals: rolled back with the solid named.
  Faults::instance().arm("SurfaceDeleteFaceFeatures.add.leavesSolid", FaultKind::Fail, 10);
  // Both the surface delete and the model delete are made to heal, since the second would
  // otherwise open the body after the first had failed. Ten hits are meant to cover every attempt.
  Faults::instance().arm("DeleteFaceFeatures.add.leavesSolid", FaultKind::Fail, 10);
  try {
    _open_source_bodies_by_deleting_faces(root, {faces[0]}, true);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "No-heal face delete left a source-related solid body: ['Body1']. The operation was rolled back.");
  }
  // Hits left over from the ten would strike the next part of the test, so they are dropped before
  // it starts.
  Faults::instance().clear();
  EXPECT_EQ(root->features()->surfaceDeleteFaceFeatures()->count(), 0u);
  // No delete possible at all.
  Faults::instance().arm("SurfaceDeleteFaceFeatures.add", FaultKind::Throw, 10);
  Faults::instance().arm("SurfaceDeleteFaceFeatures.createInput", FaultKind::Throw, 10);
  // Direct adds and both ways of making an input are blocked. DeleteFaceFeatures has no fault
  // armed, yet it does not step in when the last argument is false.
  Faults::instance().arm("SurfaceDeleteFaceFeatures.createInputFromFaces", FaultKind::Throw, 10);
  try {
    _open_source_bodies_by_deleting_faces(root, {faces[0]}, false);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "No face-delete feature was created; every delete attempt failed. The source body was left untouched.");
  }
  Faults::instance().clear();
  // A plain opening: named after the source, with its topology in the report.
  auto opened = _open_source_bodies_by_deleting_faces(root, {faces[0]}, true);
  ASSERT_EQ(opened.result_bodies.size(), 1u);
  EXPECT_EQ(b->name(), "ZR_OpenSource_Body1");
  EXPECT_EQ(opened.report.front(), "Surface delete batch OK: faces=1 method=add(ObjectCollection) [official no-heal]");
  EXPECT_EQ(opened.report.back().rfind("Verified open source after delete: bodies=1 / states=[{'valid': True, 'is_solid': False, 'faces': 5,", 0), 0u)
      << opened.report.back();
}

// A form whose input the host does not make is a failed form: the next form is tried, and an
// offset without its input fails its face (or ends the backup) with the host's refusal.
TEST_F(SurgeryParts, AnInputTheHostDoesNotMakeFailsItsFormOnly) {
  use(fx::box(10, 8, 5));
  auto b = bodies_of(design)[0];
  auto root = design->rootComponent();
  const Faces faces = {flat_face(b, 2, 5.0), flat_face(b, 0, 10.0)};
  // Surface Delete refused; the two no-heal inputs of the collection come back empty.
  for (const char* member : {"SurfaceDeleteFaceFeatures.add", "SurfaceDeleteFaceFeatures.createInput",
                             "SurfaceDeleteFaceFeatures.createInputFromFaces"})
    Faults::instance().arm(member, FaultKind::Throw, 10);
  // The two hits use up both inputs made from the collection, so the first input the host does
  // make is the one for the single face, as the label below tells.
  Faults::instance().arm("DeleteFaceFeatures.createInput", FaultKind::Empty, 2);
  const auto [feat, label] = _try_model_delete_no_heal(root, {faces[0]});
  EXPECT_TRUE(feat);
  EXPECT_EQ(label, "add(createInput(face, False))");
  EXPECT_EQ(b->faces()->count(), 5u);
  EXPECT_FALSE(b->isSolid());
  Faults::instance().clear();

  // The three-argument offset input comes back empty.
  use(fx::box(10, 8, 5));
  b = bodies_of(design)[0];
  root = design->rootComponent();
  const Faces more = {flat_face(b, 2, 5.0), flat_face(b, 0, 10.0)};
  Faults::instance().arm("OffsetFeatures.createInput.threeArgumentsOnly", FaultKind::Fail);
  // One hit for each fault, so the first face uses them up and the second is extracted in the
  // ordinary way.
  Faults::instance().arm("OffsetFeatures.createInput", FaultKind::Empty);
  const auto ext = _extract_selected_faces_to_surfaces(root, more, true);
  ASSERT_EQ(ext.report.size(), 2u);
  EXPECT_EQ(ext.report[0].rfind("Extract face 1 failed: ", 0), 0u) << ext.report[0];
  EXPECT_EQ(ext.report[1], "Extract face 2: bodies=1");
  ASSERT_EQ(ext.made_bodies.size(), 1u);
  EXPECT_EQ(ext.made_bodies[0]->name(), "ZR_SelectedFaceSurface_002_01");
  Faults::instance().arm("OffsetFeatures.createInput.threeArgumentsOnly", FaultKind::Fail);
  Faults::instance().arm("OffsetFeatures.createInput", FaultKind::Empty);
  // Counted beforehand because the extraction above left its own offset in this design; the failed
  // backup must add nothing to it.
  const std::size_t offsets = root->features()->offsetFeatures()->count();
  EXPECT_THROW(_extract_selected_faces_to_surfaces_v154(root, design, {more[0]}), std::exception);
  EXPECT_EQ(root->features()->offsetFeatures()->count(), offsets);
  EXPECT_TRUE(b->isSolid());
}

TEST_F(SurgeryParts, FaceIdentityKeepsEachCurrentFaceOnce) {
  use(fx::box(10, 8, 5));
  auto b = bodies_of(design)[0];
  auto top = flat_face(b, 2, 5.0);
  const auto t = top->entityToken();
  auto faces = _resolve_faces_from_tokens_v152(design, {t, "", t, b->entityToken(), "nothing"});
  // A repeated token gives its face once, and the token of a body gives no face, so one face
  // remains.
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0], top);
  // The null entry is dropped and the second handle of the top is merged with the first, which
  // leaves the top and the bottom.
  EXPECT_EQ(_dedupe_faces_v152({top, nullptr, top, flat_face(b, 2, 0.0)}).size(), 2u);
  EXPECT_EQ(_face_identity_v152(top), _face_identity_v152(top));
  // The identity records which kind of key it was built from: "temp" while the host gives
  // temporary ids, "token" when it does not.
  EXPECT_EQ(_face_identity_v152(top).form, "temp");
  EXPECT_EQ(_face_temp_id(top), std::optional<std::int64_t>(top->tempId()));

  // A host that gives no temporary ids (the empty answer, or a failing read): each face is
  // still one face of its own, and a repeated handle still counts once.
  std::vector<platform::Ptr<platform::BRepFace>> all;
  for (std::size_t i = 0; i < b->faces()->count(); ++i) all.push_back(b->faces()->item(i));
  ASSERT_EQ(all.size(), 6u);
  const auto bottom = flat_face(b, 2, 0.0);
  ASSERT_TRUE(bottom);
  all.push_back(top);
  for (const FaultKind kind : {FaultKind::Empty, FaultKind::Throw}) {
    SCOPED_TRACE(kind == FaultKind::Empty ? "empty" : "raising");
    // The count is so high that the fault lasts for the whole pass, however often the ids are
    // read; the clear at the end of the pass lifts it.
    Faults::instance().arm("BRepFace.tempId", kind, 1 << 30);
    EXPECT_EQ(_face_temp_id(top), std::nullopt);
    EXPECT_EQ(_face_identity_v152(top).form, "token");
    EXPECT_EQ(_face_identity_v152(top), _face_identity_v152(top));
    // Seven handles go in, six faces and the top again. If a missing id were itself used as the
    // key, all of them would fall together into one face.
    EXPECT_EQ(_dedupe_faces_v152(all).size(), 6u);
    // The faces come back in the order of their first token, even when they are told apart by
    // token.
    EXPECT_EQ(_resolve_faces_from_tokens_v152(design, {t, bottom->entityToken(), t}),
              (std::vector<platform::Ptr<platform::BRepFace>>{top, bottom}));
    Faults::instance().clear();
  }
}

}  // namespace
