// The checks every converted cage of a command-line test meets, whatever else the test holds it to.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "tests/app/cli_run.hpp"
#include "tests/support/cage_on_faces.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/sheet_checks.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace cli_test {

// The tolerance of the surface the run's region cages were projected onto (cm): the raw cage of a
// region lies on a tessellation of its faces, made at four times the fit tolerance of 0.01 mm
// (0.04 mm) or, for a disk domain, at the domain's own tessellation tolerance when that is larger.
inline double domain_tolerance(const PrivateRun& run) {
  double tol = 4.0 * 0.001;
  for (std::size_t at = run.at("domain: "); at != std::string::npos; at = run.at("domain: ", at + 1)) {
    const std::size_t t = run.log.find("tessTol=", at);
    if (t != std::string::npos && t < run.log.find('\n', at)) tol = std::max(tol, std::stod(run.log.substr(t + 8)));
  }
  return tol;
}

// The boundary samples per edge the run's settings line names, 0 without one: a region's rim runs
// along the chords of the selection's outline sampled that finely.
inline int boundary_samples(const PrivateRun& run) {
  static const std::regex samples(R"(settings: [^\n]* boundary samples=([0-9]+) )");
  std::smatch m;
  return std::regex_search(run.log, m, samples) ? std::stoi(m[1]) : 0;
}

// The largest move of the follow compensation the run's log reports (cm), 0 without one.
inline double largest_follow_shift(const PrivateRun& run) {
  static const std::regex shift(R"(follow compensation: applied=True [^\n]*maxShift=([0-9.e+-]+)mm)");
  double largest = 0.0;
  for (auto it = std::sregex_iterator(run.log.begin(), run.log.end(), shift); it != std::sregex_iterator(); ++it)
    largest = std::max(largest, std::stod((*it)[1]) / 10.0);
  return largest;
}

// The OBJ at `path` (read as `m`) is quad-only and manifold, its quads consistently oriented, and
// no quad crosses another or itself; returns its measure on the faces.
inline zrv_test::CageOnFaces expect_sound_cage(const std::string& path, const zr_vantro_engine::QuadMesh& m,
                                               const zrv_test::SelectedFaces& faces) {
  const auto counts = zr_vx_core::_verify_obj_quad_only(path);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  const zrv_test::CageTopology t = zrv_test::cage_topology(m);
  EXPECT_EQ(t.nonmanifold_edges, 0);
  EXPECT_EQ(t.same_direction_edges, 0);
  const zrv_test::CageOnFaces on = zrv_test::measure_cage_on_faces(m, faces.probe());
  EXPECT_FALSE(on.truncated);
  EXPECT_EQ(on.crossing_pairs, 0u);
  EXPECT_EQ(on.self_crossing, 0u);
  return on;
}

// The cage OBJ that `run` wrote, read and held to expect_sound_cage against `faces`, with the
// farthest of its vertices from the faces, their rims included (cm).
struct ConvertedCage {
  zr_vantro_engine::QuadMesh cage;
  zrv_test::CageOnFaces on;
  double farthest_vertex = 0.0;
};
inline ConvertedCage expect_sound_cage_of(const PrivateRun& run, const zrv_test::SelectedFaces& faces) {
  ConvertedCage out;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  EXPECT_FALSE(obj.empty()) << run.r.out;
  if (obj.empty()) return out;
  out.cage = quad_mesh_of(obj);
  out.on = expect_sound_cage(obj, out.cage, faces);
  for (const auto& v : out.cage.verts) out.farthest_vertex = std::max(out.farthest_vertex, faces.distance_to_faces(v));
  return out;
}

// The cage as written has no more pieces than the smooth regions the run's log grouped the
// selection into, with the parts of neck splits built apart: each region is one sheet where its
// pieces meet node for node.
inline void expect_a_sheet_per_region(const PrivateRun& run, const zr_vantro_engine::QuadMesh& cage) {
  const zrv_test::SheetAllowance allowed = zrv_test::sheet_allowance(run.log);
  ASSERT_TRUE(allowed.groups.has_value()) << "the run logged no grouping line";
  EXPECT_EQ(zrv_test::sheets_fault(zrv_test::quad_components(cage), allowed, 0), "");
}

}  // namespace cli_test
