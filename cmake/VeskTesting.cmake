include(GoogleTest)
# vesk_add_test(<name> SOURCES ... [LIBS ...] [LABELS gpu|window] [SERIAL])
# One GoogleTest executable; each test case becomes its own CTest test. Labels mark tests
# that need an X display (window) or a Vulkan device (gpu); scripts/test.sh provides both to
# every test.
# Tests that read the screen start an X server of their own (test_support::XServer).
# SERIAL cases run alone (they find and close windows by title on the shared display).
function(vesk_add_test name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vesk_test_support GTest::gtest GTest::gmock)
  # Sanitizer builds run many times slower; the limit there only catches hangs.
  if(VESK_SANITIZE STREQUAL "")
    set(props TIMEOUT 300)
  else()
    set(props TIMEOUT 900)
  endif()
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    # Test discovery flattens list values, which would shift every property after them.
    message(FATAL_ERROR "vesk_add_test(${name}): give one label (gpu tests also get a display)")
  elseif(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(VESK_SANITIZE STREQUAL "thread")
    # A report ends the process: a death test's child that raced then fails instead of passing
    # with the report in output nobody sees.
    list(APPEND props ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:suppressions=${PROJECT_SOURCE_DIR}/tests/support/tsan.supp")
  elseif(VESK_SANITIZE STREQUAL "address")
    list(APPEND props ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
