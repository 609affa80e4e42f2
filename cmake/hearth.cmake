# Modules are static libraries. Scripts reach many classes only through their
# bindings, which register themselves at static-initialisation time; so every
# link of one module against another keeps whole archives, or the linker would
# drop binding files that no C++ code references.

# Links `target` against `deps` with `scope`, keeping our own modules whole.
# The links are made once the whole tree is configured: only the modules that
# no other listed module already brings in are linked, so no archive appears
# twice in a whole-archive group (which would define its symbols twice).
function(hearth_link target scope)
  foreach(d ${ARGN})
    if(d MATCHES "^(engine|lib|client)_" AND NOT d STREQUAL "engine_math")
      set_property(TARGET ${target} APPEND PROPERTY HEARTH_DEPS ${d})
      set_property(TARGET ${target} PROPERTY HEARTH_DEPS_SCOPE ${scope})
    else()
      target_link_libraries(${target} ${scope} ${d})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY HEARTH_LINKED_TARGETS ${target})
endfunction()

# Every module reachable from `start` through recorded module links.
function(_hearth_reach start out)
  set(seen "")
  set(queue ${start})
  while(queue)
    list(POP_FRONT queue t)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(ds ${t} HEARTH_DEPS)
    if(NOT ds)
      continue()
    endif()
    foreach(d ${ds})
      if(NOT d IN_LIST seen)
        list(APPEND seen ${d})
        list(APPEND queue ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(_hearth_finish_links)
  get_property(targets GLOBAL PROPERTY HEARTH_LINKED_TARGETS)
  list(REMOVE_DUPLICATES targets)
  foreach(t ${targets})
    get_target_property(ds ${t} HEARTH_DEPS)
    if(NOT ds)
      continue()
    endif()
    list(REMOVE_DUPLICATES ds)
    get_target_property(scope ${t} HEARTH_DEPS_SCOPE)
    set(indirect "")
    foreach(d ${ds})
      _hearth_reach(${d} r)
      list(APPEND indirect ${r})
    endforeach()
    foreach(d ${ds})
      if(NOT d IN_LIST indirect)
        target_link_libraries(${t} ${scope} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${d}>")
      endif()
    endforeach()
  endforeach()
endfunction()

# hearth_module(NAME SOURCES... [DEPS targets...]): a static library whose public
# headers are included as "folder/Header.h" from the project root.
function(hearth_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  set_target_properties(${name} PROPERTIES HEARTH_MODULE ON)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  hearth_link(${name} PUBLIC ${M_DEPS})
endfunction()

# hearth_tests(NAME SOURCES... DEPS targets...): one GoogleTest binary per module,
# run by CTest from the module's folder so tests find tests/data/ by relative path.
function(hearth_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  hearth_link(${name} PRIVATE ${T_DEPS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE HEARTH_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

# hearth_bench(NAME SOURCES... DEPS targets...): a Google Benchmark binary in
# build/bin/bench_NAME. Benchmarks come in pairs named "Group/baseline" and
# "Group/hearth"; bench/run_benchmarks.py prints the ratio of each pair.
function(hearth_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${B_SOURCES})
  hearth_link(bench_${name} PRIVATE ${B_DEPS})
  target_link_libraries(bench_${name} PRIVATE benchmark::benchmark Threads::Threads)
endfunction()
