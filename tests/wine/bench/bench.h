// What the Wine test bench offers every test.
#pragma once

#include <string>

// The temporary folder of the running test (TMP and TEMP point at it).
const std::string& test_temp_folder();

// The folder of the test executable, where QLX7K1.ds and TWAIN_32.DLL are built.
std::string bin_folder();
