#pragma once
// Shapes that tests need, built by code in centimetres, each returned as a design of one body.
#include <numbers>
#include <string>
#include <vector>

#include "platform/workbench/design.hpp"

namespace platform::workbench::fixtures {

// Solid box from the origin to (dx, dy, dz).
Ptr<WorkbenchDesign> box(double dx = 10.0, double dy = 8.0, double dz = 5.0);
// Solid cylinder on the z axis from z = 0 to `height`.
Ptr<WorkbenchDesign> cylinder(double radius = 3.0, double height = 8.0);
// Solid sphere about the origin.
Ptr<WorkbenchDesign> sphere(double radius = 5.0);
// Solid cone on the z axis, base of `radius` at z = 0, apex at `height`.
Ptr<WorkbenchDesign> cone(double radius = 3.0, double height = 6.0);
// Solid torus about the z axis.
Ptr<WorkbenchDesign> torus(double majorRadius = 6.0, double minorRadius = 2.0);
// Box (10 x 8 x 5) whose four vertical edges are filleted.
Ptr<WorkbenchDesign> boxFilletedVerticalEdges(double radius = 1.5);
// Box (10 x 8 x 5) with every edge filleted.
Ptr<WorkbenchDesign> boxAllEdgesFilleted(double radius = 1.0);
// Sheet body: one planar face 10 x 8 in z = 0 with a round hole of `holeRadius` at (5, 4).
Ptr<WorkbenchDesign> plateWithHole(double holeRadius = 2.0);
// Solid box 10 x 10 x 4 with a round through hole of `holeRadius` along z at (5, 5); the
// hole's wall is a reversed cylindrical face.
Ptr<WorkbenchDesign> boxWithHole(double holeRadius = 2.0);
// Sheet body: one planar face in z = 0, two 6 x 6 pads joined by a neck 6 long and
// `neckWidth` wide (the outline spans x 0..18, y 0..6).
Ptr<WorkbenchDesign> dogBonePlate(double neckWidth = 1.0);
// Sheet body: one planar face in z = 0, two pads (x 0..6 and 12..18.1, y 0..6) joined by a neck
// 6 long and `neckWidth` wide along their common straight bottom side (y 0..neckWidth): the
// outline is the one straight edge y = 0 from x 0 to 18.1 and a notch from the top, so the
// neck's two concave corners (6, neckWidth) and (12, neckWidth) face the plain bottom side
// part-way (at 60/181 and 120/181 of its length, off any even division of it).
Ptr<WorkbenchDesign> dogBonePlateOneSided(double neckWidth = 1.0);
// Sheet body: `pads` (at least 2) planar 6 x 6 pads in a row in z = 0 (pad i at x 12i..12i + 6,
// y 0..6) joined by necks 6 long and `neckWidth` wide (y 3 -/+ neckWidth / 2), every pad and
// every neck a face of its own; a neck shares its end edges (x = 12i + 6 and 12i + 12) with the
// pads beside it. The default has 5 faces.
Ptr<WorkbenchDesign> dogBoneChainSheet(int pads = 3, double neckWidth = 1.0);
// Solid L-shaped plate 1 thick (arms 10 long, 4 wide) whose top face is three rectangles:
// the corner square [0,4]x[0,4] and the arms [4,10]x[0,4] and [0,4]x[4,10].
Ptr<WorkbenchDesign> lPlateSplitTop();
// Solid box 10 x 8 x 5 fused from four boxes 5 x 4 x 5: its top and its bottom are each four
// quarter faces meeting at the centre vertex ((5, 4, 5) on top), every side two halves.
Ptr<WorkbenchDesign> boxQuarteredTop();
// Sheet body: four planar faces side by side in z = 0 (x 0..12, y 0..3) whose three shared
// edges are a straight line (x = 3), a circular arc (near x = 6) and a spline (near x = 9).
Ptr<WorkbenchDesign> curvatureStrip();
// Solid cylinder (radius 3, height 6) whose top circular edge is split by vertices at 40, 155
// and 260 degrees (besides the seam's at 0 degrees).
Ptr<WorkbenchDesign> cappedCylinderOffCentreVertices();
// Sheet body: one face on the cylinder of `radius` about the z axis, z 0..`height`, spanning the
// angles -`halfAngle`..`halfAngle` about the x axis, so it straddles the surface's seam at angle 0.
Ptr<WorkbenchDesign> cylinderPatchAcrossSeam(double radius = 3.0, double height = 4.0,
                                             double halfAngle = 0.5);
// Sheet body: one free-form B-spline face over about [0,10] x [0,10] with a wavy height.
Ptr<WorkbenchDesign> bsplinePatch();
// Sheet body: one saddle-shaped B-spline face z = 0.1 (x^2 - y^2) over [-5, 5] x [-5, 5].
Ptr<WorkbenchDesign> saddlePatch();
// Sheet body: one planar face 10 x 6 in z = 0 whose bottom side (y = 0) is two straight edges
// meeting at x = `splitX`.
Ptr<WorkbenchDesign> plateSplitSide(double splitX = 3.0);
// Sheet body: the upper half (z >= 0) of the sphere of `radius` about the origin, one face.
Ptr<WorkbenchDesign> hemisphere(double radius = 5.0);
// Sheet body: one face of the sphere of `radius` about the origin from its north pole down to
// the polar angle `polarAngle` (radians, beyond a hemisphere when above pi / 2).
Ptr<WorkbenchDesign> sphericalCap(double radius = 5.0, double polarAngle = 2.2);
// Sheet body: one face of the sphere of `radius` about the origin between two polar angles
// (by default the band that extends a hemisphere to the cap above).
Ptr<WorkbenchDesign> sphericalBand(double radius = 5.0, double fromPolarAngle = std::numbers::pi / 2,
                                   double toPolarAngle = 2.2);
// Sheet body: a band of the torus about the z axis (tube centre `majorRadius`, tube radius
// `minorRadius`) between the tube angles -`tubeHalfAngleDeg` and +`tubeHalfAngleDeg` (0 on the
// outer equator), closed around the axis and cut into `faces` equal patches whose neighbours
// share their tube-circle edges. Each patch is gently curved along the axis circle and tightly
// across the tube.
Ptr<WorkbenchDesign> torusStrip(double majorRadius = 10.0, double minorRadius = 1.5, double tubeHalfAngleDeg = 60.0,
                                int faces = 4);
// Sheet body: one planar square face `side` x `side` in z = 0 (corner at the origin) on a
// bilinear surface whose parameters run over [0, 1] x [0, 1] (u along x, v along y).
Ptr<WorkbenchDesign> unitSquarePatch(double side = 10.0);
// Solid plate (rows + 1) x (cols + 1) x 0.5 with a grid of rows x cols round through holes of
// radius 0.3 at a pitch of 1 (centres at whole coordinates): 6 + rows x cols faces, each hole's
// wall one cylindrical face. The default has 295 faces.
Ptr<WorkbenchDesign> plateWithManyHoles(int rows = 17, int cols = 17);
// Two sheet bodies in z = 0, apart: a regular decagon of circumradius 3 about (3, 3) and an
// L-shaped hexagon at x 10..14, y 0..5 (each planar polygon tessellates to its corners only).
Ptr<WorkbenchDesign> polygonSheets();

// Sheet body: one planar face in z = 0, two pads 3 wide and 10 tall (x 0..3 and 8..11, y 0..10)
// joined by a neck 5 long and 1 wide (y 4.5..5.5), its four concave neck corners blended by
// circular fillets of `filletRadius` (0: sharp corners; at most 2.5).
Ptr<WorkbenchDesign> dogBonePlateFilleted(double filletRadius = 2.0);
// Solid prism of height `height` over the equilateral triangle of `side` with corners (0, 0, 0),
// (side, 0, 0) and (side / 2, side sqrt(3) / 2, 0): a triangular top, bottom and three walls.
Ptr<WorkbenchDesign> triangularPrism(double side = 10.0, double height = 4.0);
// Solid prism 1 thick whose top face (z = 1) is three 6 x 6 lobes in a row (x 0..18, y 0..6)
// joined by two waists `waistWidth` wide at x = 6 and x = 12, each pinched by a V notch from
// the bottom and the top edge (notch tips at (6, (6 - w) / 2), (6, (6 + w) / 2) and likewise at
// x = 12, notch mouths 2 wide).
Ptr<WorkbenchDesign> threeLobePrism(double waistWidth = 2.0);
// Solid prism 1 thick whose top face (z = 1) is `lobes` 6 x 6 lobes in a row (x 0..6 lobes,
// y 0..6) joined by waists `waistWidth` wide at x = 6, 12, ..., pinched by V notches as in
// threeLobePrism (at least 1 lobe).
Ptr<WorkbenchDesign> lobedPrism(int lobes, double waistWidth = 2.0);
// Sheet bodies in z = 0: `count` separate two-lobe outlines (as the top of twoLobePrism), the
// k-th shifted by 14 k along y; one planar face of ten outer edges each.
Ptr<WorkbenchDesign> twoLobeSheets(int count);
// Solid prism 1 thick whose top face (z = 1) is two 6 x 6 lobes (x 0..12, y 0..6) joined by
// one waist `waistWidth` wide at x = 6, pinched by V notches as in threeLobePrism.
Ptr<WorkbenchDesign> twoLobePrism(double waistWidth = 2.0);
// The same solid fused from two prisms split at the first waist (x = 6): its top is two
// coplanar faces, the first lobe and the other two lobes, sharing the waist edge.
Ptr<WorkbenchDesign> threeLobePrismDivided(double waistWidth = 2.0);
// Sheet body: the rectangle [0, dx] x [0, dy] in z = 0 as a reversed face: its outward side is
// -z and its parameter domain runs clockwise seen from there.
Ptr<WorkbenchDesign> reversedRectangle(double dx = 8.0, double dy = 5.0);
// Sheet body: one face of the cylinder of `radius` about z wrapped over 340 degrees, z 0..8, with
// the corner 300..340 degrees above z = 5 cut away: its reflex corner (300 degrees, z = 5) faces
// the face's other end (0 degrees) across the 20-degree gap.
Ptr<WorkbenchDesign> cylinderNotchedWrap(double radius = 3.0);
// Sheet body: two planar faces sharing the edge x = 0, y 0..6: a 4 x 6 flap in z = 0 (x -4..0)
// and a 10 x 6 panel rising from the edge at `foldDeg` degrees above the flap's plane, so that
// the faces' normals turn by `foldDeg` across the edge.
Ptr<WorkbenchDesign> creasedSheet(double foldDeg = 30.0);
// Two sheet bodies that cross each other: the square 0..10 x 0..10 in z = 0 and the square
// y 0..10, z -5..5 in x = 5, which passes through the first along the line x = 5.
Ptr<WorkbenchDesign> crossingPlates();

// Solid prism of `height` over the dog-bone outline of dogBonePlate (pads 6 x 6 at x 0..6 and
// 12..18, a neck 6 long and `neckWidth` wide at y 3 -/+ neckWidth / 2). With `dividedTop` it is
// fused from its halves x 0..9 and 9..18: the top (z = height) is then two faces meeting across
// the neck at x = 9, and so are the bottom and the neck's two side walls.
Ptr<WorkbenchDesign> dogBonePrism(bool dividedTop = false, double neckWidth = 1.0, double height = 2.0);
// Sheet body: the dog-bone of dogBonePlate wrapped onto the cylinder of `radius` about z, the
// arc length s = radius x angle (from the +x axis) taking the place of x and z that of y: pads
// s 0..6 and 12..18, z 0..6, and a neck s 6..12 at z 3 -/+ neckWidth / 2 (area 72 + 6 neckWidth).
// With `dividedAtNeck` it is two faces sewn along s = 9 across the neck.
Ptr<WorkbenchDesign> dogBoneCylinderBand(bool dividedAtNeck = false, double radius = 6.0, double neckWidth = 1.0);
// Sheet body: one planar face in z = 0, the regular polygon of `corners` corners (at least 3) of
// circumradius `radius` about the origin, its first corner on the +x axis. Its display mesh is
// the corners alone: corners - 2 triangles.
Ptr<WorkbenchDesign> regularPolygonSheet(int corners = 12, double radius = 5.0);
// Sheet bodies: `count` separate equilateral triangles of side 4 in z = 0, in rows of ten, 6
// apart along x and along y.
Ptr<WorkbenchDesign> separateTriangles(int count = 10);

// Every fixture above with its default arguments, by name ("box", "cylinder", ...).
std::vector<std::string> names();
Ptr<WorkbenchDesign> byName(const std::string& name);

// Sheet body: a copy of `face` (a face of a workbench design) alone, with the same geometry.
Ptr<WorkbenchDesign> faceAlone(const Ptr<BRepFace>& face);

}  // namespace platform::workbench::fixtures
