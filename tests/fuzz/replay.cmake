# The fuzz target with a plain main: replays files and folders of inputs without libFuzzer.
if(NOT TARGET qvr_fuzz_replay)
  add_executable(qvr_fuzz_replay
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_target.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_link_libraries(qvr_fuzz_replay PRIVATE qvrcore)
  qvr_set_warnings(qvr_fuzz_replay)
endif()
