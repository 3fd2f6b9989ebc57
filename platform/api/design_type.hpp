#pragma once
// The kinds of design: with a timeline of features (parametric) or without one (direct).

namespace platform {

enum class DesignTypes {
  DirectDesignType,
  ParametricDesignType,
};

}  // namespace platform
