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

# The fault matrix, by far the longest, runs as four tests at once, each taking every
# fourth of its cases (Google Test's sharding). Each runs its own copy of the executable:
# the source's open flag lives in a section shared by every process that maps the same
# file.
set(fault_matrix_shards 4)

file(GLOB wine_tests CONFIGURE_DEPENDS tests/wine/*_test.cpp)
foreach(test_source IN LISTS wine_tests)
  get_filename_component(name ${test_source} NAME_WE)
  add_executable(${name} ${test_source} ${resource_script} $<TARGET_OBJECTS:qlx_source>)
  target_link_libraries(${name} PRIVATE wine_bench qlx_core tiff_static ${source_system_libs})
  add_dependencies(${name} QLX7K1 twain_32)
  set(test_environment "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;QLX7K1_SCREENS=Z:${build_root}/screens")
  if(name STREQUAL "fault_matrix_test")
    math(EXPR last_shard "${fault_matrix_shards} - 1")
    foreach(shard RANGE ${last_shard})
      set(copy ${CMAKE_BINARY_DIR}/bin/${name}_${shard}.exe)
      add_custom_command(TARGET ${name} POST_BUILD COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${name}> ${copy})
      add_test(NAME wine.${name}_${shard} COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh ${copy})
      set_tests_properties(wine.${name}_${shard} PROPERTIES TIMEOUT 600 ENVIRONMENT
        "${test_environment};GTEST_TOTAL_SHARDS=${fault_matrix_shards};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    add_test(NAME wine.${name} COMMAND ${name})
    set_tests_properties(wine.${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "${test_environment}")
  endif()
endforeach()

# The command-line application against the real source through the stand-in manager.
add_test(NAME wine.twscan_list COMMAND twscan --list)
set_tests_properties(wine.twscan_list PROPERTIES TIMEOUT 120
  ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;TWAIN_DSM_SOURCES=Z:${CMAKE_BINARY_DIR}/bin"
  PASS_REGULAR_EXPRESSION "Generic R7KZ-1/2 Scanner\t\\( ,  , version 1.6, protocol 1.9\\)")

# twscan --caps with the simulated scanner: the options go through MSG_SET first, then every
# capability is listed; the expected lines follow the source's capability tables. ("." stands
# for the semicolon of an enumeration line, which a CTest property cannot hold.)
add_test(NAME wine.twscan_caps COMMAND twscan --caps --pixel gray --dpi 200 --units cm)
string(CONCAT twscan_caps_expected
  "ICAP_UNITS set to TWUN_CENTIMETERS\nICAP_PIXELTYPE set to TWPT_GRAY\n"
  "ICAP_XRESOLUTION set to 200\nICAP_YRESOLUTION set to 200\n"
  "Generic R7KZ-1/2 Scanner: 29 capabilities\n"
  "CAP_XFERCOUNT \\(0x0001\\)\n  MSG_GET +TWON_ONEVALUE TWTY_INT16: -1\n"
  "  MSG_GETCURRENT +TWON_ONEVALUE TWTY_INT16: -1\n  MSG_GETDEFAULT +TWON_ONEVALUE TWTY_INT16: -1\n"
  "CAP_SUPPORTEDCAPS \\(0x1005\\)\n  MSG_GET +TWON_ARRAY TWTY_UINT16: CAP_XFERCOUNT, CAP_SUPPORTEDCAPS, "
  "CAP_INDICATORS, CAP_DEVICEONLINE, CAP_UICONTROLLABLE, ICAP_COMPRESSION, ICAP_PIXELTYPE, ICAP_UNITS, "
  "ICAP_XFERMECH, ICAP_BRIGHTNESS, ICAP_CONTRAST, ICAP_PHYSICALWIDTH, ICAP_PHYSICALHEIGHT, ICAP_XRESOLUTION, "
  "ICAP_YRESOLUTION, ICAP_BITORDER, ICAP_PIXELFLAVOR, ICAP_PLANARCHUNKY, ICAP_SUPPORTEDSIZES, ICAP_XSCALING, "
  "ICAP_YSCALING, ICAP_IMAGEFILEFORMAT, ICAP_LIGHTSOURCE, ICAP_LIGHTPATH, CAP_FEEDERENABLED, CAP_FEEDERLOADED, "
  "CAP_AUTOFEED, CAP_CLEARPAGE, ICAP_BITDEPTH\n"
  ".*CAP_DEVICEONLINE \\(0x100F\\)\n  MSG_GET +TWON_ONEVALUE TWTY_BOOL: TRUE\n"
  ".*ICAP_PIXELTYPE \\(0x0101\\)\n"
  "  MSG_GET +TWON_ENUMERATION TWTY_UINT16: TWPT_BW, TWPT_GRAY, TWPT_RGB. current TWPT_GRAY, default TWPT_BW\n"
  "  MSG_GETCURRENT +TWON_ONEVALUE TWTY_UINT16: TWPT_GRAY\n  MSG_GETDEFAULT +TWON_ONEVALUE TWTY_UINT16: TWPT_BW\n"
  "ICAP_UNITS \\(0x0102\\)\n  MSG_GET +TWON_ENUMERATION TWTY_UINT16: TWUN_INCHES, TWUN_CENTIMETERS, TWUN_PIXELS. "
  "current TWUN_CENTIMETERS, default TWUN_INCHES\n"
  ".*ICAP_BRIGHTNESS \\(0x1101\\)\n  MSG_GET +TWON_RANGE TWTY_FIX32: -1000 to 1000 step 1, default 0, current 0\n"
  ".*ICAP_PHYSICALWIDTH \\(0x1111\\)\n  MSG_GET +TWON_ONEVALUE TWTY_FIX32: 21.59\n"
  ".*ICAP_PHYSICALHEIGHT \\(0x1112\\)\n  MSG_GET +TWON_ONEVALUE TWTY_FIX32: 35.56\n"
  ".*ICAP_XRESOLUTION \\(0x1118\\)\n  MSG_GET +TWON_RANGE TWTY_FIX32: 1 to 600 step 1, default 600, current 200\n"
  "  MSG_GETCURRENT +TWON_ONEVALUE TWTY_FIX32: 200\n"
  "  MSG_GETDEFAULT +TWON_ONEVALUE TWTY_FIX32: 600\n"
  "ICAP_YRESOLUTION \\(0x1119\\)\n  MSG_GET +TWON_RANGE TWTY_FIX32: 1 to 600 step 1, default 600, current 200\n"
  ".*ICAP_SUPPORTEDSIZES \\(0x1122\\)\n  MSG_GET +TWON_ENUMERATION TWTY_UINT16: TWSS_NONE, TWSS_A4LETTER, "
  "TWSS_B5LETTER, TWSS_A5, TWSS_USLEGAL, TWSS_USLETTER. current TWSS_NONE, default TWSS_NONE\n"
  ".*ICAP_IMAGEFILEFORMAT \\(0x110C\\)\n  MSG_GET +TWON_ENUMERATION TWTY_UINT16: TWFF_BMP, TWFF_TIFF. "
  "current TWFF_BMP, default TWFF_BMP\n"
  ".*ICAP_BITDEPTH \\(0x112B\\)\n  MSG_GET +TWON_ENUMERATION TWTY_UINT16: 1, 8, 24. current 8, default 1\n"
  "  MSG_GETCURRENT +TWON_ONEVALUE TWTY_UINT16: 8\n  MSG_GETDEFAULT +TWON_ONEVALUE TWTY_UINT16: 1\n$")
# Wine's console output ends its lines with CR LF.
string(REPLACE "\n" "\r?\n" twscan_caps_expected "${twscan_caps_expected}")
set_tests_properties(wine.twscan_caps PROPERTIES TIMEOUT 120
  ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;TWAIN_DSM_SOURCES=Z:${CMAKE_BINARY_DIR}/bin;QLX7K1_SIM=1"
  PASS_REGULAR_EXPRESSION "${twscan_caps_expected}"
  FAIL_REGULAR_EXPRESSION "refused|twscan:")

# The settings defaults follow the user's language, which Wine takes from LC_ALL.
set_property(TEST wine.settings_test APPEND PROPERTY ENVIRONMENT "LC_ALL=en_US.UTF-8")
set_property(TEST wine.settings_japanese_test APPEND PROPERTY ENVIRONMENT "LC_ALL=ja_JP.UTF-8")

# The OEM library test puts a library where every source of the run would find it. The
# placement test runs in a 1024 x 768 desktop of its own, which Wine does not keep at that
# size while the default desktop is busy with other programs.
set_tests_properties(wine.oem_library_test wine.placement_test PROPERTIES RUN_SERIAL TRUE)
# Which window is active or on top of the desktop is shared by every program running
# on it: the tests that check it run alone.
set_tests_properties(wine.progress_test wine.transfer_setup_test wine.adjust_dialogs_test wine.color_balance_test
  wine.hue_saturation_test wine.curves_test wine.levels_test PROPERTIES RUN_SERIAL TRUE)
# The image acquisition test counts the process's handles after every path; under the
# load of the whole run the system's own short-lived handles blur that count.
set_tests_properties(wine.image_acquisition_test PROPERTIES RUN_SERIAL TRUE)
# So does the prescan test, after every way out of a prescan.
set_tests_properties(wine.prescan_test PROPERTIES RUN_SERIAL TRUE)
# The number fields test sets the decimal separator of the user profile for a moment.
set_tests_properties(wine.number_fields_test PROPERTIES RESOURCE_LOCK user_profile_intl)
# The scanner test needs the disk's free space to stand still for a moment.
set_tests_properties(wine.scanner_test PROPERTIES RUN_SERIAL TRUE)

# twscan --info: the image information and layout the source reports for the options.
add_test(NAME wine.twscan_info COMMAND twscan --info --pixel gray --dpi 150 --units px)
set_tests_properties(wine.twscan_info PROPERTIES TIMEOUT 120
  ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;TWAIN_DSM_SOURCES=Z:${CMAKE_BINARY_DIR}/bin;QLX7K1_SIM=1;LC_ALL=en_US.UTF-8"
  PASS_REGULAR_EXPRESSION "ImageWidth 1275, ImageLength 1647 pixels\r?\n  PixelType TWPT_GRAY \\(1\\)"
  FAIL_REGULAR_EXPRESSION "twscan:")

# twscan's scan from the release folder, each case in a folder of its own with its own
# copy of the source; ImageMagick reads the pages it writes. A program started by Wine
# has the prefix's temporary folder, where the source keeps its working files under fixed
# names (the raw scan data among them), so scans in this prefix take turns.
# memory_<buffers>_<pixel>: a memory transfer in those buffers against the native one.
foreach(scan_case colour gray feeder busy colour_feeder arguments
    memory_app-pointer_rgb memory_app-handle_gray memory_source-pointer_bw memory_source-handle_rgb
    memory_app-pointer_bw memory_source-handle_gray
    file_bmp file_tiff file_feeder file_unwritable transfer_arguments)
  add_test(NAME wine.twscan_scan_${scan_case}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/twscan_scan.sh ${CMAKE_BINARY_DIR} ${scan_case})
  set_tests_properties(wine.twscan_scan_${scan_case} PROPERTIES TIMEOUT 120 RESOURCE_LOCK prefix_temp_folder
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;LC_ALL=en_US.UTF-8")
endforeach()

# twscan at 200 dpi, which the scanner makes as 300 and the source resamples: the page,
# the feeder's pages, a frame, and every mechanism against the native transfer.
foreach(resample_case page feeder frame mechanisms)
  add_test(NAME wine.twscan_resample_${resample_case}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/twscan_resample.sh ${CMAKE_BINARY_DIR} ${resample_case})
  set_tests_properties(wine.twscan_resample_${resample_case} PROPERTIES TIMEOUT 120 RESOURCE_LOCK prefix_temp_folder
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;LC_ALL=en_US.UTF-8")
endforeach()

# The README's main command itself, which installs the source in the prefix's
# C:\Windows\twain_32 and scans with that copy. It needs the layout of the test command's
# build root (<root>/mingw), whose tree it builds and runs.
if(CMAKE_BINARY_DIR STREQUAL "${build_root}/mingw")
  add_test(NAME wine.scan_command COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/scan_command.sh ${build_root})
  set_tests_properties(wine.scan_command PROPERTIES TIMEOUT 300
    RESOURCE_LOCK "installed_source;prefix_temp_folder" ENVIRONMENT "LC_ALL=en_US.UTF-8")
else()
  message(STATUS "wine.scan_command is left out: the tree is not the mingw folder of a build root")
endif()

# The image acquisition test fills a small disk and meets a read-only folder: two tmpfs
# that scripts/small-disks.sh mounts before it runs (as root) and unmounts after.
set(small_disks ${CMAKE_BINARY_DIR}/small-disks)
add_test(NAME wine.small_disks_mount COMMAND ${CMAKE_SOURCE_DIR}/scripts/small-disks.sh mount ${small_disks})
add_test(NAME wine.small_disks_unmount COMMAND ${CMAKE_SOURCE_DIR}/scripts/small-disks.sh unmount ${small_disks})
set_tests_properties(wine.small_disks_mount PROPERTIES FIXTURES_SETUP small_disks)
set_tests_properties(wine.small_disks_unmount PROPERTIES FIXTURES_CLEANUP small_disks)
set_tests_properties(wine.image_acquisition_test PROPERTIES FIXTURES_REQUIRED small_disks)
set_property(TEST wine.image_acquisition_test APPEND PROPERTY ENVIRONMENT "QLX7K1_SMALL_DISKS=Z:${small_disks}")

# twscan --list, --caps and --info open the build's own QLX7K1.ds, whose open flag is
# shared by every process that maps that file: one at a time.
set_tests_properties(wine.twscan_list wine.twscan_caps wine.twscan_info PROPERTIES RESOURCE_LOCK bin_source)

# The file transfer test: the files it has the source write are left in transfer-files
# (emptied first) for file_transfer_readers.sh, which reads them with libtiff's own tools
# and ImageMagick; it also writes to a full and a read-only disk of its own.
set(transfer_files ${CMAKE_BINARY_DIR}/transfer-files)
set(transfer_disks ${CMAKE_BINARY_DIR}/transfer-disks)
add_test(NAME wine.file_transfer_files_clear COMMAND ${CMAKE_COMMAND} -E rm -rf ${transfer_files})
add_test(NAME wine.file_transfer_disks_mount COMMAND ${CMAKE_SOURCE_DIR}/scripts/small-disks.sh mount ${transfer_disks})
add_test(NAME wine.file_transfer_disks_unmount
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/small-disks.sh unmount ${transfer_disks})
set_tests_properties(wine.file_transfer_files_clear wine.file_transfer_disks_mount PROPERTIES
  FIXTURES_SETUP file_transfer_ground)
set_tests_properties(wine.file_transfer_disks_unmount PROPERTIES FIXTURES_CLEANUP file_transfer_ground)
set_tests_properties(wine.file_transfer_test PROPERTIES
  FIXTURES_REQUIRED file_transfer_ground FIXTURES_SETUP transfer_files)
set_property(TEST wine.file_transfer_test APPEND PROPERTY ENVIRONMENT
  "QLX7K1_TRANSFER_FILES=Z:${transfer_files}" "QLX7K1_TRANSFER_DISKS=Z:${transfer_disks}")
add_test(NAME wine.file_transfer_readers
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/wine/file_transfer_readers.sh ${transfer_files})
set_tests_properties(wine.file_transfer_readers PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED transfer_files)

# twscan --ui: the source's own windows, their buttons pressed by twscan --press, each
# case in a folder of its own; the forms keep their settings in the prefix's temporary
# folder, so these take turns with the other scans of the prefix.
foreach(ui_case native memory_twice file_feeder refused_then_close arguments)
  add_test(NAME wine.twscan_ui_${ui_case}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/twscan_ui.sh ${CMAKE_BINARY_DIR} ${ui_case})
  set_tests_properties(wine.twscan_ui_${ui_case} PROPERTIES TIMEOUT 180 RESOURCE_LOCK prefix_temp_folder
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;LC_ALL=en_US.UTF-8")
endforeach()

# The hover help test moves the desktop's one pointer, presses its left button and needs its
# form to be the active window: it runs alone.
set_tests_properties(wine.hover_help_test PROPERTIES RUN_SERIAL TRUE)

# Every Wine test sees only Wine's own fonts, however it is started, so that the dialogs
# have the metrics the prefix was made with.
get_property(all_tests DIRECTORY PROPERTY TESTS)
foreach(test_name IN LISTS all_tests)
  if(test_name MATCHES "^wine\\.")
    set_property(TEST ${test_name} APPEND PROPERTY ENVIRONMENT "FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/scripts/wine-fonts.conf")
  endif()
endforeach()

# The host fuzzer shows the source's windows now and then and sends them arbitrary
# messages (a press in the preview confines the desktop's pointer): it runs alone.
set_tests_properties(wine.host_fuzz_test PROPERTIES RUN_SERIAL TRUE)
