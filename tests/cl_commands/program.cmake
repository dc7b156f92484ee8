# Tests of the program, build, kernel, argument and launch commands: on the
# real driver (the replays re-run the test program in a fresh process), and
# on a stand-in driver that refuses binaries and answers chosen queries.
set(CMD_PROGRAM_LSAN "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/cl/pocl.lsan.supp:print_suppressions=0")
add_library(cl_cmd_program_support STATIC ProgramTestSupport.cpp)
target_link_libraries(cl_cmd_program_support PUBLIC tarv_objects log GTest::gtest)

tarv_add_test(cl_cmd_program_replay_test SOURCES program_replay_test.cpp LIBS cl_cmd_program_support
              ENV ${CMD_PROGRAM_LSAN} LABELS cl pocl)
tarv_add_test(cl_cmd_program_commands_test SOURCES program_commands_test.cpp LIBS cl_cmd_program_support
              ENV ${CMD_PROGRAM_LSAN} LABELS cl pocl)
