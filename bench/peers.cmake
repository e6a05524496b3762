# The virtual devices against the desktop's sound servers (PipeWire,
# PulseAudio): the same jobs side by side, the servers started as the sound
# servers' tests start them (tests/desktop, the sound_servers library).
if(NOT TARGET sound_servers)
    return()
endif()
add_executable(bench_peers
    ${CMAKE_CURRENT_LIST_DIR}/peers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/peers_stream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/peers_wave.cpp)
set_target_properties(bench_peers PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH ${SYSTEM_DIR})
target_link_libraries(bench_peers PRIVATE bench_support sound_servers tool_common)
target_compile_definitions(bench_peers PRIVATE
    BIN_DIR="${BIN_DIR}"
    INSTALL_SCRIPT="${PROJECT_SOURCE_DIR}/scripts/install-alsa-plugin"
    BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_peers
    cardtool regserver regtool vcapture tolvane morlenk wdmaud alsa_virtual_device)
