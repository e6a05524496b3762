# Helpers that give every target of the tree the same shape.

# A shared object exports exactly the names of its export list: one name a
# line, as `nm -D --defined-only -C` prints it (# starts a comment). The
# linker hides everything else, the standard library's template instances
# included, and the test "exports" compares each built object with its list
# (scripts/check-exports).
function(limit_exports target list)
    file(STRINGS ${list} names REGEX "^[^#]")
    set(c_names "")
    set(cxx_names "")
    foreach(name IN LISTS names)
        if(name MATCHES "::|\\(")
            string(APPEND cxx_names "      \"${name}\";\n")
        else()
            string(APPEND c_names "    ${name};\n")
        endif()
    endforeach()
    if(cxx_names)
        set(cxx_names "    extern \"C++\" {\n${cxx_names}    };\n")
    endif()
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global:\n${c_names}${cxx_names}  local: *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
    set_property(GLOBAL APPEND PROPERTY EXPORT_CHECKS "$<TARGET_FILE:${target}>=${list}")
endfunction()

# A module that LoadLibraryA finds by name in the system directory: an ELF shared
# object named exactly as the module is (Morlenk.dll, wdmaud.drv, ...). Only
# symbols marked PLATFORM_EXPORT are visible (the tree builds with hidden
# visibility), and the module binds its own symbols first, so two modules that
# export the same name never meet.
function(add_module_target target file_name)
    add_library(${target} SHARED ${ARGN})
    string(REGEX MATCH "\\.[^.]*$" suffix ${file_name})
    string(REGEX REPLACE "\\.[^.]*$" "" base ${file_name})
    set_target_properties(${target} PROPERTIES
        PREFIX "" OUTPUT_NAME ${base} SUFFIX ${suffix}
        BUILD_RPATH "$ORIGIN" INSTALL_RPATH "$ORIGIN")
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
    target_link_libraries(${target} PRIVATE platform)
endfunction()

# A module of the system, installed with the platform library; it exports
# what its list <target>.exports beside it names.
function(add_platform_module target file_name)
    add_module_target(${target} ${file_name} ${ARGN})
    limit_exports(${target} ${CMAKE_CURRENT_SOURCE_DIR}/${target}.exports)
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
