# Tests of the context, queue, retain/release, synchronisation and memory-copy
# kernel commands. The replay halves run in a fresh process of the same
# program, so the recorded handles are foreign there.

add_library(cl_cmd_support STATIC ReplayHarness.cpp CommandTestSupport.cpp)
target_link_libraries(cl_cmd_support PUBLIC tarv_objects log GTest::gtest)

# The driver keeps memory of its own to the end of the process; only leaks
# allocated inside it are suppressed.
set(CL_CMD_POCL_ENV "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/../cl/pocl.lsan.supp:print_suppressions=0:intercept_tls_get_addr=0")

# Records, dumps and trace sections; no driver is called. The stand-in
# libandroid.so takes the trace sections.
tarv_add_test(cl_cmd_core_fields_test SOURCES core_fields_test.cpp LIBS cl_cmd_support android
              ENV LD_LIBRARY_PATH=${PLATFORM_ANDROID_DIR} LABELS cl)
tarv_add_test(cl_cmd_core_replay_test SOURCES core_replay_test.cpp LIBS cl_cmd_support ENV ${CL_CMD_POCL_ENV}
              LABELS cl pocl needs-binfmt)
# Two kinds of device, chosen before the driver loads.
tarv_add_test(cl_cmd_core_devices_test SOURCES core_devices_test.cpp LIBS cl_cmd_support
              ENV "POCL_DEVICES=basic pthread" ${CL_CMD_POCL_ENV} LABELS cl pocl needs-binfmt)
tarv_add_test(cl_cmd_memory_copy_test SOURCES memory_copy_test.cpp LIBS cl_cmd_support ENV ${CL_CMD_POCL_ENV}
              LABELS cl pocl needs-binfmt)

# The context command on a stand-in driver, in a process of its own.
set(CL_CMD_DRIVERS ${CMAKE_CURRENT_BINARY_DIR}/drivers)
add_library(cl_cmd_fake_devices SHARED fakes/devices.c)
target_compile_definitions(cl_cmd_fake_devices PRIVATE CL_TARGET_OPENCL_VERSION=200)
set_target_properties(cl_cmd_fake_devices PROPERTIES PREFIX "" OUTPUT_NAME libGLES_mali.so SUFFIX ""
                                                     LIBRARY_OUTPUT_DIRECTORY ${CL_CMD_DRIVERS}/devices)
tarv_add_test(cl_cmd_core_fake_devices_test SOURCES core_fake_devices_test.cpp LIBS cl_cmd_support
              ENV "LD_LIBRARY_PATH=${CL_CMD_DRIVERS}/devices" LABELS cl)
add_dependencies(cl_cmd_core_fake_devices_test cl_cmd_fake_devices)

# Building the copy kernel on a stand-in driver, in a process of its own.
add_library(cl_cmd_fake_copy_build SHARED fakes/copy_build.c)
target_compile_definitions(cl_cmd_fake_copy_build PRIVATE CL_TARGET_OPENCL_VERSION=200)
set_target_properties(cl_cmd_fake_copy_build PROPERTIES PREFIX "" OUTPUT_NAME libGLES_mali.so SUFFIX ""
                                                        LIBRARY_OUTPUT_DIRECTORY ${CL_CMD_DRIVERS}/copy_build)
tarv_add_test(cl_cmd_memory_copy_build_test SOURCES memory_copy_build_test.cpp LIBS cl_cmd_support ${CMAKE_DL_LIBS}
              ENV "LD_LIBRARY_PATH=${CL_CMD_DRIVERS}/copy_build" LABELS cl)
add_dependencies(cl_cmd_memory_copy_build_test cl_cmd_fake_copy_build)
