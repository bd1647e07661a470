/*
 * Builds a SimConfig from "key=value" text in the QLX7K1_SIM environment variable and an optional
 * control file named there. parse_sim_pairs splits the text, and sim_config_from_pairs starts from
 * the defaults and passes each pair to the matching entry of key_handlers, in order, so later
 * pairs override earlier ones. load_sim_config converts twice: once to learn the control file's
 * path, then again with the file's pairs appended, which lets the file override the environment.
 * Numbers, flags and lists that cannot be used leave their field unchanged, with no error
 * reported.
 */
#include "sim/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/transport.h"

namespace {

// Null means the process environment is read with getenv.
SimEnvironmentReader environment_reader = nullptr;

// Tested before each 4,096-byte read; whatever lies beyond the limit is ignored without an error.
constexpr size_t control_file_limit = 64 * 1024;

// Carriage returns are stripped as well, so files with Windows line ends work although entries are
// split at the newline only. A blank range gives an empty string.
std::string trimmed(const std::string& text, size_t begin, size_t end) {
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
    return text.substr(begin, end - begin);
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Decimal, or hexadecimal with 0x; the whole text must be the number.
bool parse_number(const std::string& text, uint64_t max, uint64_t* value) {
    size_t k = 0;
    unsigned base = 10;
    // A bare "0x" is too short for this test, is read as decimal and fails at the x. Signs are
    // refused too, so "-1" is no number.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        k = 2;
    }
    if (k == text.size()) return false;
    uint64_t result = 0;
    for (; k < text.size(); ++k) {
        const char c = text[k];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        // Testing before multiplying keeps result from overflowing. With max 255, "256" arrives
        // here with result 25 and digit 6; (255 - 6) / 10 is 24, so it is refused, while "255"
        // passes.
        if (result > (max - digit) / base) return false;
        result = result * base + digit;
    }
    *value = result;
    return true;
}

// Text that is no number or lies outside min..max leaves the field as it was. The cast does not
// check the field's type, so max must fit in T.
template <typename T>
void set_number(const std::string& text, uint64_t min, uint64_t max, T* field) {
    uint64_t value;
    if (parse_number(text, max, &value) && value >= min) *field = static_cast<T>(value);
}

// Any other word leaves the flag at its earlier value.
void set_flag(const std::string& text, bool* field) {
    const std::string word = lower(text);
    if (word == "1" || word == "yes" || word == "on" || word == "true") *field = true;
    else if (word == "0" || word == "no" || word == "off" || word == "false") *field = false;
}

void set_device(const std::string& text, int* field) {
    if (lower(text) == "none") *field = sim_no_device;
    else set_number(text, 0, sim_device_numbers - 1, field);
}

struct CommandName {
    const char* name;
    uint32_t bit;
};

// "all" and "1" select every command, "none" and "0" add no bits, so a key can be used like a
// plain switch. Names must be lower case, since the input is lowered before the comparison.
const CommandName command_names[] = {
    {"announce", SIM_CMD_ANNOUNCE}, {"status", SIM_CMD_STATUS},         {"end", SIM_CMD_END},
    {"geometry", SIM_CMD_GEOMETRY}, {"parameters", SIM_CMD_PARAMETERS}, {"ext_status", SIM_CMD_EXT_STATUS},
    {"read", SIM_CMD_READ},         {"all", SIM_CMD_ALL},               {"1", SIM_CMD_ALL},
    {"none", 0},                    {"0", 0},
};

// A comma-separated list of command names; one unknown name makes the list unusable.
void set_commands(const std::string& text, uint32_t* field) {
    // The bits are gathered here and stored only at the end, so an unknown name leaves the field
    // untouched. The list replaces the earlier mask rather than adding to it; an empty list clears
    // it.
    uint32_t mask = 0;
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find(',', begin);
        if (end == std::string::npos) end = text.size();
        const std::string name = lower(trimmed(text, begin, end));
        // Empty items are skipped, so "read,,status," means the same as "read,status".
        if (!name.empty()) {
            const CommandName* found = nullptr;
            for (const CommandName& entry : command_names)
                if (name == entry.name) found = &entry;
            if (!found) return;
            mask |= found->bit;
        }
        begin = end + 1;
    }
    *field = mask;
}

