// Reading the faces of a workbench design the way one planning run does, and small helpers
// over the results, shared by the face-geometry and block-solve tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/blocks/face_corners.hpp"
#include "zr_vx_core/blocks/outer_loop.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "tests/support/clean_host.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"

namespace fgtest {

using platform::Ptr;
using namespace zr_vx_core;

inline std::string step_path(const std::string& name) {
  return zrv_test::step_model_path(name);
}

using zrv_test::faces_of;

// The containers of one run and every face's outer loop read through them.
struct RunRead {
  EdgePolylineCache cache;
  EdgeObjectMap objects;
  std::int64_t counter = 0;
  std::vector<Ptr<platform::BRepFace>> faces;
  std::vector<std::vector<OuterLoopEdge>> loops;

  RunRead(const std::vector<Ptr<platform::BRepFace>>& fs, double tol_cm = 0.001) : faces(fs) {
    for (const auto& f : faces) loops.push_back(_face_outer_edges_v1751(f, tol_cm, cache, counter, objects));
  }
};

// The face whose bounding box satisfies `pred` (min and max corners).
template <class Pred>
Ptr<platform::BRepFace> face_where(const std::vector<Ptr<platform::BRepFace>>& faces, Pred pred) {
  for (const auto& f : faces) {
    auto bb = f->boundingBox();
    Vec3 lo{bb->minPoint()->x(), bb->minPoint()->y(), bb->minPoint()->z()};
    Vec3 hi{bb->maxPoint()->x(), bb->maxPoint()->y(), bb->maxPoint()->z()};
    if (pred(lo, hi)) return f;
  }
  return nullptr;
}

inline std::size_t index_of(const std::vector<Ptr<platform::BRepFace>>& faces, const Ptr<platform::BRepFace>& f) {
  for (std::size_t i = 0; i < faces.size(); ++i)
    if (faces[i] == f) return i;
  return faces.size();
}

// The model point that a corner record names, on the run's canonical polyline of its edge.
inline Vec3 spec_point(const EdgePolylineCache& cache, const CornerSpec& s) {
  return *_polyline_point_at_fraction_v1752(cache.at(s.physical_edge_key), s.canonical_arc_fraction);
}

inline double nearest(const std::vector<Vec3>& pts, const Vec3& p) {
  double best = 1e300;
  for (const auto& q : pts) best = std::min(best, _dist(p, q));
  return best;
}

// Text appended to the log since `mark` (a byte offset).
inline std::size_t log_size() {
  std::ifstream in(state().LOG_PATH, std::ios::binary | std::ios::ate);
  return in ? static_cast<std::size_t>(in.tellg()) : 0;
}
inline std::string log_since(std::size_t mark) {
  std::ifstream in(state().LOG_PATH, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  return mark < s.size() ? s.substr(mark) : std::string();
}

// A fresh add-in state with the engine loaded, no armed faults and a log file of the test's
// own (test programs run side by side must not read each other's lines).
class FaceGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::workbench::Faults::instance().clear();
    reset_addin_state_for_tests();
    log_path_ = zrv_test::use_private_log("zrv_face_geometry_");
    ASSERT_TRUE(_ensure_engine());
  }
  void TearDown() override {
    platform::workbench::Faults::instance().clear();
    std::filesystem::remove(log_path_);
  }

  std::filesystem::path log_path_;
};

}  // namespace fgtest
