# VirtualDevSource in the test's process: the object made through COM, a
# player driving the out channel with the driver's own channel operations.
add_platform_test(server_capture_tests
    server_fixture.cpp
    capture_fixture.cpp
    capture_receivers_test.cpp
    capture_lifecycle_test.cpp
    capture_recording_test.cpp
    capture_streaming_test.cpp)
target_include_directories(server_capture_tests PRIVATE ${PROJECT_SOURCE_DIR}/server)
target_link_libraries(server_capture_tests PRIVATE tolvane_headers morlenk_channels)
add_dependencies(server_capture_tests tolvane morlenk wdmaud)
