#pragma once
// Plain geometric values of the host: points, vectors, boxes, and the host's general-purpose
// object collection. Lengths are centimetres; a 2-D point in a surface's parameter space holds
// u in x and v in y.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <vector>

#include "platform/api/base.hpp"

namespace platform {

class Point2D : public Base {
 public:
  Point2D(double x = 0.0, double y = 0.0) : x_(x), y_(y) {}
  static Ptr<Point2D> create(double x = 0.0, double y = 0.0);
  double x() const { return x_; }
  double y() const { return y_; }
  void x(double v) { x_ = v; }
  void y(double v) { y_ = v; }
  Ptr<Point2D> copy() const;
  double distanceTo(const Ptr<Point2D>& other) const;
  std::string objectType() const override;

 private:
  double x_, y_;
};

class Point3D : public Base {
 public:
  Point3D(double x = 0.0, double y = 0.0, double z = 0.0) : x_(x), y_(y), z_(z) {}
  static Ptr<Point3D> create(double x = 0.0, double y = 0.0, double z = 0.0);
  double x() const { return x_; }
  double y() const { return y_; }
  double z() const { return z_; }
  void x(double v) { x_ = v; }
  void y(double v) { y_ = v; }
  void z(double v) { z_ = v; }
  Ptr<Point3D> copy() const;
  double distanceTo(const Ptr<Point3D>& other) const;
  std::string objectType() const override;

 private:
  double x_, y_, z_;
};

class Vector2D : public Base {
 public:
  Vector2D(double x = 0.0, double y = 0.0) : x_(x), y_(y) {}
  static Ptr<Vector2D> create(double x = 0.0, double y = 0.0);
  double x() const { return x_; }
  double y() const { return y_; }
  void x(double v) { x_ = v; }
  void y(double v) { y_ = v; }
  double length() const;
  std::string objectType() const override;

 private:
  double x_, y_;
};

class Vector3D : public Base {
 public:
  Vector3D(double x = 0.0, double y = 0.0, double z = 0.0) : x_(x), y_(y), z_(z) {}
  static Ptr<Vector3D> create(double x = 0.0, double y = 0.0, double z = 0.0);
  double x() const { return x_; }
  double y() const { return y_; }
  double z() const { return z_; }
  void x(double v) { x_ = v; }
  void y(double v) { y_ = v; }
  void z(double v) { z_ = v; }
  double length() const;
  // Scales the vector to unit length; false (and unchanged) for a zero vector.
  bool normalize();
  double dotProduct(const Ptr<Vector3D>& other) const;
  Ptr<Vector3D> crossProduct(const Ptr<Vector3D>& other) const;
  Ptr<Vector3D> copy() const;
  std::string objectType() const override;

 private:
  double x_, y_, z_;
};

// An axis-aligned box of 2-D points. Boxes that evaluators answer may hold their corners in
// either order; readers order them themselves.
class BoundingBox2D : public Base {
 public:
  BoundingBox2D(Ptr<Point2D> minPoint, Ptr<Point2D> maxPoint)
      : min_(std::move(minPoint)), max_(std::move(maxPoint)) {}
  static Ptr<BoundingBox2D> create(const Ptr<Point2D>& minPoint, const Ptr<Point2D>& maxPoint);
  Ptr<Point2D> minPoint() const { return min_; }
  Ptr<Point2D> maxPoint() const { return max_; }
  std::string objectType() const override;

 private:
  Ptr<Point2D> min_, max_;
};

class BoundingBox3D : public Base {
 public:
  BoundingBox3D(Ptr<Point3D> minPoint, Ptr<Point3D> maxPoint)
      : min_(std::move(minPoint)), max_(std::move(maxPoint)) {}
  static Ptr<BoundingBox3D> create(const Ptr<Point3D>& minPoint, const Ptr<Point3D>& maxPoint);
  Ptr<Point3D> minPoint() const { return min_; }
  Ptr<Point3D> maxPoint() const { return max_; }
  std::string objectType() const override;

 private:
  Ptr<Point3D> min_, max_;
};

// The host's collection of arbitrary objects, the form in which feature commands take several
// entities at once. Objects are kept in the order they were added; an empty handle is refused.
class ObjectCollection : public Base, public Collection<Base> {
 public:
  static Ptr<ObjectCollection> create();
  std::size_t count() const override { return items_.size(); }
  Ptr<Base> item(std::size_t index) const override;
  // Adds `item`; false for an empty handle.
  bool add(const Ptr<Base>& item);
  bool removeByIndex(std::size_t index);
  void clear() { items_.clear(); }
  std::string objectType() const override;

 private:
  std::vector<Ptr<Base>> items_;
};

}  // namespace platform
