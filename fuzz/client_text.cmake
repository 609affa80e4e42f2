# client_text: forbidden-word masking, built from the matcher's source so the
# fuzzer's coverage reaches inside it.
hearth_fuzz(text_search SOURCES fuzz_text_search.cpp ${CMAKE_SOURCE_DIR}/client/text/AhoCorasickTool.cpp)
target_include_directories(fuzz_text_search PRIVATE ${CMAKE_SOURCE_DIR})
