# Included from tests/CMakeLists.txt: the fuzz corpus and past crashers replay in the normal test
# suite, the corpus generator, and the corpus builders for the mutation tests of qvr_tests.
include(${CMAKE_CURRENT_LIST_DIR}/replay.cmake)

set(QVR_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
add_test(NAME fuzz_replay_corpus COMMAND qvr_fuzz_replay ${QVR_FUZZ_DIR}/corpus)
add_test(NAME fuzz_replay_regressions COMMAND qvr_fuzz_replay ${QVR_FUZZ_DIR}/regressions)

add_executable(make_fuzz_corpus ${QVR_FUZZ_DIR}/make_corpus.cpp ${QVR_FUZZ_DIR}/corpus_files.cpp)
target_link_libraries(make_fuzz_corpus PRIVATE qvrtagbuilder qvrcore)
qvr_set_warnings(make_fuzz_corpus)
set(QVR_CORPUS_FOLDERS ${QVR_FUZZ_DIR}/corpus ${QVR_FUZZ_DIR}/qvr.dict ${QVR_FUZZ_DIR}/regressions)
if(TARGET qvrjson)
  # The JSON target's seeds, the corpus's dumps, and its dictionary.
  target_link_libraries(make_fuzz_corpus PRIVATE qvrjson)
  target_compile_definitions(make_fuzz_corpus PRIVATE QVR_FUZZ_JSON=1)
  list(APPEND QVR_CORPUS_FOLDERS ${QVR_FUZZ_DIR}/json-corpus ${QVR_FUZZ_DIR}/json.dict)
  add_test(NAME json_fuzz_replay_corpus
           COMMAND qvr_json_fuzz_replay ${QVR_FUZZ_DIR}/json-corpus)
endif()
# Regenerates the committed seeds, dictionaries and generated regression inputs: cmake --build --preset default --target fuzz_corpus
add_custom_target(fuzz_corpus
  COMMAND make_fuzz_corpus ${QVR_CORPUS_FOLDERS}
  COMMENT "Writing the fuzz seed corpus, dictionary and generated regression inputs")
add_test(NAME fuzz_corpus_is_current COMMAND make_fuzz_corpus --check ${QVR_CORPUS_FOLDERS})

target_sources(qvr_tests PRIVATE ${QVR_FUZZ_DIR}/corpus_files.cpp ${QVR_FUZZ_DIR}/property_inputs.cpp)
if(TARGET qvrjson)
  target_sources(qvr_tests PRIVATE ${QVR_FUZZ_DIR}/json_events.cpp)
endif()
target_include_directories(qvr_tests PRIVATE ${QVR_FUZZ_DIR})
