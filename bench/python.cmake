# The Python host's cost against the C++ one (vcapture), when the Python
# package is built.
if(TARGET python_com)
    add_executable(bench_python_host_cost ${CMAKE_CURRENT_LIST_DIR}/python_host_cost.cpp)
    set_target_properties(bench_python_host_cost PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH ${SYSTEM_DIR})
    target_compile_definitions(bench_python_host_cost PRIVATE
        PYTHON_EXECUTABLE="${Python3_EXECUTABLE}"
        PYTHON_PACKAGE_DIR="${CMAKE_BINARY_DIR}/python"
        PYTHON_HOST="${CMAKE_CURRENT_LIST_DIR}/python_capture_host.py")
    target_link_libraries(bench_python_host_cost PRIVATE bench_support)
    add_dependencies(bench_python_host_cost python_com cardtool regserver waveplay vcapture
                     tolvane morlenk wdmaud)
endif()
