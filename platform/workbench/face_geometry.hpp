#pragma once
// What the workbench's face queries derive from a face's shape alone, made once per face and
// shared by every query of that face (see query_cache.hpp): the surface and the face's parameter
// box, the trim classifiers, the projector onto the surface with its sample lattice on free-form
// surfaces and the points it projected, the point on the face, the face's box and area. A body's
// faces keep theirs in the body's shape cache (BodyRecord::ShapeCache); a face that an edit
// leaves as it was (the same face in a new body, after an unstitch, say) keeps its geometry,
// while new faces (the pieces of a split, a copy) get fresh ones. Several threads may query one
// face: the kernel objects that change while answering (the projector, the free-form search, the
// classifiers) are used under the face's lock.
#include <BRepClass_FaceExplorer.hxx>
#include <BRepTopAdaptor_FClass2d.hxx>
#include <Bnd_Box.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <GeomAbs_SurfaceType.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <Geom_Surface.hxx>
#include <TopAbs_Orientation.hxx>
#include <TopAbs_State.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pnt.hxx>
#include <gp_Pnt2d.hxx>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/workbench/kernel.hpp"
#include "platform/workbench/mesh.hpp"
#include "platform/workbench/surface_foot.hpp"

namespace platform::workbench {

// The surface under a face and its own parameter range.
struct SurfaceInfo {
  Handle(Geom_Surface) surface;           // null for a face without a surface
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;  // the surface's own range
  double uPeriod = 0, vPeriod = 0;        // > 0 in a direction where the surface closes
  GeomAbs_SurfaceType type = GeomAbs_OtherSurface;
  bool analytic() const;
};

// A face's triangulation: node coordinates (x, y, z), their parameters (u, v) and 0-based
// node triples, wound as the face is oriented, and how the mesh was assembled.
struct FaceTriangulation {
  std::vector<double> xyz, uv;
  std::vector<int> tri;
  MeshAssembly assembly;
};

class FaceGeometry {
 public:
  // Nothing made here depends on the face's orientation; the box and the area are kept per
  // orientation all the same (they are asked of the face as its body holds it).
  explicit FaceGeometry(const TopoDS_Face& face);
  FaceGeometry(const FaceGeometry&) = delete;
  FaceGeometry& operator=(const FaceGeometry&) = delete;

  // The face, oriented FORWARD.
  const TopoDS_Face& face() const { return face_; }
  const SurfaceInfo& info() const { return info_; }
  // The face's parameter box (the bounds of its p-curves).
  double fu0 = 0, fu1 = 0, fv0 = 0, fv1 = 0;

  // The parameters of the surface point nearest p: the exact extremum on analytic surfaces; on
  // free-form ones the foot by Newton from the nearest of the face's samples
  // (SeededSurfaceFoot), or the search over the whole surface where that foot is not answered.
  // In a closed direction the parameter may lie beyond the surface's range by whole periods.
  // False when the kernel finds none; kernel failures are passed on.
  bool project(const gp_Pnt& p, double& u, double& v);
  // Where `uv` lies against the face's trim (the kernel's 2D face classifier at the face's
  // tolerance, at least 1e-7).
  TopAbs_State trimState(const gp_Pnt2d& uv);
  // The inside sample nearest the middle of the parameter box on a 15 x 15 lattice, refined on a
  // finer lattice when none of the coarse samples lies inside; none when no sample does.
  std::optional<gp_Pnt> pointOnFace();
  // The face's box (void for a face without geometry) and area, of the face as `oriented`.
  Bnd_Box box(const TopoDS_Face& oriented);
  double area(const TopoDS_Face& oriented);
  // Takes the boxes and areas that `original` has found, for a face that is an exact copy of it
  // (its own surface and curves, copied with their tolerances): the kernel finds the very same
  // numbers on the copy, so they need not be found again.
  void adoptMeasuresOf(FaceGeometry& original);
  // The triangulation of the face in `orientation` within `tolerance` of its surface, as `make`
  // meshes it (null: no mesh): kept for the last kKeptTriangulations asked tolerances, enough
  // for every tolerance one conversion asks of a face in either orientation (six on the moulded
  // handset: the planner's cells, the harmonic domain's attempts, the deviation projection), so
  // that no face is meshed twice at one tolerance in a run. A mesh of more than
  // kKeptTriangulationNodes nodes is handed out but not kept: the planner's cells of a model
  // metres across at 0.01 mm mesh dozens of faces at millions of nodes each, which kept would
  // hold GBs for the rest of the run; such a mesh is made again where it is asked again.
  // Failures of `make` are passed on and keep nothing.
  std::shared_ptr<const FaceTriangulation> triangulation(
      TopAbs_Orientation orientation, double tolerance,
      const std::function<std::shared_ptr<const FaceTriangulation>()>& make);

