# Fails when the program BINARY needs, at start, a shared copy of a C++
# library that the build links into it (libstdc++, libgcc, RE2, pugixml,
# abseil), naming each.
#   cmake -DBINARY=<program> -DREADELF=<readelf> -P check_static_cxx.cmake
execute_process(COMMAND ${READELF} -d ${BINARY}
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${READELF} -d ${BINARY} failed")
endif()
string(REGEX MATCHALL "Shared library: \\[[A-Za-z0-9_.+-]+\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "${BINARY} names no shared library at all; is it a dynamic program?")
endif()
set(shared)
foreach(entry ${needed})
  string(REGEX REPLACE "^Shared library: \\[(.*)\\]$" "\\1" library "${entry}")
  if(library MATCHES "^lib(stdc\\+\\+|gcc_s|re2|pugixml|absl_)")
    list(APPEND shared ${library})
  endif()
endforeach()
if(shared)
  list(JOIN shared ", " shared)
  message(FATAL_ERROR "${BINARY} needs shared ${shared}, which it should hold itself")
endif()
