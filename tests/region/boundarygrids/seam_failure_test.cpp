// A region whose shared edge the host samples with a point at infinity: the seam search fails,
// the failure is reported and logged, and the region still gets its clamped, relaxed grid.
#include <gtest/gtest.h>

#include <limits>

#include "tests/region/boundarygrids/grid_truth.hpp"
#include "zr_vx_core/region/boundary_fallback_grids.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/region/perimeter_grid.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/shell/errors.hpp"

namespace {

using namespace boundarygrids_test;
using namespace zr_vx_core;

// A curve evaluator that answers every interior parameter with a point at +infinity in x.
class InfiniteCurve : public platform::CurveEvaluator3D {
 public:
  explicit InfiniteCurve(Ptr<platform::CurveEvaluator3D> real) : real_(std::move(real)) {}
  bool getParameterExtents(double& a, double& b) override { return real_->getParameterExtents(a, b); }
  bool getPointAtParameter(double t, Ptr<platform::Point3D>& p) override {
    if (!real_->getPointAtParameter(t, p) || !p) return false;
    p = platform::Point3D::create(std::numeric_limits<double>::infinity(), p->y(), p->z());
    return true;
  }
  bool getPointsAtParameters(const std::vector<double>& ts, std::vector<Ptr<platform::Point3D>>& ps) override {
    return real_->getPointsAtParameters(ts, ps);
  }
  bool getStrokes(double a, double b, double tol, std::vector<Ptr<platform::Point3D>>& ps) override {
    return real_->getStrokes(a, b, tol, ps);
  }
  bool getLengthAtParameter(double a, double b, double& l) override { return real_->getLengthAtParameter(a, b, l); }
  bool getParameterAtPoint(const Ptr<platform::Point3D>& p, double& t) override {
    return real_->getParameterAtPoint(p, t);
  }

 private:
  Ptr<platform::CurveEvaluator3D> real_;
};

// The same edge, sampled through the infinite curve.
class InfiniteEdge : public platform::BRepEdge {
 public:
  explicit InfiniteEdge(Ptr<platform::BRepEdge> real) : real_(std::move(real)) {}
  Ptr<platform::CurveEvaluator3D> evaluator() override { return std::make_shared<InfiniteCurve>(real_->evaluator()); }
  platform::Curve3DTypes curveType() override { return real_->curveType(); }
  Ptr<platform::BRepVertex> startVertex() override { return real_->startVertex(); }
  Ptr<platform::BRepVertex> endVertex() override { return real_->endVertex(); }
  Ptr<platform::BRepFaces> faces() override { return real_->faces(); }
  Ptr<platform::BRepCoEdges> coEdges() override { return real_->coEdges(); }
  Ptr<platform::BRepBody> body() override { return real_->body(); }
  double length() override { return real_->length(); }
  int tempId() override { return real_->tempId(); }
  std::string entityToken() const override { return real_->entityToken(); }

 private:
  Ptr<platform::BRepEdge> real_;
};

class EdgeList : public platform::BRepEdges {
 public:
  explicit EdgeList(std::vector<Ptr<platform::BRepEdge>> items) : items_(std::move(items)) {}
  std::size_t count() const override { return items_.size(); }
  Ptr<platform::BRepEdge> item(std::size_t i) const override { return items_.at(i); }

 private:
  std::vector<Ptr<platform::BRepEdge>> items_;
};

// A face whose edge list hands out `shared` (by token) as an infinite edge; all else is the face's.
class FaceWithInfiniteEdge : public platform::BRepFace {
 public:
  FaceWithInfiniteEdge(Ptr<platform::BRepFace> real, std::string shared) : real_(std::move(real)), shared_(std::move(shared)) {}
  Ptr<platform::BRepBody> body() override { return real_->body(); }
  Ptr<platform::BRepLoops> loops() override { return real_->loops(); }
  Ptr<platform::BRepEdges> edges() override {
    std::vector<Ptr<platform::BRepEdge>> out;
    auto edges = real_->edges();
    for (std::size_t i = 0; i < edges->count(); ++i) {
      auto e = edges->item(i);
      out.push_back(e->entityToken() == shared_ ? std::make_shared<InfiniteEdge>(e) : e);
    }
    return std::make_shared<EdgeList>(std::move(out));
  }
  Ptr<platform::BRepVertices> vertices() override { return real_->vertices(); }
  Ptr<platform::SurfaceEvaluator> evaluator() override { return real_->evaluator(); }
  Ptr<platform::Surface> geometry() override { return real_->geometry(); }
  Ptr<platform::MeshManager> meshManager() override { return real_->meshManager(); }
  bool isParamReversed() override { return real_->isParamReversed(); }
  double area() override { return real_->area(); }
  Ptr<platform::BoundingBox3D> boundingBox() override { return real_->boundingBox(); }
  Ptr<platform::Point3D> pointOnFace() override { return real_->pointOnFace(); }
  int tempId() override { return real_->tempId(); }
  std::string entityToken() const override { return real_->entityToken(); }