  // The node count of the face's trial mesh in `orientation` at the mesher's `deflection`, as
  // `count` finds it, kept for the run: the size estimate of each fine mesh meshes the face at
  // two coarser deflections, and the meshes a run asks at tolerances a power of two apart share
  // them (the estimate of 0.00025 meshes at the deflection the one of 0.001 meshed at). The
  // trial is a fresh copy of the face meshed alone, so its count is the same whenever it is made.
  int trialNodes(TopAbs_Orientation orientation, double deflection, const std::function<int()>& count);

  static constexpr std::size_t kKeptTriangulations = 12;
  static constexpr std::size_t kKeptTriangulationNodes = 1000000;

 private:
  struct Bounds {
    double u0, u1, v0, v1;
  };
  Bounds searchBounds() const;
  // The seeded foot of project(), made when first asked; the caller holds the lock.
  SeededSurfaceFoot& seededFoot();
  GeomAPI_ProjectPointOnSurf& projector();
  std::optional<gp_Pnt> latticePoint(bool keptClassifier);
  // The kept trim classifier of trimState(), made when first asked; the caller holds the lock.
  BRepTopAdaptor_FClass2d& trimClassifier();
  // The trim classifier that thread `lane` (1 to 7) of a parallel lattice search asks, made alike
  // when first asked; only that thread touches it, while the caller holds the lock.
  BRepTopAdaptor_FClass2d& laneClassifier(std::size_t lane);

  TopoDS_Face face_;
  SurfaceInfo info_;
  std::mutex mutex_;
  std::optional<BRepTopAdaptor_FClass2d> trimClassifier_;
  std::array<std::unique_ptr<BRepTopAdaptor_FClass2d>, 7> laneClassifiers_;
  std::optional<BRepClass_FaceExplorer> explorer_;
  std::optional<GeomAPI_ProjectPointOnSurf> projector_;
  std::unique_ptr<SeededSurfaceFoot> seeded_;
  std::optional<std::optional<gp_Pnt>> pointOnFace_;
  // The projections asked (the region code asks the same points again and again), by the
  // point's exact coordinates; dropped as a whole when they grow past kKeptProjections.
  using PointKey = std::array<std::uint64_t, 3>;
  static constexpr std::size_t kKeptProjections = 1u << 16;
  struct PointKeyHash {
    std::size_t operator()(const PointKey& k) const noexcept {
      std::uint64_t h = k[0] * 0x9E3779B97F4A7C15ULL;
      h = (h ^ (h >> 31) ^ k[1]) * 0xC2B2AE3D27D4EB4FULL;
      h = (h ^ (h >> 29) ^ k[2]) * 0x165667B19E3779F9ULL;
      return static_cast<std::size_t>(h ^ (h >> 32));
    }
  };
  // One open-addressed table, grown by doubling once three quarters full: a look-up reads one
  // place of it rather than a bucket and then a node, and keeping a projection asks for no
  // memory of its own.
  class ProjectionTable {
   public:
    const std::pair<double, double>* find(const PointKey& key) const;
    // Keeps `uv` for `key` unless a projection is kept for it already.
    void emplace(const PointKey& key, const std::pair<double, double>& uv);
    std::size_t size() const { return count_; }
    void clear();

   private:
    struct Slot {
      PointKey key;
      std::pair<double, double> uv;
    };
    std::vector<Slot> slots_;
    std::vector<std::uint8_t> used_;  // per slot, whether it holds a projection
    std::size_t count_ = 0;
  };
  ProjectionTable projections_;
  std::map<TopAbs_Orientation, Bnd_Box> boxes_;
  std::map<TopAbs_Orientation, double> areas_;
  std::vector<std::pair<std::pair<TopAbs_Orientation, double>, std::shared_ptr<const FaceTriangulation>>>
      triangulations_;
  std::map<std::pair<TopAbs_Orientation, double>, int> trialNodes_;
};

// The geometry of `face` (a face of the body `rec`): the one the body's shape cache keeps
// (made on first use) while caching is on, a fresh one otherwise.
std::shared_ptr<FaceGeometry> faceGeometry(BodyRecord& rec, const TopoDS_Shape& face);

}  // namespace platform::workbench
