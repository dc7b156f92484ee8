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

set(CMD_PROGRAM_DRIVERS ${CMAKE_CURRENT_BINARY_DIR}/drivers/program)
add_library(cl_cmd_fake_program SHARED fakes/program_driver.c)
target_compile_definitions(cl_cmd_fake_program PRIVATE CL_TARGET_OPENCL_VERSION=200)
set_target_properties(cl_cmd_fake_program PROPERTIES PREFIX "" OUTPUT_NAME libPVROCL.so SUFFIX ""
                                                     LIBRARY_OUTPUT_DIRECTORY ${CMD_PROGRAM_DRIVERS})
tarv_add_test(cl_cmd_program_fake_test SOURCES program_fake_test.cpp LIBS cl_cmd_program_support ${CMAKE_DL_LIBS}
              ENV "LD_LIBRARY_PATH=${CMD_PROGRAM_DRIVERS}" LABELS cl)
add_dependencies(cl_cmd_program_fake_test cl_cmd_fake_program)
