# Fuzzing tree (included by fuzz/CMakeLists.txt with `repo` set to the repository root):
# the portable core instrumented for libFuzzer, AddressSanitizer and UBSan, and one
# program fuzz/<name>_fuzz.cpp per reader. Every undefined behaviour ends the run.
set(fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all)

# The same portable sources as the core of the main project.
file(GLOB fuzz_core_sources CONFIGURE_DEPENDS
  ${repo}/imaging/*.cpp
  ${repo}/sim/*.cpp
  ${repo}/device/protocol.cpp
  ${repo}/config/adjustment_file.cpp
  ${repo}/config/number_text.cpp)
list(FILTER fuzz_core_sources EXCLUDE REGEX "_win32\\.cpp$")
add_library(qlx_core_fuzz STATIC ${fuzz_core_sources})
target_include_directories(qlx_core_fuzz PUBLIC ${repo})
target_compile_options(qlx_core_fuzz PUBLIC ${fuzz_sanitizers} -fsanitize=fuzzer-no-link)
target_link_options(qlx_core_fuzz PUBLIC ${fuzz_sanitizers})

# The short form of each target: its seeds plus what it finds in 15 seconds. New inputs
# go to a corpus folder in the build tree, so the seed folders stay as written; a
# failing input is saved beside it.
set(fuzz_seconds 15 CACHE STRING "Seconds each fuzzing test runs")
file(GLOB fuzz_programs CONFIGURE_DEPENDS ${repo}/fuzz/*_fuzz.cpp)
foreach(source ${fuzz_programs})
  get_filename_component(program ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${program})
  add_executable(${program} ${source})
  target_link_libraries(${program} PRIVATE qlx_core_fuzz)
  if(name STREQUAL "settings_file")
    # The settings file code is Windows code: built over the in-memory calls of the shim.
    target_sources(${program} PRIVATE ${repo}/config/settings_file.cpp ${repo}/twain/scan_settings.cpp)
    target_include_directories(${program} BEFORE PRIVATE ${repo}/fuzz/shim)
  endif()
  target_link_options(${program} PRIVATE -fsanitize=fuzzer)
  set(work ${CMAKE_BINARY_DIR}/runs/${name})
  file(MAKE_DIRECTORY ${work}/corpus)
  add_test(NAME fuzz.${name}
    COMMAND ${program} -max_total_time=${fuzz_seconds} -timeout=30 -rss_limit_mb=2048
      -print_final_stats=1 -artifact_prefix=${work}/ ${work}/corpus ${repo}/fuzz/corpus/${name}
    WORKING_DIRECTORY ${work})
  # The check ends well past the run time even on a loaded machine.
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300 ENVIRONMENT "TMPDIR=${work}")
endforeach()
