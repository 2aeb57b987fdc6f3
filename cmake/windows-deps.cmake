# The libraries of the Windows program, as scripts/build-windows.sh leaves
# them in its cache folder (XFR_WINDOWS_DEPS_DIR): static archives under lib/,
# headers under include/. Each gets the target name the Linux build's
# find_package and pkg-config give it, so src/ links the same names.
set(XFR_WINDOWS_DEPS_DIR "" CACHE PATH
  "Folder of the Windows libraries built by scripts/build-windows.sh")
if(NOT EXISTS "${XFR_WINDOWS_DEPS_DIR}/versions.txt")
  message(FATAL_ERROR "XFR_WINDOWS_DEPS_DIR (\"${XFR_WINDOWS_DEPS_DIR}\") holds no libraries: "
                      "build with scripts/build-windows.sh")
endif()
set(xfr_deps_include ${XFR_WINDOWS_DEPS_DIR}/include)
set(xfr_deps_lib ${XFR_WINDOWS_DEPS_DIR}/lib)

function(xfr_static_import target archive)
  if(NOT EXISTS ${xfr_deps_lib}/${archive})
    message(FATAL_ERROR "${xfr_deps_lib}/${archive} is missing")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${xfr_deps_lib}/${archive}
    INTERFACE_INCLUDE_DIRECTORIES ${xfr_deps_include})
endfunction()

xfr_static_import(PkgConfig::RE2 libre2.a)
xfr_static_import(pugixml::pugixml libpugixml.a)

# libcurl does its TLS with OpenSSL, which reads the roots of the Windows
# certificate store through crypt32.
xfr_static_import(OpenSSL::Crypto libcrypto.a)
set_target_properties(OpenSSL::Crypto PROPERTIES
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;user32;advapi32;bcrypt")
xfr_static_import(OpenSSL::SSL libssl.a)
set_target_properties(OpenSSL::SSL PROPERTIES INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
xfr_static_import(CURL::libcurl libcurl.a)
set_target_properties(CURL::libcurl PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;ws2_32;crypt32;secur32;bcrypt;advapi32;iphlpapi")

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${xfr_deps_include})

# abseil's time library and what it needs, as one group: the archives refer
# to each other in both directions.
set(xfr_absl_archives)
foreach(lib time civil_time time_zone strings strings_internal int128 base spinlock_wait
            throw_delegate raw_logging_internal log_severity)
  if(NOT EXISTS ${xfr_deps_lib}/libabsl_${lib}.a)
    message(FATAL_ERROR "${xfr_deps_lib}/libabsl_${lib}.a is missing")
  endif()
  list(APPEND xfr_absl_archives ${xfr_deps_lib}/libabsl_${lib}.a)
endforeach()
add_library(absl::time INTERFACE IMPORTED GLOBAL)
set_target_properties(absl::time PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${xfr_deps_include}
  INTERFACE_LINK_LIBRARIES "-Wl,--start-group;${xfr_absl_archives};-Wl,--end-group")
