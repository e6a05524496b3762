# The entry points under a failing allocation, in a program of their own since
# it replaces the global operator new.
add_platform_test(boundary_tests boundary_allocation_test.cpp)
add_dependencies(boundary_tests test_module_counter)
