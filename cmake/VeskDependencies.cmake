# Imported targets for every dependency, found where scripts/setup.sh installs them.
include(VeskSubdirs)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL2 REQUIRED CONFIG)
find_package(Freetype REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
find_package(ZLIB REQUIRED)
find_package(Vulkan REQUIRED)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(CAPSTONE REQUIRED IMPORTED_TARGET capstone)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

find_library(ASMJIT_LIBRARY asmjit REQUIRED)
add_library(vesk_dep_asmjit INTERFACE)
target_link_libraries(vesk_dep_asmjit INTERFACE ${ASMJIT_LIBRARY})

add_library(vesk_dep_stb INTERFACE)
target_include_directories(vesk_dep_stb SYSTEM INTERFACE /usr/include/stb)
find_library(STB_LIBRARY stb REQUIRED)
target_link_libraries(vesk_dep_stb INTERFACE ${STB_LIBRARY})

add_library(vesk_dep_concurrentqueue INTERFACE)
target_include_directories(vesk_dep_concurrentqueue SYSTEM INTERFACE /usr/include/concurrentqueue)

# volk loads Vulkan entry points itself; Debian ships it as volk.h plus volk.c.
find_path(VOLK_INCLUDE_DIR volk.h REQUIRED)
add_library(vesk_dep_volk STATIC "${VOLK_INCLUDE_DIR}/volk.c")
target_include_directories(vesk_dep_volk SYSTEM PUBLIC ${VOLK_INCLUDE_DIR})
target_compile_definitions(vesk_dep_volk PUBLIC VK_NO_PROTOTYPES)
target_link_libraries(vesk_dep_volk PUBLIC Vulkan::Headers ${CMAKE_DL_LIBS})
set_target_properties(vesk_dep_volk PROPERTIES LINKER_LANGUAGE C)

# Debian 13 packages unpacked by scripts/setup.sh.
if(NOT EXISTS "${VESK_TRIXIE_DIR}/usr/include/vk_mem_alloc.h")
  message(FATAL_ERROR "Vulkan Memory Allocator not found under ${VESK_TRIXIE_DIR}: run scripts/setup.sh")
endif()
add_library(vesk_dep_vma INTERFACE)
target_include_directories(vesk_dep_vma SYSTEM INTERFACE "${VESK_TRIXIE_DIR}/usr/include")

add_library(vesk_dep_nanosvg INTERFACE)
target_include_directories(vesk_dep_nanosvg SYSTEM INTERFACE "${VESK_TRIXIE_DIR}/usr/include/nanosvg"
                                                           "${VESK_TRIXIE_DIR}/usr/include")

find_library(IMGUI_LIBRARY imgui PATHS "${VESK_TRIXIE_DIR}/usr/lib/x86_64-linux-gnu" NO_DEFAULT_PATH REQUIRED)
add_library(vesk_dep_imgui INTERFACE)
target_include_directories(vesk_dep_imgui SYSTEM INTERFACE "${VESK_TRIXIE_DIR}/usr/include/imgui")
target_link_libraries(vesk_dep_imgui INTERFACE ${IMGUI_LIBRARY} ${STB_LIBRARY})
set(VESK_IMGUI_BACKENDS_DIR "${VESK_TRIXIE_DIR}/usr/share/doc/libimgui-dev/examples/backends")
# The SDL2 and Vulkan back ends built from the package's sources: the archive's Vulkan member calls
# linked entry points, which would bind to volk's function-pointer variables; ours loads them
# through a loader function and is linked instead of it.
add_library(vesk_dep_imgui_backends STATIC "${VESK_IMGUI_BACKENDS_DIR}/imgui_impl_sdl2.cpp"
                                           "${VESK_IMGUI_BACKENDS_DIR}/imgui_impl_vulkan.cpp")
target_include_directories(vesk_dep_imgui_backends SYSTEM PUBLIC "${VESK_TRIXIE_DIR}/usr/include/imgui/backends")
target_compile_definitions(vesk_dep_imgui_backends PUBLIC IMGUI_IMPL_VULKAN_NO_PROTOTYPES VK_NO_PROTOTYPES)
target_link_libraries(vesk_dep_imgui_backends PUBLIC vesk_dep_imgui SDL2::SDL2 Vulkan::Headers)
target_compile_options(vesk_dep_imgui_backends PRIVATE -w)

find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_program(SPIRV_VAL spirv-val REQUIRED)
find_program(XVFB_RUN xvfb-run)
find_program(MIPS_GCC mips-linux-gnu-gcc)
find_program(MIPS_OBJDUMP mips-linux-gnu-objdump)
find_program(MIPS_AS mips-linux-gnu-as)
find_program(MIPS_OBJCOPY mips-linux-gnu-objcopy)
find_program(MIPS_NM mips-linux-gnu-nm)
find_program(QEMU_MIPS qemu-mips)
