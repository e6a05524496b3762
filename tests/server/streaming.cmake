# The streaming objects' COM-free base: the driver link, the out channel's
# read step, the hidden windows and the disconnect's wait.

# A module named as the driver library but without its export.
add_test_module(streaming_no_share_pointer Morlenk.dll streaming_no_share_pointer.cpp)
set_target_properties(streaming_no_share_pointer PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${TEST_DIR}/fake_systems/no_share_pointer)
# One whose export hands back no channel.
add_test_module(streaming_null_share_pointer Morlenk.dll streaming_null_share_pointer.cpp)
set_target_properties(streaming_null_share_pointer PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${TEST_DIR}/fake_systems/null_share_pointer)

add_platform_test(server_streaming_tests
    streaming_adaptive_watch_test.cpp
    streaming_connect_text_test.cpp
    streaming_connection_test.cpp
    streaming_driver_link_test.cpp
    streaming_read_step_test.cpp
    streaming_window_sink_test.cpp)
target_link_libraries(server_streaming_tests PRIVATE tolvane_streaming morlenk_channels)
add_dependencies(server_streaming_tests morlenk wdmaud streaming_no_share_pointer
                 streaming_null_share_pointer)
