# The Debian package: everything `cmake --install` puts in place, the manual
# pages, and with SYSTEM_PACKAGE the configuration that offers the virtual
# devices to every user's ALSA programs and sound server. scripts/package
# builds it.
option(SYSTEM_PACKAGE "Install the system-wide configuration too (for the Debian package)" OFF)

# A link under /etc to a file of the package: removing the package takes the
# link out with it, where a file under /etc would stay behind as a
# configuration file and name a plugin that is gone.
function(install_system_link link target)
    get_filename_component(folder ${link} DIRECTORY)
    install(CODE "
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${folder}\")
        file(CREATE_LINK \"${target}\" \"\$ENV{DESTDIR}${link}\" SYMBOLIC)")
endfunction()

if(SYSTEM_PACKAGE)
    # ALSA reads /etc/alsa/conf.d; the file itself lives under /usr/share.
    set(alsa_conf_name 60-virtual-devices.conf)
    set(alsa_conf_dir ${CMAKE_INSTALL_DATADIR}/alsa/alsa.conf.d)
    file(READ ${PROJECT_SOURCE_DIR}/alsa_plugin/virtual-devices.conf.in template)
    string(REPLACE "@PLUGIN@"
           "${CMAKE_INSTALL_FULL_LIBDIR}/virtual-wave-devices/alsa/libasound_module_pcm_virtualdevice.so"
           template "${template}")
    # No root: each user's programs use that user's own platform root.
    string(REPLACE "    root \"%ROOT%\"\n" "" template "${template}")
    string(REPLACE "through\n# the platform root %ROOT%." "through\n# each user's own platform root." template "${template}")
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/package/${alsa_conf_name} CONTENT "${template}" @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/package/${alsa_conf_name} DESTINATION ${alsa_conf_dir})
    install_system_link(/etc/alsa/conf.d/${alsa_conf_name}
                        ${CMAKE_INSTALL_PREFIX}/${alsa_conf_dir}/${alsa_conf_name})
    # The sound servers' sink and source, on those ALSA devices.
    set(servers ${CMAKE_INSTALL_FULL_LIBDIR}/virtual-wave-devices/alsa/sound-servers)
    install_system_link(/etc/pipewire/pipewire.conf.d/60-virtual-devices.conf
                        ${servers}/pipewire-virtual-devices.conf)
    install_system_link(/etc/pulse/default.pa.d/60-virtual-devices.pa
                        ${servers}/pulseaudio-virtual-devices.pa)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME virtual-wave-devices)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Virtual wave devices developers <devices@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "virtual wave devices and their automation server, with an ALSA plugin")
set(CPACK_PACKAGE_DESCRIPTION [=[Programs that play and record through the classic wave audio interface, or through
ALSA, see two extra devices, "Virtual Device Playback" and "Virtual Device Record":
what is played is heard on a real sound card and handed byte for byte to a host
application; what is recorded comes from the host. Includes the programs, the
modules, the ALSA plugin, the SDK for host developers and manual pages.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform library and its modules are private to the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-Linux/${CMAKE_INSTALL_PREFIX}/${SYSTEM_INSTALL_DIR})
include(CPack)
