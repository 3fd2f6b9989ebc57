#include "platform/api/native_inputs.hpp"
