/*
 * Builds a copy of the source module with replaced string resources and keeps it loaded for as
 * long as the object lives. The texts are grouped into the blocks of 16 that Windows stores, and
 * each block is written whole.
 */
#include "tests/wine/bench/string_module.h"

#include <map>

#include "tests/wine/bench/bench.h"

bool write_string_module(const std::string& path, const std::vector<std::pair<UINT, std::string>>& texts) {
    if (!CopyFileA((bin_folder() + "\\QLX7K1.ds").c_str(), path.c_str(), FALSE)) return false;

    // Block b holds ids 16(b-1) .. 16(b-1)+15, each a counted UTF-16 text.
    std::map<UINT, std::vector<std::string>> blocks;
    for (const auto& [id, text] : texts) {
        // Id 35 goes to block 35 / 16 + 1 = 3, slot 35 % 16 = 3.
        auto& block = blocks[id / 16 + 1];
        block.resize(16);
        block[id % 16] = text;
    }
    HANDLE update = BeginUpdateResourceA(path.c_str(), FALSE);
    if (!update) return false;
    for (const auto& [block_id, block] : blocks) {
        std::vector<WCHAR> data;
        for (const std::string& text : block) {
            // An unused slot is written as a count of zero, which keeps later strings at their
            // positions.
            data.push_back(static_cast<WCHAR>(text.size()));
            for (char c : text) data.push_back(static_cast<WCHAR>(static_cast<unsigned char>(c)));
        }
        UpdateResourceA(update, reinterpret_cast<LPCSTR>(RT_STRING), MAKEINTRESOURCEA(block_id),
                        MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), data.data(),
                        static_cast<DWORD>(data.size() * sizeof(WCHAR)));
    }
    return EndUpdateResourceA(update, FALSE) != 0;
}

StringModule::StringModule(const std::string& file_name, const Texts& texts) {
    std::string path = test_temp_folder() + "\\" + file_name;
    // A failed write or load leaves the handle null, which module() then returns.
    if (write_string_module(path, texts)) loaded = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

StringModule::~StringModule() {
    if (loaded) FreeLibrary(loaded);
}
