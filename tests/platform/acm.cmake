# The audio compression manager.
add_platform_test(acm_tests
    ${CMAKE_CURRENT_LIST_DIR}/acm_stream_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/acm_suggest_test.cpp)
