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
# Every script and header the resource script includes.
file(GLOB resource_parts CONFIGURE_DEPENDS resources/*.rc resources/*.h)
list(REMOVE_ITEM resource_parts ${resource_script})
set_source_files_properties(${resource_script} PROPERTIES OBJECT_DEPENDS "${resource_parts}")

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

# ---------------------------------------------------------------------------------------
# The release folder: what a Windows user needs, beside the build's other files. The
# stand-in TWAIN_32.DLL stays out: on Windows the system's Source Manager serves.
set(release_dir ${CMAKE_BINARY_DIR}/release)
file(CONFIGURE OUTPUT ${release_dir}/INSTALL.txt NEWLINE_STYLE WIN32 @ONLY CONTENT [=[
QLX7K1.ds - TWAIN data source for the R7KZ-1/2 USB flatbed scanners
=====================================================================

This folder holds:
  QLX7K1.ds    the data source (a 32-bit TWAIN 1.9 source; any 32-bit TWAIN
               application reaches it through the Windows Source Manager)
  twscan.exe   a command-line TWAIN application that scans with it
  INSTALL.txt  this note

Installing
----------
1. Make a folder for the source under the Windows TWAIN folder, for example
       C:\Windows\twain_32\QLX7K1
   (creating it needs an administrator's rights).
2. Copy QLX7K1.ds into that folder.
3. Connect the scanner. Applications list the source as
   "Generic R7KZ-1/2 Scanner" (File > Acquire, Select Source, or similar).

To remove it, delete the folder again. The source keeps its settings in the
user's temporary folder (%TEMP%\ZJXXXX.ini and %TEMP%\QM4471.MAP).

Trying it without the scanner
-----------------------------
The source has a simulated scanner built in. It is used instead of the USB
device while the environment variable QLX7K1_SIM is set; it scans a colour test
chart. In a command prompt, in this folder, after installing the source:

    set QLX7K1_SIM=1
    twscan --list
    twscan

"twscan" scans the chart at 300 dpi in colour (the Letter page) and saves it
as scan-1.bmp in the current folder. Other examples:

    twscan --pixel gray --dpi 150 --output chart-gray.bmp
    twscan --adf 3 --pixel bw --output page-%d.bmp

The second puts three pages into the simulated document feeder (the feeder
takes black and white, and gray up to 300 dpi) and saves each page as its own
file. "twscan --help" lists every option. Applications started from the same
command prompt see the simulated scanner too. Close them and clear the variable
("set QLX7K1_SIM=") to use the real scanner again.
]=])
# The copies lose their debugging information; the build's bin folder keeps it.
add_custom_command(
  OUTPUT ${release_dir}/QLX7K1.ds ${release_dir}/twscan.exe
  COMMAND ${CMAKE_STRIP} --strip-debug -o ${release_dir}/QLX7K1.ds $<TARGET_FILE:QLX7K1>
  COMMAND ${CMAKE_STRIP} --strip-debug -o ${release_dir}/twscan.exe $<TARGET_FILE:twscan>
  DEPENDS QLX7K1 twscan $<TARGET_FILE:QLX7K1> $<TARGET_FILE:twscan>
  COMMENT "Release folder: ${release_dir}")
add_custom_target(release ALL DEPENDS ${release_dir}/QLX7K1.ds ${release_dir}/twscan.exe)

# ---------------------------------------------------------------------------------------
# Benchmark of the whole-image acquisition under Wine (scripts/bench-acquisition.sh): a
# Windows program that links the source's objects as the white-box tests do. It prints
# figures and is not a test.
add_executable(acquisition_bench bench/wine/acquisition_bench.cpp ${resource_script}
  $<TARGET_OBJECTS:qlx_source>)
target_link_libraries(acquisition_bench PRIVATE qlx_core tiff_static ${source_system_libs} psapi)
