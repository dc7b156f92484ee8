# Tests of the memory, transfer, mapping and timing commands. The stand-in
# driver passes every call on to the real one and adds the memory import,
# chosen timestamps and failures on request; it is found under the first
# driver name through LD_LIBRARY_PATH, so its tests are programs of their own.
set(CMD_MEMORY_DRIVERS ${CMAKE_CURRENT_BINARY_DIR}/drivers/forwarding)
add_library(cl_cmd_fake_forwarding SHARED fakes/forwarding.cpp)
target_include_directories(cl_cmd_fake_forwarding PRIVATE ${PROJECT_SOURCE_DIR}/src/cl)
target_compile_definitions(cl_cmd_fake_forwarding PRIVATE CL_TARGET_OPENCL_VERSION=200
  CL_USE_DEPRECATED_OPENCL_1_0_APIS CL_USE_DEPRECATED_OPENCL_1_1_APIS CL_USE_DEPRECATED_OPENCL_1_2_APIS)
target_link_libraries(cl_cmd_fake_forwarding PRIVATE ${CMAKE_DL_LIBS} Threads::Threads)
set_target_properties(cl_cmd_fake_forwarding PROPERTIES PREFIX "" OUTPUT_NAME libPVROCL.so SUFFIX ""
                                                        LIBRARY_OUTPUT_DIRECTORY ${CMD_MEMORY_DRIVERS})

add_library(cl_cmd_memory_support STATIC MemoryTestSupport.cpp)
target_include_directories(cl_cmd_memory_support PUBLIC ${PROJECT_SOURCE_DIR}/tests/cl)
target_link_libraries(cl_cmd_memory_support PUBLIC cl_cmd_support cl_pocl_fixture tarv_objects log GTest::gtest ${CMAKE_DL_LIBS})

set(CMD_MEMORY_LSAN "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/cl/pocl.lsan.supp:print_suppressions=0:intercept_tls_get_addr=0")

# cmd_memory_test(name source [FAKE] [RESTARTS]): FAKE runs it on the stand-in
# driver; RESTARTS marks a test that starts its own program again.
function(cmd_memory_test name source)
  cmake_parse_arguments(M "FAKE;RESTARTS" "" "" ${ARGN})
  set(env ${CMD_MEMORY_LSAN})
  set(libs cl_cmd_memory_support)
  set(labels cl pocl)
  if(M_FAKE)
    # The stand-in libandroid.so records the trace sections.
    list(APPEND env "LD_LIBRARY_PATH=${CMD_MEMORY_DRIVERS}:${PLATFORM_ANDROID_DIR}")
    list(APPEND libs android)
  endif()
  if(M_RESTARTS)
    list(APPEND labels needs-binfmt)
  endif()
  tarv_add_test(${name} SOURCES ${source} LIBS ${libs} ENV ${env} LABELS ${labels})
  if(M_FAKE)
    add_dependencies(${name} cl_cmd_fake_forwarding)
  endif()
endfunction()

cmd_memory_test(cl_cmd_profile_jobs_test profile_jobs_test.cpp FAKE)
cmd_memory_test(cl_cmd_memory_replay_test memory_replay_test.cpp RESTARTS)
cmd_memory_test(cl_cmd_memory_commands_test memory_commands_test.cpp)
cmd_memory_test(cl_cmd_memory_fake_test memory_fake_test.cpp FAKE RESTARTS)
cmd_memory_test(cl_cmd_launch_limits_fake_test launch_limits_fake_test.cpp FAKE)
cmd_memory_test(cl_cmd_ownership_fake_test ownership_fake_test.cpp FAKE)
