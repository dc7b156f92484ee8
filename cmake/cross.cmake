# What a cross build brings along that the host's packages cannot give it:
# GoogleTest built from the sources Debian ships, and the target's Java VM
# library (unpacked by scripts/aarch64-deps.sh) for the programs that start one.
set(TARV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources built for the target")
set(TARV_TARGET_JRE "" CACHE PATH "Java runtime of the target architecture")

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
# The sources name their targets GTest::gtest and GTest::gtest_main as the
# installed package does.
add_subdirectory(${TARV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set(GTest_FOUND TRUE)

if(TARV_TARGET_JRE)
  set(JAVA_JVM_LIBRARY ${TARV_TARGET_JRE}/lib/server/libjvm.so CACHE FILEPATH "")
endif()
