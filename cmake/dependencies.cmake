# The qvr tool's header-only libraries from the system's packages: CLI11 (libcli11-dev) and
# nlohmann-json (nlohmann-json3-dev), for both builds. Sets QVR_BUILD_TOOL when they are found;
# with QVR_TOOL=AUTO their absence only leaves qvr out, and says so.
#
# Their package files compute the include directory from where they lie, so the cross build
# cannot use them in place (that would put the host's whole include directory on its path).
# Instead it finds them in a staging folder of the build tree that links to just their headers
# and package files; that folder is then its only include directory for them.
if(CMAKE_CROSSCOMPILING)
  set(QVR_HOST_PREFIX "/usr" CACHE PATH "Prefix of the host's header-only packages")
  set(QVR_HEADER_STAGING "${CMAKE_BINARY_DIR}/header-packages")
  foreach(entry include/CLI include/nlohmann share/cmake/CLI11 share/cmake/nlohmann_json)
    if(NOT EXISTS "${QVR_HOST_PREFIX}/${entry}")
      if(QVR_TOOL STREQUAL "AUTO")
        continue()
      endif()
      message(FATAL_ERROR "${QVR_HOST_PREFIX}/${entry} is missing: install libcli11-dev and "
                          "nlohmann-json3-dev, or configure with -DQVR_TOOL=OFF")
    endif()
    get_filename_component(parent "${QVR_HEADER_STAGING}/${entry}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT EXISTS "${QVR_HEADER_STAGING}/${entry}")
      file(CREATE_LINK "${QVR_HOST_PREFIX}/${entry}" "${QVR_HEADER_STAGING}/${entry}" SYMBOLIC)
    endif()
  endforeach()
  # The toolchain file sets CMAKE_FIND_ROOT_PATH, so it is extended here, not on the command line.
  list(APPEND CMAKE_FIND_ROOT_PATH "${QVR_HEADER_STAGING}")
endif()

find_package(CLI11 CONFIG QUIET)
find_package(nlohmann_json 3.10 CONFIG QUIET)
if(CLI11_FOUND AND nlohmann_json_FOUND)
  set(QVR_BUILD_TOOL ON)
elseif(QVR_TOOL STREQUAL "AUTO")
  message(STATUS "qvr is not built: it needs CLI11 and nlohmann-json 3.10 or newer (on Debian "
                 "libcli11-dev and nlohmann-json3-dev); qvrconv is built alone.")
else()
  message(FATAL_ERROR "The qvr tool needs CLI11 and nlohmann-json 3.10 or newer (on Debian "
                      "libcli11-dev and nlohmann-json3-dev); -DQVR_TOOL=OFF builds qvrconv alone.")
endif()
