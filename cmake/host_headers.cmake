# Header-only packages of the host for a build for another system (the Windows cross build, the
# web page). Their package files compute the include directory from where they lie, so they
# cannot be used in place: that would put the host's whole include directory on the other
# system's path. Instead they are found in a staging folder of the build tree that links to just
# their headers and package files; that folder is then the only include directory for them.
#
#   qvr_stage_host_packages(<optional> <hint> <entry>...)
#
# stages each entry (a path below the host's prefix, such as include/nlohmann) and appends the
# folder to CMAKE_FIND_ROOT_PATH for find_package. A missing entry fails the configuration with
# the hint, unless <optional> is true, when it is passed over.
set(QVR_HOST_PREFIX "/usr" CACHE PATH "Prefix of the host's header-only packages")
function(qvr_stage_host_packages optional hint)
  set(staging "${CMAKE_BINARY_DIR}/header-packages")
  foreach(entry IN LISTS ARGN)
    if(NOT EXISTS "${QVR_HOST_PREFIX}/${entry}")
      if(optional)
        continue()
      endif()
      message(FATAL_ERROR "${QVR_HOST_PREFIX}/${entry} is missing: ${hint}")
    endif()
    get_filename_component(parent "${staging}/${entry}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(NOT EXISTS "${staging}/${entry}")
      file(CREATE_LINK "${QVR_HOST_PREFIX}/${entry}" "${staging}/${entry}" SYMBOLIC)
    endif()
  endforeach()
  # The toolchain file sets CMAKE_FIND_ROOT_PATH, so it is extended here, not on the command line.
  list(APPEND CMAKE_FIND_ROOT_PATH "${staging}")
  set(CMAKE_FIND_ROOT_PATH "${CMAKE_FIND_ROOT_PATH}" PARENT_SCOPE)
endfunction()
