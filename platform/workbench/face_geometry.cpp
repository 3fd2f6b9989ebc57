#include "platform/workbench/face_geometry.hpp"

#include <BRepBndLib.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Extrema_ExtFlag.hxx>
#include <GProp_GProps.hxx>
#include <TopoDS.hxx>

#include <OSD_Parallel.hxx>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <bit>
#include <exception>
#include <tuple>

#include "platform/workbench/query_cache.hpp"

namespace platform::workbench {

namespace {

// Fewer trim samples than this are classified on the calling thread alone; more, by this many
// threads at once.
constexpr std::size_t kParallelTrimSamples = 16;
constexpr std::size_t kTrimLanes = 8;

std::atomic<bool> g_caching{true};
std::atomic<bool> g_seeded{true};

bool isInfinite(double x) { return std::abs(x) >= 1e99; }

SurfaceInfo surfaceInfo(const TopoDS_Face& face) {
  SurfaceInfo info;
  info.surface = BRep_Tool::Surface(face);
  if (info.surface.IsNull()) return info;
  info.surface->Bounds(info.u0, info.u1, info.v0, info.v1);
  if (info.surface->IsUPeriodic())
    info.uPeriod = info.surface->UPeriod();
  else if (info.surface->IsUClosed())
    info.uPeriod = info.u1 - info.u0;
  if (info.surface->IsVPeriodic())
    info.vPeriod = info.surface->VPeriod();
  else if (info.surface->IsVClosed())
    info.vPeriod = info.v1 - info.v0;
  info.type = GeomAdaptor_Surface(info.surface).GetType();
  return info;
}

}  // namespace

void setQueryCaching(bool on) { g_caching.store(on); }
bool queryCaching() { return g_caching.load(); }
void setSeededFeet(bool on) { g_seeded.store(on); }
bool seededFeet() { return g_seeded.load(); }

bool SurfaceInfo::analytic() const {
  return type == GeomAbs_Plane || type == GeomAbs_Cylinder || type == GeomAbs_Cone || type == GeomAbs_Sphere ||
         type == GeomAbs_Torus;
}

FaceGeometry::FaceGeometry(const TopoDS_Face& face)
    : face_(TopoDS::Face(face.Oriented(TopAbs_FORWARD))), info_(surfaceInfo(face_)) {
  BRepTools::UVBounds(face_, fu0, fu1, fv0, fv1);
}

const std::pair<double, double>* FaceGeometry::ProjectionTable::find(const PointKey& key) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t k = PointKeyHash()(key) & mask;; k = (k + 1) & mask) {
    if (!used_[k]) return nullptr;
    if (slots_[k].key == key) return &slots_[k].uv;
  }
}

void FaceGeometry::ProjectionTable::emplace(const PointKey& key, const std::pair<double, double>& uv) {
  if (4 * (count_ + 1) > 3 * slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    std::vector<std::uint8_t> old_used = std::move(used_);
    slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
    used_.assign(slots_.size(), 0);
    count_ = 0;
    for (std::size_t k = 0; k < old.size(); ++k)
      if (old_used[k]) emplace(old[k].key, old[k].uv);
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t k = PointKeyHash()(key) & mask;; k = (k + 1) & mask) {
    if (!used_[k]) {
      slots_[k] = Slot{key, uv};
      used_[k] = 1;
      ++count_;
      return;
    }
    if (slots_[k].key == key) return;
  }
}

void FaceGeometry::ProjectionTable::clear() {
  std::fill(used_.begin(), used_.end(), std::uint8_t{0});
  count_ = 0;
}

bool FaceGeometry::project(const gp_Pnt& p, double& u, double& v) {
  std::lock_guard<std::mutex> lock(mutex_);
  const PointKey key{std::bit_cast<std::uint64_t>(p.X()), std::bit_cast<std::uint64_t>(p.Y()),
                     std::bit_cast<std::uint64_t>(p.Z())};
  if (queryCaching()) {
    if (const std::pair<double, double>* kept = projections_.find(key)) {
      u = kept->first;
      v = kept->second;
      return true;
    }
  }
  bool found = false;
  if (!info_.analytic() && seededFeet()) {
    try {
      if (const std::optional<std::pair<double, double>> foot = seededFoot().foot(p)) {
        u = foot->first;
        v = foot->second;
        found = true;
      }
    } catch (const Standard_Failure&) {
      // The search over the whole surface answers instead.
    }
  }
  if (!found) {
    GeomAPI_ProjectPointOnSurf& proj = projector();
    proj.Perform(p);
    if (!proj.IsDone() || proj.NbPoints() == 0) return false;
    proj.LowerDistanceParameters(u, v);
  }
  if (queryCaching()) {
    if (projections_.size() >= kKeptProjections) projections_.clear();
    projections_.emplace(key, std::make_pair(u, v));
  }
  return true;
}

