/*
 * Builds small sample bodies with the Open CASCADE kernel, each wrapped in a fresh
 * WorkbenchDesign. Most builders make one shape from primitives, outlines, boolean operations or
 * sewing and pass it through `one`, which rejects a null result; those that give several bodies
 * call designFromShapes directly. Boolean and sewing results may come wrapped in a container, so
 * firstOf takes the face, shell or solid out of it before it becomes a body. Failures that are
 * detected surface as HostError. byName reaches most builders by a text key with their default
 * arguments, and names lists keys for it.
 */
#include "platform/workbench/fixtures.hpp"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepAlgoAPI_Splitter.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepFilletAPI_MakeFillet2d.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shell.hxx>
#include <Precision.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#include <gp_Circ.hxx>
#include <gp_Pln.hxx>

#include <cmath>
#include <functional>
#include <map>
#include <numbers>

#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/kernel.hpp"
#include "platform/workbench/polygon_shapes.hpp"

namespace platform::workbench {

// Each shape becomes one body, added in the order of the vector. An empty vector adds nothing, and
// null shapes are not filtered here: the single-body builders do that in `one`.
Ptr<WorkbenchDesign> designFromShapes(const std::vector<TopoDS_Shape>& shapes) {
  auto design = WorkbenchDesign::create();
  for (const auto& s : shapes) design->state()->addBody(s);
  return design;
}

namespace fixtures {
namespace {


// The common exit of the single-body builders. A kernel maker that yields a null shape without
// throwing is caught here, so no design is made around nothing.
Ptr<WorkbenchDesign> one(const TopoDS_Shape& s) {
  if (s.IsNull()) throw HostError("fixture could not be built");
  return designFromShapes({s});
}

// Returns the first subshape of the wanted type in the explorer's order and drops the rest, so it
// fits results expected to hold exactly one. A result with none of that type, such as a cut that
// removed everything, throws.
TopoDS_Shape firstOf(const TopoDS_Shape& s, TopAbs_ShapeEnum type) {
  TopExp_Explorer ex(s, type);
  if (!ex.More()) throw HostError("fixture could not be built");
  return ex.Current();
}

// Rounds either the four edges along z or all twelve edges of a 10 x 8 x 5 box. The vertical case
// gives 10 faces (6 flat, 4 rounded); the full case gives 26 (6 flat, 12 along edges, 8 at
// corners). The shortest edge is 5 long, so with all edges rounded the radius has to stay below
// 2.5.
TopoDS_Shape filletBox(double radius, bool verticalOnly) {
  TopoDS_Shape box = BRepPrimAPI_MakeBox(10.0, 8.0, 5.0).Shape();
  BRepFilletAPI_MakeFillet fillet(box);
  // The indexed map holds each edge once. A plain explorer would meet each box edge twice, once
  // from each adjacent face. Its indices start at 1.
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(box, TopAbs_EDGE, edges);
  for (int i = 1; i <= edges.Extent(); ++i) {
    const TopoDS_Edge& e = TopoDS::Edge(edges(i));
    TopoDS_Vertex a, b;
    TopExp::Vertices(e, a, b);
    const gp_Pnt pa = BRep_Tool::Pnt(a), pb = BRep_Tool::Pnt(b);
    // An edge runs along z when its two ends agree in x and y; the tolerance absorbs rounding in
    // the vertex coordinates.
    const bool vertical = std::abs(pa.X() - pb.X()) < 1e-9 && std::abs(pa.Y() - pb.Y()) < 1e-9;
    if (!verticalOnly || vertical) fillet.Add(radius, e);
  }
  fillet.Build();
  if (!fillet.IsDone()) throw HostError("fillet failed");
  return fillet.Shape();
}

// Returns the raw result of the boolean, which may be a compound even when only one piece is left;
// callers pick the piece out with firstOf.
TopoDS_Shape cut(const TopoDS_Shape& a, const TopoDS_Shape& b) {
  BRepAlgoAPI_Cut op(a, b);
  if (!op.IsDone()) throw HostError("cut failed");
  return op.Shape();
}

}  // namespace

Ptr<WorkbenchDesign> box(double dx, double dy, double dz) {
  return one(BRepPrimAPI_MakeBox(dx, dy, dz).Shape());
}

Ptr<WorkbenchDesign> cylinder(double radius, double height) {
  return one(BRepPrimAPI_MakeCylinder(radius, height).Shape());
}

Ptr<WorkbenchDesign> sphere(double radius) { return one(BRepPrimAPI_MakeSphere(radius).Shape()); }

// The top radius of 0 brings the side to a point, so the body has an apex at z = height and one
// flat base.
Ptr<WorkbenchDesign> cone(double radius, double height) {
  return one(BRepPrimAPI_MakeCone(radius, 0.0, height).Shape());
}

Ptr<WorkbenchDesign> torus(double majorRadius, double minorRadius) {
  return one(BRepPrimAPI_MakeTorus(majorRadius, minorRadius).Shape());
}

Ptr<WorkbenchDesign> boxFilletedVerticalEdges(double radius) { return one(filletBox(radius, true)); }

Ptr<WorkbenchDesign> boxAllEdgesFilleted(double radius) { return one(filletBox(radius, false)); }

// A flat 10 x 8 sheet with a round hole about (5, 4). The hole stays inside the outline for radii
// under 4.
Ptr<WorkbenchDesign> plateWithHole(double holeRadius) {
  TopoDS_Face plate = BRepBuilderAPI_MakeFace(gp_Pln(gp::XOY()), 0.0, 10.0, 0.0, 8.0).Face();
  // The tool runs from z = -1 to z = 1, so it passes right through the sheet at z = 0 instead of
  // ending on it.
  TopoDS_Shape tool = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(5, 4, -1), gp::DZ()), holeRadius, 2.0).Shape();
  return one(firstOf(cut(plate, tool), TopAbs_FACE));
}

// A 10 x 10 x 4 block with a hole right through it about (5, 5); radii under 5 keep the hole
// inside the block.
Ptr<WorkbenchDesign> boxWithHole(double holeRadius) {
  TopoDS_Shape b = BRepPrimAPI_MakeBox(10.0, 10.0, 4.0).Shape();
  // The tool spans z = -1 to 5 and so overshoots the block by 1 at both ends. Ending flush would
  // put its end discs in the planes of the block's own faces, which booleans handle less reliably.
  TopoDS_Shape tool = BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(5, 5, -1), gp::DZ()), holeRadius, 6.0).Shape();
  return one(firstOf(cut(b, tool), TopAbs_SOLID));
}

