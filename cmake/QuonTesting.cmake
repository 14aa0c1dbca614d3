# Helpers shared by every test folder.
find_package(GTest REQUIRED)
include(GoogleTest)

# quon_add_test(<name> SOURCES <files...> LIBS <targets...> [RESOURCE_LOCK <name>])
# One GoogleTest binary; its cases show up one by one in ctest.
# Tests find the project's sources (scripts, small fixtures) through QUON_SOURCE_DIR.
# Cases that hold a fixed resource (a fixed port) name it in RESOURCE_LOCK, so
# ctest never runs two of them at once.
function(quon_add_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QUON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUON_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(properties TIMEOUT 300)
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES ${properties})
endfunction()

# quon_add_gui_test(<name> SOURCES <files...> LIBS <targets...>)
# A test that opens real windows: the whole binary runs once under its own
# virtual X server, so it needs no display from the caller.
function(quon_add_gui_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    QUON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUON_BINARY_DIR="${PROJECT_BINARY_DIR}")
  find_program(XVFB Xvfb REQUIRED)
  find_program(XDPYINFO xdpyinfo REQUIRED)
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/run-on-virtual-display.sh $<TARGET_FILE:${name}>
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  # GTK keeps caches until exit that LeakSanitizer reports as leaks; the
  # accessibility bridge would try to start a session bus.
  set(env "ASAN_OPTIONS=detect_leaks=0" "NO_AT_BRIDGE=1")
  if(QUON_TSAN)
    # GLib's once-initialisers lock and unlock through futexes the sanitizer
    # cannot see, in every toolkit library: mutex reports there are noise.
    list(APPEND env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:report_mutex_bugs=0:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  endif()
  # One at a time: each starts whole programs (the converter, syncmeter, a
  # window manager), which a loaded machine runs slowest side by side.
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS gui ENVIRONMENT "${env}" RESOURCE_LOCK xvfb)
endfunction()

# quon_add_test_folder(LIBS <targets...> [HELPERS <files...>] [RESOURCE_LOCK <name>])
# Every *Test.cpp in the calling folder becomes its own test binary; the
# folder's other .cpp files are shared helpers (fakes, readers, fixtures)
# compiled into each of them, as are HELPERS from elsewhere (tests/support).
function(quon_add_test_folder)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "LIBS;HELPERS" ${ARGN})
  file(GLOB test_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  file(GLOB all_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(helper_files ${all_files} ${T_HELPERS})
  if(test_files)
    list(REMOVE_ITEM helper_files ${test_files})
  endif()
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" "_" prefix "${rel}")
  foreach(test_file ${test_files})
    get_filename_component(stem ${test_file} NAME_WE)
    quon_add_test(${prefix}_${stem} SOURCES ${test_file} ${helper_files} LIBS ${T_LIBS}
      RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endforeach()
endfunction()
