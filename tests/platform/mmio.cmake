# Multimedia file I/O.
add_platform_test(mmio_tests
    ${CMAKE_CURRENT_LIST_DIR}/mmio_chunks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mmio_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mmio_open_test.cpp)
