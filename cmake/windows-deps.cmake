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

# System DLLs that most runs never call are loaded at their first call
# rather than when the program starts: user32 (only OpenSSL's report of a
# fatal error uses it), crypt32 (the roots of the certificate store, read at
# the first HTTPS request) and bcrypt (random bytes, first wanted by a TLS
# handshake). Loading user32 and what it brings costs about a third of a
# start under Wine. Each gets a delay-import library made from the system's
# import library, with every function it names; all three are KnownDLLs, so
# loading them late finds the same system copy.
find_program(XFR_DLLTOOL ${XFR_MINGW_PREFIX}-dlltool REQUIRED)
find_program(XFR_NM ${XFR_MINGW_PREFIX}-nm REQUIRED)
function(xfr_delay_import target dll)
  set(import_lib /usr/${XFR_MINGW_PREFIX}/lib/lib${dll}.a)
  set(dir ${CMAKE_BINARY_DIR}/delay-imports)
  set(def ${dir}/${dll}.def)
  set(lib ${dir}/lib${dll}_delay.a)
  if(NOT EXISTS ${lib} OR ${import_lib} IS_NEWER_THAN ${lib})
    execute_process(COMMAND ${XFR_NM} --defined-only ${import_lib}
      OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "cannot read ${import_lib}")
    endif()
    string(REGEX MATCHALL "__imp_[A-Za-z0-9_@?]+" imports "${symbols}")
    list(REMOVE_DUPLICATES imports)
    list(TRANSFORM imports REPLACE "^__imp_" "")
    list(JOIN imports "\n" exports)
    file(MAKE_DIRECTORY ${dir})
    file(WRITE ${def} "LIBRARY ${dll}.dll\nEXPORTS\n${exports}\n")
    execute_process(COMMAND ${XFR_DLLTOOL} --input-def ${def} --output-delaylib ${lib}
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dlltool could not make ${lib}")
    endif()
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${lib})
endfunction()
xfr_delay_import(xfr_delay_user32 user32)
xfr_delay_import(xfr_delay_crypt32 crypt32)
xfr_delay_import(xfr_delay_bcrypt bcrypt)

# libcurl does its TLS with OpenSSL, which reads the roots of the Windows
# certificate store through crypt32.
xfr_static_import(OpenSSL::Crypto libcrypto.a)
set_target_properties(OpenSSL::Crypto PROPERTIES
  INTERFACE_LINK_LIBRARIES "ws2_32;xfr_delay_crypt32;xfr_delay_user32;advapi32;xfr_delay_bcrypt")
xfr_static_import(OpenSSL::SSL libssl.a)
set_target_properties(OpenSSL::SSL PROPERTIES INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
xfr_static_import(CURL::libcurl libcurl.a)
set_target_properties(CURL::libcurl PROPERTIES
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES
    "OpenSSL::SSL;ws2_32;xfr_delay_crypt32;secur32;xfr_delay_bcrypt;advapi32;iphlpapi")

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