SeededSurfaceFoot& FaceGeometry::seededFoot() {
  if (!seeded_) {
    const Bounds b = searchBounds();
    const ParameterBox whole{b.u0, b.u1, b.v0, b.v1};
    try {
      seeded_ = std::make_unique<SeededSurfaceFoot>(info_.surface, ParameterBox{fu0, fu1, fv0, fv1}, whole,
                                                    info_.uPeriod, info_.vPeriod);
    } catch (const Standard_Failure&) {
      // A surface the kernel cannot sample answers every point by the whole surface's search.
      seeded_ = std::make_unique<SeededSurfaceFoot>(info_.surface, ParameterBox{}, whole, info_.uPeriod, info_.vPeriod);
    }
  }
  return *seeded_;
}

// The parameter box searched on free-form surfaces: the surface's own range, or a generous box
// around the face in an unbounded direction.
FaceGeometry::Bounds FaceGeometry::searchBounds() const {
  Bounds b{info_.u0, info_.u1, info_.v0, info_.v1};
  const double du = std::max(fu1 - fu0, 1.0), dv = std::max(fv1 - fv0, 1.0);
  if (isInfinite(b.u0)) b.u0 = fu0 - 10 * du;
  if (isInfinite(b.u1)) b.u1 = fu1 + 10 * du;
  if (isInfinite(b.v0)) b.v0 = fv0 - 10 * dv;
  if (isInfinite(b.v1)) b.v1 = fv1 + 10 * dv;
  return b;
}

GeomAPI_ProjectPointOnSurf& FaceGeometry::projector() {
  if (!projector_) {
    const Bounds b = info_.analytic() ? Bounds{info_.u0, info_.u1, info_.v0, info_.v1} : searchBounds();
    projector_.emplace();
    try {
      projector_->Init(info_.surface, b.u0, b.u1, b.v0, b.v1, 1e-11);
      // Only the nearest point is asked of it: the search refines the sample lattice's minima of
      // the distance, which give the nearest, and no longer its maxima as well. A point just off
      // a free-form surface (a point of an edge, within the edge's tolerance of its face) is the
      // common question that the local search above cannot take.
      projector_->SetExtremaFlag(Extrema_ExtFlag_MIN);
    } catch (...) {
      projector_.reset();  // the next question tries again rather than asking a half-made projector
      throw;
    }
  }
  return *projector_;
}

TopAbs_State FaceGeometry::trimState(const gp_Pnt2d& uv) {
  std::lock_guard<std::mutex> lock(mutex_);
  return trimClassifier().Perform(uv, Standard_True);
}

BRepTopAdaptor_FClass2d& FaceGeometry::trimClassifier() {
  if (!trimClassifier_) trimClassifier_.emplace(face_, std::max(BRep_Tool::Tolerance(face_), 1e-7));
  return *trimClassifier_;
}

BRepTopAdaptor_FClass2d& FaceGeometry::laneClassifier(std::size_t lane) {
  auto& kept = laneClassifiers_[lane - 1];
  if (!kept) kept = std::make_unique<BRepTopAdaptor_FClass2d>(face_, std::max(BRep_Tool::Tolerance(face_), 1e-7));
  return *kept;
}

std::optional<gp_Pnt> FaceGeometry::pointOnFace() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!queryCaching()) return latticePoint(false);
  if (!pointOnFace_) pointOnFace_ = latticePoint(true);
  return *pointOnFace_;
}

