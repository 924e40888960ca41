# vesk_d3d12_cross_build(<target> SOURCES ... INCLUDES ... LIBS ...)
# Compiles the sources for Windows x86-64 with MinGW-w64, taking the DirectX headers package's
# D3D12 headers ahead of MinGW-w64's (whose d3d12.h lacks the newer device and command-list
# interfaces) and MinGW-w64's DXGI headers, and links them into <target>.dll against the given
# import libraries, so that a missing definition fails too. Every build makes it (target ALL);
# nothing runs it here.
#
# vesk_d3d12_cross_compile(<target> SOURCES ... THIRD_PARTY_SOURCES ... INCLUDES ... DEFINITIONS ...)
# Compiles the sources the same way without linking them, for code whose other libraries have no
# Windows build here; the third-party sources without warnings. INCLUDES are searched as system
# headers.
#
# Relative source and include paths are taken from the current source folder.
find_program(VESK_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
set(VESK_DIRECTX_HEADERS_DIR /usr/include/directx CACHE PATH "The DirectX headers package's D3D12 headers")
set(VESK_DXGUIDS_DIR /usr/include/dxguids CACHE PATH "The DirectX headers package's interface identifiers")

# Sets <objects_var> to the objects of the sources compiled with the flags.
function(vesk_mingw_compile objects_var target)
  cmake_parse_arguments(ARG "" "" "SOURCES;FLAGS" ${ARGN})
  if(NOT VESK_MINGW_CXX OR NOT EXISTS "${VESK_DIRECTX_HEADERS_DIR}/d3d12.h")
    message(FATAL_ERROR "The Direct3D 12 back end needs g++-mingw-w64-x86-64 and directx-headers-dev "
                        "(scripts/setup.sh installs them)")
  endif()
  set(flags -std=c++20 -O1 -Wall -Wextra -Wno-missing-field-initializers
      # The DirectX headers ask for a newer RPC header version than MinGW-w64 declares; the
      # parts they use are the same.
      -D__REQUIRED_RPCNDR_H_VERSION__=475 -DWIN32_LEAN_AND_MEAN -DNOMINMAX
      -isystem ${VESK_DIRECTX_HEADERS_DIR} -isystem ${VESK_DXGUIDS_DIR} ${ARG_FLAGS})
  set(objects)
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(name "${source}" NAME_WE)
    set(object "${CMAKE_CURRENT_BINARY_DIR}/${target}/${name}.obj")
    add_custom_command(
      OUTPUT "${object}"
      COMMAND ${VESK_MINGW_CXX} ${flags} -MD -MF "${object}.d" -c "${path}" -o "${object}"
      DEPFILE "${object}.d"
      DEPENDS "${path}"
      COMMENT "Compiling ${name} for Windows"
      VERBATIM)
    list(APPEND objects "${object}")
  endforeach()
  set(${objects_var} ${objects} PARENT_SCOPE)
endfunction()

# Sets <flags_var> to the option before each folder, made absolute from the current source folder.
function(vesk_mingw_include_flags flags_var option)
  set(flags)
  foreach(dir IN LISTS ARGN)
    get_filename_component(path "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND flags ${option} ${path})
  endforeach()
  set(${flags_var} ${flags} PARENT_SCOPE)
endfunction()

function(vesk_d3d12_cross_build target)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
  vesk_mingw_include_flags(flags -I ${ARG_INCLUDES})
  vesk_mingw_compile(objects ${target} SOURCES ${ARG_SOURCES} FLAGS ${flags})
  set(library "${CMAKE_CURRENT_BINARY_DIR}/${target}/${target}.dll")
  list(TRANSFORM ARG_LIBS PREPEND -l OUTPUT_VARIABLE link_libs)
  add_custom_command(
    OUTPUT "${library}"
    COMMAND ${VESK_MINGW_CXX} -shared ${objects} ${link_libs} -static-libgcc -static-libstdc++ -o "${library}"
    DEPENDS ${objects}
    COMMENT "Linking ${target}.dll for Windows"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${library}")
endfunction()

function(vesk_d3d12_cross_compile target)
  cmake_parse_arguments(ARG "" "" "SOURCES;THIRD_PARTY_SOURCES;INCLUDES;DEFINITIONS" ${ARGN})
  vesk_mingw_include_flags(flags -isystem ${ARG_INCLUDES})
  list(TRANSFORM ARG_DEFINITIONS PREPEND -D)
  list(APPEND flags ${ARG_DEFINITIONS})
  vesk_mingw_compile(objects ${target} SOURCES ${ARG_SOURCES} FLAGS ${flags})
  vesk_mingw_compile(third_party_objects ${target} SOURCES ${ARG_THIRD_PARTY_SOURCES} FLAGS ${flags} -w)
  add_custom_target(${target} ALL DEPENDS ${objects} ${third_party_objects})
endfunction()