// "line pixels,lines,image width,image length", each 0..65535, or none for the geometry
// the area gives.
void set_geometry(const std::string& text, SimConfig* config) {
    if (lower(text) == "none") {
        // The stored numbers stay; only the flag that puts them to use is cleared.
        config->fixed_geometry = false;
        return;
    }
    // All four numbers are parsed before the config is touched, so a bad or short list cannot
    // leave a half-changed geometry.
    uint64_t words[4];
    size_t count = 0, begin = 0;
    for (;;) {
        size_t end = text.find(',', begin);
        if (end == std::string::npos) end = text.size();
        // The count is tested first, which keeps a fifth number from being written past the array.
        // Unlike in the command lists, an empty item fails here, so "10,20,30," is refused.
        if (count == 4 || !parse_number(trimmed(text, begin, end), 0xFFFF, &words[count])) return;
        ++count;
        if (end == text.size()) break;
        begin = end + 1;
    }
    if (count != 4) return;
    config->geometry.line_pixels = static_cast<uint16_t>(words[0]);
    config->geometry.line_count = static_cast<uint16_t>(words[1]);
    config->geometry.image_width = static_cast<uint16_t>(words[2]);
    config->geometry.image_length = static_cast<uint16_t>(words[3]);
    config->fixed_geometry = true;
}

using Setter = void (*)(const std::string& value, SimConfig* config);

// The setters are lambdas without captures or plain functions, so both fit a function pointer.
// Keys must be lower case, because parse_sim_pairs lowers the keys it reads while the lookup
// compares exactly.
struct KeyHandler {
    const char* key;
    Setter set;
};

// The keys the simulator understands; the first six are the fixed ones that other
// programs use.
const KeyHandler key_handlers[] = {
    {"image", [](const std::string& v, SimConfig* c) { c->image = v; }},
    {"adf", [](const std::string& v, SimConfig* c) { set_number(v, 0, 99999, &c->adf_pages); }},
    {"status", [](const std::string& v, SimConfig* c) { set_number(v, 0, 255, &c->status); }},
    {"device", [](const std::string& v, SimConfig* c) { set_device(v, &c->device); }},
    {"pid", [](const std::string& v, SimConfig* c) { set_number(v, 0, 0xFFFF, &c->pid); }},
    {"control", [](const std::string& v, SimConfig* c) { c->control = v; }},
    {"vid", [](const std::string& v, SimConfig* c) { set_number(v, 0, 0xFFFF, &c->vid); }},
    {"device2", [](const std::string& v, SimConfig* c) { set_device(v, &c->second_device); }},
    {"pid2", [](const std::string& v, SimConfig* c) { set_number(v, 0, 0xFFFF, &c->second_pid); }},
    {"silent", [](const std::string& v, SimConfig* c) { set_device(v, &c->silent_device); }},
    {"record", [](const std::string& v, SimConfig* c) { c->record = v; }},
    {"ext_jam", [](const std::string& v, SimConfig* c) { set_flag(v, &c->ext_jam); }},
    {"no_answer", [](const std::string& v, SimConfig* c) { set_commands(v, &c->no_answer); }},
    {"short", [](const std::string& v, SimConfig* c) { set_commands(v, &c->short_reply); }},
    {"write_fail", [](const std::string& v, SimConfig* c) { set_commands(v, &c->write_fail); }},
    {"call_fails", [](const std::string& v, SimConfig* c) { set_commands(v, &c->call_fails); }},
    {"read_fail", [](const std::string& v, SimConfig* c) { set_number(v, 0, 0xFFFFFFFF, &c->read_fail); }},
    {"read_status", [](const std::string& v, SimConfig* c) { set_number(v, 0, 0xFFFFFFFF, &c->read_status); }},
    {"read_status_value", [](const std::string& v, SimConfig* c) { set_number(v, 1, 255, &c->read_status_value); }},
    {"unplug", [](const std::string& v, SimConfig* c) { set_flag(v, &c->unplug); }},
    {"unplug_read", [](const std::string& v, SimConfig* c) { set_number(v, 0, 0xFFFFFFFF, &c->unplug_read); }},
    {"rate", [](const std::string& v, SimConfig* c) { set_number(v, 0, 1000000000000ull, &c->rate); }},
    {"geometry", set_geometry},
    {"line_pad", [](const std::string& v, SimConfig* c) { set_number(v, 1, 4096, &c->line_multiple); }},
};

