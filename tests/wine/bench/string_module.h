// A stand-in for an OEM resource library: a copy of the built QLX7K1.ds in the test's
// temporary folder with some string-table texts replaced, loaded as a data file.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// Writes a copy of the built QLX7K1.ds to path with the texts replaced (whole blocks of
// 16 ids, as below); false when it could not be written.
bool write_string_module(const std::string& path, const std::vector<std::pair<UINT, std::string>>& texts);

class StringModule {
public:
    using Texts = std::vector<std::pair<UINT, std::string>>;

    // Every string-table block (16 ids) that holds one of the texts is replaced as a
    // whole: the block's other strings are gone from the copy.
    StringModule(const std::string& file_name, const Texts& texts);
    ~StringModule();
    StringModule(const StringModule&) = delete;
    StringModule& operator=(const StringModule&) = delete;

    HMODULE module() const { return loaded; }

private:
    HMODULE loaded = nullptr;
};
