# Native tree: the portable logic and its tests, with AddressSanitizer and
# UndefinedBehaviorSanitizer, built by the host g++.
set(VELMORA_SANITIZERS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
add_compile_options(${VELMORA_SANITIZERS})
add_link_options(${VELMORA_SANITIZERS})

add_subdirectory(${VELMORA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

find_package(ZLIB REQUIRED)
add_library(velmora_logic STATIC ${VELMORA_PORTABLE_SOURCES})
target_include_directories(velmora_logic PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(velmora_logic PUBLIC ZLIB::ZLIB)
target_compile_options(velmora_logic PRIVATE ${VELMORA_WARNINGS})

file(GLOB_RECURSE VELMORA_LOGIC_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
list(FILTER VELMORA_LOGIC_TESTS EXCLUDE REGEX "_win_test\\.cpp$")
list(FILTER VELMORA_LOGIC_TESTS EXCLUDE REGEX "/tests/e2e/")
add_executable(velmora_logic_tests ${VELMORA_LOGIC_TESTS})
target_include_directories(velmora_logic_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(velmora_logic_tests PRIVATE velmora_logic GTest::gtest_main)
target_compile_options(velmora_logic_tests PRIVATE ${VELMORA_WARNINGS})
add_test(NAME native.logic COMMAND velmora_logic_tests --gtest_brief=1)
