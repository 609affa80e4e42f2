# Readers of the skeletal animation runtime: skeleton JSON and atlas text.
hearth_fuzz(skeleton_json SOURCES fuzz_skeleton_json.cpp DEPS lib_skeleton)
hearth_fuzz(skeleton_atlas SOURCES fuzz_skeleton_atlas.cpp DEPS lib_skeleton)
target_compile_options(lib_skeleton PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
