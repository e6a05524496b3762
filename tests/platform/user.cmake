# Windows, messages, dialogs, resources and the UI backends.
add_test_module(user_resources user_resources.dll)
add_module_resources(user_resources
    DIALOG 102 user_resources/settings.dlg
    DIALOG NAMED user_resources/named.dlg
    DIALOG BROKEN user_resources/broken.dlg
    DIALOG LABELS user_resources/labels.dlg
    REGISTRY 101 user_resources/server.rgs
    TYPELIB 1 user_resources/typelib.bin)

add_test_program(user_terminal_probe user_terminal_probe.cpp)

add_platform_test(user_tests
    user_fixture.cpp
    user_backends_test.cpp
    user_controls_test.cpp
    user_dialog_test.cpp
    user_messages_test.cpp
    user_resources_test.cpp
    user_send_test.cpp
    user_template_test.cpp
    user_windows_test.cpp)
add_module_resources(user_tests RCDATA 7 user_resources/program.txt)
add_dependencies(user_tests user_resources user_terminal_probe)

# The desktop backend under an X server of each test's own.
add_platform_test(user_desktop_tests user_desktop_test.cpp)
target_link_libraries(user_desktop_tests PRIVATE desktop_support)
add_dependencies(user_desktop_tests user_resources user_terminal_probe platform_desktop)
