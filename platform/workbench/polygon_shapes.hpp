#pragma once
// BRep shapes from polygons on the kernel (workbench sources only: needs Open CASCADE).
#include <TopoDS_Shape.hxx>

#include <array>
#include <vector>

namespace platform::workbench {

// One planar face per polygon (a quad whose corners do not lie on one plane becomes two
// triangles), sewn; faces on one plane merged into one when `merge`. A closed result becomes
// a solid. A null shape when no polygon gives a face.
TopoDS_Shape shapeFromPolygons(const std::vector<std::array<double, 3>>& nodes,
                               const std::vector<std::vector<int>>& polygons, bool merge);

}  // namespace platform::workbench
