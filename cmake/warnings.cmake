# Project-wide compiler settings: warnings on, optional sanitizers.
add_compile_options(-Wall -Wextra -Wshadow -Wno-unused-parameter)
if(TARV_WERROR)
  add_compile_options(-Werror)
endif()
if(TARV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(TARV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(TARV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# tarv_add_test(NAME SOURCES... [LIBS ...] [ENV ...] [LABELS ...])
# Builds one GoogleTest executable and registers it as one CTest test.
# Labels say what a test needs beyond the build itself; runs that lack it
# leave the test out with ctest -LE:
#   pocl          the real OpenCL driver (PoCL behind the ICD loader)
#   jvm           a Java VM (such tests are also nosan)
#   nosan         not under the sanitizers
#   needs-binfmt  starts a program of the target's architecture other than
#                 through tarv_program_path (e.g. itself, /proc/self/exe)
#   cl            the OpenCL driver binding's tests; fuzz the fuzz run
set(TARV_TEST_LABELS pocl jvm nosan needs-binfmt cl fuzz)
function(tarv_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  foreach(label IN LISTS T_LABELS)
    if(NOT label IN_LIST TARV_TEST_LABELS)
      message(FATAL_ERROR "${name}: unknown test label ${label} (known: ${TARV_TEST_LABELS})")
    endif()
  endforeach()
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
  if(T_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# tarv_program_path(VAR TARGET): sets VAR to a path from which a test starts
# the build's program TARGET as a child process: the program itself, or on a
# cross build a script that runs it under the emulator (a child of an
# emulated test is started by the host's kernel, which cannot run it).
function(tarv_program_path var target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  set(script ${CMAKE_BINARY_DIR}/emulated/${target})
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
  file(GENERATE OUTPUT ${script}
       CONTENT "#!/bin/sh\nexec \"${emulator}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${var} ${script} PARENT_SCOPE)
endfunction()
