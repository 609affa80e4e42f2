# client_data parsers: Lua-table text, LZMA-alone and gzip decoders. Each
# target compiles the parser sources itself, so they carry the fuzzer's
# coverage instrumentation (the client_data library stays uninstrumented
# for the other binaries of the fuzz build).
find_package(ZLIB REQUIRED)
find_package(LibLZMA REQUIRED)
set(_data ${CMAKE_SOURCE_DIR}/client/data)
hearth_fuzz(data_luatable
  SOURCES fuzz_data_luatable.cpp ${_data}/TextRules.cpp ${_data}/SafeFile.cpp ${_data}/CSharpLuaTable.cpp
    ${_data}/CSharpLuaTableWriter.cpp
  DEPS Threads::Threads)
hearth_fuzz(data_lzma SOURCES fuzz_data_lzma.cpp ${_data}/LZMASDK.cpp ${_data}/SafeFile.cpp
  DEPS hearth_settings LibLZMA::LibLZMA Threads::Threads)
hearth_fuzz(data_gzip SOURCES fuzz_data_gzip.cpp ${_data}/GZipHelper.cpp ${_data}/TextRules.cpp DEPS ZLIB::ZLIB)
foreach(t fuzz_data_luatable fuzz_data_lzma fuzz_data_gzip)
  target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR})
endforeach()
