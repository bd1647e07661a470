// What the Wine test bench offers every test.
#pragma once

#include <string>

// The temporary folder of the running test (TMP and TEMP point at it).
const std::string& test_temp_folder();

// The folder of the test executable, where QLX7K1.ds and TWAIN_32.DLL are built.
std::string bin_folder();

// The path of this process's own copy of QLX7K1.ds, which the stand-in Source Manager
// finds. The open flag lives in a section shared by every process that maps the same
// file, so test processes running side by side each take their own copy.
std::string source_path();
