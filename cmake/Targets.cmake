# Helpers that give every target of the tree the same shape.

# A module that LoadLibraryA finds by name in the system directory: an ELF shared
# object named exactly as the module is (Morlenk.dll, wdmaud.drv, ...). Only
# symbols marked PLATFORM_EXPORT are visible, and the module binds its own
# symbols first, so two modules that export the same name never meet.
function(add_module_target target file_name)
    add_library(${target} SHARED ${ARGN})
    string(REGEX MATCH "\\.[^.]*$" suffix ${file_name})
    string(REGEX REPLACE "\\.[^.]*$" "" base ${file_name})
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME ${base} SUFFIX ${suffix}
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
        BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
    target_link_libraries(${target} PRIVATE platform)
endfunction()

# A module of the system, installed with the platform library.
function(add_platform_module target file_name)
    add_module_target(${target} ${file_name} ${ARGN})
    install(TARGETS ${target} LIBRARY DESTINATION ${SYSTEM_INSTALL_DIR})
endfunction()

# A program in bin/ that finds the platform library in ../system, and once
# installed in the installed system directory.
function(add_platform_program target)
    add_executable(${target} ${ARGN})
    file(RELATIVE_PATH to_system ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${SYSTEM_INSTALL_DIR})
    set_target_properties(${target} PROPERTIES
        BUILD_RPATH "$ORIGIN/../system" INSTALL_RPATH "$ORIGIN/${to_system}")
    target_link_libraries(${target} PRIVATE platform)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set_property(GLOBAL APPEND PROPERTY PLATFORM_PROGRAMS ${target})
endfunction()
