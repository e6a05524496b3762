# The ALSA plugin's pass-through cost (aplay through "Virtual Device Playback"
# into the paced test card against aplay straight into it) and its added
# latency (an ALSA write to the host's wake-up against a futex wake).
add_library(alsa_bench_machine STATIC ${CMAKE_CURRENT_LIST_DIR}/alsa_machine.cpp)
target_link_libraries(alsa_bench_machine PUBLIC platform bench_support)
target_compile_definitions(alsa_bench_machine PRIVATE
    BIN_DIR="${BIN_DIR}"
    PACED_CARD_PLUGIN="$<TARGET_FILE:alsa_paced_card>"
    VIRTUAL_DEVICES_CONF="${CMAKE_BINARY_DIR}/alsa/virtual-devices.conf.in")

foreach(name alsa_passthrough alsa_latency)
    add_executable(bench_${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp)
    set_target_properties(bench_${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH ${SYSTEM_DIR})
    target_link_libraries(bench_${name} PRIVATE alsa_bench_machine)
    add_dependencies(bench_${name}
        cardtool regtool alsa_virtual_device alsa_paced_card morlenk wdmaud)
endforeach()
target_link_libraries(bench_alsa_latency PRIVATE channel_host ALSA::ALSA)
