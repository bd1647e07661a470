# Tests that run under Wine: each tests/wine/<name>_test.cpp is one executable and one
# CTest test. They link the source's objects (white box) and can also load the real
# QLX7K1.ds through the stand-in Source Manager beside them (black box).

add_library(gtest_mingw STATIC IMPORTED)
set_target_properties(gtest_mingw PROPERTIES
  IMPORTED_LOCATION ${QLX_CACHE}/lib/libgtest.a
  INTERFACE_INCLUDE_DIRECTORIES ${QLX_CACHE}/include)

file(GLOB bench_sources CONFIGURE_DEPENDS tests/wine/bench/*.cpp)
add_library(wine_bench STATIC ${bench_sources})
target_include_directories(wine_bench PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(wine_bench PUBLIC gtest_mingw user32 gdi32)

# Screenshots of the dialogs go to the build root's screens folder, beside the trees.
get_filename_component(build_root ${CMAKE_BINARY_DIR} DIRECTORY)

file(GLOB wine_tests CONFIGURE_DEPENDS tests/wine/*_test.cpp)
foreach(test_source IN LISTS wine_tests)
  get_filename_component(name ${test_source} NAME_WE)
  add_executable(${name} ${test_source} ${resource_script} $<TARGET_OBJECTS:qlx_source>)
  target_link_libraries(${name} PRIVATE wine_bench qlx_core tiff_static ${source_system_libs})
  add_dependencies(${name} QLX7K1 twain_32)
  add_test(NAME wine.${name} COMMAND ${name})
  set_tests_properties(wine.${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;QLX7K1_SCREENS=Z:${build_root}/screens")
endforeach()

# The command-line application against the real source through the stand-in manager.
add_test(NAME wine.twscan_list COMMAND twscan --list)
set_tests_properties(wine.twscan_list PROPERTIES TIMEOUT 120
  ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;TWAIN_DSM_SOURCES=Z:${CMAKE_BINARY_DIR}/bin"
  PASS_REGULAR_EXPRESSION "Generic R7KZ-1/2 Scanner\t\\( ,  , version 1.6, protocol 1.9\\)")

# The settings defaults follow the user's language, which Wine takes from LC_ALL.
set_property(TEST wine.settings_test APPEND PROPERTY ENVIRONMENT "LC_ALL=en_US.UTF-8")
set_property(TEST wine.settings_japanese_test APPEND PROPERTY ENVIRONMENT "LC_ALL=ja_JP.UTF-8")

# The OEM library test puts a library where every source of the run would find it.
set_tests_properties(wine.oem_library_test PROPERTIES RUN_SERIAL TRUE)
