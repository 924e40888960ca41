include(GoogleTest)
# vesk_add_test(<name> SOURCES ... [LIBS ...] [LABELS gpu|window ...])
# One GoogleTest executable; each test case becomes its own CTest test. Labels mark tests
# that need an X display (window) or a Vulkan device (gpu); scripts/test.sh provides both.
function(vesk_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vesk_test_support GTest::gtest GTest::gmock)
  set(props TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
