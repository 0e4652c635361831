# The fuzz target with a plain main: replays files and folders of inputs without libFuzzer.
if(NOT TARGET qvr_fuzz_replay)
  add_executable(qvr_fuzz_replay
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_target.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_link_libraries(qvr_fuzz_replay PRIVATE qvrcore)
  qvr_set_warnings(qvr_fuzz_replay)
endif()
# The same for the JSON form, where it is built: the round trip inside the target above, and the
# target over JSON text.
if(TARGET qvrjson AND NOT TARGET qvr_json_fuzz_replay)
  target_sources(qvr_fuzz_replay PRIVATE ${CMAKE_CURRENT_LIST_DIR}/json_round_trip.cpp)
  target_link_libraries(qvr_fuzz_replay PRIVATE qvrjson)
  target_compile_definitions(qvr_fuzz_replay PRIVATE QVR_FUZZ_JSON=1)
  add_executable(qvr_json_fuzz_replay
    ${CMAKE_CURRENT_LIST_DIR}/json_fuzz_target.cpp
    ${CMAKE_CURRENT_LIST_DIR}/json_round_trip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/json_events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_main.cpp)
  target_link_libraries(qvr_json_fuzz_replay PRIVATE qvrjson)
  qvr_set_warnings(qvr_json_fuzz_replay)
endif()
