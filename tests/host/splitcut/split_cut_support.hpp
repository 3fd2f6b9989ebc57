#pragma once
// Shared pieces of the split-cut tests: a clean host with the engine loaded, straight cuts,
// transient bodies' extents and the faces a token stands for.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/api/geometry.hpp"
#include "platform/api/sketches.hpp"
#include "platform/api/split_face.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/clean_host.hpp"
#include "tests/support/design_faces.hpp"
#include "zr_vx_core/host/cut_job.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "tests/support/failure_text.hpp"

namespace splitcut_test {

using platform::Ptr;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
using zr_vx_core::Vec3;

class SplitCutTest : public zrv_test::CleanHostTest {
 protected:
  SplitCutTest() : CleanHostTest("zrv_splitcut_") {}
  void SetUp() override {
    CleanHostTest::SetUp();
    ASSERT_TRUE(zr_vx_core::_ensure_engine());
  }
};

// `n` points evenly from a to b.
inline std::vector<Vec3> straight(Vec3 a, Vec3 b, int n) {
  std::vector<Vec3> out;
  for (int i = 0; i < n; ++i) {
    const double t = double(i) / (n - 1);
    out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t});
  }
  return out;
}

// The extent of a body's box along x, y and z.
inline Vec3 extent(const Ptr<platform::BRepBody>& b) {
  auto bb = b->boundingBox();
  return {bb->maxPoint()->x() - bb->minPoint()->x(), bb->maxPoint()->y() - bb->minPoint()->y(),
          bb->maxPoint()->z() - bb->minPoint()->z()};
}

using zrv_test::edge_points;
using zrv_test::faces_of_token;
using zrv_test::flat_face;
using zrv_test::shared_edges;

// The first fillet of a design: a cylinder face bounded by two straight edges (and two arcs),
// with those two edges; none when there is no such face.
inline std::pair<Ptr<platform::BRepFace>, std::vector<Ptr<platform::BRepEdge>>> sample_part_fillet(
    const Ptr<platform::Design>& d) {
  for (const auto& f : zrv_test::faces_of(d)) {
    if (f->geometry()->surfaceType() != platform::SurfaceTypes::CylinderSurfaceType) continue;
    std::vector<Ptr<platform::BRepEdge>> ls;
    auto es = f->edges();
    for (std::size_t i = 0; i < es->count(); ++i)
      if (es->item(i)->curveType() == platform::Curve3DTypes::Line3DCurveType) ls.push_back(es->item(i));
    if (ls.size() == 2 && es->count() == 4) return {f, ls};
  }
  return {nullptr, {}};
}

template <class Fn>
std::string failure_text(Fn&& fn) {
  return zrv_test::failure_text(std::forward<Fn>(fn), "(no failure)");
}

}  // namespace splitcut_test
