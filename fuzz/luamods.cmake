# Decoders and parsers of the built-in Lua C modules.
hearth_fuzz(rapidjson_decode SOURCES fuzz_rapidjson_decode.cpp DEPS lib_luamods_rapidjson PkgConfig::LUA)
# Coverage feedback from inside the modules, not only from the entry point.
target_compile_options(lib_luamods_rapidjson PRIVATE -fsanitize=fuzzer-no-link,address,undefined
  "SHELL:-fno-sanitize=pointer-overflow -fno-sanitize=shift-exponent")  # see lib/luamods/CMakeLists.txt

hearth_fuzz(pb_decode SOURCES fuzz_pb_decode.cpp DEPS lib_luamods_pb PkgConfig::LUA)
target_compile_options(lib_luamods_pb PRIVATE -fsanitize=fuzzer-no-link,address,undefined)

hearth_fuzz(sproto_decode SOURCES fuzz_sproto_decode.cpp DEPS lib_luamods_sproto PkgConfig::LUA)
target_compile_options(lib_luamods_sproto PRIVATE -fsanitize=fuzzer-no-link,address,undefined)

hearth_fuzz(ffi_cdef SOURCES fuzz_ffi_cdef.cpp DEPS lib_luamods_ffi PkgConfig::LUA)
target_compile_options(lib_luamods_ffi PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
