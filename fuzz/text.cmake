# engine_text: the rich-text markup parser, built from its sources so the
# fuzzer's coverage reaches inside it.
hearth_fuzz(rich_text SOURCES fuzz_rich_text.cpp ${CMAKE_SOURCE_DIR}/engine/text/RichText.cpp
  ${CMAKE_SOURCE_DIR}/engine/text/Utf8.cpp)
target_include_directories(fuzz_rich_text PRIVATE ${CMAKE_SOURCE_DIR})
