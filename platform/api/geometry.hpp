#pragma once
// Everything of the host's geometry core in one include.
#include "platform/api/application.hpp"
#include "platform/api/brep.hpp"
#include "platform/api/design.hpp"
#include "platform/api/evaluators.hpp"
#include "platform/api/geometry_types.hpp"
#include "platform/api/mesh.hpp"
