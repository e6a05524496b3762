# VirtualDevDest's refill of the record ring against a bare host's memcpy.
add_executable(bench_injection_refill ${CMAKE_CURRENT_LIST_DIR}/injection_refill.cpp)
set_target_properties(bench_injection_refill PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH ${SYSTEM_DIR})
target_link_libraries(bench_injection_refill PRIVATE morlenk_channels tolvane_headers
                      bench_support benchmark::benchmark)
add_dependencies(bench_injection_refill tolvane morlenk wdmaud)
