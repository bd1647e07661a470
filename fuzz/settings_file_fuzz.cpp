// The settings file "ZJXXXX.ini" and the adjustment file "QM4471.MAP" as the source reads
// them when it opens, over memory (fuzz/shim/windows.h). The first input byte chooses the
// user's language (bit 0: Japanese, else English US) and whether the temporary folder is
// found (bit 1 clear); the text up to the next NUL is the settings file, "key=value" a line,
// as the profile functions take it; the bytes after that NUL, when there is one, are the
// adjustment file. Every value loaded must lie in its range, and saving what was loaded and
// loading it again must give the same records.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "config/adjustment_file.h"
#include "config/settings_file.h"
#include "config/temp_folder.h"
#include "fuzz/fuzz_support.h"
#include "imaging/adjustments.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

SourceState source;
ModuleValues module_values;

namespace {

const char folder[] = "C:\\TEMP\\";
const char settings_path[] = "C:\\TEMP\\ZJXXXX.ini";
const char adjustment_path[] = "C:\\TEMP\\QM4471.MAP";
const char section[] = "QLX7K1";

// The keys in the order of SettingsKey.
const char* const key_texts[] = {"Mode", "Resolution", "Automatic", "Rotation", "Sharp", "Unit", "Top",
                                 "Bottom", "Left", "Right", "Width", "Length", "Model", "Original Size"};

struct Disk {
    bool temp_path = true;
    LANGID language = 0x0409;
    std::map<std::string, std::string> settings;  // the section's keys; an empty map: no file
    bool adjustment_present = false;
    std::vector<uint8_t> adjustment;
};
Disk disk;

// The one open file: the adjustment file, for reading or for writing.
struct OpenFile {
    bool open = false;
    size_t position = 0;
};
OpenFile open_file;
HANDLE const file_handle = reinterpret_cast<HANDLE>(uintptr_t{0x1000});

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
    return text.substr(begin, end - begin);
}

void read_settings_text(const std::string& text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(begin, end - begin);
        const size_t equals = line.find('=');
        if (equals != std::string::npos) {
            const std::string key = trimmed(line.substr(0, equals));
            if (!key.empty() && disk.settings.find(key) == disk.settings.end())
                disk.settings[key] = trimmed(line.substr(equals + 1));
        }
        begin = end + 1;
    }
}

bool same_key(const char* a, const std::string& b) { return strcasecmp(a, b.c_str()) == 0; }

const std::string* find_key(LPCSTR key) {
    for (const auto& [name, value] : disk.settings)
        if (same_key(key, name)) return &value;
    return nullptr;
}

}  // namespace

// The temporary folder and the Win32 calls of the shim.
double find_temp_folder() { return 1e6; }
const char* temp_folder() { return folder; }

HCURSOR SetCursor(HCURSOR cursor) { return cursor; }
LANGID GetUserDefaultLangID() { return disk.language; }

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    if (!disk.temp_path) return 0;
    const DWORD length = sizeof folder - 1;
    if (size > length) std::memcpy(buffer, folder, sizeof folder);
    return size > length ? length : length + 1;
}

DWORD GetPrivateProfileStringA(LPCSTR sect, LPCSTR key, LPCSTR fallback, LPSTR out, DWORD size, LPCSTR path) {
    FUZZ_CHECK(std::strcmp(path, settings_path) == 0 && std::strcmp(sect, section) == 0 && size > 0);
    const std::string* value = find_key(key);
    const std::string text = value ? *value : std::string(fallback ? fallback : "");
    const size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
    return static_cast<DWORD>(length);
}

// As Wine reads a number: blanks, a sign, a 0x / 0o / 0b base, digits up to the first
// other character, wrapping in 32 bits; an empty or missing value gives the fallback.
UINT GetPrivateProfileIntA(LPCSTR sect, LPCSTR key, int fallback, LPCSTR path) {
    char text[30];
    if (GetPrivateProfileStringA(sect, key, "", text, sizeof text, path) == 0) return static_cast<UINT>(fallback);
    const char* at = text;
    while (*at == ' ' || *at == '\t') ++at;
    bool negative = false;
    if (*at == '+' || *at == '-') negative = *at++ == '-';
    uint32_t base = 10;
    if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) base = 16, at += 2;
    else if (at[0] == '0' && (at[1] == 'o' || at[1] == 'O')) base = 8, at += 2;
    else if (at[0] == '0' && (at[1] == 'b' || at[1] == 'B')) base = 2, at += 2;
    uint32_t value = 0;
    for (;; ++at) {
        uint32_t digit;
        if (*at >= '0' && *at <= '9') digit = static_cast<uint32_t>(*at - '0');
        else if (*at >= 'a' && *at <= 'f') digit = static_cast<uint32_t>(*at - 'a' + 10);
        else if (*at >= 'A' && *at <= 'F') digit = static_cast<uint32_t>(*at - 'A' + 10);
        else break;
        if (digit >= base) break;
        value = value * base + digit;
    }
    return negative ? 0u - value : value;
}

BOOL WritePrivateProfileStringA(LPCSTR sect, LPCSTR key, LPCSTR value, LPCSTR path) {
    FUZZ_CHECK(std::strcmp(path, settings_path) == 0);
    if (!sect) return 1;  // the flush
    FUZZ_CHECK(std::strcmp(sect, section) == 0 && key && value);
    for (auto& [name, text] : disk.settings)
        if (same_key(key, name)) {
            text = value;
            return 1;
        }
    disk.settings[key] = value;
    return 1;
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD, HANDLE) {
    FUZZ_CHECK(std::strcmp(path, adjustment_path) == 0 && !open_file.open);
    if (access == GENERIC_READ) {
        FUZZ_CHECK(disposition == OPEN_EXISTING);
        if (!disk.adjustment_present) return INVALID_HANDLE_VALUE;
    } else {
        FUZZ_CHECK(access == GENERIC_WRITE && disposition == CREATE_ALWAYS);
        disk.adjustment_present = true;
        disk.adjustment.clear();
    }
    open_file = {true, 0};
    return file_handle;
}

