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

inline std::vector<Ptr<platform::BRepFace>> faces_of_token(const Ptr<platform::Design>& d, const std::string& token) {
  std::vector<Ptr<platform::BRepFace>> out;
  for (const auto& e : d->findEntityByToken(token))
    if (auto f = std::dynamic_pointer_cast<platform::BRepFace>(e)) out.push_back(f);
  return out;
}

// The face whose box is flat at `value` along `axis`.
inline Ptr<platform::BRepFace> flat_face(const Ptr<platform::Design>& d, int axis, double value) {
  for (const auto& f : zrv_test::faces_of(d)) {
    auto bb = f->boundingBox();
    const double lo[3] = {bb->minPoint()->x(), bb->minPoint()->y(), bb->minPoint()->z()};
    const double hi[3] = {bb->maxPoint()->x(), bb->maxPoint()->y(), bb->maxPoint()->z()};
    if (std::abs(lo[axis] - value) < 1e-6 && std::abs(hi[axis] - value) < 1e-6) return f;
  }
  return nullptr;
}

// Points along an edge.
inline std::vector<Vec3> edge_points(const Ptr<platform::BRepEdge>& e, int n = 25) {
  auto ev = e->evaluator();
  double t0 = 0, t1 = 0;
  ev->getParameterExtents(t0, t1);
  std::vector<Vec3> out;
  for (int i = 0; i < n; ++i) {
    Ptr<platform::Point3D> p;
    ev->getPointAtParameter(t0 + (t1 - t0) * i / (n - 1), p);
    out.push_back({p->x(), p->y(), p->z()});
  }
  return out;
}

// The edges two faces share.
inline std::vector<Ptr<platform::BRepEdge>> shared_edges(const Ptr<platform::BRepFace>& a,
                                                         const Ptr<platform::BRepFace>& b) {
  std::vector<Ptr<platform::BRepEdge>> out;
  const std::string tb = b->entityToken();
  auto edges = a->edges();
  for (std::size_t i = 0; i < edges->count(); ++i) {
    auto e = edges->item(i);
    auto fs = e->faces();
    for (std::size_t k = 0; k < fs->count(); ++k)
      if (fs->item(k)->entityToken() == tb) out.push_back(e);
  }
  return out;
}

template <class Fn>
std::string failure_text(Fn&& fn) {
  return zrv_test::failure_text(std::forward<Fn>(fn), "(no failure)");
}

}  // namespace splitcut_test
