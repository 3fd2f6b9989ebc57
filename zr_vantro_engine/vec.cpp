/*
 * Holds the one process-wide operation table behind the vector calls, and the constant copy it
 * starts from and is reset to.
 */
#include "zr_vantro_engine/vec.hpp"

#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

namespace {
constexpr VectorOps kBuiltinOps{&builtin::_sub,    &builtin::_add,       &builtin::_scale,  &builtin::_dot,
                   &builtin::_cross,  &builtin::_length,    &builtin::_dist,   &builtin::_normalize,
                   &builtin::_sub2,   &builtin::_dot2,      &builtin::_cross2, &builtin::_dist2};
}  // namespace

VectorOps default_vector_ops() { return kBuiltinOps; }

namespace detail {
// Constant initialisation fills the table before any dynamic initialiser runs, so vector calls
// made there find it ready.
constinit VectorOps g_vector_ops = kBuiltinOps;
}

void reset_vector_ops() { detail::g_vector_ops = default_vector_ops(); }

}  // namespace zr_vantro_engine
