# Windows tree (mingw-w64, i686): the data source, the stand-in Source Manager,
# the command-line TWAIN application and the tests that run under Wine.
set(QLX_CACHE "$ENV{HOME}/.cache/qlx7k1/mingw" CACHE PATH "Cross-built libtiff and GoogleTest")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# Every Windows program of the tree runs under Wine when CTest starts it.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)
# SSE arithmetic: single- and double-precision values are rounded as written, as in the
# native build, not kept at the x87 unit's extended precision.
add_compile_options(-msse2 -mfpmath=sse)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
add_link_options(-static -static-libgcc -static-libstdc++)

add_library(tiff_static STATIC IMPORTED)
set_target_properties(tiff_static PROPERTIES
  IMPORTED_LOCATION ${QLX_CACHE}/lib/libtiff.a
  INTERFACE_INCLUDE_DIRECTORIES ${QLX_CACHE}/include)

file(GLOB win32_core CONFIGURE_DEPENDS imaging/*_win32.cpp sim/*_win32.cpp)
add_library(qlx_core STATIC ${core_sources} ${win32_core} cmake/empty.cpp)
target_include_directories(qlx_core PUBLIC ${CMAKE_SOURCE_DIR})

# Everything of the source except its module entry, as objects, so that the white-box
# tests link exactly what the .ds links.
file(GLOB source_files CONFIGURE_DEPENDS
  twain/*.cpp device/*.cpp acquire/*.cpp ui/*.cpp config/*.cpp)
list(REMOVE_ITEM source_files ${CMAKE_SOURCE_DIR}/twain/dll_main.cpp)
list(FILTER source_files EXCLUDE REGEX "/(device/protocol|config/adjustment_file|config/number_text)\\.cpp$")
add_library(qlx_source OBJECT ${source_files})
target_include_directories(qlx_source PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(qlx_source PUBLIC qlx_core tiff_static)
set(source_system_libs user32 gdi32 comdlg32 advapi32 kernel32)

set(resource_script ${CMAKE_SOURCE_DIR}/resources/QLX7K1.rc)
set_source_files_properties(${resource_script} PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/resources/resource_ids.h;${CMAKE_SOURCE_DIR}/resources/strings.rc")

add_library(QLX7K1 SHARED twain/dll_main.cpp twain/QLX7K1.def ${resource_script}
  $<TARGET_OBJECTS:qlx_source>)
target_link_libraries(QLX7K1 PRIVATE qlx_core tiff_static ${source_system_libs})
set_target_properties(QLX7K1 PROPERTIES PREFIX "" SUFFIX ".ds" OUTPUT_NAME QLX7K1)
target_link_options(QLX7K1 PRIVATE -Wl,--enable-stdcall-fixup)

# Stand-in Source Manager, loaded in place of Wine's own TWAIN_32.DLL.
file(GLOB dsm_sources CONFIGURE_DEPENDS host/dsm/*.cpp)
add_library(twain_32 SHARED ${dsm_sources} host/dsm/TWAIN_32.def)
target_include_directories(twain_32 PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(twain_32 PROPERTIES PREFIX "" OUTPUT_NAME TWAIN_32 SUFFIX ".DLL")
target_link_options(twain_32 PRIVATE -Wl,--enable-stdcall-fixup)

file(GLOB twscan_sources CONFIGURE_DEPENDS host/twscan/*.cpp)
add_executable(twscan ${twscan_sources})
target_include_directories(twscan PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(twscan PRIVATE user32 gdi32)
add_dependencies(twscan twain_32 QLX7K1)

include(cmake/wine-tests.cmake)