// Two 6 x 6 pads joined by a neck 6 long and centred on y = 3, as one planar face with twelve
// corners. With neckWidth 2 the neck runs from y0 = 2 to y1 = 4.
Ptr<WorkbenchDesign> dogBonePlate(double neckWidth) {
  const double y0 = 3.0 - neckWidth / 2, y1 = 3.0 + neckWidth / 2;
  BRepBuilderAPI_MakePolygon poly;
  for (auto [x, y] : std::vector<std::pair<double, double>>{
           {0, 0}, {6, 0}, {6, y0}, {12, y0}, {12, 0}, {18, 0}, {18, 6}, {12, 6}, {12, y1}, {6, y1}, {6, 6}, {0, 6}})
    poly.Add(gp_Pnt(x, y, 0));
  poly.Close();
  return one(BRepBuilderAPI_MakeFace(poly.Wire(), Standard_True).Face());
}

// The neck lies flush with the pads' lower side, so that side is one straight edge from x = 0 to
// 18.1 and only the upper side is notched. The pads differ slightly in width, 6 against 6.1, so
// the outline has no mirror symmetry.
Ptr<WorkbenchDesign> dogBonePlateOneSided(double neckWidth) {
  // Written as negated comparisons so that a NaN width is refused too; a plain `neckWidth <= 0.0`
  // would let it through.
  if (!(neckWidth > 0.0) || !(neckWidth < 6.0)) throw HostError("the neck must be narrower than the pads");
  BRepBuilderAPI_MakePolygon poly;
  for (auto [x, y] : std::vector<std::pair<double, double>>{
           {0, 0}, {18.1, 0}, {18.1, 6}, {12, 6}, {12, neckWidth}, {6, neckWidth}, {6, 6}, {0, 6}})
    poly.Add(gp_Pnt(x, y, 0));
  poly.Close();
  return one(BRepBuilderAPI_MakeFace(poly.Wire(), Standard_True).Face());
}

// A row of 6 x 6 pads with a neck in each 6-wide gap, every pad and neck its own face, all in one
// shell. Three pads give five faces: pads at x 0..6, 12..18 and 24..30, necks at 6..12 and 18..24.
Ptr<WorkbenchDesign> dogBoneChainSheet(int pads, double neckWidth) {
  if (pads < 2 || !(neckWidth > 0.0) || !(neckWidth < 6.0))
    throw HostError("a chain needs two pads and necks narrower than the pads");
  const double y0 = 3.0 - neckWidth / 2, y1 = 3.0 + neckWidth / 2;
  std::vector<std::array<double, 3>> nodes;
  // Appends a node on every call and returns its index. Corners shared by a pad and a neck are
  // therefore listed twice with equal coordinates, and joining them is left to the step that
  // builds the sheet.
  auto node = [&](double x, double y) {
    nodes.push_back({x, y, 0.0});
    return static_cast<int>(nodes.size()) - 1;
  };
  std::vector<std::vector<int>> polygons;
  // Each pad's side towards a neck carries the neck's corners as vertices, so the shared edges
  // of pad and neck are the same edges once sewn.
  for (int i = 0; i < pads; ++i) {
    const double x0 = 12.0 * i, x1 = x0 + 6.0;
    std::vector<int> pad{node(x0, 0), node(x1, 0)};
    // The first pad has no neck on its left and the last none on its right, so end pads get six
    // corners and inner pads eight. The order stays counterclockwise: bottom, right side upwards,
    // top, left side downwards.
    if (i + 1 < pads) {
      pad.push_back(node(x1, y0));
      pad.push_back(node(x1, y1));
    }
    pad.push_back(node(x1, 6));
    pad.push_back(node(x0, 6));
    if (i > 0) {
      pad.push_back(node(x0, y1));
      pad.push_back(node(x0, y0));
    }
    polygons.push_back(pad);
    if (i + 1 < pads) polygons.push_back({node(x1, y0), node(x1 + 6.0, y0), node(x1 + 6.0, y1), node(x1, y1)});
  }
  const TopoDS_Shape sheet = shapeFromPolygons(nodes, polygons, false);
  TopTools_IndexedMapOfShape faces;
  if (!sheet.IsNull()) TopExp::MapShapes(sheet, TopAbs_FACE, faces);
  // Checks that each polygon gave exactly one face. Without this a dropped or merged polygon would
  // go unnoticed, since firstOf below would still find a shell.
  if (faces.Extent() != static_cast<int>(polygons.size())) throw HostError("fixture could not be built");
  return one(firstOf(sheet, TopAbs_SHELL));
}

// An L-shaped plate of thickness 1 made from a 4 x 4 corner and two arms 6 long. The fuse removes
// the walls between the blocks but does not merge coplanar faces, so the L on top stays three
// faces divided at x = 4 and y = 4. Simplifying the result would lose that division.
Ptr<WorkbenchDesign> lPlateSplitTop() {
  TopoDS_Shape corner = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(4, 4, 1)).Shape();
  TopoDS_Shape armX = BRepPrimAPI_MakeBox(gp_Pnt(4, 0, 0), gp_Pnt(10, 4, 1)).Shape();
  TopoDS_Shape armY = BRepPrimAPI_MakeBox(gp_Pnt(0, 4, 0), gp_Pnt(4, 10, 1)).Shape();
  BRepAlgoAPI_Fuse fuse;
  TopTools_ListOfShape args, tools;
  args.Append(corner);
  tools.Append(armX);
  tools.Append(armY);
  fuse.SetArguments(args);
  fuse.SetTools(tools);
  fuse.Build();
  if (!fuse.IsDone()) throw HostError("fuse failed");
  return one(firstOf(fuse.Shape(), TopAbs_SOLID));
}

// Four 5 x 4 x 5 blocks fused into a 10 x 8 x 5 box whose coplanar faces stay separate: four on
// top, four below and two on each side, 16 in all. The four top faces meet at one vertex, (5, 4,
// 5).
Ptr<WorkbenchDesign> boxQuarteredTop() {
  BRepAlgoAPI_Fuse fuse;
  TopTools_ListOfShape args, tools;
  args.Append(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), gp_Pnt(5, 4, 5)).Shape());
  tools.Append(BRepPrimAPI_MakeBox(gp_Pnt(5, 0, 0), gp_Pnt(10, 4, 5)).Shape());
  tools.Append(BRepPrimAPI_MakeBox(gp_Pnt(0, 4, 0), gp_Pnt(5, 8, 5)).Shape());
  tools.Append(BRepPrimAPI_MakeBox(gp_Pnt(5, 4, 0), gp_Pnt(10, 8, 5)).Shape());
  fuse.SetArguments(args);
  fuse.SetTools(tools);
  fuse.Build();
  if (!fuse.IsDone()) throw HostError("fuse failed");
  return one(firstOf(fuse.Shape(), TopAbs_SOLID));
}

