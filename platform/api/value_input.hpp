#pragma once
// A value handed to the host: a number in the design's internal unit (cm for lengths) or an
// expression the host reads ("0.01 mm").
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <string>

#include "platform/api/base.hpp"

namespace platform {

class ValueInput : public Base {
 public:
  explicit ValueInput(double real) : real_(real) {}
  ValueInput(std::string expression, int) : real_(0.0), expression_(std::move(expression)), isString_(true) {}
  static Ptr<ValueInput> createByReal(double real);
  static Ptr<ValueInput> createByString(const std::string& expression);
  double realValue() const { return real_; }
  const std::string& stringValue() const { return expression_; }
  // True for a value made from an expression (realValue() is then not meaningful).
  bool isString() const { return isString_; }
  std::string objectType() const override;

 private:
  double real_;
  std::string expression_;
  bool isString_ = false;
};

}  // namespace platform
