# Narrow literals of the main program are code page 936 bytes, as the system's texts (log lines,
# message boxes, INI values) are; UTF-8 texts in that code are written as u8"" literals.
function(zv_cp936 target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fexec-charset=CP936>)
  endif()
endfunction()

# A path compiled into a program as the macro NAME. It stays the file system's bytes (UTF-8) also
# where narrow literals are code page 936: a u8 literal is not converted, and a plain literal
# joined to it ("..." NAME "/x") becomes one too.
function(zv_path_definition target name path)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_compile_definitions(${target} INTERFACE ${name}=u8"${path}")
  else()
    target_compile_definitions(${target} PRIVATE ${name}=u8"${path}")
  endif()
endfunction()

# ZV_BIN_DIR and ZV_SOURCE_DIR, for a program that finds the build's programs and the sources.
function(zv_path_definitions target)
  zv_path_definition(${target} ZV_BIN_DIR "${ZV_BIN_DIR}")
  zv_path_definition(${target} ZV_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
endfunction()

# A GoogleTest executable registered with CTest, one CTest case per test. NO_MAIN: the sources
# bring their own main(). TSAN: threaded code worth running under ThreadSanitizer as well (label
# "tsan"; target zv_tsan_tests builds them all). SCREEN: the tests show windows (label "screen");
# each runs on an X server of its own (tests/own_display.sh), so they run side by side. WRAPPER: a
# script that each test runs inside (given the test's command line).
set(ZV_SCREEN_TEST_WEIGHT 4 CACHE STRING "How many of ctest's slots one test that shows windows takes")
function(zv_gtest name)
  cmake_parse_arguments(ARG "NO_MAIN;TSAN;SCREEN" "WRAPPER" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set(wrappers)
  if(ARG_SCREEN)
    list(APPEND wrappers ${CMAKE_SOURCE_DIR}/tests/own_display.sh)
  endif()
  if(ARG_WRAPPER)
    list(APPEND wrappers ${ARG_WRAPPER})
  endif()
  if(wrappers)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${wrappers}")
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  zv_path_definitions(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(props TIMEOUT 300)
  set(labels)
  if(ARG_SCREEN)
    # Windows, their X server, window manager and players weigh more than a plain test: fewer
    # of them run at once.
    list(APPEND props PROCESSORS ${ZV_SCREEN_TEST_WEIGHT})
    list(APPEND labels screen)
  endif()
  if(ARG_TSAN)
    set_property(GLOBAL APPEND PROPERTY ZV_TSAN_TARGETS ${name})
    list(APPEND labels tsan)
  endif()
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
