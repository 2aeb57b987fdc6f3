# Run by cpack after it has made the packages (CPACK_PACKAGE_FILES). A .deb
# without Depends installs anywhere and then cannot start for want of its
# libraries: it is removed, and the run fails.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND dpkg-deb --field "${package}" Depends
                  OUTPUT_VARIABLE depends RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR depends STREQUAL "")
    file(REMOVE "${package}")
    message(FATAL_ERROR "cpack: ${package} declares no dependencies (the scan of the programs' "
                        "libraries did not run or found nothing); it was removed")
  endif()
endforeach()
