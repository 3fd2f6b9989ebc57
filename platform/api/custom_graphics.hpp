#pragma once
// Temporary custom graphics of a component: groups of line sets drawn into the design without
// changing the model, with their coordinates, weight and colour.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <string>
#include <vector>

#include "platform/api/base.hpp"

namespace platform {

// An RGBA colour, each channel 0 .. 255.
class Color : public Base {
 public:
  static Ptr<Color> create(int red, int green, int blue, int opacity);
  Color(int red, int green, int blue, int opacity)
      : red_(red), green_(green), blue_(blue), opacity_(opacity) {}
  std::string objectType() const override;
  int red() const { return red_; }
  int green() const { return green_; }
  int blue() const { return blue_; }
  int opacity() const { return opacity_; }

 private:
  int red_, green_, blue_, opacity_;
};

class CustomGraphicsColorEffect : public Base {
 public:
  std::string objectType() const override;
};

// One colour over the whole entity.
class CustomGraphicsSolidColorEffect : public CustomGraphicsColorEffect {
 public:
  static Ptr<CustomGraphicsSolidColorEffect> create(const Ptr<Color>& color);
  explicit CustomGraphicsSolidColorEffect(Ptr<Color> color) : color_(std::move(color)) {}
  std::string objectType() const override;
  Ptr<Color> color() const { return color_; }

 private:
  Ptr<Color> color_;
};

// A flat list of model coordinates x0, y0, z0, x1, ... (cm).
class CustomGraphicsCoordinates : public Base {
 public:
  static Ptr<CustomGraphicsCoordinates> create(const std::vector<double>& coordinates);
  explicit CustomGraphicsCoordinates(std::vector<double> coordinates)
      : coordinates_(std::move(coordinates)) {}
  std::string objectType() const override;
  const std::vector<double>& coordinates() const { return coordinates_; }

 private:
  std::vector<double> coordinates_;
};

// One set of lines in a group. A refused write answers false.
class CustomGraphicsLines : public Base {
 public:
  std::string objectType() const override;
  virtual double weight() = 0;
  virtual bool weight(double value) = 0;
  virtual Ptr<CustomGraphicsColorEffect> color() = 0;
  virtual bool color(const Ptr<CustomGraphicsColorEffect>& value) = 0;
};

class CustomGraphicsGroup : public Base {
 public:
  std::string objectType() const override;
  virtual std::string id() = 0;
  virtual bool id(const std::string& value) = 0;
  // Removes the group and its graphics from the design; false when it could not.
  virtual bool deleteMe() = 0;
  // Adds lines joining the points that `indexList` names in `coordinates`: consecutive index
  // pairs, or one connected strip through all indices when `isLineStrip` is set.
  virtual Ptr<CustomGraphicsLines> addLines(const Ptr<CustomGraphicsCoordinates>& coordinates,
                                            const std::vector<int>& indexList, bool isLineStrip) = 0;
};

class CustomGraphicsGroups : public Base {
 public:
  std::string objectType() const override;
  virtual Ptr<CustomGraphicsGroup> add() = 0;
  virtual int count() = 0;
  virtual Ptr<CustomGraphicsGroup> item(int index) = 0;
};

}  // namespace platform
