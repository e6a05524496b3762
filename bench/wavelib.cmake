# The wave library: OKI ADPCM against sox's own "vox" codec on the same
# samples, and CSoundFile::Read against a plain read of the same file.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SOX REQUIRED IMPORTED_TARGET sox)
add_executable(bench_wavelib ${CMAKE_CURRENT_LIST_DIR}/wavelib_bench.cpp)
set_target_properties(bench_wavelib PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench BUILD_RPATH ${SYSTEM_DIR})
target_link_libraries(bench_wavelib PRIVATE wavelib PkgConfig::SOX bench_support)