// A flat strip, 12 by 3, of four faces in one open shell. Its dividing edges differ in shape:
// straight at x = 3, an arc at x = 6 and a spline at x = 9. Neighbours share topology by
// construction, so no sewing is needed.
Ptr<WorkbenchDesign> curvatureStrip() {
  // Every edge is made from these vertices. Making new ones at the same points for each face would
  // leave the edges unconnected.
  std::vector<TopoDS_Vertex> vb, vt;
  for (int i = 0; i <= 4; ++i) {
    vb.push_back(BRepBuilderAPI_MakeVertex(gp_Pnt(3.0 * i, 0, 0)).Vertex());
    vt.push_back(BRepBuilderAPI_MakeVertex(gp_Pnt(3.0 * i, 3, 0)).Vertex());
  }
  std::vector<TopoDS_Edge> side;  // from bottom to top at x = 3i
  for (int i = 0; i <= 4; ++i) {
    const gp_Pnt a = BRep_Tool::Pnt(vb[i]), b = BRep_Tool::Pnt(vt[i]);
    if (i == 2) {
      // The arc goes from (6, 0) through (6.8, 1.5) to (6, 3): a chord of 3 with a bulge of 0.8,
      // hence a radius of about 1.81.
      Handle(Geom_TrimmedCurve) arc = GC_MakeArcOfCircle(a, gp_Pnt(6.8, 1.5, 0), b).Value();
      side.push_back(BRepBuilderAPI_MakeEdge(arc, vb[i], vt[i]).Edge());
    } else if (i == 3) {
      TColgp_Array1OfPnt pts(1, 4);
      pts(1) = a;
      pts(2) = gp_Pnt(9.5, 1.0, 0);
      pts(3) = gp_Pnt(8.6, 2.0, 0);
      pts(4) = b;
      // The curve swings out towards x = 9.5 and then back past the line x = 9 towards 8.6, so its
      // curvature changes sign along the edge.
      Handle(Geom_BSplineCurve) spline = GeomAPI_PointsToBSpline(pts).Curve();
      side.push_back(BRepBuilderAPI_MakeEdge(spline, vb[i], vt[i]).Edge());
    } else {
      side.push_back(BRepBuilderAPI_MakeEdge(vb[i], vt[i]).Edge());
    }
  }
  BRep_Builder builder;
  TopoDS_Shell shell;
  builder.MakeShell(shell);
  for (int i = 0; i < 4; ++i) {
    // The bottom and top edges belong to this face alone and can be made here. The side edges come
    // from `side`, so side[i + 1] is the right edge of this face and the left edge of the next.
    TopoDS_Edge bottom = BRepBuilderAPI_MakeEdge(vb[i], vb[i + 1]).Edge();
    TopoDS_Edge top = BRepBuilderAPI_MakeEdge(vt[i], vt[i + 1]).Edge();
    BRepBuilderAPI_MakeWire wire;
    wire.Add(bottom);
    wire.Add(side[i + 1]);
    // Top edges run left to right and side edges bottom to top, so the top and the left side are
    // reversed to make the loop run counterclockwise: bottom, right, top, left.
    wire.Add(TopoDS::Edge(top.Reversed()));
    wire.Add(TopoDS::Edge(side[i].Reversed()));
    if (!wire.IsDone()) throw HostError("strip wire failed");
    BRepBuilderAPI_MakeFace face(gp_Pln(gp::XOY()), wire.Wire(), Standard_True);
    if (!face.IsDone()) throw HostError("strip face failed");
    builder.Add(shell, face.Face());
  }
  // The strip has free edges all round, so the shell is marked as open and not as the boundary of
  // a solid.
  shell.Closed(Standard_False);
  return one(shell);
}

// A cylinder whose top rim is divided at 40, 155 and 260 degrees besides the seam vertex at 0,
// giving arcs of 40, 115, 105 and 100 degrees. The faces themselves are not divided.
Ptr<WorkbenchDesign> cappedCylinderOffCentreVertices() {
  const double r = 3.0, h = 6.0;
  TopoDS_Shape cyl = BRepPrimAPI_MakeCylinder(r, h).Shape();
  BRepAlgoAPI_Splitter splitter;
  TopTools_ListOfShape args, tools;
  args.Append(cyl);
  for (double deg : {40.0, 155.0, 260.0}) {
    const double a = deg * std::numbers::pi / 180.0;
    // The points lie exactly on the rim, at radius r and height h. A vertex away from the rim
    // would not divide it.
    tools.Append(BRepBuilderAPI_MakeVertex(gp_Pnt(r * std::cos(a), r * std::sin(a), h)).Vertex());
  }
  splitter.SetArguments(args);
  splitter.SetTools(tools);
  splitter.Build();
  if (!splitter.IsDone()) throw HostError("edge split failed");
  return one(firstOf(splitter.Shape(), TopAbs_SOLID));
}

// The angular range runs from -halfAngle to halfAngle, so the patch straddles angle 0, where the
// cylinder's own 0 to 2 pi range begins and ends. Code that assumes angles within that range meets
// negative ones here.
Ptr<WorkbenchDesign> cylinderPatchAcrossSeam(double radius, double height, double halfAngle) {
  Handle(Geom_CylindricalSurface) surf = new Geom_CylindricalSurface(gp_Ax3(gp::XOY()), radius);
  BRepBuilderAPI_MakeFace mk(surf, -halfAngle, halfAngle, 0.0, height, Precision::Confusion());
  if (!mk.IsDone()) throw HostError("fixture could not be built");
  return one(mk.Face());
}

// A wavy bicubic patch over about 10 x 10. The formula places the poles, not surface points: the
// surface meets the poles at the four corners but in general only follows the others. The corner
// at x = y = 10 has z of about 5.27.
Ptr<WorkbenchDesign> bsplinePatch() {
  const int n = 5;
  TColgp_Array2OfPnt poles(1, n, 1, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      const double x = 10.0 * (i - 1) / (n - 1), y = 10.0 * (j - 1) / (n - 1);
      poles(i, j) = gp_Pnt(x, y, 1.5 * std::sin(0.6 * x) * std::cos(0.4 * y) + 0.05 * x * y);
    }
  TColStd_Array1OfReal knots(1, 3);
  knots(1) = 0.0;
  knots(2) = 0.4;
  knots(3) = 1.0;
  TColStd_Array1OfInteger mults(1, 3);
  // Knots and poles have to agree: the multiplicities sum to 4 + 1 + 4 = 9, which is 5 poles +
  // degree 3 + 1. The end multiplicity of 4 clamps the patch to its border poles, and the single
  // inner knot at 0.4 keeps it twice continuously differentiable.
  mults(1) = 4;
  mults(2) = 1;
  mults(3) = 4;
  Handle(Geom_BSplineSurface) surf = new Geom_BSplineSurface(poles, knots, knots, mults, mults, 3, 3);
  return one(BRepBuilderAPI_MakeFace(surf, 1e-7).Face());
}

