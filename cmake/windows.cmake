# Windows tree: velmora.exe, the test binaries (run under Wine by ctest) and the benchmarks.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
# Everything static: the program must need nothing but system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

# shell32 (and with it shlwapi, shcore, ole32, combase, rpcrt4), winmm (with msacm32) and
# comdlg32 (the suite's file-open box, which brings shell32 along) are
# loaded at the first call of one of their functions, not before wWinMain: under Wine,
# loading and setting them up held back the main window (docs/performance.md, "Start-up to
# the visible main window"). Each gets an import library of delay-load thunks, made by
# dlltool from cmake/delay-load/<dll>.def, the list of the functions the program calls. A
# function missing from that list fails to link (winmm) or is imported at start again from
# the compiler's default libraries (shell32); the end-to-end test
# TheWindowOpensAndScansWithoutShell32OrWinmm fails then.
find_program(VELMORA_DLLTOOL NAMES ${TOOLCHAIN_PREFIX}-dlltool x86_64-w64-mingw32-dlltool dlltool REQUIRED)
set(VELMORA_DELAY_LOADED_LIBS)
foreach(dll shell32 winmm comdlg32)
  set(def ${CMAKE_SOURCE_DIR}/cmake/delay-load/${dll}.def)
  set(lib ${CMAKE_BINARY_DIR}/delay-load/lib${dll}_delay.a)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/delay-load
    COMMAND ${VELMORA_DLLTOOL} --input-def ${def} --dllname ${dll}.dll --output-delaylib ${lib}
    DEPENDS ${def}
    VERBATIM)
  list(APPEND VELMORA_DELAY_LOADED_LIBS ${lib})
endforeach()
add_custom_target(velmora_delay_load_libs DEPENDS ${VELMORA_DELAY_LOADED_LIBS})

set(VELMORA_SYSTEM_LIBS ${VELMORA_DELAY_LOADED_LIBS} comctl32 version advapi32 gdi32 user32 kernel32)

add_subdirectory(${VELMORA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Resources once, shared by the program and the test binaries that create its dialogs.
add_library(velmora_resources OBJECT ${CMAKE_SOURCE_DIR}/src/resources/velmora.rc)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/resources/velmora.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/src/resources/velmora.manifest;${CMAKE_SOURCE_DIR}/src/resources/velmora.ico;${CMAKE_SOURCE_DIR}/src/resources/resource_ids.h")
target_compile_options(velmora_resources PRIVATE $<$<COMPILE_LANGUAGE:RC>:-c65001>)
target_include_directories(velmora_resources PRIVATE ${CMAKE_SOURCE_DIR}/src/resources)

# The layers, bottom up; velmora_layer (cmake/layers.cmake) links each only to what lies
# beneath it and proves with a small link of its own that it needs nothing more.
include(${CMAKE_SOURCE_DIR}/cmake/layers.cmake)
set(VELMORA_LAYER_SOURCES ${VELMORA_ALL_SOURCES})
set(VELMORA_LAYER_OPTIONS ${VELMORA_WARNINGS})
velmora_layer(core FOLDERS core)
velmora_layer(win32 FOLDERS win32 BELOW core LIBRARIES ${VELMORA_SYSTEM_LIBS})
add_dependencies(velmora_win32 velmora_delay_load_libs)
velmora_layer(engine FOLDERS engine BELOW win32 core)
velmora_layer(log FOLDERS log BELOW win32 core)
velmora_layer(crash FOLDERS crash BELOW win32 core LIBRARIES ZLIB::ZLIB)
# The Windows program's own folders, one library each, bottom up as their includes run:
# the scan and the program's state, the window on them, the entry on top.
velmora_layer(drives FOLDERS drives BELOW engine win32 core)
velmora_layer(state FOLDERS state BELOW engine core)
velmora_layer(ui FOLDERS ui BELOW state drives engine log win32 core)
velmora_layer(program FOLDERS app EXCLUDE "/src/app/main_win\\.cpp$"
  BELOW ui state engine log crash win32 core)
# velmora-cli's portable rules, so that their tests run under Wine too.
velmora_layer(cli FOLDERS cli BELOW engine log core)
# Where a crash report goes after the user agreed to send it (plain HTTP, port 80).
set(VELMORA_REPORT_HOST "reports.velmora.example" CACHE STRING "Host name of the crash report server")
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/crash/crash_upload_win.cpp PROPERTIES
  COMPILE_DEFINITIONS "VELMORA_REPORT_HOST=\"${VELMORA_REPORT_HOST}\"")

add_executable(velmora WIN32 ${CMAKE_SOURCE_DIR}/src/app/main_win.cpp $<TARGET_OBJECTS:velmora_resources>)
target_compile_options(velmora PRIVATE ${VELMORA_WARNINGS})
target_link_options(velmora PRIVATE -municode)
target_link_libraries(velmora PRIVATE velmora_program)
# The exe a user gets carries no debug information; it stays beside it in velmora.exe.debug,
# named by a debug link inside the exe, so that a crash dump can be read with symbols.
find_program(VELMORA_OBJCOPY NAMES ${TOOLCHAIN_PREFIX}-objcopy x86_64-w64-mingw32-objcopy REQUIRED)
add_custom_command(TARGET velmora POST_BUILD
  COMMAND ${VELMORA_OBJCOPY} --only-keep-debug velmora.exe velmora.exe.debug
  COMMAND ${VELMORA_OBJCOPY} --strip-all --add-gnu-debuglink=velmora.exe.debug velmora.exe
  WORKING_DIRECTORY $<TARGET_FILE_DIR:velmora>
  BYPRODUCTS ${CMAKE_BINARY_DIR}/bin/velmora.exe.debug
  VERBATIM)

# Wine wrapper used by ctest for every Windows binary: private prefix of this tree.
set(VELMORA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_SOURCE_DIR}/scripts/wine-run.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# One test binary per folder of tests/: one Wine process each keeps the run short.
file(GLOB VELMORA_TEST_DIRS LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/*)
foreach(dir ${VELMORA_TEST_DIRS})
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(name ${dir} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  list(FILTER tests EXCLUDE REGEX "_linux_test\\.cpp$")
  if(NOT tests)
    continue()
  endif()
  # tests/shared holds helpers that several test binaries use (a local HTTP server, a
  # user answering the crash question).
  file(GLOB helpers CONFIGURE_DEPENDS ${dir}/*_support.cpp ${dir}/*_support_win.cpp
    ${CMAKE_SOURCE_DIR}/tests/shared/*_support_win.cpp)
  set(exe velmora_${name}_tests)
  add_executable(${exe} ${tests} ${helpers} $<TARGET_OBJECTS:velmora_resources>)
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${exe} PRIVATE ${VELMORA_WARNINGS})
  target_link_libraries(${exe} PRIVATE velmora_program velmora_cli GTest::gtest_main ws2_32)
  add_test(NAME win.${name} COMMAND ${exe} --gtest_brief=1)
  set_tests_properties(win.${name} PROPERTIES TIMEOUT 900)
  if(name STREQUAL "e2e")
    add_dependencies(${exe} velmora)
    # The README's examples are run as written.
    target_compile_definitions(${exe} PRIVATE VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set_tests_properties(win.${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()

# Benchmarks: built with the program, run by hand (see docs/performance.md).
file(GLOB VELMORA_BENCHES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
foreach(src ${VELMORA_BENCHES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE velmora_program)
endforeach()