// Appends to text without clearing it, so callers pass an empty string. False means the file could
// not be opened.
bool read_text_file(const std::string& path, std::string* text) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char chunk[4096];
    size_t got;
    while (text->size() < control_file_limit && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text->append(chunk, got);
    std::fclose(file);
    return true;
}

}  // namespace

SimPairs parse_sim_pairs(const std::string& text) {
    SimPairs pairs;
    size_t begin = 0;
    while (begin < text.size()) {
        // Semicolon and newline both end an entry, so the same parser serves the one-line variable
        // and the control file. A value therefore cannot contain a semicolon.
        size_t end = text.find_first_of(";\n", begin);
        if (end == std::string::npos) end = text.size();
        const size_t equals = text.find('=', begin);
        // The search for '=' runs past the current entry: in "foo;adf=3" it finds the one at 7
        // although "foo" ends at 3. Without the second test, foo would take part of the next
        // entry. Only the first '=' splits, so values may contain more.
        if (equals != std::string::npos && equals < end) {
            std::string key = lower(trimmed(text, begin, equals));
            // A key starting with # marks a comment, but only up to the next separator: "# x;
            // adf=3" still sets adf.
            if (!key.empty() && key[0] != '#') pairs.emplace_back(std::move(key), trimmed(text, equals + 1, end));
        }
        begin = end + 1;
    }
    return pairs;
}

// Unknown keys are ignored. When a key is repeated, the last usable value stands: "adf=3;adf=x"
// gives 3.
SimConfig sim_config_from_pairs(const SimPairs& pairs) {
    SimConfig config;
    for (const auto& pair : pairs)
        for (const KeyHandler& handler : key_handlers)
            if (pair.first == handler.key) handler.set(pair.second, &config);
    return config;
}

// Passing null returns to getenv.
void sim_set_environment_reader(SimEnvironmentReader reader) { environment_reader = reader; }

const char* sim_environment_value() {
    return environment_reader ? environment_reader("QLX7K1_SIM") : std::getenv("QLX7K1_SIM");
}

// Only null counts as absent; a value that is present but empty still asks for the simulator, with
// default settings.
bool sim_requested() { return sim_environment_value() != nullptr; }

bool load_sim_config(SimConfig* config) {
    const char* value = sim_environment_value();
    if (!value) {
        *config = SimConfig();
        return false;
    }
    SimPairs pairs = parse_sim_pairs(value);
    const SimConfig from_environment = sim_config_from_pairs(pairs);
    std::string control_text;
    // A control file that cannot be opened is passed over, and the environment's settings apply
    // alone.
    if (!from_environment.control.empty() && read_text_file(from_environment.control, &control_text)) {
        // The file's own control key is dropped, so files cannot chain and config keeps the path
        // that was really used. With "adf=3" in the environment and "adf=5" in the file, the
        // result is 5.
        for (auto& pair : parse_sim_pairs(control_text))
            if (pair.first != "control") pairs.push_back(std::move(pair));
    }
    *config = sim_config_from_pairs(pairs);
    return true;
}
