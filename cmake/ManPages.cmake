# A manual page for every installed program, made from its --help by
# help2man, so the pages can never say other than the programs do. Without
# help2man the build goes on without them.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
    message(STATUS "help2man not found: no manual pages")
    return()
endif()

# What each page's NAME line says.
set(man_description_demo "shows the virtual wave devices at work in a fresh platform root")
set(man_description_regtool "lists, reads, writes, exports and imports registry keys of a platform root")
set(man_description_cardtool "adds, lists, changes, chooses and removes the sound cards of a platform root")
set(man_description_waveplay "plays a WAV file or a tone on a wave device")
set(man_description_waverec "records from a wave device into a WAV file")
set(man_description_wavedevs "lists the wave and mixer devices with their capabilities")
set(man_description_vcapture "captures what programs play into the virtual device, or supplies what they record")
set(man_description_channelhost "a low-level host of the virtual devices' channels, for tests")
set(man_description_regserver "registers and unregisters an in-process server")
set(man_description_tlbdump "prints a type library as interface text")
set(man_description_install-alsa-plugin "offers the virtual devices to ALSA programs, PipeWire and PulseAudio, for one user or for all")

set(man_dir ${CMAKE_BINARY_DIR}/man)
get_property(programs GLOBAL PROPERTY PLATFORM_PROGRAMS)
set(pages "")
# man_page(NAME COMMAND...): the page of the program that COMMAND runs.
function(man_page name)
    set(description "${man_description_${name}}")
    set(page ${man_dir}/${name}.1)
    set(depends ${ARGN})
    if(TARGET ${name})
        list(APPEND depends ${name})
    endif()
    # --help needs no platform root, but one is made private to the build
    # so that nothing is read from or written to the builder's own.
    add_custom_command(
        OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}/root
        COMMAND ${CMAKE_COMMAND} -E env PLATFORM_ROOT=${man_dir}/root
                ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
                --name=${description} --output=${page} ${ARGN}
        COMMAND gzip -9nf ${page}
        DEPENDS ${depends}
        COMMENT "Writing the manual page of ${name}"
        VERBATIM)
    set(pages ${pages} ${page}.gz PARENT_SCOPE)
endfunction()
foreach(program IN LISTS programs)
    man_page(${program} $<TARGET_FILE:${program}>)
endforeach()
man_page(install-alsa-plugin ${CMAKE_BINARY_DIR}/alsa/installed/install-alsa-plugin)
add_custom_target(man_pages ALL DEPENDS ${pages})
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
