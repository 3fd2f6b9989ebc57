#include "platform/workbench/ray_containment.hpp"

#include "platform/workbench/face_ray.hpp"
#include "platform/workbench/query_cache.hpp"

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepLib.hxx>
#include <TopTools_ListOfShape.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Extrema_ExtPC.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Lin.hxx>
#include <gp_Vec.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <atomic>
#include <vector>

namespace platform::workbench {

namespace {

std::atomic<bool> g_rays{true};

// Directions in no special relation to the axes, so that a ray seldom runs along a plane or an
// axis of the model.
const std::array<gp_Dir, 3> kDirections{gp_Dir(0.5267, 0.6159, 0.5857), gp_Dir(-0.6743, 0.2412, 0.6979),
                                        gp_Dir(0.3121, -0.8713, 0.3787)};

// A crossing this near the point says the point is on (or next to) the boundary.
constexpr double kAtThePoint = 1e-6;
// A crossing inside a face this near the point puts the point on the face, as the kernel's
// classifier at its tolerance sees it.
constexpr double kOnTheFace = 1e-7;
// The band around a face's trim in which a crossing is taken as on the trim.
constexpr double kTrimBand = 1e-5;
// A crossing whose ray meets its face's normal at a cosine below this grazes the face.
constexpr double kGrazing = 0.05;
// The stretch of a ray first searched, as a share of the diagonal of the solid's box.
constexpr double kFirstReach = 0.01;

// The parameter range [t0, t1] in which the ray p + t d runs through `box`; false when it misses
// the box or the box lies behind the point.
bool rayThroughBox(const Bnd_Box& box, const gp_Pnt& p, const gp_Dir& d, double& t0, double& t1) {
  double lo[3], hi[3];
  box.Get(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
  const double o[3] = {p.X(), p.Y(), p.Z()};
  const double v[3] = {d.X(), d.Y(), d.Z()};
  t0 = 0.0;
  t1 = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    if (v[k] == 0.0) {
      if (o[k] < lo[k] || o[k] > hi[k]) return false;
      continue;
    }
    double a = (lo[k] - o[k]) / v[k], b = (hi[k] - o[k]) / v[k];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return false;
  }
  return true;
}

}  // namespace

void setRayContainment(bool on) { g_rays.store(on); }
bool rayContainment() { return g_rays.load(); }

struct RayContainment::Impl {
  struct Face {
    TopoDS_Face face;  // as oriented in the solid
    Bnd_Box box;
    bool reversed = false;
    std::unique_ptr<FaceRay> intersector;
    std::unique_ptr<BRepAdaptor_Surface> surface;
  };
  std::vector<Face> faces;
  struct Edge {
    TopoDS_Edge edge;
    Bnd_Box box;
    double tolerance = 0.0;
    std::unique_ptr<BRepAdaptor_Curve> curve;
  };
  std::vector<Edge> edges;
  struct Vertex {
    gp_Pnt at;
    double tolerance = 0.0;
  };
  std::vector<Vertex> vertices;
  std::vector<FaceRay::Crossing> hits;  // one face's crossings, kept between calls
  double firstReach = std::numeric_limits<double>::infinity();

  // Whether p lies within the tolerance of an edge or a vertex: the kernel's classifier answers
  // ON for such a point.
  bool onEdgeOrVertex(const gp_Pnt& p) {
    for (const Vertex& v : vertices)
      if (v.at.SquareDistance(p) < v.tolerance * v.tolerance) return true;
    for (Edge& e : edges) {
      if (e.box.IsOut(p)) continue;
      if (!e.curve) e.curve = std::make_unique<BRepAdaptor_Curve>(e.edge);
      Extrema_ExtPC near(p, *e.curve, e.curve->FirstParameter(), e.curve->LastParameter());
      if (!near.IsDone()) continue;
      for (int i = 1; i <= near.NbExt(); ++i)
        if (near.SquareDistance(i) < e.tolerance * e.tolerance) return true;
    }
    return false;
  }

  // One crossing of the ray: where, whether the ray leaves the solid there, and whether it says
  // nothing plainly.
  struct Crossing {
    double t;
    bool leaves;
    bool unclear;
    bool at_point = false;  // a crossing of the face's inside at the point itself
  };

  // The crossings of the ray with the face up to `reach` along it.
  void crossings(Face& f, const gp_Lin& ray, double reach, std::vector<Crossing>& out) {
    if (!f.intersector) {
      f.surface = std::make_unique<BRepAdaptor_Surface>(f.face);
      TopoDS_Face work = f.face;
      if (f.surface->GetType() == GeomAbs_Plane) {
        // On a copy whose edges carry their curves on the plane: without them the kernel projects
        // every edge onto the plane again at each look-up of the trim.
        work = TopoDS::Face(BRepBuilderAPI_Copy(f.face).Shape());
        TopTools_ListOfShape edges;
        for (TopExp_Explorer ex(work, TopAbs_EDGE); ex.More(); ex.Next()) edges.Append(ex.Current());
        BRepLib::BuildPCurveForEdgesOnPlane(edges, work);
      }
      f.intersector = std::make_unique<FaceRay>(work, kTrimBand);
    }
    if (!f.intersector->perform(ray, -kAtThePoint, reach, hits)) {
      out.push_back({0.0, false, true});
      return;
    }
    for (const FaceRay::Crossing& hit : hits) {
      const double t = hit.w;
      gp_Pnt at;
      gp_Vec du, dv;
      f.surface->D1(hit.u, hit.v, at, du, dv);
      gp_Vec n = du.Crossed(dv);
      const double len = n.Magnitude();
      const bool inside = hit.state == TopAbs_IN && len > 1e-300;
      if (inside && std::abs(t) <= kOnTheFace) {
        out.push_back({t, false, false, true});
        continue;
      }
      bool unclear = t <= kAtThePoint || !inside;
      double c = 0.0;
      if (!unclear) {
        c = n.Dot(gp_Vec(ray.Direction())) / len;
        if (f.reversed) c = -c;
        unclear = std::abs(c) < kGrazing;
      }
      out.push_back({t, c > 0.0, unclear});
    }
  }

