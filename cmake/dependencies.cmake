# The qvr tool's header-only libraries from the system's packages: CLI11 (libcli11-dev),
# nlohmann-json (nlohmann-json3-dev) and {fmt} (libfmt-dev, cmake/fmt.cmake), for both builds. Sets QVR_BUILD_TOOL when they are found;
# with QVR_TOOL=AUTO their absence only leaves qvr out, and says so.
#
# The cross build finds them staged (cmake/host_headers.cmake).
if(CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/host_headers.cmake)
  string(COMPARE EQUAL "${QVR_TOOL}" "AUTO" optional)
  qvr_stage_host_packages(${optional}
    "install libcli11-dev and nlohmann-json3-dev, or configure with -DQVR_TOOL=OFF"
    include/CLI include/nlohmann share/cmake/CLI11 share/cmake/nlohmann_json)
endif()

find_package(CLI11 CONFIG QUIET)
find_package(nlohmann_json 3.10 CONFIG QUIET)
include(${CMAKE_CURRENT_LIST_DIR}/fmt.cmake)
if(CLI11_FOUND AND nlohmann_json_FOUND AND QVR_FMT_FOUND)
  set(QVR_BUILD_TOOL ON)
elseif(QVR_TOOL STREQUAL "AUTO")
  message(STATUS "qvr is not built: it needs CLI11, nlohmann-json 3.10 or newer and {fmt} (on "
                 "Debian libcli11-dev, nlohmann-json3-dev and libfmt-dev); qvrconv is built alone.")
else()
  message(FATAL_ERROR "The qvr tool needs CLI11, nlohmann-json 3.10 or newer and {fmt} (on Debian "
                      "libcli11-dev, nlohmann-json3-dev and libfmt-dev); -DQVR_TOOL=OFF builds "
                      "qvrconv alone.")
endif()
