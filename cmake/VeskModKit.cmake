# vesk_add_test_mod(<name> SOURCES <c files> [LEVEL O0|O2|Os|O3] [FLAGS <compiler flags>]
#                   [DESCRIPTION <file>] [MANIFEST <mod.json>] [LINK_ADDRESS <address>])
# Builds MIPS C into a code mod: <binary dir>/test_mods/<name>/ gets "mod_binary.bin",
# "mod_syms.bin" and the linked "mod.elf"; with a manifest also <binary dir>/test_mods/<name>.nvm.
# The target <name> builds them; <name>_DIR in the caller's scope is the folder.
# Imports and events stay undefined until the mod loads: the link keeps going past the calls
# it cannot reach, whose words the packer turns into import and event relocations anyway.
# Each such call is a "relocation truncated" message of no meaning here, so the link is quiet (-w).
# These are the flags mod code needs: the translator rejects trap instructions, which GCC puts
# after every division unless told not to.
include("${CMAKE_CURRENT_LIST_DIR}/VeskSharedBuild.cmake")
set(VESK_MOD_KIT_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/fixtures/mod_kit)
set(VESK_MOD_FLAGS -march=vr4300 -mabi=32 -mno-abicalls -fno-pic -G0 -ffreestanding -nostdlib
    -fno-tree-loop-distribute-patterns -mno-check-zero-division -Wall -Wextra)

function(vesk_add_test_mod name)
  cmake_parse_arguments(ARG "" "LEVEL;DESCRIPTION;MANIFEST;LINK_ADDRESS" "SOURCES;FLAGS" ${ARGN})
  if(NOT ARG_LEVEL)
    set(ARG_LEVEL O2)
  endif()
  if(NOT ARG_LINK_ADDRESS)
    set(ARG_LINK_ADDRESS 0x80A00000)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/test_mods/${name})
  set(objects)
  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source_path ${source} ABSOLUTE)
    get_filename_component(stem ${source} NAME_WE)
    list(APPEND sources ${source_path})
    list(APPEND objects ${out}/${stem}.o)
  endforeach()
  set(pack_args ${out}/mod.elf)
  set(depends ${sources} ${VESK_MOD_KIT_DIR}/mod.ld vesk_mod_pack)
  if(ARG_DESCRIPTION)
    get_filename_component(description ${ARG_DESCRIPTION} ABSOLUTE)
    list(APPEND depends ${description})
  else()
    set(description /dev/null)
  endif()
  list(APPEND pack_args ${description} ${out})
  set(outputs ${out}/mod_binary.bin ${out}/mod_syms.bin ${out}/mod.elf)
  if(ARG_MANIFEST)
    get_filename_component(manifest ${ARG_MANIFEST} ABSOLUTE)
    list(APPEND pack_args ${manifest} ${CMAKE_CURRENT_BINARY_DIR}/test_mods/${name}.nvm)
    list(APPEND outputs ${CMAKE_CURRENT_BINARY_DIR}/test_mods/${name}.nvm)
    list(APPEND depends ${manifest})
  endif()
  set(compile_commands)
  list(LENGTH sources count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET sources ${i} source)
    list(GET objects ${i} object)
    list(APPEND compile_commands COMMAND ${MIPS_GCC} ${VESK_MOD_FLAGS} -${ARG_LEVEL} ${ARG_FLAGS} -c ${source} -o ${object})
  endforeach()
  vesk_copy_from_shared_build(copied ${outputs})
  if(NOT copied)
    add_custom_command(
      OUTPUT ${outputs}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
      ${compile_commands}
      COMMAND ${MIPS_GCC} ${VESK_MOD_FLAGS} -no-pie -static -Wl,--emit-relocs -Wl,--build-id=none -Wl,-e,0
              -Wl,--defsym,MOD_LINK_ADDRESS=${ARG_LINK_ADDRESS} -Wl,--unresolved-symbols=ignore-all -Wl,--noinhibit-exec -Wl,-w
              -Wl,-T,${VESK_MOD_KIT_DIR}/mod.ld ${objects} -o ${out}/mod.elf
      COMMAND vesk_mod_pack ${pack_args}
      DEPENDS ${depends}
      COMMENT "Building the test mod ${name} (-${ARG_LEVEL} ${ARG_FLAGS})"
      VERBATIM)
  endif()
  add_custom_target(${name} DEPENDS ${outputs})
  set(${name}_DIR ${out} PARENT_SCOPE)
endfunction()
