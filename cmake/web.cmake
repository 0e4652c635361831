# The web page's build with emscripten. A malformed file fails by an exception, which the module
# must catch: exceptions are on for every unit and at the link (emscripten's JavaScript-based
# exceptions, which every browser runs).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# The qvr tool and the tests are native programs.
set(QVR_TOOL OFF CACHE BOOL "" FORCE)
# The JSON form takes nlohmann-json's headers (nlohmann-json3-dev), staged alone
# (cmake/host_headers.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/host_headers.cmake)
qvr_stage_host_packages(OFF "the page's JSON form needs nlohmann-json3-dev"
  include/nlohmann share/cmake/nlohmann_json)
find_package(nlohmann_json 3.10 CONFIG REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/fmt.cmake)
if(NOT QVR_FMT_FOUND)
  message(FATAL_ERROR "the page's JSON form needs {fmt}'s headers: install libfmt-dev")
endif()
# WebAssembly has no 64-bit multiplication to 128 bits: {fmt}'s own, of four 32-bit products,
# writes a float's shortest digits an eighth faster than the compiler's 128-bit integers, with the
# same digits for every float (compared on all 2^32 of them).
target_compile_definitions(qvr_fmt INTERFACE FMT_USE_INT128=0)
