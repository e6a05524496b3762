# VirtualDevDest's refill of the record ring against a bare host's memcpy.
add_executable(bench_injection_refill ${CMAKE_CURRENT_LIST_DIR}/injection_refill.cpp)
set_target_properties(bench_injection_refill PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH ${SYSTEM_DIR})
target_link_libraries(bench_injection_refill PRIVATE morlenk_channels tolvane_headers tolvane_streaming
                      bench_support)
add_dependencies(bench_injection_refill tolvane morlenk wdmaud)

# Injected audio from the host's WriteStream to the recording program's
# WIM_DATA, through the real server, driver and a real-time simulated card.
add_executable(bench_injection_latency ${CMAKE_CURRENT_LIST_DIR}/injection_latency.cpp)
set_target_properties(bench_injection_latency PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH ${SYSTEM_DIR})
target_link_libraries(bench_injection_latency PRIVATE bench_support inject_host tool_common)
add_dependencies(bench_injection_latency cardtool regserver regtool vcapture tolvane morlenk
                 wdmaud)
