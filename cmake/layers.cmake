# One static library per layer of src/, each linked only to the layers the include rules
# allow beneath it (tests/architecture/include_rules_linux_test.cpp holds the same table).
#
# A static library does not need its symbols resolved, so a call into a layer that is not
# beneath it would only show once the whole program links, and not even then when the
# linker happens to meet that layer later on its command line. So each layer also links,
# whole, into a small program of its own with nothing but the layers beneath it: a call
# that crosses the rule fails that link with "undefined reference".
#
# The platform file sets VELMORA_LAYER_SOURCES (the sources this tree builds) and
# VELMORA_LAYER_OPTIONS (compile options) before calling velmora_layer.

set(VELMORA_LINK_CHECK_MAIN ${CMAKE_BINARY_DIR}/layer_link_check_main.cpp)
file(WRITE ${VELMORA_LINK_CHECK_MAIN} "int main() { return 0; }\n")

# velmora_layer(<name> FOLDERS <folders of src/...> [BELOW <layers...>] [EXCLUDE <regex>]
#               [LIBRARIES <outside libraries...>])
# Makes velmora_<name> from the sources in those folders, linked to velmora_<below>, and
# velmora_<name>_link_check, which proves the layer needs nothing else.
function(velmora_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXCLUDE" "FOLDERS;BELOW;LIBRARIES")
  set(sources)
  foreach(folder ${arg_FOLDERS})
    set(in_folder ${VELMORA_LAYER_SOURCES})
    list(FILTER in_folder INCLUDE REGEX "/src/${folder}/[^/]+$")
    list(APPEND sources ${in_folder})
  endforeach()
  if(arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${arg_EXCLUDE}")
  endif()
  set(below)
  foreach(layer ${arg_BELOW})
    list(APPEND below velmora_${layer})
  endforeach()

  set(target velmora_${name})
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${below} ${arg_LIBRARIES})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${VELMORA_LAYER_OPTIONS})
  target_link_libraries(${target} PUBLIC ${below} ${arg_LIBRARIES})

  add_executable(${target}_link_check ${VELMORA_LINK_CHECK_MAIN})
  target_link_libraries(${target}_link_check PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
endfunction()