Ptr<WorkbenchDesign> saddlePatch() {
  // z = 0.1 (x^2 - y^2) over [-5, 5] x [-5, 5], exactly, as one biquadratic B-spline patch.
  const double a[3] = {25.0, -25.0, 25.0};
  // The array `a` holds the quadratic Bezier coefficients of x^2 on [-5, 5]. At the middle they
  // give 0.25 * 25 - 0.5 * 25 + 0.25 * 25 = 0, as x = 0 needs. Corner poles get z = 0, and the
  // pole at x = 0, y = -5 gets 0.1 * (-25 - 25) = -5.
  TColgp_Array2OfPnt poles(1, 3, 1, 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      poles(i, j) = gp_Pnt(-5.0 + 5.0 * (i - 1), -5.0 + 5.0 * (j - 1), 0.1 * (a[i - 1] - a[j - 1]));
  TColStd_Array1OfReal knots(1, 2);
  knots(1) = 0.0;
  knots(2) = 1.0;
  TColStd_Array1OfInteger mults(1, 2);
  mults(1) = 3;
  mults(2) = 3;
  Handle(Geom_BSplineSurface) surf = new Geom_BSplineSurface(poles, knots, knots, mults, mults, 2, 2);
  return one(BRepBuilderAPI_MakeFace(surf, 1e-7).Face());
}

// A 10 x 6 rectangle with an extra vertex on its lower side, so that side is two collinear edges
// and the outline has five. For splitX = 4 they are 4 and 6 long. The value has to lie strictly
// between 0 and 10 for that.
Ptr<WorkbenchDesign> plateSplitSide(double splitX) {
  BRepBuilderAPI_MakePolygon poly;
  poly.Add(gp_Pnt(0.0, 0.0, 0.0));
  poly.Add(gp_Pnt(splitX, 0.0, 0.0));
  poly.Add(gp_Pnt(10.0, 0.0, 0.0));
  poly.Add(gp_Pnt(10.0, 6.0, 0.0));
  poly.Add(gp_Pnt(0.0, 6.0, 0.0));
  poly.Close();
  return one(BRepBuilderAPI_MakeFace(poly.Wire(), true).Face());
}

namespace {
// The face of the sphere of `radius` about the origin between the polar angles `from` and `to`
// (0 is the north pole), all the way round.
Ptr<WorkbenchDesign> sphereZone(double radius, double from, double to) {
  // `from` may be 0, which closes the zone over the north pole, but `to` has to stay short of pi,
  // so the south pole is never included. A NaN angle fails the test as well.
  if (!(from >= 0.0 && from < to && to < std::numbers::pi)) throw HostError("polar angles must rise within 0 and pi");
  Handle(Geom_SphericalSurface) surf = new Geom_SphericalSurface(gp_Ax3(gp::XOY()), radius);
  // The surface's second parameter is latitude from the equator, not polar angle, so each angle is
  // turned into pi / 2 minus itself and the two swap places. Polar angles 0 to pi / 2 become
  // latitudes 0 to pi / 2, the upper half.
  BRepBuilderAPI_MakeFace mk(surf, 0.0, 2.0 * std::numbers::pi, 0.5 * std::numbers::pi - to, 0.5 * std::numbers::pi - from, Precision::Confusion());
  if (!mk.IsDone()) throw HostError("fixture could not be built");
  return one(mk.Face());
}
}  // namespace

Ptr<WorkbenchDesign> hemisphere(double radius) { return sphereZone(radius, 0.0, 0.5 * std::numbers::pi); }

Ptr<WorkbenchDesign> sphericalCap(double radius, double polarAngle) { return sphereZone(radius, 0.0, polarAngle); }

Ptr<WorkbenchDesign> sphericalBand(double radius, double fromPolarAngle, double toPolarAngle) {
  return sphereZone(radius, fromPolarAngle, toPolarAngle);
}

// A closed ring of faces around the torus, covering the band of tubeHalfAngleDeg on either side of
// the outermost circle, where the tube angle is 0. Below 180 degrees the band leaves a gap towards
// the inside, so the shell keeps two free borders.
Ptr<WorkbenchDesign> torusStrip(double majorRadius, double minorRadius, double tubeHalfAngleDeg, int faces) {
  if (faces < 2 || !(minorRadius > 0.0) || !(majorRadius > minorRadius) || !(tubeHalfAngleDeg > 0.0) ||
      !(tubeHalfAngleDeg < 180.0))
    throw HostError("torus strip needs at least two faces and a band inside the tube");
  Handle(Geom_ToroidalSurface) surf = new Geom_ToroidalSurface(gp_Ax3(gp::XOY()), majorRadius, minorRadius);
  const double half = tubeHalfAngleDeg * std::numbers::pi / 180.0;
  BRepBuilderAPI_Sewing sewing(1e-6);
  for (int i = 0; i < faces; ++i) {
    // Equal shares of the turn: with four faces the second spans 90 to 180 degrees. The last ends
    // at the full turn, where the first begins, and sewing joins those two edges like the others.
    const double u0 = 2.0 * std::numbers::pi * i / faces, u1 = 2.0 * std::numbers::pi * (i + 1) / faces;
    BRepBuilderAPI_MakeFace mk(surf, u0, u1, -half, half, Precision::Confusion());
    if (!mk.IsDone()) throw HostError("torus strip face failed");
    sewing.Add(mk.Face());
  }
  sewing.Perform();
  return one(firstOf(sewing.SewedShape(), TopAbs_SHELL));
}

Ptr<WorkbenchDesign> unitSquarePatch(double side) {
  // A piecewise bilinear B-spline patch (degree 1, knots 0, 0.5, 1) whose poles lie evenly on
  // the square, so the surface is the plane z = 0 with u = x / side and v = y / side.
  TColgp_Array2OfPnt poles(1, 3, 1, 3);
  // For side = 10 the poles stand at 0, 5 and 10 in each direction.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) poles(i, j) = gp_Pnt(0.5 * side * (i - 1), 0.5 * side * (j - 1), 0.0);
  TColStd_Array1OfReal knots(1, 3);
  knots(1) = 0.0;
  knots(2) = 0.5;
  knots(3) = 1.0;
  // At degree 1 the inner knot at 0.5 only guarantees continuity of position, so the patch has a
  // formal break there although it is flat. The sum 2 + 1 + 2 = 5 matches 3 poles + degree 1 + 1.
  TColStd_Array1OfInteger mults(1, 3);
  mults(1) = 2;
  mults(2) = 1;
  mults(3) = 2;
  Handle(Geom_BSplineSurface) surf = new Geom_BSplineSurface(poles, knots, knots, mults, mults, 1, 1);
  return one(BRepBuilderAPI_MakeFace(surf, 1e-7).Face());
}

// A block pierced by rows x cols round holes, with rows * cols + 6 faces in all: 2 rows of 3 holes
// give 12. Hole centres are 1 apart and holes 0.6 wide, leaving 0.4 of material between
// neighbours.
Ptr<WorkbenchDesign> plateWithManyHoles(int rows, int cols) {
  if (rows < 1 || cols < 1) throw HostError("a plate needs at least one row and one column of holes");
  const double pitch = 1.0, radius = 0.3, thickness = 0.5;
  // The extra pitch puts the outer hole centres a full pitch from the border, so four columns make
  // the plate 5 long.
  const double dx = (cols + 1) * pitch, dy = (rows + 1) * pitch;
  // The top outline with its holes, swept down through the thickness: every hole's wall is one
  // cylindrical face.
  BRepBuilderAPI_MakeFace top(gp_Pln(gp::XOY()), 0.0, dx, 0.0, dy);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const gp_Circ circle(gp_Ax2(gp_Pnt(c * pitch, r * pitch, 0.0), gp::DZ()), radius);
      const TopoDS_Wire hole = BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle).Edge()).Wire();
      // The circle runs counterclockwise about +z, as the outer border does. An inner wire has to
      // run the other way to bound a hole.
      top.Add(TopoDS::Wire(hole.Reversed()));
    }
  }
  if (!top.IsDone()) throw HostError("fixture could not be built");
  // The outline lies at z = 0 and is swept towards +z, so the body occupies z from 0 to 0.5.
  return one(BRepPrimAPI_MakePrism(top.Face(), gp_Vec(0.0, 0.0, thickness)).Shape());
}

