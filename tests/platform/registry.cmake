# The registry: values and keys, rights, concurrency, and the regtool program.
add_platform_test(registry_tests
    registry_access_test.cpp
    registry_concurrency_test.cpp
    registry_keys_test.cpp
    registry_tool_test.cpp
    registry_values_test.cpp)
add_test_program(registry_child registry_child.cpp)
add_dependencies(registry_tests registry_child regtool)
