// The projection factory and the adapter over a native projection.
#include <gtest/gtest.h>

#include "tests/support/mesh_shapes.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

using namespace zr_vx_core;
namespace zv = zr_vantro_engine;

namespace {

// A stand-in accelerator whose projection answers from a pure projection of the mesh it was
// given, offset by a marker so that its answers can be told apart.
class FakeNativeProjection : public zv::NativeTriProjection {
 public:
  FakeNativeProjection(const std::vector<Vec3>& nodes, const std::vector<long long>& idx) : pure_(nodes, idx) {}
  bool valid() const override { return pure_.valid(); }
  long long tri_count() const override { return 777; }
  zv::ProjectionHit project(const Vec3& p) const override {
    ++calls;
    const ProjectionHit h = pure_.project(p);
    return zv::ProjectionHit{h.q, h.ok, h.dist + 1.0};
  }
  mutable int calls = 0;

 private:
  TriProjection pure_;
};

class FakeAccelerator : public zv::NativeAccelerator {
 public:
  std::shared_ptr<zv::NativeTriProjection> TriProjection(const std::vector<zv::Vec3>& nodes,
                                                         const std::vector<long long>& indices) const override {
    return std::make_shared<FakeNativeProjection>(nodes, indices);
  }
  zv::NativeRelaxResult relax_native(const std::vector<zv::Vec3>&, const std::vector<bool>&,
                                     const std::vector<std::array<long long, 4>>&,
                                     const std::shared_ptr<zv::NativeTriProjection>&, long long, double,
                                     std::optional<long long>, const zv::ProgressFn&) const override {
    return {};
  }
};

struct FactoryTest : ::testing::Test {
  void TearDown() override { zv::reset_engine_state(); }
};

}  // namespace

TEST_F(FactoryTest, PureProjectionWithoutAccelerator) {
  zv::reset_engine_state();
  // Four nodes, three index triples of which one repeats a node.
  const std::vector<Vec3> nodes{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  auto [proj, n] = _make_tri_projection(nodes, {0, 1, 2, 0, 2, 3, 1, 1, 2});
  ASSERT_TRUE(proj);
  EXPECT_EQ(n, 2);  // the triangles the pure projection kept
  EXPECT_NE(dynamic_cast<const TriProjection*>(proj.get()), nullptr);
  EXPECT_TRUE(proj->valid());
  EXPECT_NEAR(proj->project({0.5, 0.5, 2}).dist, 2.0, 1e-15);

  auto [bad, nb] = _make_tri_projection(nodes, {0, 0, 1});
  EXPECT_FALSE(bad->valid());
  EXPECT_EQ(nb, 0);
}

TEST_F(FactoryTest, NativeAdapterAndItsShadow) {
  // The add-in loads the engine once; the accelerator is then probed as at a load that finds it.
  ASSERT_TRUE(_ensure_engine());
  zv::load_engine([] { return std::make_shared<const FakeAccelerator>(); });
  ASSERT_TRUE(zv::NATIVE_AVAILABLE);
  zrv_test::TriMesh m = zrv_test::patch_mesh(4.0, 6);
  std::vector<Vec3> nodes = m.nodes;
  std::vector<long long> idx = m.indices;
  auto [proj, n] = _make_tri_projection(nodes, idx);
  const auto* adapter = dynamic_cast<const NativeProjAdapter*>(proj.get());
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(n, 777);
  EXPECT_TRUE(adapter->valid());

  // project comes from the native object, unchanged.
  const Vec3 p{2.0, 2.0, 3.0};
  const ProjectionHit nh = adapter->project(p);
  TriProjection reference(m.nodes, m.indices);
  EXPECT_DOUBLE_EQ(nh.dist, reference.project(p).dist + 1.0);

  // The adapter holds its own copy: changing the caller's lists afterwards does not reach the
  // shadow built later.
  for (auto& v : nodes) v[2] += 50.0;
  idx.assign(idx.size(), 0);
  EXPECT_EQ(adapter->shadow_state(), NativeProjAdapter::ShadowState::NotBuilt);
  const ProjectionHitEx ex = adapter->project_ex(p);
  EXPECT_EQ(adapter->shadow_state(), NativeProjAdapter::ShadowState::Built);
  const ProjectionHitEx want = reference.project_ex(p);
  EXPECT_EQ(ex.q, want.q);
  EXPECT_EQ(ex.dist, want.dist);
  ASSERT_TRUE(ex.normal.has_value());
  EXPECT_EQ(*ex.normal, *want.normal);
}

TEST_F(FactoryTest, AdapterWithoutNodesAnswersFromNative) {
  zrv_test::TriMesh m = zrv_test::patch_mesh(2.0, 2);
  auto native = std::make_shared<FakeNativeProjection>(m.nodes, m.indices);
  NativeProjAdapter adapter(native);
  const ProjectionHitEx ex = adapter.project_ex({1, 1, 5});
  EXPECT_FALSE(ex.normal.has_value());
  EXPECT_TRUE(ex.ok);
  EXPECT_EQ(native->calls, 1);
  EXPECT_EQ(adapter.shadow_state(), NativeProjAdapter::ShadowState::NotBuilt);
}
