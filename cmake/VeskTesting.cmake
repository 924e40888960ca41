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

# vesk_add_fuzzer(<name> TEST <test> RUNS <n> MAX_LEN <n> SOURCES ... [FLAGS ...] [DEPENDS ...]
#                 [SEEDS ...] [OPTIONS ...])
# A libFuzzer binary <name>_fuzz built with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# next to the GCC build (from the given sources only; FLAGS holds include folders and libraries),
# and a bounded, seeded run of it as the CTest test <test>. SEEDS are files made by the build;
# OPTIONS are further libFuzzer options. Callers build fuzzers only where CLANGXX was found.
find_program(CLANGXX NAMES clang++-14 clang++)
function(vesk_add_fuzzer name)
  cmake_parse_arguments(ARG "" "TEST;RUNS;MAX_LEN" "SOURCES;FLAGS;DEPENDS;SEEDS;OPTIONS" ${ARGN})
  set(binary ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzz)
  add_custom_command(OUTPUT ${binary}
    COMMAND ${CLANGXX} -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            ${ARG_SOURCES} ${ARG_FLAGS} -o ${binary}
    DEPENDS ${ARG_SOURCES} ${ARG_DEPENDS}
    COMMENT "Building the ${name} fuzzer with clang")
  add_custom_target(${name}_fuzzer ALL DEPENDS ${binary} ${ARG_SEEDS})
  string(REPLACE ";" "," seed_inputs "${ARG_SEEDS}")
  # The run ends after RUNS inputs or a minute, whichever comes first: a loaded machine runs fewer
  # inputs rather than reaching the test's time limit.
  add_test(NAME ${ARG_TEST}
    COMMAND ${binary} -seed=1 -runs=${ARG_RUNS} -max_total_time=60 -max_len=${ARG_MAX_LEN} -rss_limit_mb=1024
            ${ARG_OPTIONS} -print_final_stats=1 -seed_inputs=${seed_inputs})
  set_tests_properties(${ARG_TEST} PROPERTIES TIMEOUT 240)
endfunction()
