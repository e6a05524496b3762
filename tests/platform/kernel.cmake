# Kernel objects, modules and the small services of the kernel.
add_test_module(test_module_counter Counter.dll modules/counter.cpp)
add_test_module(test_module_refuser Refuser.dll modules/refuser.cpp)
add_test_module(test_module_dependent Dependent.dll modules/dependent.cpp)
target_link_libraries(test_module_dependent PRIVATE test_module_counter)

add_platform_test(kernel_tests
    kernel_after_fault_test.cpp
    kernel_boundary_test.cpp
    kernel_events_test.cpp
    kernel_file_mapping_test.cpp
    kernel_handles_test.cpp
    kernel_misc_test.cpp
    kernel_modules_test.cpp
    kernel_robustness_test.cpp
    kernel_threads_test.cpp
    kernel_trace_test.cpp)
add_dependencies(kernel_tests test_module_counter test_module_refuser test_module_dependent)
add_test_program(kernel_probe kernel_probe.cpp)
add_dependencies(kernel_tests kernel_probe)
