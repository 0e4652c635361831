# The web page's build with emscripten. A malformed file fails by an exception, which the module
# must catch: exceptions are on for every unit and at the link (emscripten's JavaScript-based
# exceptions, which every browser runs).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# The qvr tool and the tests are native programs.
set(QVR_TOOL OFF CACHE BOOL "" FORCE)
