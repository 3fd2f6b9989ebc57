# Collect the sources of a folder (recursively) so that new files need no CMake edits.
function(zrv_glob_sources out_var dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(${out_var} ${_srcs} PARENT_SCOPE)
endfunction()

# The real STEP models the tests, benchmarks and samples read: the project's own copy, or
# $ZRV_SHARED_DIR/testdata/step when that environment variable is set at configure time.
if(DEFINED ENV{ZRV_SHARED_DIR})
  set(ZRV_STEP_MODELS_DIR "$ENV{ZRV_SHARED_DIR}/testdata/step")
else()
  set(ZRV_STEP_MODELS_DIR "${PROJECT_SOURCE_DIR}/tests/data/step")
endif()

# In a sanitizer build, gives an executable the sanitizers' default options.
function(zrv_sanitizer_options target)
  if(ZRV_SANITIZE)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_options.cpp)
  endif()
endfunction()
