/*
 * Implements the geometric values and the object collection. Each factory allocates a fresh shared
 * object, and because coordinates can be changed through any handle to it, code that needs an
 * independent value goes through copy(). Geometry operations given an empty handle throw
 * ArgumentError, whereas the collection answers false or an empty handle.
 */
#include "platform/api/geometry_types.hpp"

#include <cmath>

namespace platform {

Ptr<Point2D> Point2D::create(double x, double y) { return std::make_shared<Point2D>(x, y); }
Ptr<Point2D> Point2D::copy() const { return create(x_, y_); }
double Point2D::distanceTo(const Ptr<Point2D>& o) const {
  if (!o) throw ArgumentError("Point2D.distanceTo: no point");
  return std::hypot(x_ - o->x(), y_ - o->y());
}
std::string Point2D::objectType() const { return "Point2D"; }

Ptr<Point3D> Point3D::create(double x, double y, double z) {
  return std::make_shared<Point3D>(x, y, z);
}
Ptr<Point3D> Point3D::copy() const { return create(x_, y_, z_); }
double Point3D::distanceTo(const Ptr<Point3D>& o) const {
  if (!o) throw ArgumentError("Point3D.distanceTo: no point");
  const double dx = x_ - o->x(), dy = y_ - o->y(), dz = z_ - o->z();
  // Squares are summed directly, so differences beyond about 1e154 overflow to infinity; the 2-D
  // version uses hypot, which avoids that.
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}
std::string Point3D::objectType() const { return "Point3D"; }

Ptr<Vector2D> Vector2D::create(double x, double y) { return std::make_shared<Vector2D>(x, y); }
double Vector2D::length() const { return std::hypot(x_, y_); }
std::string Vector2D::objectType() const { return "Vector2D"; }

Ptr<Vector3D> Vector3D::create(double x, double y, double z) {
  return std::make_shared<Vector3D>(x, y, z);
}
double Vector3D::length() const { return std::sqrt(x_ * x_ + y_ * y_ + z_ * z_); }
bool Vector3D::normalize() {
  const double l = length();
  // Written as a negated comparison so that a NaN length is refused too. Squaring in length() also
  // means components near 1e200 overflow and ones near 1e-200 vanish, and both are refused. (3, 0,
  // 4) has length 5 and becomes (0.6, 0, 0.8).
  if (!(l > 0.0) || !std::isfinite(l)) return false;
  x_ /= l;
  y_ /= l;
  z_ /= l;
  return true;
}
double Vector3D::dotProduct(const Ptr<Vector3D>& o) const {
  if (!o) throw ArgumentError("Vector3D.dotProduct: no vector");
  return x_ * o->x() + y_ * o->y() + z_ * o->z();
}
Ptr<Vector3D> Vector3D::crossProduct(const Ptr<Vector3D>& o) const {
  if (!o) throw ArgumentError("Vector3D.crossProduct: no vector");
  // Right-handed, so operand order sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and
  // swapped gives (0, 0, -1).
  return create(y_ * o->z() - z_ * o->y(), z_ * o->x() - x_ * o->z(), x_ * o->y() - y_ * o->x());
}
Ptr<Vector3D> Vector3D::copy() const { return create(x_, y_, z_); }
std::string Vector3D::objectType() const { return "Vector3D"; }

Ptr<BoundingBox2D> BoundingBox2D::create(const Ptr<Point2D>& mn, const Ptr<Point2D>& mx) {
  if (!mn || !mx) throw ArgumentError("BoundingBox2D.create: no point");
  // Copies keep the box still when the caller later moves its points. The corners are stored as
  // given, without sorting.
  return std::make_shared<BoundingBox2D>(mn->copy(), mx->copy());
}
std::string BoundingBox2D::objectType() const { return "BoundingBox2D"; }

Ptr<BoundingBox3D> BoundingBox3D::create(const Ptr<Point3D>& mn, const Ptr<Point3D>& mx) {
  if (!mn || !mx) throw ArgumentError("BoundingBox3D.create: no point");
  return std::make_shared<BoundingBox3D>(mn->copy(), mx->copy());
}
std::string BoundingBox3D::objectType() const { return "BoundingBox3D"; }

Ptr<ObjectCollection> ObjectCollection::create() { return std::make_shared<ObjectCollection>(); }
Ptr<Base> ObjectCollection::item(std::size_t index) const {
  return index < items_.size() ? items_[index] : nullptr;
}
bool ObjectCollection::add(const Ptr<Base>& item) {
  if (!item) return false;
  items_.push_back(item);
  return true;
}
bool ObjectCollection::removeByIndex(std::size_t index) {
  if (index >= items_.size()) return false;
  // Later items move down one place: removing index 1 of A, B, C leaves C at index 1, so remove
  // several from the highest index down.
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}
std::string ObjectCollection::objectType() const { return "ObjectCollection"; }

}  // namespace platform
