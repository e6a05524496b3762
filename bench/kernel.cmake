# Cross-process event round trip against a fair futex event, and SetEvent
# with nobody waiting against a bare store and load.
add_executable(bench_event_pingpong ${CMAKE_CURRENT_LIST_DIR}/event_pingpong.cpp)
set_target_properties(bench_event_pingpong PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH ${SYSTEM_DIR})
target_link_libraries(bench_event_pingpong PRIVATE bench_support)