  std::optional<TopAbs_State> along(const gp_Pnt& p, const gp_Dir& d) {
    struct Candidate {
      double t0;
      std::size_t face;
    };
    std::vector<Candidate> reached;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      double t0, t1;
      if (rayThroughBox(faces[i].box, p, d, t0, t1)) reached.push_back({t0, i});
    }
    std::sort(reached.begin(), reached.end(), [](const Candidate& a, const Candidate& b) {
      return a.t0 < b.t0 || (a.t0 == b.t0 && a.face < b.face);
    });
    const gp_Lin ray(p, d);
    std::vector<Crossing> found;
    double nearest = std::numeric_limits<double>::infinity();
    auto window = [](double t) { return t + std::max(kAtThePoint, 1e-6 * t); };
    // The crossings within `reach`, each face asked up to the window of the nearest one so far
    // (a crossing beyond it decides nothing).
    auto gather = [&](double reach) {
      found.clear();
      nearest = std::numeric_limits<double>::infinity();
      for (const Candidate& c : reached) {
        // Every face not yet asked lies beyond its box's entry: none can cross nearer.
        if (c.t0 > window(nearest) || c.t0 > reach) break;
        const std::size_t before = found.size();
        crossings(faces[c.face], ray, std::min(reach, window(nearest)), found);
        for (std::size_t k = before; k < found.size(); ++k) nearest = std::min(nearest, found[k].t);
      }
    };
    // A point next to the boundary, as most are asked, is decided by a crossing close by: the
    // faces are asked about a short stretch of the ray first, and about all of it only when the
    // nearest crossing's window does not lie within that stretch.
    gather(firstReach);
    if (!(window(nearest) <= firstReach)) gather(std::numeric_limits<double>::infinity());
    if (found.empty()) return TopAbs_OUT;
    for (const Crossing& x : found)
      if (x.at_point) return TopAbs_ON;
    std::optional<bool> leaves;
    for (const Crossing& x : found) {
      if (x.t > window(nearest)) continue;
      if (x.unclear || (leaves && *leaves != x.leaves)) return std::nullopt;
      leaves = x.leaves;
    }
    return *leaves ? TopAbs_IN : TopAbs_OUT;
  }
};

RayContainment::RayContainment(const TopoDS_Shape& solid, double firstReach) : impl_(std::make_unique<Impl>()) {
  Bnd_Box all;
  for (TopExp_Explorer ex(solid, TopAbs_FACE); ex.More(); ex.Next()) {
    Impl::Face f;
    f.face = TopoDS::Face(ex.Current());
    f.reversed = f.face.Orientation() == TopAbs_REVERSED;
    // The box from the surface's control points and the face's tolerances holds the face.
    BRepBndLib::Add(f.face, f.box, Standard_False);
    f.box.Enlarge(kTrimBand);
    all.Add(f.box);
    impl_->faces.push_back(std::move(f));
  }
  impl_->firstReach = firstReach;
  if (firstReach < 0.0 && !all.IsVoid()) impl_->firstReach = kFirstReach * std::sqrt(all.SquareExtent());
  TopTools_IndexedMapOfShape edges, vertices;
  TopExp::MapShapes(solid, TopAbs_EDGE, edges);
  TopExp::MapShapes(solid, TopAbs_VERTEX, vertices);
  for (int i = 1; i <= edges.Extent(); ++i) {
    const TopoDS_Edge& edge = TopoDS::Edge(edges(i));
    if (BRep_Tool::Degenerated(edge) || !BRep_Tool::IsGeometric(edge)) continue;
    Impl::Edge e;
    e.edge = edge;
    e.tolerance = BRep_Tool::Tolerance(edge);
    BRepBndLib::Add(edge, e.box, Standard_False);
    impl_->edges.push_back(std::move(e));
  }
  for (int i = 1; i <= vertices.Extent(); ++i) {
    const TopoDS_Vertex& v = TopoDS::Vertex(vertices(i));
    impl_->vertices.push_back({BRep_Tool::Pnt(v), BRep_Tool::Tolerance(v)});
  }
}

RayContainment::~RayContainment() = default;

bool RayContainment::serves(const TopoDS_Shape& shape) {
  if (shape.IsNull() || shape.ShapeType() != TopAbs_SOLID) return false;
  bool any = false;
  for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next()) {
    const TopAbs_Orientation o = ex.Current().Orientation();
    if (o != TopAbs_FORWARD && o != TopAbs_REVERSED) return false;
    if (BRep_Tool::Surface(TopoDS::Face(ex.Current())).IsNull()) return false;
    any = true;
  }
  return any;
}

std::optional<TopAbs_State> RayContainment::classify(const gp_Pnt& p) {
  // Within an edge's or a vertex's tolerance the kernel's classifier has rules of its own.
  if (impl_->onEdgeOrVertex(p)) return std::nullopt;
  for (const gp_Dir& d : kDirections)
    if (auto state = impl_->along(p, d)) return state;
  return std::nullopt;
}

}  // namespace platform::workbench
