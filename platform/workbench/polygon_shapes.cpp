/*
 * Builds a kernel shape from indexed polygons in two stages. Quads that are not flat are first cut
 * into triangles; then each polygon becomes a face, and the faces are sewn and, on request,
 * merged. A polygon that yields no face is skipped, while a Standard_Failure in the second stage
 * gives a null shape.
 */
#include "platform/workbench/polygon_shapes.hpp"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRep_Tool.hxx>
#include <ShapeUpgrade_UnifySameDomain.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Wire.hxx>
#include <TopoDS_Solid.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

#include <algorithm>
#include <cmath>

#include "platform/workbench/kernel_signals.hpp"

namespace platform::workbench {

TopoDS_Shape shapeFromPolygons(const std::vector<std::array<double, 3>>& nodes,
                               const std::vector<std::vector<int>>& polygons, bool merge) {
  auto node = [&](int i) {
    // A negative index turns into a huge one, so at() throws std::out_of_range for it too, which
    // the catch below does not match.
    const auto& p = nodes.at(static_cast<std::size_t>(i));
    return gp_Pnt(p[0], p[1], p[2]);
  };
  std::vector<std::vector<int>> polys;
  for (const auto& p : polygons) {
    if (p.size() != 4) {
      polys.push_back(p);
      continue;
    }
    const gp_Pnt a = node(p[0]), b = node(p[1]), c = node(p[2]), d = node(p[3]);
    const gp_Vec n = gp_Vec(a, b).Crossed(gp_Vec(a, c));
    const double size = std::max({a.Distance(b), b.Distance(c), c.Distance(d), d.Distance(a)});
    // Measures how far d lies from the plane of a, b and c, against 1e-9 times the longest side,
    // or 1e-9 for short ones: a longest side of 50 allows 5e-8. When a, b and c are in line there
    // is no normal, and the first test avoids dividing by zero.
    const bool planar = n.Magnitude() > 0.0 && std::abs(gp_Vec(a, d).Dot(n) / n.Magnitude()) <= 1e-9 * std::max(size, 1.0);
    if (planar) {
      polys.push_back(p);
    } else {
      // Both triangles share the diagonal from corner 0 to corner 2 and keep the quad's winding.
      polys.push_back({p[0], p[1], p[2]});
      polys.push_back({p[0], p[2], p[3]});
    }
  }
  // The kernel's sewing and face merging, under its signal handling: a shape it fails on is no
  // shape.
  try {
    return kernelCall([&]() -> TopoDS_Shape {
      BRepBuilderAPI_Sewing sewing(1e-6);
      int faces = 0;
      for (const auto& p : polys) {
        BRepBuilderAPI_MakePolygon poly;
        for (int i : p) poly.Add(node(i));
        poly.Close();
        if (!poly.IsDone()) continue;
        // Standard_True accepts only a planar wire, so a bent polygon of five or more corners, not
        // split above, gives no face.
        BRepBuilderAPI_MakeFace face(poly.Wire(), Standard_True);
        if (!face.IsDone()) continue;
        sewing.Add(face.Face());
        ++faces;
      }
      if (faces == 0) return {};
      sewing.Perform();
      TopoDS_Shape shape = sewing.SewedShape();
      if (merge) {
        ShapeUpgrade_UnifySameDomain unify(shape, Standard_True, Standard_True, Standard_False);
        unify.Build();
        shape = unify.Shape();
      }
      // Only a single closed shell becomes a solid; an open shell or a compound is returned as it
      // is.
      if (shape.ShapeType() == TopAbs_SHELL && BRep_Tool::IsClosed(shape)) {
        BRepBuilderAPI_MakeSolid solid(TopoDS::Shell(shape));
        if (solid.IsDone()) shape = TopoDS_Shape(solid.Solid());
      }
      return shape;
    });
  } catch (const Standard_Failure&) {
    return {};
  }
}

}  // namespace platform::workbench
