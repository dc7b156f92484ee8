# Installs libtarv with its public header, a CMake package file (a client
# writes find_package(tarv) and links tarv::tarv) and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(tarv INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                          $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS tarv EXPORT tarvTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tarv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT tarvTargets NAMESPACE tarv:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarv)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/package/tarvConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/tarvConfig.cmake
                              INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarv)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tarvConfigVersion.cmake VERSION 1.0.0
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarvConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/tarvConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarv)

# The pkg-config file finds the prefix relative to itself, so an installed
# tree can be moved.
file(RELATIVE_PATH TARV_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/cmake/package/tarv.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tarv.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tarv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
