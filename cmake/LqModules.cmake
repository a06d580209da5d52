# One library target per source folder; sources are globbed so adding a file needs no CMake edit.

set(LQ_WARNINGS -Wall -Wextra)
# GCC 12 reports maybe-uninitialized falsely through std::variant and std::optional at -O1.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND LQ_WARNINGS -Wno-maybe-uninitialized)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Test tables write one long input over several adjacent literals on purpose.
  list(APPEND LQ_WARNINGS -Wno-string-concatenation)
endif()
if(LQ_WERROR)
  list(APPEND LQ_WARNINGS -Werror)
endif()

if(LQ_SANITIZE STREQUAL "address")
  set(LQ_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(LQ_SANITIZE STREQUAL "thread")
  set(LQ_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT LQ_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LQ_SANITIZE must be empty, 'address' or 'thread'")
endif()
if(LQ_SANITIZER_FLAGS)
  add_compile_options(${LQ_SANITIZER_FLAGS})
  add_link_options(${LQ_SANITIZER_FLAGS})
endif()

option(LQ_PCH "Precompile the heavy common headers per target" ON)

# Applies our warning set to a target of our own.
function(lq_configure_target target)
  target_compile_options(${target} PRIVATE ${LQ_WARNINGS})
endfunction()

# With LQ_SHARED_PCH each precompiled set is compiled once, by a target of its own that every user
# reuses: compiling it per target costs seconds of CPU (tens under a sanitizer) for each of the ~40
# libraries and test programs of a tree. The sets hold only Qt Core, the standard library and
# GoogleTest, whose macros all users share (a compiler stops at a set whose flags stopped matching).
# The plain tree keeps one set per target: its compile commands are what the shared compiler cache
# holds for CI.
function(lq_precompiled_set name header)
  set(source ${CMAKE_BINARY_DIR}/lq_pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// the precompiled set ${header}, compiled once\n")
  add_library(lq_pch_${name} OBJECT ${source})
  set_target_properties(lq_pch_${name} PROPERTIES AUTOMOC OFF)
  target_link_libraries(lq_pch_${name} PRIVATE ${ARGN})
  target_precompile_headers(lq_pch_${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/${header})
endfunction()
if(LQ_PCH AND LQ_SHARED_PCH)
  lq_precompiled_set(core PrecompiledCore.h Qt6::Core Threads::Threads)
  if(LQ_BUILD_TESTS)
    lq_precompiled_set(test PrecompiledTest.h Qt6::Core Threads::Threads GTest::gtest GTest::gmock)
  endif()
endif()

function(lq_precompile target header)
  if(LQ_PCH AND NOT LQ_SHARED_PCH)
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/${header})
  elseif(LQ_PCH)
    if(header STREQUAL "PrecompiledTest.h")
      target_precompile_headers(${target} REUSE_FROM lq_pch_test)
    else()
      target_precompile_headers(${target} REUSE_FROM lq_pch_core)
    endif()
  endif()
endfunction()

# A unity build (the sanitizer trees: CMAKE_UNITY_BUILD) compiles a target's sources in batches, each
# batch one translation unit. These files compile alone there: their file-local names (anonymous
# namespaces) are also those of another file of the same target. So does every file that includes
# Xlib or xcb, whose macros (None, Bool, Status, Cursor...) break the Qt headers of the files after
# it, and every file that brings a namespace into its own other than lq, lq::ui (from the global
# namespace, where lq's own names still come first for code in lq), and, inside the view layer, its
# internal and testing namespaces: "using namespace ui;" inside lq would make lq::KeyEvent and
# lq::ui::KeyEvent one ambiguous name in the files after it. A file-local name met twice in one
# batch fails the sanitizer build with "redefinition of": its file goes on this list (or the name
# gets more specific). A file-local function whose name another file of the target also uses
# compiles without a word and may answer that file's calls as an overload: give it a name of its
# own too.
set(LQ_UNITY_ALONE) # none at present
# Marks, at the end of the configuration, the sources of every target of the project that must
# compile alone in a unity build.
function(lq_unity_alone)
  set(directories ${PROJECT_SOURCE_DIR})
  while(directories)
    list(POP_FRONT directories directory)
    get_directory_property(subdirectories DIRECTORY ${directory} SUBDIRECTORIES)
    get_directory_property(targets DIRECTORY ${directory} BUILDSYSTEM_TARGETS)
    list(APPEND directories ${subdirectories})
    foreach(target IN LISTS targets)
      get_target_property(sources ${target} SOURCES)
      get_target_property(source_dir ${target} SOURCE_DIR)
      list(FILTER sources INCLUDE REGEX "^[^$].*\\.cpp$")
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${source} generated)
        if(generated OR NOT EXISTS ${source})
          continue() # generated in the build tree (resources), written only at build time
        endif()
        file(STRINGS ${source} leaks REGEX "^(#include <(X11|xcb)/|using namespace )")
        list(FILTER leaks EXCLUDE REGEX "^using namespace (lq|lq::ui|internal|lq::ui::testing);")
        if(leaks OR relative IN_LIST LQ_UNITY_ALONE)
          set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
if(CMAKE_UNITY_BUILD)
  cmake_language(DEFER CALL lq_unity_alone)
endif()

# lq_add_module(<name> DIR <folder> [RECURSE] [DEPS <targets>...])
# Creates the static library lq_<name> from <folder>/*.cpp (with RECURSE, its subfolders too).
function(lq_add_module name)
  cmake_parse_arguments(ARG "RECURSE" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  endif()
  set(glob GLOB)
  if(ARG_RECURSE)
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  file(${glob} headers CONFIGURE_DEPENDS ${ARG_DIR}/*.h)
  set(target lq_${name})
  if(sources)
    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    lq_configure_target(${target})
    lq_precompile(${target} PrecompiledCore.h)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# lq_add_wayland_protocols(<name> DIR <folder> [FILES <file.xml>...])
# Generates client stubs for every <folder>/*.xml (or only the FILES named) with wayland-scanner
# into the static library lq_<name>; sources include "<protocol>-client-protocol.h".
function(lq_add_wayland_protocols name)
  cmake_parse_arguments(ARG "" "DIR" "FILES" ${ARGN})
  if(ARG_FILES)
    list(TRANSFORM ARG_FILES PREPEND ${ARG_DIR}/ OUTPUT_VARIABLE protocols)
  else()
    file(GLOB protocols CONFIGURE_DEPENDS ${ARG_DIR}/*.xml)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(sources)
  foreach(xml IN LISTS protocols)
    get_filename_component(base ${xml} NAME_WE)
    add_custom_command(OUTPUT ${out}/${base}-client-protocol.h ${out}/${base}-protocol.c
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${out}/${base}-client-protocol.h
      COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${out}/${base}-protocol.c
      DEPENDS ${xml} VERBATIM)
    list(APPEND sources ${out}/${base}-client-protocol.h ${out}/${base}-protocol.c)
  endforeach()
  add_library(lq_${name} STATIC ${sources})
  target_include_directories(lq_${name} PUBLIC ${out})
  target_link_libraries(lq_${name} PUBLIC PkgConfig::WAYLAND)
  # Generated C, a few files: compiled one by one in every tree (each defines the same static names).
  set_target_properties(lq_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON UNITY_BUILD OFF)
endfunction()

# lq_add_tests(<folder> [GUI|DISPLAY] [PER_CASE] DEPS <targets>... [LABELS <labels>...]
#              [SESSION_TESTS <label> <name regex> ...] [SANITIZED_ONLY <file>...]
#              [THREAD_SANITIZED <file>... THREAD_SANITIZED_DEPS <targets>...])
# Builds tests/<folder>/*.cpp into test_<folder> and registers each test case with ctest.
# The label "concurrency" marks suites that run whole under ThreadSanitizer.
# PER_CASE: every case in a process of its own even where LQ_TEST_SHARDS batches the others (the
# real desktop's cases start and stop applications: a case that hangs there costs only itself).
# SESSION_TESTS: tests whose names match a regex need a service that only a script of .ci/
# provides; they get the label (run inside that script, left out of the plain runs). Suites named
# "...Child" are the other side of tests that start the test binary again: never run on their own.
# SANITIZED_ONLY <file>...: in a sanitizer tree the program is built from these files of the folder
# alone, the only ones its sanitized run covers (the rest of a desktop folder would be compiled and
# linked under the sanitizer for nothing).
# THREAD_SANITIZED <file>...: the files of the folder that run under ThreadSanitizer (those of
# threads of our own: the Wayland client's, sway's IPC reader, the keychain's signals), linked with
# THREAD_SANITIZED_DEPS alone. A TSan tree builds no other program
# but the "concurrency" suites.
# ONE_PROCESS <suite>...: with PER_CASE, these suites' cases run together in one process (one test
# named <program>.<suite>): their SetUpTestSuite starts applications and engines that every case of
# theirs uses, about 15 s on two cores that a process per case paid again for each case.
function(lq_add_tests folder)
  cmake_parse_arguments(ARG "GUI;DISPLAY;PER_CASE" ""
    "DEPS;LABELS;SESSION_TESTS;SANITIZED_ONLY;ONE_PROCESS;THREAD_SANITIZED;THREAD_SANITIZED_DEPS" ${ARGN})
  if(LQ_SANITIZE STREQUAL "thread" AND NOT "concurrency" IN_LIST ARG_LABELS)
    if(NOT ARG_THREAD_SANITIZED)
      return()
    endif()
    set(ARG_SANITIZED_ONLY ${ARG_THREAD_SANITIZED})
    set(ARG_DEPS ${ARG_THREAD_SANITIZED_DEPS})
  endif()
  if(LQ_SANITIZE AND ARG_SANITIZED_ONLY)
    list(TRANSFORM ARG_SANITIZED_ONLY PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/ OUTPUT_VARIABLE sources)
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" suffix ${folder})
  set(target test_${suffix})
  add_executable(${target} ${sources})
  if(ARG_DISPLAY)
    target_link_libraries(${target} PRIVATE lq_testmain_display)
  elseif(ARG_GUI)
    target_link_libraries(${target} PRIVATE lq_testmain_gui)
  else()
    target_link_libraries(${target} PRIVATE lq_testmain)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  lq_configure_target(${target})
  lq_precompile(${target} PrecompiledTest.h)
  if(LQ_TEST_SHARDS AND NOT ARG_PER_CASE)
    lq_add_test_shards(${target} ${folder} "${ARG_LABELS}" "${ARG_SESSION_TESTS}" ${sources})
    return()
  endif()
  # Properties go through a generated include: gtest_discover_tests flattens list values such as
  # ENVIRONMENT and LABELS into separate words. A test that calls GTEST_SKIP reports as skipped,
  # not passed, so a suite missing its session shows in the count.
  set(excluded "*Child.*")
  foreach(suite IN LISTS ARG_ONE_PROCESS)
    # a suite of the program's sources only (a sanitizer tree builds some of them)
    set(cases 0)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} defined REGEX "^TEST_F\\(${suite},")
      list(LENGTH defined count)
      math(EXPR cases "${cases} + ${count}")
    endforeach()
    if(cases EQUAL 0)
      continue()
    endif()
    string(APPEND excluded ":${suite}.*")
    add_test(NAME ${target}.${suite} COMMAND ${target} --gtest_filter=${suite}.*)
    math(EXPR timeout "${cases} * 120")
    set_tests_properties(${target}.${suite} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LQ_RESOURCES=${PROJECT_SOURCE_DIR}/resources" TIMEOUT ${timeout}
      LABELS "${folder};${ARG_LABELS}" SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS
    TEST_FILTER "-${excluded}")
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  set(content "set_tests_properties(\${${target}_TESTS} PROPERTIES
  ENVIRONMENT \"QT_QPA_PLATFORM=offscreen;LQ_RESOURCES=${PROJECT_SOURCE_DIR}/resources\"
  TIMEOUT 120 LABELS \"${folder};${ARG_LABELS}\"
  SKIP_REGULAR_EXPRESSION \"\\\\[  SKIPPED \\\\]\")\n")
  while(ARG_SESSION_TESTS)
    list(POP_FRONT ARG_SESSION_TESTS label pattern)
    string(APPEND content "foreach(test IN LISTS ${target}_TESTS)
  if(test MATCHES \"${pattern}\")
    set_tests_properties(\${test} PROPERTIES LABELS \"${folder};${ARG_LABELS};${label}\")
  endif()
endforeach()\n")
  endwhile()
  file(GENERATE OUTPUT ${props} CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# With LQ_TEST_SHARDS set (the sanitizer trees, and CI's plain tree), ctest runs each test program
# in that many processes, the cases dealt among them, rather than one process per case: a process's
# start (Qt's, the program's loading, a sanitizer's) costs more than most cases. The session tests
# of a program run in one more process each, under their label. A case may run as long as in a
# process of its own (longer under a sanitizer); a shard, as long as its cases together might.
set(LQ_TEST_SHARDS "" CACHE STRING "Processes per test program (empty: one per test case)")
set(LQ_CASE_TIMEOUT 120)
if(LQ_SANITIZE)
  set(LQ_CASE_TIMEOUT 300)
endif()
function(lq_add_test_shards target folder labels session_tests)
  set(run ${PROJECT_SOURCE_DIR}/cmake/run-test-shard.sh)
  set(environment "QT_QPA_PLATFORM=offscreen;LQ_RESOURCES=${PROJECT_SOURCE_DIR}/resources")
  set(excluded "*Child.*")
  while(session_tests)
    list(POP_FRONT session_tests label pattern)
    list(APPEND excluded "*${pattern}*")
    add_test(NAME ${target}.${label} COMMAND ${run} $<TARGET_FILE:${target}> 1 1 "*${pattern}*" ${LQ_CASE_TIMEOUT})
    set_tests_properties(${target}.${label} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600
      LABELS "${folder};${labels};${label}")
  endwhile()
  list(JOIN excluded ":" excluded)
  # The longest programs start first (their size stands in for their time) so that none is left
  # running alone at the end.
  list(LENGTH ARGN files)
  foreach(shard RANGE 1 ${LQ_TEST_SHARDS})
    set(name ${target}.${shard}/${LQ_TEST_SHARDS})
    add_test(NAME ${name} COMMAND ${run} $<TARGET_FILE:${target}> ${shard} ${LQ_TEST_SHARDS} "*-${excluded}"
      ${LQ_CASE_TIMEOUT})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 1200 COST ${files}
      LABELS "${folder};${labels}")
  endforeach()
endfunction()

# lq_program_paths(<target> <MACRO> <program target> [<MACRO> <program target>...])
# Defines each MACRO as the path of a program the target's tests start, on only those of its
# sources that name the macro (themselves or through a header of the tests), never on the whole
# target: the compiler cache keys each compile on its command line, and this checkout's path on
# every compile of a target (its precompiled header's too) made them all miss in any other
# checkout, as in CI's fresh clones.
function(lq_program_paths target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  file(GLOB_RECURSE headers ${PROJECT_SOURCE_DIR}/tests/*.h)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs macro program)
    set(uses ${macro})
    foreach(header IN LISTS headers)
      file(STRINGS ${header} named REGEX "${macro}")
      if(named)
        cmake_path(GET header FILENAME name)
        string(APPEND uses "|#include \"([^\"]*/)?${name}\"")
      endif()
    endforeach()
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
      file(STRINGS ${source} named REGEX "${uses}")
      set(definition "${macro}=\"$<TARGET_FILE:${program}>\"")
      get_property(defined SOURCE ${source} PROPERTY COMPILE_DEFINITIONS)
      if(named)
        # only a program some source starts is built with the tests (a sanitizer tree builds a
        # few of a folder's files)
        add_dependencies(${target} ${program})
      endif()
      if(named AND NOT definition IN_LIST defined)
        # a source with definitions of its own compiles alone in a unity build
        set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS "${definition}")
        set_property(SOURCE ${source} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endwhile()
endfunction()

# lq_add_bench(<name> SOURCES <files>... DEPS <targets>...)
function(lq_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  lq_configure_target(bench_${name})
endfunction()
