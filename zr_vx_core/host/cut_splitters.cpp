/*
 * Builds transient tool surfaces from a cut. Both public splitters thin the cut, derive a
 * half-width from its length and the job's tolerances, and hand two shifted copies of it to one
 * helper, which makes a wire of either copy and rules a surface between them. They differ in the
 * shift: one constant vector for the strip, a separate smoothed normal per point for the ribbon.
 * Failures are reported by exception, and no feature is added to the design here.
 */
#include "zr_vx_core/host/cut_splitters.hpp"

#include <algorithm>
#include <stdexcept>

#include "zr_vx_core/host/cut_polyline.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

using platform::Ptr;

namespace {

Ptr<platform::TemporaryBRepManager> manager_or_fail() {
  auto manager = platform::TemporaryBRepManager::get();
  if (!manager) throw std::runtime_error("TemporaryBRepManager is unavailable");
  return manager;
}

Ptr<platform::Point3D> host_point(const Vec3& p) { return platform::Point3D::create(p[0], p[1], p[2]); }

// The two wire pairs are locals, so the bodies that hold the wires stay referenced until the ruled
// surface has been made.
Ptr<platform::BRepBody> ruled(const Ptr<platform::TemporaryBRepManager>& manager, const std::vector<Vec3>& a,
                              const Vec3& offset_a, const std::vector<Vec3>& b, const Vec3& offset_b,
                              const char* failure) {
  const WirePair wire_a = _wire_from_offset_polyline_v152(manager, a, offset_a);
  const WirePair wire_b = _wire_from_offset_polyline_v152(manager, b, offset_b);
  auto surface = manager->createRuledSurface(wire_a.wire, wire_b.wire);
  if (!surface) throw std::runtime_error(failure);
  return surface;
}

}  // namespace

WirePair _wire_from_offset_polyline_v152(const Ptr<platform::TemporaryBRepManager>& manager,
                                         const std::vector<Vec3>& points, const Vec3& offset) {
  std::vector<Vec3> shifted;
  shifted.reserve(points.size());
  for (const auto& p : points) shifted.push_back(_add(p, offset));
  std::vector<Ptr<platform::Curve3D>> lines;
  for (std::size_t i = 0; i + 1 < shifted.size(); ++i) {
    // Repeated points are skipped here because a zero-length line is no usable curve. The next
    // segment starts at the repeated point, so the gap left in the wire is at most
    // RIBBON_POINT_REPEAT.
    if (_dist(shifted[i], shifted[i + 1]) <= RIBBON_POINT_REPEAT) continue;
    lines.push_back(platform::Line3D::create(host_point(shifted[i]), host_point(shifted[i + 1])));
  }
  if (lines.empty()) throw std::runtime_error("split wire has no non-zero segments");
  const Ptr<platform::Base> made = manager->createWireFromCurves(lines);
  // The result is accepted in two shapes: the body itself, or a collection whose first item is the
  // body.
  auto body = std::dynamic_pointer_cast<platform::BRepBody>(made);
  if (!body) {
    if (auto seq = std::dynamic_pointer_cast<platform::ObjectCollection>(made); seq && seq->count() > 0)
      body = std::dynamic_pointer_cast<platform::BRepBody>(seq->item(0));
  }
  if (!body) throw std::runtime_error("TemporaryBRep wire creation failed");
  // An error while reading the wires is treated like an empty wire list, so both end in the same
  // message below.
  const auto wire = absorb_failure(
      [&]() -> Ptr<platform::BRepWire> {
        auto wires = body->wires();
        return wires && wires->count() > 0 ? wires->item(0) : nullptr;
      },
      Ptr<platform::BRepWire>());
  if (!wire) throw std::runtime_error("TemporaryBRep wire body contains no wire");
  return {body, wire};
}

Ptr<platform::BRepBody> _create_ruled_splitter_v152(const CutJobView& job, const std::vector<Vec3>& points,
                                                    const Vec3& direction) {
  auto manager = manager_or_fail();
  const double mesh_tol = job.mesh_tol;
  const auto pts = _decimate_open_polyline_v152(points, 64, std::max(mesh_tol * 0.05, CUT_DECIMATE_FLOOR));
  if (pts.size() < 2) throw std::runtime_error("cut polyline is too short");
  const double cut_length = std::max(_polyline_length3(pts), CUT_LENGTH_FLOOR);
  // The span is the reach to one side. With diag 10, cut length 5 and mesh_tol 0.01 it is max(1.5,
  // 0.6, 0.3, 0.05) = 1.5 cm, which makes a strip 3 cm wide.
  const double span = std::max({job.diag * 0.15, cut_length * 0.12, mesh_tol * 30.0, 0.05});
  const Vec3 offset = _scale(_normalize(direction), span);
  return ruled(manager, pts, offset, pts, _scale(offset, -1.0), "TemporaryBRep ruled-surface creation failed");
}

Ptr<platform::BRepBody> _create_normal_ribbon_splitter_v161(const CutJobView& job, const std::vector<Vec3>& points,
                                                            double span_scale) {
  auto manager = manager_or_fail();
  if (!job.normal_at) throw std::runtime_error("normal_at is unavailable for the normal ribbon");
  const double mesh_tol = job.mesh_tol;
  const auto pts = _decimate_open_polyline_v152(points, 96, std::max(mesh_tol * 0.02, CUT_DECIMATE_FLOOR));
  if (pts.size() < 2) throw std::runtime_error("cut polyline is too short");
  const double cut_length = std::max(_polyline_length3(pts), CUT_LENGTH_FLOOR);
  // The scale is applied after the maximum and cannot fall below 0.05: a 10 cm cut with mesh_tol
  // 0.01 gives 2.2 cm at scale 1 and 0.11 cm at scale 0.
  const double span = std::max({cut_length * 0.22, mesh_tol * 30.0, 0.08}) * std::max(span_scale, 0.05);

  std::vector<Vec3> normals;
  std::optional<Vec3> prev;
  for (const auto& p : pts) {
    auto n = absorb_failure([&] { return job.normal_at(p); }, std::optional<Vec3>());
    // A failed lookup and a near-zero normal are handled alike, so there is one normal for each
    // point and the index loops below stay in step with pts.
    if (!n || _length(*n) <= ZERO_NORMAL_LENGTH) n = prev ? *prev : Vec3{0.0, 0.0, 1.0};
    Vec3 u = _normalize(*n);
    // Neighbouring normals must lie on the same side; a sign change would swap top and bottom
    // between two points and twist the ribbon through itself.
    if (prev && _dot(u, *prev) < 0.0) u = _scale(u, -1.0);
    normals.push_back(u);
    prev = u;
  }
  // Two passes average each inner normal with its neighbours. Results go into a copy, so a pass
  // reads just the values from before it and does not depend on direction; the first and last
  // normals stay as they were.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Vec3> smooth = normals;
    for (std::size_t i = 1; i + 1 < normals.size(); ++i)
      smooth[i] = _normalize(_add(_add(normals[i - 1], normals[i]), normals[i + 1]), normals[i]);
    normals = std::move(smooth);
  }
  std::vector<Vec3> top, bottom;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    top.push_back(_add(pts[i], _scale(normals[i], span)));
    bottom.push_back(_sub(pts[i], _scale(normals[i], span)));
  }
  // The normals have already been applied to both rows, so the wires are built without a further
  // shift.
  const Vec3 zero{0.0, 0.0, 0.0};
  return ruled(manager, top, zero, bottom, zero, "normal-ribbon ruled-surface creation failed");
}

}  // namespace zr_vx_core
