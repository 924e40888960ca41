include_guard(GLOBAL)
# Files the build makes with tools whose output does not depend on the configuration (SPIR-V
# shaders, font assets, test mods, the test cartridge's ROM) can be taken from another build
# folder of the same sources: a sanitizer build then copies them instead of making them again.
# That folder must have been built first.
set(VESK_SHARED_BUILD_DIR "" CACHE PATH
    "A built folder of the same sources whose shaders, fonts, test mods and test ROM this build copies")

# vesk_copy_from_shared_build(<result> <output>...): with a shared build folder, adds the command
# that copies each output from the same place in that folder and sets <result> TRUE; without one,
# sets it FALSE and the caller adds its own command.
function(vesk_copy_from_shared_build result)
  if(NOT VESK_SHARED_BUILD_DIR)
    set(${result} FALSE PARENT_SCOPE)
    return()
  endif()
  set(sources)
  set(commands)
  foreach(output IN LISTS ARGN)
    file(RELATIVE_PATH relative "${CMAKE_BINARY_DIR}" "${output}")
    get_filename_component(folder "${output}" DIRECTORY)
    set(source "${VESK_SHARED_BUILD_DIR}/${relative}")
    list(APPEND sources "${source}")
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
                         COMMAND ${CMAKE_COMMAND} -E copy "${source}" "${output}")
  endforeach()
  list(GET ARGN 0 first)
  file(RELATIVE_PATH first "${CMAKE_BINARY_DIR}" "${first}")
  add_custom_command(OUTPUT ${ARGN} ${commands} DEPENDS ${sources}
                     COMMENT "Copying ${first} and the files made with it from ${VESK_SHARED_BUILD_DIR}" VERBATIM)
  set(${result} TRUE PARENT_SCOPE)
endfunction()