// Makes a one-face body from a face of another design. A null handle, a face of another
// implementation and a face that is no longer valid are all refused.
Ptr<WorkbenchDesign> faceAlone(const Ptr<BRepFace>& face) {
  auto wb = std::dynamic_pointer_cast<WbFace>(face);
  if (!wb || !wb->isValid()) throw HostError("faceAlone: not a face of a workbench design");
  // The deep copy gives the new body its own topology and geometry, so it does not share them with
  // the design the face came from.
  return one(BRepBuilderAPI_Copy(wb->face()).Shape());
}

// Two separate sheet bodies in one design: first a regular decagon of radius 3 about (3, 3), then
// an L with arms 1 wide and an inward corner at (11, 1). The decagon ends at x = 6 and the L
// begins at x = 10, so they do not touch.
Ptr<WorkbenchDesign> polygonSheets() {
  BRepBuilderAPI_MakePolygon deca;
  for (int i = 0; i < 10; ++i) {
    const double t = 2.0 * std::numbers::pi * i / 10;
    deca.Add(gp_Pnt(3.0 + 3.0 * std::cos(t), 3.0 + 3.0 * std::sin(t), 0.0));
  }
  deca.Close();
  BRepBuilderAPI_MakePolygon ell;
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{10, 0}, {14, 0}, {14, 1}, {11, 1}, {11, 5}, {10, 5}})
    ell.Add(gp_Pnt(x, y, 0.0));
  ell.Close();
  return designFromShapes({BRepBuilderAPI_MakeFace(deca.Wire(), true).Face(), BRepBuilderAPI_MakeFace(ell.Wire(), true).Face()});
}

// Two 3 x 10 pads joined by a neck 5 long and 1 wide, with the four inward corners rounded. The
// twelve edges of the sharp outline become sixteen. Two fillets share each neck side of length 5,
// so radii under 2.5 fit.
Ptr<WorkbenchDesign> dogBonePlateFilleted(double filletRadius) {
  BRepBuilderAPI_MakePolygon poly;
  for (auto [x, y] : std::vector<std::pair<double, double>>{{0, 0},  {3, 0},   {3, 4.5}, {8, 4.5}, {8, 0},    {11, 0},
                                                            {11, 10}, {8, 10}, {8, 5.5}, {3, 5.5}, {3, 10}, {0, 10}})
    poly.Add(gp_Pnt(x, y, 0));
  poly.Close();
  const TopoDS_Face sharp = BRepBuilderAPI_MakeFace(poly.Wire(), Standard_True).Face();
  // A radius of zero, a negative one or NaN gives the sharp outline instead of an error.
  if (!(filletRadius > 0.0)) return one(sharp);
  const double y0 = 4.5, y1 = 5.5;
  BRepFilletAPI_MakeFillet2d fillet(sharp);
  TopTools_IndexedMapOfShape vertices;
  TopExp::MapShapes(sharp, TopAbs_VERTEX, vertices);
  for (int i = 1; i <= vertices.Extent(); ++i) {
    const TopoDS_Vertex v = TopoDS::Vertex(vertices(i));
    const gp_Pnt p = BRep_Tool::Pnt(v);
    // Only the neck's ends have x at 3 or 8 together with y at 4.5 or 5.5. The pad corners at x =
    // 3 and 8 have y at 0 or 10 and so stay sharp.
    const bool neck_corner = (std::abs(p.X() - 3.0) < 1e-9 || std::abs(p.X() - 8.0) < 1e-9) &&
                             (std::abs(p.Y() - y0) < 1e-9 || std::abs(p.Y() - y1) < 1e-9);
    if (neck_corner) fillet.AddFillet(v, filletRadius);
  }
  fillet.Build();
  if (!fillet.IsDone()) throw HostError("fixture could not be built");
  return one(fillet.Shape());
}

// An equilateral base: for side 2 the third corner is at (1, 1.73), which is 2 from both others.
Ptr<WorkbenchDesign> triangularPrism(double side, double height) {
  BRepBuilderAPI_MakePolygon poly;
  poly.Add(gp_Pnt(0, 0, 0));
  poly.Add(gp_Pnt(side, 0, 0));
  poly.Add(gp_Pnt(0.5 * side, side * std::sqrt(3.0) / 2.0, 0));
  poly.Close();
  const TopoDS_Face base = BRepBuilderAPI_MakeFace(poly.Wire(), Standard_True).Face();
  return one(BRepPrimAPI_MakePrism(base, gp_Vec(0, 0, height)).Shape());
}

