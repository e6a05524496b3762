# The capture object: wake-up latency in both stream modes against a bare
# futex wake, and a capturing host's CPU time per second of audio. Both run the
# server, the driver and the tools, so building them builds those.
add_executable(bench_capture_wake ${CMAKE_CURRENT_LIST_DIR}/capture_wake.cpp)
set_target_properties(bench_capture_wake PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH ${SYSTEM_DIR})
target_link_libraries(bench_capture_wake PRIVATE bench_support capture_host morlenk_channels)
add_dependencies(bench_capture_wake tolvane morlenk wdmaud)

add_executable(bench_capture_cost ${CMAKE_CURRENT_LIST_DIR}/capture_cost.cpp)
set_target_properties(bench_capture_cost PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH ${SYSTEM_DIR})
target_link_libraries(bench_capture_cost PRIVATE bench_support)
add_dependencies(bench_capture_cost cardtool regserver waveplay vcapture channelhost tolvane morlenk
                 wdmaud)
