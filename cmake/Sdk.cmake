# The SDK for host applications, installed with the programs and modules:
# the platform's Win32-shaped headers and the ATL helpers, the server's
# interfaces as a plain C++ header written from library.def at build time, a
# CMake package (find_package(VirtualWaveDevices)) and a pkg-config file. All
# paths inside are relative to the installed prefix, so it can be moved.
include(CMakePackageConfigHelpers)

set(SDK_INCLUDE_INSTALL_DIR ${CMAKE_INSTALL_INCLUDEDIR}/virtual-wave-devices)
set(SDK_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VirtualWaveDevices)
set(SDK_HEADER_DIR ${CMAKE_BINARY_DIR}/sdk/include)
set(SDK_VERSION ${PROJECT_VERSION})

# <tolvane/tolvane.h> for hosts, never edited by hand.
set(tolvane_header ${SDK_HEADER_DIR}/tolvane/tolvane.h)
add_custom_command(
    OUTPUT ${tolvane_header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SDK_HEADER_DIR}/tolvane
    COMMAND tlbheader ${tolvane_header}
    DEPENDS tlbheader
    COMMENT "Writing the hosts' header tolvane/tolvane.h"
    VERBATIM)
# <tolvane/injection_lead.h>, the object's interface the type library does
# not publish, beside it as it stands in the source.
configure_file(${PROJECT_SOURCE_DIR}/server/include/tolvane/injection_lead.h
               ${SDK_HEADER_DIR}/tolvane/injection_lead.h COPYONLY)
# The header compiles on its own, in every build.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/sdk/header_check.cpp CONTENT "#include <tolvane/tolvane.h>\n")
add_library(tolvane_sdk_header_check OBJECT ${CMAKE_BINARY_DIR}/sdk/header_check.cpp
                                            ${tolvane_header})
target_include_directories(tolvane_sdk_header_check PRIVATE ${SDK_HEADER_DIR})
target_link_libraries(tolvane_sdk_header_check PRIVATE platform)

# The server's interfaces as hosts see them (VirtualWaveDevices::tolvane).
add_library(tolvane_interfaces INTERFACE)
set_target_properties(tolvane_interfaces PROPERTIES EXPORT_NAME tolvane)
target_include_directories(tolvane_interfaces INTERFACE $<BUILD_INTERFACE:${SDK_HEADER_DIR}>)
target_link_libraries(tolvane_interfaces INTERFACE platform)
add_dependencies(tolvane_interfaces tolvane_sdk_header_check)

# The platform's public headers; those its services keep to themselves
# (configuration, traces, the entry points' boundary, handle tables, the
# real-time mark) stay out.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/platform
                  ${PROJECT_SOURCE_DIR}/platform/atl/include/atl
        DESTINATION ${SDK_INCLUDE_INSTALL_DIR}
        PATTERN boundary.h EXCLUDE PATTERN config.h EXCLUDE PATTERN object_table.h EXCLUDE
        PATTERN realtime.h EXCLUDE PATTERN trace.h EXCLUDE)
install(FILES ${tolvane_header} ${SDK_HEADER_DIR}/tolvane/injection_lead.h
        DESTINATION ${SDK_INCLUDE_INSTALL_DIR}/tolvane)
install(TARGETS tolvane_interfaces EXPORT VirtualWaveDevicesTargets)
install(EXPORT VirtualWaveDevicesTargets NAMESPACE VirtualWaveDevices::
        DESTINATION ${SDK_CMAKE_INSTALL_DIR})

configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/sdk/VirtualWaveDevicesConfig.cmake.in
    ${CMAKE_BINARY_DIR}/sdk/VirtualWaveDevicesConfig.cmake
    INSTALL_DESTINATION ${SDK_CMAKE_INSTALL_DIR}
    PATH_VARS SYSTEM_INSTALL_DIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(
    ${CMAKE_BINARY_DIR}/sdk/VirtualWaveDevicesConfigVersion.cmake
    VERSION ${SDK_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/sdk/VirtualWaveDevicesConfig.cmake
              ${CMAKE_BINARY_DIR}/sdk/VirtualWaveDevicesConfigVersion.cmake
        DESTINATION ${SDK_CMAKE_INSTALL_DIR})

# pkg-config finds the prefix from where the file lies (${pcfiledir}).
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH PC_TO_PREFIX /prefix/${pc_dir} /prefix)
string(REGEX REPLACE "/$" "" PC_TO_PREFIX ${PC_TO_PREFIX})
configure_file(${CMAKE_CURRENT_LIST_DIR}/sdk/virtual-wave-devices.pc.in
               ${CMAKE_BINARY_DIR}/sdk/virtual-wave-devices.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/sdk/virtual-wave-devices.pc DESTINATION ${pc_dir})
