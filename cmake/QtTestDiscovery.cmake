# One ctest entry per test function of a Qt Test program, as
# gtest_discover_tests makes one per GoogleTest test: after each build the
# program lists its functions (-functions) and each entry runs it with one of
# them (between its initTestCase and cleanupTestCase).
#
#   leafshade_discover_qt_tests(<target> PREFIX <name prefix> [TIMEOUT <seconds>]
#                               [ENVIRONMENT <VAR=value>...] [LABELS <label>...])
#
# The environment is set for the listing as well as for every entry: a widget
# program needs its Qt platform even to list its functions.
set(LEAFSHADE_QT_TEST_LISTER ${CMAKE_CURRENT_LIST_DIR}/QtTestAddTests.cmake)

function(leafshade_discover_qt_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX;TIMEOUT" "ENVIRONMENT;LABELS")
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_qt)
  # Written by the build, read by ctest.
  set(tests_file ${base}_tests.cmake)
  # What the listing needs, known when the build is generated.
  set(arguments_file ${base}_arguments.cmake)
  # Read by ctest: the tests, or one failing entry until the program is built.
  set(include_file ${base}_include.cmake)

  set(arguments "set(EXECUTABLE [==[$<TARGET_FILE:${target}>]==])\n")
  string(APPEND arguments "set(TESTS_FILE [==[${tests_file}]==])\n")
  string(APPEND arguments "set(PREFIX [==[${arg_PREFIX}]==])\n")
  string(APPEND arguments "set(ENVIRONMENT [==[${arg_ENVIRONMENT}]==])\n")
  string(APPEND arguments "set(LABELS [==[${arg_LABELS}]==])\n")
  string(APPEND arguments "set(TIMEOUT [==[${arg_TIMEOUT}]==])\n")
  file(GENERATE OUTPUT ${arguments_file} CONTENT "${arguments}")

  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${tests_file}
    COMMAND ${CMAKE_COMMAND} -D ARGUMENTS_FILE=${arguments_file} -P ${LEAFSHADE_QT_TEST_LISTER}
    COMMENT "Listing the test functions of ${target}"
    VERBATIM)

  file(WRITE ${include_file}
    "if(EXISTS [==[${tests_file}]==])\n"
    "  include([==[${tests_file}]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