namespace {

// Sweeps a closed outline at z = 0 up to `height`. The outline must not repeat its first point,
// since Close adds the last edge. The prism gets one wall for each outline edge plus a bottom and
// a top.
TopoDS_Shape prism_over(const std::vector<std::pair<double, double>>& outline, double height) {
  BRepBuilderAPI_MakePolygon poly;
  for (auto [x, y] : outline) poly.Add(gp_Pnt(x, y, 0));
  poly.Close();
  const TopoDS_Face base = BRepBuilderAPI_MakeFace(poly.Wire(), Standard_True).Face();
  return BRepPrimAPI_MakePrism(base, gp_Vec(0, 0, height)).Shape();
}

}  // namespace

namespace {

// The outline of `lobes` lobes in a row, pinched at every waist, shifted by `dy` along y.
std::vector<std::pair<double, double>> lobed_outline(int lobes, double waistWidth, double dy = 0.0) {
  // The waist is centred on y = 3: a waistWidth of 2 gives lo = 2 and hi = 4.
  const double lo = (6.0 - waistWidth) / 2, hi = (6.0 + waistWidth) / 2;
  std::vector<std::pair<double, double>> out{{0, 0}};
  // Walks the lower side left to right and cuts a V at every x = 6k. For two lobes that is (5, 0),
  // (6, lo), (7, 0). One lobe skips both loops and leaves a plain 6 x 6 square.
  for (int k = 1; k < lobes; ++k) {
    const double x = 6.0 * k;
    out.insert(out.end(), {{x - 1, 0}, {x, lo}, {x + 1, 0}});
  }
  out.insert(out.end(), {{6.0 * lobes, 0}, {6.0 * lobes, 6}});
  // The upper side is walked back from right to left, with each V's points in reverse order, so
  // the outline keeps going counterclockwise and does not cross itself.
  for (int k = lobes - 1; k >= 1; --k) {
    const double x = 6.0 * k;
    out.insert(out.end(), {{x + 1, 6}, {x, hi}, {x - 1, 6}});
  }
  out.push_back({0, 6});
  for (auto& p : out) p.second += dy;
  return out;
}

}  // namespace

Ptr<WorkbenchDesign> lobedPrism(int lobes, double waistWidth) {
  if (lobes < 1) throw HostError("lobedPrism needs at least one lobe");
  return one(prism_over(lobed_outline(lobes, waistWidth), 1.0));
}

Ptr<WorkbenchDesign> threeLobePrism(double waistWidth) { return lobedPrism(3, waistWidth); }

Ptr<WorkbenchDesign> twoLobePrism(double waistWidth) { return lobedPrism(2, waistWidth); }

// Flat two-lobe sheets with a waist of 2, one body each, stacked along y. A step of 14 against a
// height of 6 leaves 8 between neighbours. A count of zero or less adds no bodies.
Ptr<WorkbenchDesign> twoLobeSheets(int count) {
  std::vector<TopoDS_Shape> sheets;
  for (int k = 0; k < count; ++k) {
    BRepBuilderAPI_MakePolygon poly;
    for (auto [x, y] : lobed_outline(2, 2.0, 14.0 * k)) poly.Add(gp_Pnt(x, y, 0));
    poly.Close();
    sheets.push_back(BRepBuilderAPI_MakeFace(poly.Wire(), Standard_True).Face());
  }
  return designFromShapes(sheets);
}

// The same outer shape as threeLobePrism, but with top and bottom divided across the first waist
// at x = 6. The fuse takes away the wall shared by the two prisms and leaves their coplanar faces
// unmerged; the second waist, at x = 12, lies inside one piece and stays undivided.
Ptr<WorkbenchDesign> threeLobePrismDivided(double waistWidth) {
  const double lo = (6.0 - waistWidth) / 2, hi = (6.0 + waistWidth) / 2;
  BRepAlgoAPI_Fuse fuse;
  TopTools_ListOfShape args, tools;
  args.Append(prism_over({{0, 0}, {5, 0}, {6, lo}, {6, hi}, {5, 6}, {0, 6}}, 1.0));
  tools.Append(prism_over({{6, lo}, {7, 0}, {11, 0}, {12, lo}, {13, 0}, {18, 0}, {18, 6}, {13, 6}, {12, hi}, {11, 6},
                           {7, 6}, {6, hi}},
                          1.0));
  fuse.SetArguments(args);
  fuse.SetTools(tools);
  fuse.Build();
  if (!fuse.IsDone()) throw HostError("fuse failed");
  return one(firstOf(fuse.Shape(), TopAbs_SOLID));
}

// The solid form of the dogBonePlate outline. Undivided it has 14 faces. Divided, it is fused from
// two halves that meet at x = 9, halfway along the neck, so the top, the bottom and both neck
// walls are each two faces, 18 in all.
Ptr<WorkbenchDesign> dogBonePrism(bool dividedTop, double neckWidth, double height) {
  const double y0 = 3.0 - neckWidth / 2, y1 = 3.0 + neckWidth / 2;
  if (!dividedTop)
    return one(prism_over({{0, 0}, {6, 0}, {6, y0}, {12, y0}, {12, 0}, {18, 0}, {18, 6}, {12, 6}, {12, y1}, {6, y1},
                           {6, 6}, {0, 6}},
                          height));
  BRepAlgoAPI_Fuse fuse;
  TopTools_ListOfShape args, tools;
  args.Append(prism_over({{0, 0}, {6, 0}, {6, y0}, {9, y0}, {9, y1}, {6, y1}, {6, 6}, {0, 6}}, height));
  tools.Append(prism_over({{9, y0}, {12, y0}, {12, 0}, {18, 0}, {18, 6}, {12, 6}, {12, y1}, {9, y1}}, height));
  fuse.SetArguments(args);
  fuse.SetTools(tools);
  fuse.Build();
  if (!fuse.IsDone()) throw HostError("fuse failed");
  return one(firstOf(fuse.Shape(), TopAbs_SOLID));
}