// The lattice search of pointOnFace(). With the kept classifier (one face explorer reused, so
// the face's bounds are found once) the samples are tried nearest the middle first, ties in
// lattice order, up to the first inside one: the very sample the full scan keeps, which tries
// every sample with a classifier of its own and keeps the first of the nearest inside ones. A
// sample that the kept trim classifier, on the face's outline sampled to within its sag, puts
// outside is no inside one: it is passed over without the exact classifier, which on a face
// with a hole in its middle would otherwise be asked about every sample of the hole.
std::optional<gp_Pnt> FaceGeometry::latticePoint(bool keptClassifier) {
  if (info_.surface.IsNull()) return std::nullopt;
  const double tol = BRep_Tool::Tolerance(face_);
  if (keptClassifier && !explorer_) {
    explorer_.emplace(face_);
    // The settings a classifier made from the face gives its own explorer.
    explorer_->SetMaxTolerance(0.1);
    explorer_->SetUseBndBox(Standard_False);
  }
  for (int n : {15, 61}) {
    // Sample (a, b) of the n x n lattice: its parameters and its squared distance from the middle.
    auto at = [&](int a, int b) {
      const double su = (a + 0.5) / n, sv = (b + 0.5) / n;
      return std::make_tuple(fu0 + (fu1 - fu0) * su, fv0 + (fv1 - fv0) * sv,
                             (su - 0.5) * (su - 0.5) + (sv - 0.5) * (sv - 0.5));
    };
    bool found = false;
    double best = 0.0, bu = 0.0, bv = 0.0;
    if (keptClassifier) {
      std::vector<std::tuple<double, int, int>> order;
      order.reserve(static_cast<std::size_t>(n * n));
      for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) order.emplace_back(std::get<2>(at(a, b)), a, b);
      std::sort(order.begin(), order.end());
      // A trim classifier keeps no state between its answers but cannot be asked from two
      // threads at once (its lists remember the item last read), so each thread of a block asks
      // one of its own, all made alike from the face. The samples are then taken in order as
      // before, and a failure of the kernel on a sample is passed on where the sample comes. The
      // blocks grow from one sample, so a face whose middle is inside asks no more than before.
      struct Trim {
        TopAbs_State state = TopAbs_UNKNOWN;
        std::exception_ptr failure;
      };
      std::vector<Trim> trims;
      for (std::size_t start = 0, block = 1; start < order.size() && !found; start += block, block *= 4) {
        const std::size_t end = std::min(order.size(), start + block);
        trims.assign(end - start, Trim{});
        const std::size_t lanes = end - start < kParallelTrimSamples ? 1 : kTrimLanes;
        const auto lane = [&](int w) {
          const std::size_t k = static_cast<std::size_t>(w);
          BRepTopAdaptor_FClass2d* trim = nullptr;
          try {
            trim = k == 0 ? &trimClassifier() : &laneClassifier(k);
          } catch (...) {
            for (std::size_t i = start + k; i < end; i += lanes) trims[i - start].failure = std::current_exception();
            return;
          }
          for (std::size_t i = start + k; i < end; i += lanes) {
            const auto [d, a, b] = order[i];
            const auto [u, v, dd] = at(a, b);
            try {
              trims[i - start].state = trim->Perform(gp_Pnt2d(u, v), Standard_True);
            } catch (...) {
              trims[i - start].failure = std::current_exception();
            }
          }
        };
        OSD_Parallel::For(0, static_cast<int>(lanes), lane, lanes == 1);
        for (std::size_t i = start; i < end; ++i) {
          const Trim& t = trims[i - start];
          if (t.failure) std::rethrow_exception(t.failure);
          if (t.state == TopAbs_OUT) continue;
          const auto [d, a, b] = order[i];
          const auto [u, v, dd] = at(a, b);
          BRepClass_FaceClassifier cls(*explorer_, gp_Pnt2d(u, v), tol);
          if (cls.State() != TopAbs_IN) continue;
          found = true;
          bu = u;
          bv = v;
          break;
        }
      }
    } else {
      for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
          const auto [u, v, d] = at(a, b);
          BRepClass_FaceClassifier cls(face_, gp_Pnt2d(u, v), tol);
          if (cls.State() != TopAbs_IN) continue;
          if (!found || d < best) {
            found = true;
            best = d;
            bu = u;
            bv = v;
          }
        }
      }
    }
    if (found) return info_.surface->Value(bu, bv);
  }
  return std::nullopt;
}

Bnd_Box FaceGeometry::box(const TopoDS_Face& oriented) {
  auto make = [&] {
    Bnd_Box box;
    BRepBndLib::AddOptimal(oriented, box, false, false);
    return box;
  };
  std::lock_guard<std::mutex> lock(mutex_);
  if (!queryCaching()) return make();
  auto it = boxes_.find(oriented.Orientation());
  if (it == boxes_.end()) it = boxes_.emplace(oriented.Orientation(), make()).first;
  return it->second;
}

double FaceGeometry::area(const TopoDS_Face& oriented) {
  auto make = [&] {
    GProp_GProps props;
    BRepGProp::SurfaceProperties(oriented, props);
    return props.Mass();
  };
  std::lock_guard<std::mutex> lock(mutex_);
  if (!queryCaching()) return make();
  auto it = areas_.find(oriented.Orientation());
  if (it == areas_.end()) it = areas_.emplace(oriented.Orientation(), make()).first;
  return it->second;
}

void FaceGeometry::adoptMeasuresOf(FaceGeometry& original) {
  if (&original == this) return;
  std::scoped_lock lock(mutex_, original.mutex_);
  boxes_.insert(original.boxes_.begin(), original.boxes_.end());
  areas_.insert(original.areas_.begin(), original.areas_.end());
}

std::shared_ptr<const FaceTriangulation> FaceGeometry::triangulation(
    TopAbs_Orientation orientation, double tolerance,
    const std::function<std::shared_ptr<const FaceTriangulation>()>& make) {
  if (!queryCaching()) return make();
  const std::pair<TopAbs_Orientation, double> key{orientation, tolerance};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [k, t] : triangulations_)
      if (k == key) return t;
  }
  // Meshing takes long: other questions of the face go on meanwhile.
  std::shared_ptr<const FaceTriangulation> made = make();
  if (made && made->xyz.size() > 3 * kKeptTriangulationNodes) return made;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [k, t] : triangulations_)
    if (k == key) return t;
  if (triangulations_.size() >= kKeptTriangulations) triangulations_.erase(triangulations_.begin());
  triangulations_.emplace_back(key, made);
  return made;
}

int FaceGeometry::trialNodes(TopAbs_Orientation orientation, double deflection, const std::function<int()>& count) {
  if (!queryCaching()) return count();
  const std::pair<TopAbs_Orientation, double> key{orientation, deflection};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = trialNodes_.find(key); it != trialNodes_.end()) return it->second;
  }
  // Meshing takes long: other questions of the face go on meanwhile.
  const int nodes = count();
  std::lock_guard<std::mutex> lock(mutex_);
  return trialNodes_.emplace(key, nodes).first->second;
}

}  // namespace platform::workbench
