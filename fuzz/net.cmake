# client_net: the event-stream decoder and the script download handler,
# built from their sources with coverage so the fuzzer sees inside them.
hearth_fuzz(net_sse SOURCES fuzz_net_sse.cpp ${CMAKE_SOURCE_DIR}/client/net/SSEDecoder.cpp
  ${CMAKE_SOURCE_DIR}/client/net/SSEDownloadHandler.cpp)
target_include_directories(fuzz_net_sse PRIVATE ${CMAKE_SOURCE_DIR})
