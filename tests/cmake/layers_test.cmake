# cmake -P script: configures a small project of three layers with the layer check, once per
# case, and checks which configures fail and what they say.
file(REMOVE_RECURSE "${WORK_DIR}")
set(src "${WORK_DIR}/src")
file(WRITE "${src}/unit.c" "int unit(void) { return 0; }\n")
foreach(name app ui_a ui_b input base)
  file(WRITE "${src}/${name}/CMakeLists.txt" "add_library(${name} STATIC ../unit.c)\n")
endforeach()

# Configures the project with the given target commands; sets result to the configure's status
# and output.
function(configure label commands)
  file(WRITE "${src}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(Layers C)
include(${VESK_SOURCE_DIR}/cmake/VeskLayers.cmake)
foreach(name app ui_a ui_b input base)
  add_subdirectory(\${name})
endforeach()
${commands}
vesk_check_layers(FOLDERS . LAYERS \"top: app\" \"middle: ui_a ui_b\" \"lower: input\" \"bottom: base\")
")
  file(REMOVE_RECURSE "${WORK_DIR}/${label}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${src}" -B "${WORK_DIR}/${label}" -G Ninja
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(status ${rc} PARENT_SCOPE)
  string(REGEX REPLACE "[ \n]+" " " out "${out}")
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect_pass label commands)
  configure(${label} "${commands}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${label}: the configure failed\n${output}")
  endif()
endfunction()

function(expect_failure label commands text)
  configure(${label} "${commands}")
  if(status EQUAL 0)
    message(FATAL_ERROR "${label}: the configure passed")
  endif()
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${label}: the configure failed without \"${text}\"\n${output}")
  endif()
endfunction()

# Downwards, within a layer both ways, public, private and through a link group.
expect_pass(downwards "
target_link_libraries(app PRIVATE ui_a \"$<LINK_GROUP:RESCAN,input,base>\")
target_link_libraries(ui_a PUBLIC ui_b input PRIVATE base)
target_link_libraries(ui_b PRIVATE ui_a)
target_include_directories(input PRIVATE $<TARGET_PROPERTY:base,INTERFACE_INCLUDE_DIRECTORIES>)")

set(upward "a library above it. Libraries link only downwards: let input declare a hook that ui_b registers at start.")
expect_failure(private_link "target_link_libraries(input PRIVATE ui_b)" "input (lower) uses ui_b (middle), ${upward}")
expect_failure(public_link "target_link_libraries(input PUBLIC base ui_b)" "input (lower) uses ui_b (middle), ${upward}")
expect_failure(link_group "target_link_libraries(input PRIVATE \"$<LINK_GROUP:RESCAN,base,ui_b>\")"
               "input (lower) uses ui_b (middle), ${upward}")
expect_failure(headers "target_include_directories(input PRIVATE $<TARGET_PROPERTY:ui_b,INTERFACE_INCLUDE_DIRECTORIES>)"
               "input (lower) uses ui_b (middle), ${upward}")
expect_failure(header_folder "target_include_directories(base PRIVATE \${CMAKE_SOURCE_DIR}/app/include)"
               "base (bottom) uses app (top), a library above it.")
expect_failure(no_layer "add_library(stray STATIC unit.c)"
               "stray has no layer; add it to the layer table")
