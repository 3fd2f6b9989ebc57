# Collect the sources of a folder (recursively) so that new files need no CMake edits.
function(zrv_glob_sources out_var dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(${out_var} ${_srcs} PARENT_SCOPE)
endfunction()
