# The COM runtime: apartments, object creation, the task allocator, GUID
# text, property values and the layouts of the interfaces; OLE Automation
# (BSTR, VARIANT, SAFEARRAY, error information), the registrar and type
# libraries.
add_platform_test(com_tests
    ${CMAKE_CURRENT_LIST_DIR}/com_apartment_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_automation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_create_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_guid_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_layout_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_memory_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/com_registry_script_test.cpp)
target_link_libraries(com_tests PRIVATE platform_atl platform_com_live_objects)

# The type library text fuzzer's inputs, replayed through its entry function.
set(fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)
add_platform_test(com_fuzz_replay ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_test.cpp
    ${fuzz_dir}/type_library_check.cpp)
target_include_directories(com_fuzz_replay PRIVATE ${fuzz_dir})
target_compile_definitions(com_fuzz_replay PRIVATE
    FUZZ_HEADER="type_library_check.h" FUZZ_ENTRY=CheckTypeLibraryText
    FUZZ_CORPUS_DIR="${fuzz_dir}/corpus/type_library_text"
    FUZZ_CRASHES_DIR="${fuzz_dir}/crashes/type_library_text")
