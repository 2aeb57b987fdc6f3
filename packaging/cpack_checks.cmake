# Read by cpack before it packs. Without `file` and `dpkg-shlibdeps` the DEB
# generator's dependency scan finds nothing and quietly makes a package with no
# Depends, which installs and then cannot start: refuse instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(tool file dpkg-shlibdeps)
    find_program(xfr_tool_${tool} ${tool})
    if(NOT xfr_tool_${tool})
      message(FATAL_ERROR "cpack: '${tool}' is missing, so the package's dependencies cannot be "
                          "found; install the packages file and dpkg-dev (scripts/setup.sh does)")
    endif()
  endforeach()
endif()
