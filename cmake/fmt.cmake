# {fmt} (libfmt-dev), header-only in every build (native, the Windows cross build and the web
# page): the JSON form takes the shortest digits of a float from it. Its headers are staged alone,
# since the host's include directory must not be on another system's path, and FMT_HEADER_ONLY
# leaves the compiled library out. Sets QVR_FMT_FOUND.
set(QVR_FMT_HEADERS "/usr/include/fmt" CACHE PATH "{fmt}'s header folder (libfmt-dev)")
set(QVR_FMT_FOUND OFF)
if(EXISTS "${QVR_FMT_HEADERS}/format.h")
  set(QVR_FMT_FOUND ON)
  set(staging "${CMAKE_BINARY_DIR}/fmt-headers")
  file(MAKE_DIRECTORY "${staging}")
  if(NOT EXISTS "${staging}/fmt")
    file(CREATE_LINK "${QVR_FMT_HEADERS}" "${staging}/fmt" SYMBOLIC)
  endif()
  add_library(qvr_fmt INTERFACE)
  target_include_directories(qvr_fmt SYSTEM INTERFACE "${staging}")
  target_compile_definitions(qvr_fmt INTERFACE FMT_HEADER_ONLY=1)
endif()
