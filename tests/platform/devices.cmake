# The card enumerations: device interfaces and audio endpoints over the
# sound-card inventory, which the tests fill through the card editor.
add_platform_test(devices_tests
    ${CMAKE_CURRENT_LIST_DIR}/devices_endpoints_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devices_failures_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/devices_interfaces_test.cpp)
target_link_libraries(devices_tests PRIVATE platform_cards platform_com_live_objects)
add_test_program(devices_child ${CMAKE_CURRENT_LIST_DIR}/devices_child.cpp)
add_dependencies(devices_tests devices_child)
