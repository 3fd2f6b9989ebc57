/*
 * Runs the host's mesh calculator on a face and copies the result into plain vectors. The three
 * readers share one calculator helper but differ in what they do with failures: the logged form
 * wraps the unlogged one, and the parameter form drops everything unless both nodes and indices
 * can be read. The bounded form probes with coarse meshes first, so that a mesh far over its
 * triangle budget need not be built at the asked tolerance.
 */
#include "zr_vx_core/host/face_tessellation.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "platform/api/mesh.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

FaceTessellation _triangle_mesh_nodes_and_indices(const platform::Ptr<platform::BRepFace>& face,
                                                  std::optional<double> mesh_tol_cm) {
  std::optional<std::string> failure;
  FaceTessellation out = _triangle_mesh_nodes_and_indices_unlogged(face, mesh_tol_cm, failure);
  if (failure) _log(*failure);
  return out;
}

namespace {

// The host's mesh of the face at the tolerance (see _triangle_mesh_nodes_and_indices); none when
// the host made none. Host failures are passed on.
platform::Ptr<platform::TriangleMesh> calculated_mesh(const platform::Ptr<platform::BRepFace>& face,
                                                      std::optional<double> mesh_tol_cm) {
  if (!face) throw std::invalid_argument("no face");
  auto manager = face->meshManager();
  if (!manager) throw std::runtime_error("the face has no mesh manager");
  auto calc = manager->createMeshCalculator();
  if (!calc) throw std::runtime_error("no mesh calculator");
  if (mesh_tol_cm) {
    try {
      const double tol = std::max(*mesh_tol_cm, MIN_MESH_TOLERANCE_CM);
      // std::max returns its first argument when that is NaN, so this test keeps out a NaN
      // tolerance as well as an infinite one.
      if (std::isfinite(tol)) calc->surfaceTolerance(tol);
    } catch (...) {
      rethrow_interrupt();
      // The calculator keeps its own default tolerance.
    }
  }
  return calc->calculate();
}

}  // namespace

FaceParameterTessellation _triangle_mesh_with_parameters(const platform::Ptr<platform::BRepFace>& face,
                                                         double mesh_tol_cm) {
  FaceParameterTessellation out;
  platform::Ptr<platform::TriangleMesh> mesh;
  try {
    mesh = calculated_mesh(face, mesh_tol_cm);
    if (!mesh) return out;
    for (const auto& p : mesh->nodeCoordinates()) out.nodes.push_back(_p3(p));
    const std::vector<int> flat = mesh->nodeIndices();
    out.indices.assign(flat.begin(), flat.end());
  } catch (...) {
    rethrow_interrupt();
    // A fresh value is returned because out may already hold nodes read before the failure.
    return FaceParameterTessellation{};
  }
  // Parameters are read apart from the nodes, so a failure here costs only them. A list cut short
  // by the failure is caught by the size comparison that follows.
  absorb_failure([&] {
    for (const auto& t : mesh->textureCoordinates()) out.uvs.push_back(_p2(t));
  });
  if (out.uvs.size() != out.nodes.size()) out.uvs.clear();
  return out;
}

FaceTessellation _triangle_mesh_nodes_and_indices_unlogged(const platform::Ptr<platform::BRepFace>& face,
                                                           std::optional<double> mesh_tol_cm,
                                                           std::optional<std::string>& failure) {
  try {
    auto mesh = calculated_mesh(face, mesh_tol_cm);
    if (!mesh) return {};
    FaceTessellation out;
    // Nodes and indices have separate handlers: a failed node read clears the nodes but still lets
    // the indices be read, so callers can receive one without the other.
    try {
      for (const auto& p : mesh->nodeCoordinates()) out.nodes.push_back(_p3(p));
    } catch (...) {
      rethrow_interrupt();
      out.nodes.clear();
    }
    try {
      // The flat list is preferred, and the per-triangle lists stand in when it is empty or its
      // read throws. Indices are cleared before the retry so that no partial copy is left in
      // front.
      const std::vector<int> flat = mesh->nodeIndices();
      if (!flat.empty()) {
        out.indices.assign(flat.begin(), flat.end());
      } else {
        for (const auto& t : mesh->triangleNodeIndices()) out.indices.insert(out.indices.end(), t.begin(), t.end());
      }
    } catch (...) {
      rethrow_interrupt();
      out.indices.clear();
      try {
        for (const auto& t : mesh->triangleNodeIndices()) out.indices.insert(out.indices.end(), t.begin(), t.end());
      } catch (...) {
        rethrow_interrupt();
        out.indices.clear();
      }
    }
    if (out.indices.empty() && out.nodes.size() >= 3)
      for (std::size_t i = 0; i < out.nodes.size(); ++i) out.indices.push_back(static_cast<long long>(i));
    return out;
  } catch (const std::exception& e) {
    rethrow_interrupt();
    failure = std::string("triangle mesh extraction failed: ") + e.what();
  } catch (...) {
    failure = "triangle mesh extraction failed: unknown error";
  }
  return {};
}

BoundedFaceTessellation _triangle_mesh_within(const platform::Ptr<platform::BRepFace>& face, double mesh_tol_cm,
                                              std::int64_t max_triangles) {
  const double tol = std::max(mesh_tol_cm, MIN_MESH_TOLERANCE_CM);
  const double budget = static_cast<double>(max_triangles);
  std::optional<BoundedFaceTessellation> within;  // the finest mesh tried that keeps within the budget
  // The factors tried are 256, 64, 16 and 4. With a budget of 1,000,000, 900 triangles at 256
  // predict 900 * 1024 = 921,600, so the asked mesh is made at once. With 2,000 the prediction is
  // 2,048,000, so that mesh is kept and factor 64 is tried.
  for (double factor = BOUNDED_MESH_COARSEST_FACTOR; factor > 1.0; factor /= BOUNDED_MESH_STEP) {
    std::optional<std::string> failure;  // a mesh tried that fails tells nothing of the asked one
    FaceTessellation tried = _triangle_mesh_nodes_and_indices_unlogged(face, tol * factor, failure);
    const auto triangles = static_cast<double>(tried.indices.size() / 3);
    if (triangles == 0.0) break;
    if (triangles > budget) {
      if (within) return std::move(*within);
      // Reached only at the coarsest factor, since each later pass has a kept mesh to return
      // instead.
      return BoundedFaceTessellation{std::move(tried), tol * factor, true};
    }
    if (triangles * std::pow(factor, BOUNDED_MESH_GROWTH) <= budget) break;
    within = BoundedFaceTessellation{std::move(tried), tol * factor, true};
  }
  // Here coarser = false says which tolerance was used, not that the count is within
  // max_triangles: the loop also ends here when the mesh at factor 4 fits but its prediction does
  // not.
  return BoundedFaceTessellation{_triangle_mesh_nodes_and_indices(face, mesh_tol_cm), tol, false};
}

}  // namespace zr_vx_core
