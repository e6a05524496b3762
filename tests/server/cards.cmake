# The sound card members of both streaming objects, from one table of cases.
add_platform_test(server_cards_tests
    server_fixture.cpp
    cards_test.cpp
    ${PROJECT_SOURCE_DIR}/tests/driver/machine.cpp)
target_include_directories(server_cards_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/driver)
target_link_libraries(server_cards_tests PRIVATE tolvane_headers platform_cards)
add_dependencies(server_cards_tests tolvane morlenk wdmaud)