// Wraps the dog-bone outline around a cylinder: distance along the outline becomes arc length s,
// height becomes z. Its length of 18 has to be less than one full turn, so the radius must exceed
// 18 / (2 pi), about 2.87.
Ptr<WorkbenchDesign> dogBoneCylinderBand(bool dividedAtNeck, double radius, double neckWidth) {
  if (!(radius > 18.0 / (2.0 * std::numbers::pi)) || !(neckWidth > 0.0) || !(neckWidth < 6.0))
    throw HostError("the band must fit on the cylinder and its neck inside the pads");
  Handle(Geom_CylindricalSurface) surf = new Geom_CylindricalSurface(gp_Ax3(gp::XOY()), radius);
  const double z0 = 3.0 - neckWidth / 2, z1 = 3.0 + neckWidth / 2;
  // The patch of arc lengths s0..s1, z 0..6, with the parts of s 6..12 outside the neck removed
  // by two angular sectors.
  auto band = [&](double s0, double s1) {
    // Arc length divided by the radius is the angle in radians, so at radius 6 the 18 units cover
    // 3 radians.
    BRepBuilderAPI_MakeFace mk(surf, s0 / radius, s1 / radius, 0.0, 6.0, Precision::Confusion());
    if (!mk.IsDone()) throw HostError("fixture could not be built");
    // Limits the cut to the part of the neck, s 6 to 12, that this patch covers. The half from 0
    // to 9 is cut over 6 to 9 and the half from 9 to 18 over 9 to 12.
    const double a0 = std::max(s0, 6.0) / radius, a1 = std::min(s1, 12.0) / radius;
    TopoDS_Shape shape = mk.Face();
    // For a neckWidth of 2 the sectors span z -1 to 2 and 4 to 7, leaving the neck at 2 to 4. They
    // reach 1 beyond the patch in z and in radius, so only the neck's own borders are cut exactly.
    for (const auto& [zlo, zhi] : {std::pair{-1.0, z0}, std::pair{z1, 7.0}}) {
      const gp_Ax2 axis(gp_Pnt(0, 0, zlo), gp::DZ(), gp_Dir(std::cos(a0), std::sin(a0), 0));
      BRepAlgoAPI_Cut cut(shape, BRepPrimAPI_MakeCylinder(axis, radius + 1.0, zhi - zlo, a1 - a0).Shape());
      if (!cut.IsDone()) throw HostError("fixture could not be built");
      shape = firstOf(cut.Shape(), TopAbs_FACE);
    }
    return shape;
  };
  if (!dividedAtNeck) return one(band(0.0, 18.0));
  // Both halves lie on the same surface and end in the same edge at s = 9, which sewing joins into
  // one, leaving two faces in one shell.
  BRepBuilderAPI_Sewing sewing(1e-6);
  sewing.Add(band(0.0, 9.0));
  sewing.Add(band(9.0, 18.0));
  sewing.Perform();
  return one(firstOf(sewing.SewedShape(), TopAbs_SHELL));
}

// Corners go counterclockwise from (radius, 0), and `radius` is the distance from the centre to a
// corner, not to a side. Four corners at radius 2 give (2, 0), (0, 2), (-2, 0) and (0, -2).
Ptr<WorkbenchDesign> regularPolygonSheet(int corners, double radius) {
  if (corners < 3) throw HostError("a polygon needs at least three corners");
  BRepBuilderAPI_MakePolygon poly;
  for (int i = 0; i < corners; ++i) {
    const double t = 2.0 * std::numbers::pi * i / corners;
    poly.Add(gp_Pnt(radius * std::cos(t), radius * std::sin(t), 0.0));
  }
  poly.Close();
  return one(BRepBuilderAPI_MakeFace(poly.Wire(), Standard_True).Face());
}

// The face is flagged as reversed while its plane stays the same, so the outward normal is -z
// although the surface's own normal is +z. Code that reads the normal from the surface alone gets
// the opposite sign.
Ptr<WorkbenchDesign> reversedRectangle(double dx, double dy) {
  BRepBuilderAPI_MakeFace mk(gp_Pln(gp::XOY()), 0.0, dx, 0.0, dy);
  if (!mk.IsDone()) throw HostError("fixture could not be built");
  return one(TopoDS::Face(mk.Face().Reversed()));
}

// A sheet wrapped 340 degrees round a cylinder of height 8, so its ends stand 20 degrees apart
// without meeting, with a notch taken out of one upper corner.
Ptr<WorkbenchDesign> cylinderNotchedWrap(double radius) {
  Handle(Geom_CylindricalSurface) surf = new Geom_CylindricalSurface(gp_Ax3(gp::XOY()), radius);
  BRepBuilderAPI_MakeFace mk(surf, 0.0, 340.0 * std::numbers::pi / 180.0, 0.0, 8.0, Precision::Confusion());
  if (!mk.IsDone()) throw HostError("fixture could not be built");
  const double a = 300.0 * std::numbers::pi / 180.0;
  // The sector starts at 300 degrees and spans 50, and rises from z = 5 to 9. It thus overshoots
  // the sheet's end at 340 and its top at 8, and the notch covers 300 to 340 degrees and z 5 to 8.
  const TopoDS_Shape cutter =
      BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(0, 0, 5), gp::DZ(), gp_Dir(std::cos(a), std::sin(a), 0)),
                               radius + 1.0, 4.0, 50.0 * std::numbers::pi / 180.0)
          .Shape();
  BRepAlgoAPI_Cut cut(mk.Face(), cutter);
  if (!cut.IsDone()) throw HostError("fixture could not be built");
  return one(firstOf(cut.Shape(), TopAbs_FACE));
}

// Two rectangles, 4 x 6 and 10 x 6, joined along the line x = 0. The angle tilts the longer one up
// from flat: 0 leaves the sheet plane and 90 stands it upright along z.
Ptr<WorkbenchDesign> creasedSheet(double foldDeg) {
  const double t = foldDeg * std::numbers::pi / 180.0;
  const double lx = 10.0 * std::cos(t), lz = 10.0 * std::sin(t);
  BRepBuilderAPI_Sewing sewing(1e-6);
  for (const auto& quad : std::vector<std::vector<gp_Pnt>>{
           {gp_Pnt(-4, 0, 0), gp_Pnt(0, 0, 0), gp_Pnt(0, 6, 0), gp_Pnt(-4, 6, 0)},
           {gp_Pnt(0, 0, 0), gp_Pnt(lx, 0, lz), gp_Pnt(lx, 6, lz), gp_Pnt(0, 6, 0)}}) {
    BRepBuilderAPI_MakePolygon poly;
    for (const auto& p : quad) poly.Add(p);
    poly.Close();
    sewing.Add(BRepBuilderAPI_MakeFace(poly.Wire(), Standard_True).Face());
  }
  // Each quad was built with its own copy of the edge on the fold. Sewing merges the two, so the
  // result is one shell with a shared crease.
  sewing.Perform();
  return one(firstOf(sewing.SewedShape(), TopAbs_SHELL));
}

