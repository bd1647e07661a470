// The simulated scanner's configuration: the QLX7K1_SIM text and its control file. The
// input up to its first NUL is the variable; what follows, when there is a NUL, is the
// control file, which the variable then names.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sim/config.h"

namespace {

// Kept at namespace scope because fuzz_environment hands out a pointer into it, which changing the
// string may leave dangling.
std::string environment_text;

// The null for other names reads as an unset variable.
const char* fuzz_environment(const char* name) {
    return std::strcmp(name, "QLX7K1_SIM") == 0 ? environment_text.c_str() : nullptr;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void check_pairs(const SimPairs& pairs) {
    for (const auto& [key, value] : pairs) {
        FUZZ_CHECK(!key.empty() && key[0] != '#');
        FUZZ_CHECK(!blank(key.front()) && !blank(key.back()));
        // An '=' is barred from keys but not from values, so a pair has to be split at its first
        // '='.
        FUZZ_CHECK(key.find_first_of(";\n=") == std::string::npos);
        for (char c : key) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
        FUZZ_CHECK(value.find_first_of(";\n") == std::string::npos);
        FUZZ_CHECK(value.empty() || (!blank(value.front()) && !blank(value.back())));
    }
}

bool device_number(int device) { return device == sim_no_device || (device >= 0 && device < sim_device_numbers); }

// Every value inside the range its key allows.
void check_config(const SimConfig& c) {
    FUZZ_CHECK(c.adf_pages >= 0 && c.adf_pages <= 99999);
    FUZZ_CHECK(c.status >= 0 && c.status <= 255);
    FUZZ_CHECK(device_number(c.device) && device_number(c.second_device) && device_number(c.silent_device));
    FUZZ_CHECK(c.read_status_value >= 1 && c.read_status_value <= 255);
    FUZZ_CHECK(c.rate <= 1000000000000ull);
    FUZZ_CHECK(c.line_multiple >= 1 && c.line_multiple <= 4096);
    // Each of these is a set of command bits, so a bit outside SIM_CMD_ALL would name no command.
    for (uint32_t mask : {c.no_answer, c.short_reply, c.write_fail, c.call_fails})
        FUZZ_CHECK((mask & ~uint32_t{SIM_CMD_ALL}) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile control("sim-control-fuzz");
    const char* text = reinterpret_cast<const char*>(data);
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    environment_text.assign(text, nul ? size_t(nul - data) : size);

    // Parsed directly first, so the input's own text is checked before a control pair is added to
    // it.
    const SimPairs pairs = parse_sim_pairs(environment_text);
    check_pairs(pairs);
    check_config(sim_config_from_pairs(pairs));

    // For the input "a=1", NUL, "b=2" the NUL is at 3, start is 4 and 3 bytes go to the control
    // file. A NUL in last place gives an empty file.
    if (nul) {
        const size_t start = size_t(nul - data) + 1;
        control.write(data + start, size - start);
        // Added last: the check of config.control below holds only if this pair wins over a
        // control key in the input.
        environment_text += ";control=" + control.path();
        // Built with an explicit length, since the control bytes may hold more NULs.
        check_pairs(parse_sim_pairs(std::string(text + start, size - start)));
    }
    sim_set_environment_reader(fuzz_environment);
    SimConfig config;
    FUZZ_CHECK(load_sim_config(&config));
    check_config(config);
    if (nul) FUZZ_CHECK(config.control == control.path());
    sim_set_environment_reader(nullptr);
    return 0;
}
