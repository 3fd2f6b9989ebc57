#pragma once
// Some faces of a STEP model, read with the host's evaluators (FacesProbe): the nearest point of
// their surfaces that lies on a face, with the face's outward normal there, and the distance of
// a point to them, their rims included. Tests measure cages against the faces they were made
// from with it.
#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbench/design.hpp"
#include "tests/support/cage_on_faces.hpp"
#include "tests/support/design_faces.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zrv_test {

// The places in the design's face list (bodies in order, each body's faces in order) of a
// selection written "B:F,..." as `zrvantro faces` numbers the faces.
inline std::vector<int> face_places(const platform::Ptr<platform::workbench::WorkbenchDesign>& design,
                                    const std::string& list) {
  auto bodies = design->rootComponent()->bRepBodies();
  std::vector<int> first{0};  // the place of each body's first face
  for (std::size_t b = 0; b < bodies->count(); ++b)
    first.push_back(first.back() + static_cast<int>(bodies->item(b)->faces()->count()));
  std::vector<int> places;
  std::istringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    const auto colon = item.find(':');
    places.push_back(first.at(std::stoul(item.substr(0, colon))) + std::stoi(item.substr(colon + 1)));
  }
  return places;
}

class SelectedFaces {
 public:
  // `faces`: positions in the model's face list (bodies in order, each body's faces in order).
  SelectedFaces(const std::string& model_path, const std::vector<int>& faces)
      : SelectedFaces(platform::workbench::WorkbenchDesign::fromStepFile(model_path), faces) {}
  // The same faces of a design already read (a STEP model or a fixture).
  SelectedFaces(platform::Ptr<platform::workbench::WorkbenchDesign> design, const std::vector<int>& faces)
      : design_(std::move(design)), probe_(picked(design_, faces)) {}

  const FacesProbe& probe() const { return probe_; }

  // The nearest point of the faces' surfaces whose parameter lies on its face, with the face's
  // outward normal there; none when the point projects onto no face.
  std::optional<std::pair<zr_vantro_engine::Vec3, zr_vantro_engine::Vec3>> foot_and_normal(
      const zr_vantro_engine::Vec3& p) const {
    const auto f = probe_.foot(p);
    if (!f) return std::nullopt;
    return std::pair{f->point, f->outward};
  }

  // The distance to the nearest point of the faces; 1e300 when the point projects onto none.
  double distance(const zr_vantro_engine::Vec3& p) const { return probe_.distance(p); }

  // The distance to the faces themselves, their rims included: to the nearest point inside a
  // face or on one of the faces' edges (a point beside a rim has its nearest surface point just
  // outside the face it lies on).
  double distance_to_faces(const zr_vantro_engine::Vec3& p) const {
    double best = distance(p);
    for (const auto& f : faces_) {
      auto edges = f->edges();
      for (std::size_t e = 0; e < edges->count(); ++e) best = std::min(best, distance_to_edge(edges->item(e), p));
    }
    return best;
  }

  // How far a point lies from the faces: `faces`, the distance to the faces, their rims included;
  // `over_hole`, whether the nearest point of the faces lies on the edge of a loop that is not a
  // face's outer loop (a cage may fill a hole, but never reaches past a face's outer rim); and
  // `surfaces`, for such a point, the distance to the nearest of the faces' surfaces (a hole is
  // filled over its face's surface), else `faces`.
  struct OffFaces {
    double faces = 0.0;
    bool over_hole = false;
    double surfaces = 0.0;
    // The distance to what the point stands for: a face, or a face's surface over a hole of it.
    double nearest() const { return std::min(faces, surfaces); }
  };
  OffFaces off_faces(const zr_vantro_engine::Vec3& p) const {
    OffFaces r;
    r.faces = distance(p);
    for (const auto& f : faces_) {
      auto loops = f->loops();
      for (std::size_t l = 0; l < loops->count(); ++l) {
        const auto loop = loops->item(l);
        const bool hole = !loop->isOuter();
        auto edges = loop->edges();
        for (std::size_t e = 0; e < edges->count(); ++e) {
          const double d = distance_to_edge(edges->item(e), p);
          if (d < r.faces) {
            r.faces = d;
            r.over_hole = hole;
          }
        }
      }
    }
    r.surfaces = r.over_hole ? distance_to_surfaces(p) : r.faces;
    return r;
  }

  // The distance to the nearest of the faces' surfaces, their trims ignored: a hole that a cage
  // fills lies over its face's surface, not on the face.
  double distance_to_surfaces(const zr_vantro_engine::Vec3& p) const {
    double best = 1e300;
    for (const auto& f : faces_) {
      const auto ev = f->evaluator();
      platform::Ptr<platform::Point2D> uv;
      platform::Ptr<platform::Point3D> q;
      if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !ev->getPointAtParameter(uv, q))
        continue;
      best = std::min(best, zr_vantro_engine::_dist(p, zr_vantro_engine::Vec3{q->x(), q->y(), q->z()}));
    }
    return best;
  }

 private:
  // The distance to the nearest point of the edge; 1e300 when the edge's curve answers nothing.
  static double distance_to_edge(const platform::Ptr<platform::BRepEdge>& edge, const zr_vantro_engine::Vec3& p) {
    const auto ev = edge->evaluator();
    double t = 0.0, t0 = 0.0, t1 = 0.0;
    platform::Ptr<platform::Point3D> q;
    if (!ev->getParameterExtents(t0, t1) || !ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), t))
      return 1e300;
    t = std::clamp(t, std::min(t0, t1), std::max(t0, t1));
    if (!ev->getPointAtParameter(t, q)) return 1e300;
    return zr_vantro_engine::_dist(p, zr_vantro_engine::Vec3{q->x(), q->y(), q->z()});
  }

  std::vector<platform::Ptr<platform::BRepFace>> picked(const platform::Ptr<platform::workbench::WorkbenchDesign>& design,
                                                        const std::vector<int>& faces) {
    const auto all = faces_of(design);
    for (int i : faces) faces_.push_back(all.at(static_cast<std::size_t>(i)));
    return faces_;
  }

  platform::Ptr<platform::workbench::WorkbenchDesign> design_;
  std::vector<platform::Ptr<platform::BRepFace>> faces_;
  FacesProbe probe_;
};

}  // namespace zrv_test
