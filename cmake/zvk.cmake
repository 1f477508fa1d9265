# Helpers shared by every folder library.
#
# Each folder of the source tree is one OBJECT library: settings, hooks, log
# channels and message factories register themselves from static objects, and
# a static archive would drop them. Library-to-library links carry only usage
# requirements; an executable links the objects of every folder library it
# needs, found by walking the declared dependencies.
#
#   zvk_library(NAME <target> [DEPS <targets>...] [LIBS <system libs>...])
#
# collects every *.cpp of the folder except *_test.cpp into the library, and
# makes one GoogleTest executable per *_test.cpp, registered with CTest and
# labelled with the library's name.

# Adds the folder libraries named in ARGN, and every folder library they
# depend on, to an executable's link, each exactly once.
function(zvk_closure out)
  set(result "")
  set(queue ${ARGN})
  while(queue)
    list(POP_FRONT queue lib)
    if(lib IN_LIST result)
      continue()
    endif()
    list(APPEND result ${lib})
    get_property(deps GLOBAL PROPERTY ZVK_DEPS_${lib})
    list(APPEND queue ${deps})
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(zvk_link_whole target scope)
  zvk_closure(libs ${ARGN})
  target_link_libraries(${target} ${scope} ${libs})
endfunction()

# A GoogleTest program of `library`'s tests, its cases registered with CTest.
# In a build that only checks the tests' sources (ZVK_CHECK_TEST_SOURCES
# without ZVK_TESTS: the clang build of the fuzz targets) they are compiled
# for the warnings and the lock analysis alone, with no object written and
# nothing linked or run.
function(zvk_test_program target library test_libs)
  if(NOT ZVK_TESTS)
    add_library(${target} OBJECT ${ARGN})
    target_compile_options(${target} PRIVATE -fsyntax-only)
    set_target_properties(${target} PROPERTIES
      CXX_COMPILER_LAUNCHER ${PROJECT_SOURCE_DIR}/cmake/syntax_check.sh)
    target_link_libraries(${target} PRIVATE ${library} ${test_libs} zvk_testing GTest::gtest
                                            GTest::gmock)
    return()
  endif()
  add_executable(${target} ${ARGN})
  target_compile_options(${target} PRIVATE ${ZVK_TEST_SOURCE_OPTIONS})
  zvk_link_whole(${target} PRIVATE ${library})
  target_link_libraries(${target} PRIVATE ${test_libs} zvk_testing GTest::gtest GTest::gmock)
  gtest_discover_tests(${target}
    PROPERTIES LABELS ${library}
               ENVIRONMENT "ZVK_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

function(zvk_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;LIBS;INCLUDES;TEST_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${ARG_NAME} OBJECT ${srcs})
  # Headers are included by their module path ("zvk_advanced/der.h"), so the
  # folder that holds the module is the include root it exports.
  get_filename_component(module_root ${CMAKE_CURRENT_SOURCE_DIR} DIRECTORY)
  target_include_directories(${ARG_NAME} PUBLIC ${module_root} ${ARG_INCLUDES})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS})
  set_property(GLOBAL PROPERTY ZVK_DEPS_${ARG_NAME} ${ARG_DEPS})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_LIBS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY ZVK_ALL_LIBRARIES ${ARG_NAME})

  if(ZVK_TESTS OR ZVK_CHECK_TEST_SOURCES)
    # One test program per module, <library>_tests: the module's test files
    # share one link of its closure (a program per file multiplied link time
    # and disk by the number of files). CTest still runs every case in a
    # process of its own. A test file that installs a process-wide gtest
    # environment (AddGlobalTestEnvironment) keeps a program of its own, so
    # that its set-up reaches no other file's tests. TEST_LIBS: what only the
    # tests link (a test peer).
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    set(shared_tests)
    foreach(test ${tests})
      file(STRINGS ${test} environment REGEX "AddGlobalTestEnvironment" LIMIT_COUNT 1)
      if(environment)
        get_filename_component(test_name ${test} NAME_WE)
        zvk_test_program(${test_name} ${ARG_NAME} "${ARG_TEST_LIBS}" ${test})
      else()
        list(APPEND shared_tests ${test})
      endif()
    endforeach()
    if(shared_tests)
      zvk_test_program(${ARG_NAME}_tests ${ARG_NAME} "${ARG_TEST_LIBS}" ${shared_tests})
    endif()
  endif()
endfunction()

# A libFuzzer target: zvk_fuzz_target(NAME <name> SOURCE <file> DEPS <libs>...)
# Its seed corpus is fuzz/corpus/<name>/.
function(zvk_fuzz_target)
  cmake_parse_arguments(ARG "" "NAME;SOURCE" "DEPS" ${ARGN})
  add_executable(${ARG_NAME} ${ARG_SOURCE})
  zvk_link_whole(${ARG_NAME} PRIVATE ${ARG_DEPS})
  target_link_options(${ARG_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY ZVK_FUZZ_TARGETS ${ARG_NAME})
endfunction()

# Reads the "// links: a b c" line of a source file into `out`; falls back to
# the libraries given after the file name.
function(zvk_declared_links out file)
  file(STRINGS ${file} line REGEX "^// links:" LIMIT_COUNT 1)
  if(line)
    string(REGEX REPLACE "^// links:[ ]*" "" line "${line}")
    separate_arguments(libs UNIX_COMMAND "${line}")
  else()
    set(libs ${ARGN})
  endif()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()
