# The wave API: its driver list, streams, callbacks and errors over fake
# drivers, playing and recording through wdmaud.drv, and the wave tools.

# Fake drivers, one variant per behaviour a test needs (wave_fake_driver.cpp).
set(wave_fake_targets)
function(add_wave_fake target file)
    add_test_module(${target} ${file} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/wave_fake_driver.cpp)
    target_compile_definitions(${target} PRIVATE ${ARGN})
    set(wave_fake_targets ${wave_fake_targets} ${target} PARENT_SCOPE)
endfunction()
add_wave_fake(wave_fake_a WaveFakeA.drv FAKE_OUT=2 FAKE_IN=1 FAKE_MIXERS=1 FAKE_NAME="A")
add_wave_fake(wave_fake_b WaveFakeB.drv FAKE_OUT=1 FAKE_IN=2 FAKE_NAME="B")
add_wave_fake(wave_fake_mixer WaveFakeMixer.drv FAKE_MIXERS=2 FAKE_NAME="M")
add_wave_fake(wave_fake_no_prepare WaveNoPrepare.drv FAKE_OUT=1 FAKE_IN=1 FAKE_NO_PREPARE)
add_wave_fake(wave_fake_reentrant WaveReentrant.drv FAKE_OUT=1 FAKE_REENTRANT FAKE_NAME="R")
add_wave_fake(wave_fake_refuse_load WaveRefuseLoad.drv FAKE_OUT=1 FAKE_LOAD_ANSWER=0)
add_wave_fake(wave_fake_refuse_open WaveRefuseOpen.drv FAKE_OUT=1 FAKE_OPEN_ANSWER=0)
add_wave_fake(wave_fake_refuse_attach WaveRefuseAttach.drv FAKE_OUT=1 FAKE_REFUSE_ATTACH)

add_test_program(wave_client ${CMAKE_CURRENT_LIST_DIR}/wave_client.cpp)

add_platform_test(wave_api_tests
    ${CMAKE_CURRENT_LIST_DIR}/wave_callbacks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wave_drivers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wave_errors_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wave_mixer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wave_streams_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wave_wdmaud_test.cpp)
target_link_libraries(wave_api_tests PRIVATE platform_cards)
add_dependencies(wave_api_tests ${wave_fake_targets} wave_client wdmaud)

add_platform_test(wave_tools_tests ${CMAKE_CURRENT_LIST_DIR}/wave_tools_test.cpp)
target_link_libraries(wave_tools_tests PRIVATE platform_cards)
add_dependencies(wave_tools_tests waveplay waverec wavedevs wdmaud)