// Reads come in pieces of at most 1,000 bytes, as a file system may give them.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, LPDWORD done, OVERLAPPED*) {
    FUZZ_CHECK(file == file_handle && open_file.open);
    size_t n = disk.adjustment.size() - open_file.position;
    if (n > count) n = count;
    if (n > 1000) n = 1000;
    if (n > 0) std::memcpy(buffer, disk.adjustment.data() + open_file.position, n);
    open_file.position += n;
    *done = static_cast<DWORD>(n);
    return 1;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, LPDWORD done, OVERLAPPED*) {
    FUZZ_CHECK(file == file_handle && open_file.open);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    disk.adjustment.insert(disk.adjustment.end(), bytes, bytes + count);
    *done = count;
    return 1;
}

BOOL CloseHandle(HANDLE file) {
    FUZZ_CHECK(file == file_handle && open_file.open);
    open_file.open = false;
    return 1;
}

BOOL DeleteFileA(LPCSTR path) {
    FUZZ_CHECK(std::strcmp(path, adjustment_path) == 0 && !open_file.open);
    const bool was = disk.adjustment_present;
    disk.adjustment_present = false;
    disk.adjustment.clear();
    return was;
}

namespace {

// The user part of the scan settings inside the ranges the rest of the source relies on.
void check_scan_settings(const ScanSettings& s) {
    FUZZ_CHECK(s.paper_index >= 0 && s.paper_index <= 8);
    FUZZ_CHECK(s.scan_mode == 0 || s.scan_mode == 1 || s.scan_mode == 2 || s.scan_mode == 5);
    FUZZ_CHECK(s.resolution >= 1 && s.resolution <= 600);
    FUZZ_CHECK(s.manual_mode == 0 || s.manual_mode == 1);
    FUZZ_CHECK(s.rotation >= 0 && s.rotation <= 2);
    FUZZ_CHECK(s.sharpness >= -2 && s.sharpness <= 3);
    FUZZ_CHECK(s.unit >= 0 && s.unit <= 2);
    FUZZ_CHECK(s.model == 0);
    FUZZ_CHECK(0 <= s.area_left && s.area_left < s.area_right && s.area_right <= s.bed_width);
    FUZZ_CHECK(0 <= s.area_top && s.area_top < s.area_bottom && s.area_bottom <= s.bed_length);
    FUZZ_CHECK(s.area_width == s.area_right - s.area_left && s.area_length == s.area_bottom - s.area_top);
    FUZZ_CHECK(s.scan_type == s.scan_mode && s.paper_code == paper_code_for(s.paper_index));
    FUZZ_CHECK(s.resolution_index == resolution_index_for(s.resolution));
    FUZZ_CHECK(s.x_resolution == s.resolution && s.y_resolution == s.resolution);
}

bool same_user_settings(const ScanSettings& a, const ScanSettings& b) {
    return a.paper_index == b.paper_index && a.scan_mode == b.scan_mode && a.resolution == b.resolution &&
           a.manual_mode == b.manual_mode && a.rotation == b.rotation && a.sharpness == b.sharpness &&
           a.unit == b.unit && a.area_left == b.area_left && a.area_top == b.area_top &&
           a.area_right == b.area_right && a.area_bottom == b.area_bottom && a.model == b.model;
}

void start_records() {
    scan_settings = ScanSettings{};
    adjustments = AdjustmentSettings{};
    for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
    adjustments.curve_graph_rect = default_curve_rect;
    adjustments.curve_points_rect = default_curve_rect;
    reset_adjustments();
    std::memset(packed_hue_saturation, 0, packed_hue_saturation_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::snprintf(module_values.app_name, sizeof module_values.app_name, "%s", section);
    for (size_t k = 0; k < sizeof key_texts / sizeof key_texts[0]; ++k)
        std::snprintf(module_values.key_names[k], sizeof module_values.key_names[k], "%s", key_texts[k]);

    disk = Disk{};
    disk.language = data[0] & 1 ? 0x0411 : 0x0409;
    disk.temp_path = (data[0] & 2) == 0;
    const uint8_t* rest = data + 1;
    const size_t rest_size = size - 1;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(rest, 0, rest_size));
    const size_t text_size = nul ? size_t(nul - rest) : rest_size;
    if (disk.temp_path) read_settings_text(std::string(reinterpret_cast<const char*>(rest), text_size));
    if (nul) {
        disk.adjustment_present = true;
        disk.adjustment.assign(nul + 1, rest + rest_size);
    }

    start_records();
    load_settings();
    FUZZ_CHECK(!open_file.open);
    check_scan_settings(scan_settings);
    const ScanSettings loaded = scan_settings;
    uint8_t loaded_file[adjustment_file_bytes];
    store_adjustments(loaded_file);

    save_settings();
    FUZZ_CHECK(!open_file.open);
    if (disk.adjustment_present) FUZZ_CHECK(disk.adjustment.size() == adjustment_file_bytes);

    start_records();
    load_settings();
    check_scan_settings(scan_settings);
    FUZZ_CHECK(same_user_settings(scan_settings, loaded));
    uint8_t reloaded_file[adjustment_file_bytes];
    store_adjustments(reloaded_file);
    FUZZ_CHECK(std::memcmp(loaded_file, reloaded_file, adjustment_file_bytes) == 0);
    return 0;
}
