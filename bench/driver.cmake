# The driver's copy path against a plain memcpy of the same bytes.
add_executable(bench_channel_copy ${CMAKE_CURRENT_LIST_DIR}/channel_copy.cpp)
set_target_properties(bench_channel_copy PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH ${SYSTEM_DIR})
target_link_libraries(bench_channel_copy PRIVATE morlenk_channels bench_support)

# The player's CPU time through "Virtual Device Playback" (no host, and a host
# in its own process) against straight to the card; it runs the tools and the
# driver, so building it builds them.
add_executable(bench_passthrough ${CMAKE_CURRENT_LIST_DIR}/passthrough.cpp)
set_target_properties(bench_passthrough PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH ${SYSTEM_DIR})
target_link_libraries(bench_passthrough PRIVATE bench_support)
add_dependencies(bench_passthrough cardtool regtool waveplay channelhost morlenk wdmaud)
# The player is the benchmark itself, with the wave tools' player code; the
# tests' sound file images make its WAV file.
target_link_libraries(bench_passthrough PRIVATE tool_common)

# waveOutWrite on "Virtual Device Playback" to a sleeping host woken, against
# a bare futex wake; the host is channelhost's own host code in a thread.
add_executable(bench_hop ${CMAKE_CURRENT_LIST_DIR}/hop.cpp)
set_target_properties(bench_hop PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH ${SYSTEM_DIR})
target_link_libraries(bench_hop PRIVATE bench_support channel_host tool_common)
add_dependencies(bench_hop cardtool regtool morlenk wdmaud)