 private:
  Ptr<platform::BRepFace> real_;
  std::string shared_;
};

class SeamFailureTest : public HostTest {};

TEST_F(SeamFailureTest, AnUnsampleableSeamIsReportedAndTheGridStillComes) {
  auto d = platform::workbench::fixtures::lPlateSplitTop();
  Ptr<platform::BRepFace> square, arm;
  for (const auto& f : faces_of(d)) {
    const auto [lo, hi] = zrv_test::face_bounds(f);
    if (std::abs(lo[2] - 1) > 1e-9 || std::abs(hi[2] - 1) > 1e-9) continue;
    if (std::abs(lo[0]) < 1e-9 && std::abs(hi[0] - 4) < 1e-9 && std::abs(hi[1] - 4) < 1e-9) square = f;
    if (std::abs(lo[0] - 4) < 1e-9 && std::abs(hi[0] - 10) < 1e-9) arm = f;
  }
  ASSERT_TRUE(square && arm);
  // The edge both faces list: x = 4 from y = 0 to 4.
  std::string shared;
  auto edges = square->edges();
  for (std::size_t i = 0; i < edges->count(); ++i) {
    auto e = edges->item(i);
    auto a = e->startVertex()->geometry(), b = e->endVertex()->geometry();
    if (std::abs(a->x() - 4) < 1e-9 && std::abs(b->x() - 4) < 1e-9) shared = e->entityToken();
  }
  ASSERT_FALSE(shared.empty());
  const std::vector<Ptr<platform::BRepFace>> faces{std::make_shared<FaceWithInfiniteEdge>(square, shared),
                                                   std::make_shared<FaceWithInfiniteEdge>(arm, shared)};

  const RegionBoundaryGrid r = _build_region_boundary_grid(faces, 10, 10, 16, 0.001, 48);
  EXPECT_EQ(r.info.internal_seam_reports, "internal seam lock failed: internal seam sample is not finite");
  EXPECT_EQ(r.info.internal_seams, 0);
  EXPECT_EQ(r.info.internal_seams_locked, 0);
  EXPECT_EQ(log_count("internal seam lock failed:"), 1);
  // The grid is whole: relaxed on the plate, its rim on the 10 x 4 perimeter.
  EXPECT_EQ(r.info.relax_iters, 30);
  EXPECT_EQ(r.info.bad_cells, 0);
  EXPECT_EQ(r.info.folds, 0);
  ASSERT_EQ(r.grid.size(), static_cast<std::size_t>(r.info.grid_v + 1));
  for (const auto& row : r.grid) {
    ASSERT_EQ(row.size(), static_cast<std::size_t>(r.info.grid_u + 1));
    for (const Vec3& p : row) EXPECT_NEAR(p[2], 1.0, 1e-9);
  }
  for (const Vec3& p : border_nodes(r.grid))
    EXPECT_LT(std::min({std::abs(p[0]), std::abs(p[0] - 10), std::abs(p[1]), std::abs(p[1] - 4)}), 1e-9);
  // Without the failing seam the same region locks it.
  const RegionBoundaryGrid ok = _build_region_boundary_grid({square, arm}, 10, 10, 16, 0.001, 48);
  EXPECT_EQ(ok.info.internal_seams_locked, 1);
}

// The user's abort is no failure of a guarded step: it leaves the seam search and the
// candidate search and ends the build.
TEST_F(SeamFailureTest, AnAbortInsideTheGuardedStepsEndsTheBuild) {
  auto d = platform::workbench::fixtures::lPlateSplitTop();
  std::vector<Ptr<platform::BRepFace>> faces;
  for (const auto& f : faces_of(d)) {
    const auto [lo, hi] = zrv_test::face_bounds(f);
    if (std::abs(lo[2] - 1) < 1e-9 && std::abs(hi[2] - 1) < 1e-9 && hi[1] < 4 + 1e-9) faces.push_back(f);
  }
  ASSERT_EQ(faces.size(), 2u);
  Faults::instance().clear();
  (void)_region_perimeter_loop(faces, 48, 0.001);
  const int perimeter_reads = Faults::instance().calls("BRepFace.edges");
  Faults::instance().clear();
  // Every edge listing after the perimeter's, that is the seam search's, is interrupted.
  Faults::instance().arm_error("BRepFace.edges", std::make_exception_ptr(UserAbort("esc")), 1000, perimeter_reads);
  EXPECT_THROW(_build_region_boundary_grid(faces, 10, 10, 16, 0.001, 48), UserAbort);
  EXPECT_EQ(log_count("internal seam lock failed"), 0);
  Faults::instance().clear();

  // The perimeter grid: the first surface evaluation after the outer loop's sampling lies in
  // the first candidate.
  auto box = platform::workbench::fixtures::box(10, 4, 3);
  const auto face = faces_of(box)[0];
  (void)_sample_outer_boundary(face, 16, 0.001);
  const int sampling_evals = Faults::instance().calls("SurfaceEvaluator.getPointAtParameter");
  Faults::instance().clear();
  Faults::instance().arm_error("SurfaceEvaluator.getPointAtParameter", std::make_exception_ptr(UserAbort("esc")), 1000000,
                               sampling_evals);
  EXPECT_THROW(_build_v26_perimeter_uv_coons_grid(face, 8, 8, 16, 0.001, 48), UserAbort);
}

}  // namespace
