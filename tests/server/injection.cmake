# The injection object, VirtualDevDest, with the test in the driver's part
# (the driver's channel functions on the real exchange area).
add_platform_test(server_injection_tests
    server_fixture.cpp
    injection_fixture.cpp
    injection_test.cpp
    injection_play_test.cpp
    injection_destination_test.cpp
    injection_lifecycle_test.cpp
    injection_lead_test.cpp)
target_include_directories(server_injection_tests PRIVATE ${PROJECT_SOURCE_DIR}/server)
target_link_libraries(server_injection_tests PRIVATE tolvane_headers tolvane_streaming
                      morlenk_channels)
add_dependencies(server_injection_tests tolvane morlenk wdmaud)