// Two sheets that pass through each other along the line x = 5, z = 0 but stay two bodies. Nothing
// is split or joined there, so neither has an edge on the crossing.
Ptr<WorkbenchDesign> crossingPlates() {
  BRepBuilderAPI_MakeFace flat(gp_Pln(gp::XOY()), 0.0, 10.0, 0.0, 10.0);
  // The plane x = 5 with its parameters along y and z.
  BRepBuilderAPI_MakeFace upright(gp_Pln(gp_Ax3(gp_Pnt(5, 0, 0), gp::DX(), gp::DY())), 0.0, 10.0, -5.0, 5.0);
  if (!flat.IsDone() || !upright.IsDone()) throw HostError("fixture could not be built");
  return designFromShapes({flat.Face(), upright.Face()});
}

// Equilateral triangles of side 4, one body each, laid out ten to a row at a spacing of 6, so none
// touch. Index 13 lands at x = 18, y = 6.
Ptr<WorkbenchDesign> separateTriangles(int count) {
  if (count < 1) throw HostError("separate triangles need a count of at least one");
  std::vector<TopoDS_Shape> sheets;
  for (int n = 0; n < count; ++n) {
    const double x = 6.0 * (n % 10), y = 6.0 * (n / 10);
    BRepBuilderAPI_MakePolygon poly;
    poly.Add(gp_Pnt(x, y, 0));
    poly.Add(gp_Pnt(x + 4.0, y, 0));
    poly.Add(gp_Pnt(x + 2.0, y + 2.0 * std::sqrt(3.0), 0));
    poly.Close();
    sheets.push_back(BRepBuilderAPI_MakeFace(poly.Wire(), Standard_True).Face());
  }
  return designFromShapes(sheets);
}

// Each key listed here has an entry in the table of byName. A key added only here would make the
// lookup throw.
std::vector<std::string> names() {
  return {"box", "cylinder", "sphere", "cone", "torus", "boxFilletedVerticalEdges", "boxAllEdgesFilleted",
          "plateWithHole", "boxWithHole", "dogBonePlate", "lPlateSplitTop", "boxQuarteredTop", "curvatureStrip",
          "cappedCylinderOffCentreVertices", "cylinderPatchAcrossSeam", "bsplinePatch", "saddlePatch",
          "plateSplitSide", "hemisphere", "sphericalCap", "sphericalBand", "torusStrip", "unitSquarePatch",
          "plateWithManyHoles", "polygonSheets", "dogBonePlateFilleted", "triangularPrism",
          "threeLobePrism", "threeLobePrismDivided", "twoLobePrism", "reversedRectangle", "cylinderNotchedWrap",
          "dogBonePrism", "dogBonePrismDividedTop", "dogBoneCylinderBand", "dogBoneCylinderBandDivided",
          "regularPolygonSheet", "creasedSheet", "crossingPlates", "dogBonePlateOneSided", "dogBoneChainSheet"};
}

// Looks up a builder and runs it. The table is made once, on the first call, but it holds
// functions and not designs, so each lookup builds a new design that the caller can change freely.
Ptr<WorkbenchDesign> byName(const std::string& name) {
  // The lambdas are needed because default arguments do not apply through a function pointer. They
  // also let one builder serve two keys, as dogBonePrism does with and without its divided top.
  static const std::map<std::string, std::function<Ptr<WorkbenchDesign>()>> table = {
      {"box", [] { return box(); }},
      {"cylinder", [] { return cylinder(); }},
      {"sphere", [] { return sphere(); }},
      {"cone", [] { return cone(); }},
      {"torus", [] { return torus(); }},
      {"boxFilletedVerticalEdges", [] { return boxFilletedVerticalEdges(); }},
      {"boxAllEdgesFilleted", [] { return boxAllEdgesFilleted(); }},
      {"boxQuarteredTop", [] { return boxQuarteredTop(); }},
      {"plateWithHole", [] { return plateWithHole(); }},
      {"boxWithHole", [] { return boxWithHole(); }},
      {"dogBonePlate", [] { return dogBonePlate(); }},
      {"threeLobePrism", [] { return threeLobePrism(); }},
      {"threeLobePrismDivided", [] { return threeLobePrismDivided(); }},
      {"twoLobePrism", [] { return twoLobePrism(); }},
      {"lPlateSplitTop", [] { return lPlateSplitTop(); }},
      {"curvatureStrip", [] { return curvatureStrip(); }},
      {"cappedCylinderOffCentreVertices", [] { return cappedCylinderOffCentreVertices(); }},
      {"cylinderPatchAcrossSeam", [] { return cylinderPatchAcrossSeam(); }},
      {"bsplinePatch", [] { return bsplinePatch(); }},
      {"saddlePatch", [] { return saddlePatch(); }},
      {"plateSplitSide", [] { return plateSplitSide(); }},
      {"hemisphere", [] { return hemisphere(); }},
      {"sphericalCap", [] { return sphericalCap(); }},
      {"sphericalBand", [] { return sphericalBand(); }},
      {"torusStrip", [] { return torusStrip(); }},
      {"unitSquarePatch", [] { return unitSquarePatch(); }},
      {"plateWithManyHoles", [] { return plateWithManyHoles(); }},
      {"polygonSheets", [] { return polygonSheets(); }},
      {"dogBonePlateFilleted", [] { return dogBonePlateFilleted(); }},
      {"triangularPrism", [] { return triangularPrism(); }},
      {"reversedRectangle", [] { return reversedRectangle(); }},
      {"cylinderNotchedWrap", [] { return cylinderNotchedWrap(); }},
      {"dogBonePrism", [] { return dogBonePrism(); }},
      {"dogBonePrismDividedTop", [] { return dogBonePrism(true); }},
      {"dogBoneCylinderBand", [] { return dogBoneCylinderBand(); }},
      {"dogBoneCylinderBandDivided", [] { return dogBoneCylinderBand(true); }},
      {"regularPolygonSheet", [] { return regularPolygonSheet(); }},
      {"creasedSheet", [] { return creasedSheet(); }},
      {"crossingPlates", [] { return crossingPlates(); }},
      {"separateTriangles", [] { return separateTriangles(); }},
      {"dogBonePlateOneSided", [] { return dogBonePlateOneSided(); }},
      {"dogBoneChainSheet", [] { return dogBoneChainSheet(); }},
  };
  auto it = table.find(name);
  if (it == table.end()) throw HostError("no fixture named '" + name + "'");
  return it->second();
}

}  // namespace fixtures
}  // namespace platform::workbench
