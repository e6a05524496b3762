# The sound-card driver wdmaud.drv, its simulated cards, DriverCallback and cardtool.
add_platform_test(wdmaud_tests
    wdmaud_capture_test.cpp
    wdmaud_cardtool_test.cpp
    wdmaud_devices_test.cpp
    wdmaud_driver_callback_test.cpp
    wdmaud_fixture.cpp
    wdmaud_mixer_test.cpp
    wdmaud_playback_test.cpp)
target_link_libraries(wdmaud_tests PRIVATE platform_cards)
target_compile_definitions(wdmaud_tests PRIVATE CARDTOOL="$<TARGET_FILE:cardtool>")
add_dependencies(wdmaud_tests wdmaud cardtool)
