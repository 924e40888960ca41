# Builds HLSL sources to SPIR-V with glslangValidator, checks them with spirv-val and
# embeds each as a C++ array in a generated header. Files a shader includes are tracked through
# the compiler's depfile: changing one rebuilds every module that includes it.
#   vesk_add_spirv_shaders(TARGET <lib> NAMESPACE <ns> [DXIL] SHADERS <file.hlsl:stage:entry:name[:defines]>...
#                          [DUAL_SOURCE_SHADERS <file.hlsl:frag:entry:name[:defines]>...])
# stage is vert, frag or comp; defines, optional, is a comma-separated list (SAMPLES=4,DEPTH=1),
# so one source gives each of its variants. SPIR-V 1.3 (the vulkan1.1 target) is emitted because glslang's HLSL
# front end marks RW buffers BufferBlock, which later SPIR-V versions reject; Vulkan 1.2 takes it. The header "<target>_shaders.h" declares
#   extern const uint32_t <name>[]; extern const size_t <name>Size;  (size in bytes)
# and, with DXIL, the program's DXIL container <name>DXIL / <name>DXILSize, which stays empty:
# no DXIL compiler exists here. DUAL_SOURCE_SHADERS are pixel shaders writing SV_TARGET0 and
# SV_TARGET1 for dual-source blending: the second output is moved to location 0, index 1 (the
# HLSL front end has no attribute for the index).
include("${CMAKE_CURRENT_LIST_DIR}/VeskSharedBuild.cmake")
set(VESK_EMBED_SPIRV_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/VeskEmbedSpirv.cmake")
set(VESK_DUAL_SOURCE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/spirv_dual_source.py")

function(vesk_add_spirv_shaders)
  cmake_parse_arguments(ARG "DXIL" "TARGET;NAMESPACE" "SHADERS;DUAL_SOURCE_SHADERS" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(outdir "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_shaders")
  file(MAKE_DIRECTORY "${outdir}")
  set(header "${outdir}/${ARG_TARGET}_shaders.h")
  set(sources "")
  set(decls "")
  set(dual_source_entries ${ARG_DUAL_SOURCE_SHADERS})
  foreach(entry IN LISTS ARG_SHADERS ARG_DUAL_SOURCE_SHADERS)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 file)
    list(GET parts 1 stage)
    list(GET parts 2 entrypoint)
    list(GET parts 3 name)
    set(defines "")
    list(LENGTH parts part_count)
    if(part_count GREATER 4)
      list(GET parts 4 define_list)
      string(REPLACE "," ";" define_list "${define_list}")
      foreach(define IN LISTS define_list)
        list(APPEND defines "-D${define}")
      endforeach()
    endif()
    get_filename_component(src "${file}" ABSOLUTE)
    set(spv "${outdir}/${name}.spv")
    set(cpp "${outdir}/${name}.cpp")
    set(depfile "${outdir}/${name}.d")
    set(post_step "")
    set(post_depends "")
    if(entry IN_LIST dual_source_entries)
      set(post_step COMMAND Python3::Interpreter "${VESK_DUAL_SOURCE_SCRIPT}" "${spv}")
      set(post_depends "${VESK_DUAL_SOURCE_SCRIPT}")
    endif()
    vesk_copy_from_shared_build(copied "${spv}" "${cpp}")
    if(NOT copied)
      # The depfile names the .spv: Ninja wants it first among the outputs.
      add_custom_command(
        OUTPUT "${spv}" "${cpp}"
        COMMAND ${GLSLANG_VALIDATOR} -D -V --quiet -S ${stage} -e ${entrypoint} --target-env vulkan1.1 ${defines}
                --depfile "${depfile}" -o "${spv}" "${src}"
        ${post_step}
        COMMAND ${SPIRV_VAL} --target-env vulkan1.2 "${spv}"
        COMMAND ${CMAKE_COMMAND} -DINPUT=${spv} -DOUTPUT=${cpp} -DNAME=${name} -DNAMESPACE=${ARG_NAMESPACE}
                -P "${VESK_EMBED_SPIRV_SCRIPT}"
        DEPENDS "${src}" "${VESK_EMBED_SPIRV_SCRIPT}" ${post_depends}
        DEPFILE "${depfile}"
        COMMENT "SPIR-V ${name} from ${file}"
        VERBATIM)
    endif()
    list(APPEND sources "${cpp}")
    string(APPEND decls "extern const uint32_t ${name}[];\nextern const size_t ${name}Size;\n")
    if(ARG_DXIL)
      string(APPEND decls "inline constexpr uint8_t ${name}DXIL[1] = {};\ninline constexpr size_t ${name}DXILSize = 0;\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT "${header}" CONTENT
"#pragma once\n#include <cstddef>\n#include <cstdint>\nnamespace ${ARG_NAMESPACE} {\n${decls}}\n")
  target_sources(${ARG_TARGET} PRIVATE ${sources})
  target_include_directories(${ARG_TARGET} PUBLIC "${outdir}")
endfunction()
