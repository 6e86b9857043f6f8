# Native tree: the portable logic and its tests, and velmora-cli (the same engine on Linux,
# with direct I/O through io_uring) with its tests, built by the host g++. Tests run with
# AddressSanitizer and UndefinedBehaviorSanitizer; a tree for measuring turns them off.
option(VELMORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" ON)
if(VELMORA_SANITIZE)
  set(VELMORA_SANITIZERS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${VELMORA_SANITIZERS})
  add_link_options(${VELMORA_SANITIZERS})
endif()

add_subdirectory(${VELMORA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(URING REQUIRED IMPORTED_TARGET liburing)

# The layers, bottom up, as on Windows (cmake/layers.cmake): the portable part of each,
# and cli whole (its portable rules and its Linux part), velmora-cli's entry aside.
include(${CMAKE_SOURCE_DIR}/cmake/layers.cmake)
set(VELMORA_LAYER_SOURCES ${VELMORA_PORTABLE_SOURCES} ${VELMORA_LINUX_SOURCES})
set(VELMORA_LAYER_OPTIONS ${VELMORA_WARNINGS})
velmora_layer(core FOLDERS core)
velmora_layer(win32 FOLDERS win32 BELOW core)
velmora_layer(engine FOLDERS engine BELOW win32 core)
velmora_layer(log FOLDERS log BELOW win32 core)
velmora_layer(crash FOLDERS crash BELOW win32 core LIBRARIES ZLIB::ZLIB)
# The Windows program's portable rules, split as in cmake/windows.cmake.
velmora_layer(drives FOLDERS drives BELOW engine win32 core)
velmora_layer(state FOLDERS state BELOW engine core)
velmora_layer(ui FOLDERS ui BELOW state drives engine log win32 core)
velmora_layer(program FOLDERS app BELOW ui state engine log crash win32 core)
velmora_layer(cli FOLDERS cli EXCLUDE "/src/cli/main_linux\\.cpp$" BELOW engine log core
  LIBRARIES PkgConfig::URING)

file(GLOB_RECURSE VELMORA_LOGIC_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
set(VELMORA_LINUX_TESTS ${VELMORA_LOGIC_TESTS})
list(FILTER VELMORA_LINUX_TESTS INCLUDE REGEX "_linux_test\\.cpp$")
list(FILTER VELMORA_LOGIC_TESTS EXCLUDE REGEX "_win_test\\.cpp$")
list(FILTER VELMORA_LOGIC_TESTS EXCLUDE REGEX "_linux_test\\.cpp$")
list(FILTER VELMORA_LOGIC_TESTS EXCLUDE REGEX "/tests/e2e/")
add_executable(velmora_logic_tests ${VELMORA_LOGIC_TESTS})
target_include_directories(velmora_logic_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(velmora_logic_tests PRIVATE velmora_program velmora_cli GTest::gtest_main)
target_compile_options(velmora_logic_tests PRIVATE ${VELMORA_WARNINGS})
add_test(NAME native.logic COMMAND velmora_logic_tests --gtest_brief=1)

# velmora-cli and the Linux tests, on the cli layer.
if(EXISTS ${CMAKE_SOURCE_DIR}/src/cli/main_linux.cpp)
  add_executable(velmora-cli ${CMAKE_SOURCE_DIR}/src/cli/main_linux.cpp)
  target_compile_options(velmora-cli PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(velmora-cli PRIVATE velmora_cli)
endif()

# The lying device the Linux tests mount: a FUSE file system of one file that keeps its
# data wrongly. Without libfuse3 the tests that need it skip and say why.
pkg_check_modules(FUSE3 IMPORTED_TARGET fuse3)
if(FUSE3_FOUND)
  find_package(Threads REQUIRED)
  add_executable(velmora_lying_device ${CMAKE_SOURCE_DIR}/tests/cli/lying_device_linux.cpp)
  target_compile_options(velmora_lying_device PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(velmora_lying_device PRIVATE PkgConfig::FUSE3 Threads::Threads)
endif()

if(VELMORA_LINUX_TESTS)
  file(GLOB_RECURSE VELMORA_LINUX_TEST_HELPERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_support_linux.cpp)
  add_executable(velmora_linux_tests ${VELMORA_LINUX_TESTS} ${VELMORA_LINUX_TEST_HELPERS})
  target_include_directories(velmora_linux_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(velmora_linux_tests PRIVATE velmora_cli GTest::gtest_main)
  target_compile_options(velmora_linux_tests PRIVATE ${VELMORA_WARNINGS})
  # The layer rules read the sources where they lie.
  target_compile_definitions(velmora_linux_tests PRIVATE VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(TARGET velmora-cli)
    add_dependencies(velmora_linux_tests velmora-cli)
    target_compile_definitions(velmora_linux_tests PRIVATE VELMORA_CLI_PATH="$<TARGET_FILE:velmora-cli>")
  endif()
  if(TARGET velmora_lying_device)
    add_dependencies(velmora_linux_tests velmora_lying_device)
    target_compile_definitions(velmora_linux_tests PRIVATE
      VELMORA_LYING_DEVICE_PATH="$<TARGET_FILE:velmora_lying_device>")
  endif()
  add_test(NAME native.linux COMMAND velmora_linux_tests --gtest_brief=1)
  set_tests_properties(native.linux PROPERTIES TIMEOUT 900)
endif()
