# Tests of the program, build, kernel, argument and launch commands: on the
# real driver (the replays re-run the test program in a fresh process), and
# on a stand-in driver that refuses binaries and answers chosen queries.
set(CMD_PROGRAM_LSAN "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/cl/pocl.lsan.supp:print_suppressions=0:intercept_tls_get_addr=0")
add_library(cl_cmd_program_support STATIC ProgramTestSupport.cpp)
target_link_libraries(cl_cmd_program_support PUBLIC cl_cmd_memory_support)

tarv_add_test(cl_cmd_program_replay_test SOURCES program_replay_test.cpp LIBS cl_cmd_program_support
              ENV ${CMD_PROGRAM_LSAN} LABELS cl pocl)
tarv_add_test(cl_cmd_program_commands_test SOURCES program_commands_test.cpp LIBS cl_cmd_program_support
              ENV ${CMD_PROGRAM_LSAN} LABELS cl pocl)

set(CMD_PROGRAM_DRIVERS ${CMAKE_CURRENT_BINARY_DIR}/drivers/program)
add_library(cl_cmd_fake_program SHARED fakes/program_driver.c)
target_compile_definitions(cl_cmd_fake_program PRIVATE CL_TARGET_OPENCL_VERSION=200)
set_target_properties(cl_cmd_fake_program PROPERTIES PREFIX "" OUTPUT_NAME libPVROCL.so SUFFIX ""
                                                     LIBRARY_OUTPUT_DIRECTORY ${CMD_PROGRAM_DRIVERS})
# With the stand-in libandroid.so, whose trace sections the test reads.
tarv_add_test(cl_cmd_program_fake_test SOURCES program_fake_test.cpp LIBS cl_cmd_program_support android
              ENV "LD_LIBRARY_PATH=${CMD_PROGRAM_DRIVERS}:${PLATFORM_ANDROID_DIR}" LABELS cl)
add_dependencies(cl_cmd_program_fake_test cl_cmd_fake_program)
