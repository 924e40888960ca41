# The UI's font assets, made from the free fonts scripts/setup.sh installs (Debian's python3 has
# fontTools). VESK_FONT_ASSETS_DIR is the folder that holds them, laid out as in "assets".
include("${CMAKE_CURRENT_LIST_DIR}/VeskSharedBuild.cmake")
find_program(VESK_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(VESK_FONT_ASSETS_DIR "${CMAKE_BINARY_DIR}/font_assets")
set(vesk_font_files
  "${VESK_FONT_ASSETS_DIR}/ChiaroNormal.otf"
  "${VESK_FONT_ASSETS_DIR}/ChiaroBold.otf"
  "${VESK_FONT_ASSETS_DIR}/NotoEmoji-Regular.ttf"
  "${VESK_FONT_ASSETS_DIR}/promptfont/promptfont.ttf")
vesk_copy_from_shared_build(copied ${vesk_font_files})
if(NOT copied)
  add_custom_command(
    OUTPUT ${vesk_font_files}
    COMMAND ${VESK_SYSTEM_PYTHON} "${CMAKE_SOURCE_DIR}/scripts/make_fonts.py" "${VESK_FONT_ASSETS_DIR}"
    DEPENDS "${CMAKE_SOURCE_DIR}/scripts/make_fonts.py"
    COMMENT "Building the UI's font assets"
    VERBATIM)
endif()
add_custom_target(vesk_font_assets DEPENDS ${vesk_font_files})
