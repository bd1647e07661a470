// The simulated scanner behind the transport seam: device paths map to simulated
// device numbers, handles to a device and one of its pipes. The configuration (and its
// control file) is looked at again on every call, so devices come and go, change their
// ids or their faults between two calls.
#include <algorithm>
#include <memory>
#include <mutex>

#include "device/transport.h"
#include "sim/device.h"
#include "sim/record.h"
#include "sim/transport.h"

namespace {

constexpr int control_pipe = 0, command_pipe = 2, reply_pipe = 3;
// Only this many bytes of a write appear in its record line, as 512 hex digits, which stay within
// the 1023 that sim_recorded_blocks reads; the written count is recorded in full.
constexpr uint32_t recorded_bytes_limit = 256;

// A slot outlives the device in it, so the generation can tell a device that came back from the
// one a handle was opened on.
struct DeviceSlot {
    std::unique_ptr<SimDevice> device;  // null while absent
    uint32_t generation = 0;            // counts the times the device went away
    bool pulled = false;                // pulled out at a data read (unplug_read)
};

// The address of a slot in the registry's array is the handle callers receive; device and pipe
// mean something only while open is true.
struct HandleSlot {
    bool open = false;
    int device = 0;
    int pipe = 0;
    uint32_t generation = 0;
};

// All of the simulator's process-wide state.
struct SimRegistry {
    std::mutex lock;
    SimConfig config;
    bool seen_config = false;
    std::string environment;  // the QLX7K1_SIM text that config was made from
    DeviceSlot devices[sim_device_numbers];
    HandleSlot handles[256];
};

SimRegistry& registry() {
    static SimRegistry instance;
    return instance;
}

// Brings the devices in line with the current configuration.
void refresh(SimRegistry& r) {
    SimConfig config;
    // The variable's pairs are parsed again only when its text has changed; a control
    // file is read at every call.
    const char* value = sim_environment_value();
    // The cached configuration is reused only when the variable is set and unchanged and no
    // control file is named; otherwise everything is loaded again.
    if (r.seen_config && value && r.config.control.empty() && r.environment == value) {
        config = r.config;
    } else {
        load_sim_config(&config);
        r.environment = value ? value : "";
    }
    // A change to either unplug setting plugs pulled devices back in. The test has to come before
    // r.config is overwritten, or there would be nothing to compare with.
    if (r.seen_config && (config.unplug != r.config.unplug || config.unplug_read != r.config.unplug_read))
        for (DeviceSlot& slot : r.devices) slot.pulled = false;
    r.config = config;
    r.seen_config = true;
    for (int n = 0; n < sim_device_numbers; ++n) {
        DeviceSlot& slot = r.devices[n];
        // When both settings name the same number the first wins, so that slot takes config.pid
        // and not second_pid.
        const bool first = n == config.device, second = !first && n == config.second_device;
        const bool present = (first || second) && !config.unplug && !slot.pulled;
        if (!present) {
            if (slot.device) {
                slot.device.reset();
                ++slot.generation;
            }
            continue;
        }
        if (!slot.device) slot.device = std::make_unique<SimDevice>();
        SimConfig own = config;
        if (n == config.silent_device) own.no_answer = SIM_CMD_ALL;
        slot.device->configure(own, first ? config.pid : config.second_pid);
    }
}

// The handle's slot, or null for anything this simulator did not hand out.
HandleSlot* find_handle(SimRegistry& r, TransportHandle handle) {
    // The handle is compared by address and not dereferenced, so a stray pointer simply finds no
    // slot.
    for (HandleSlot& slot : r.handles)
        if (&slot == handle) return slot.open ? &slot : nullptr;
    return nullptr;
}

// The device behind an open handle, or null when it has gone since the handle was opened.
SimDevice* live_device(SimRegistry& r, const HandleSlot* slot) {
    if (!slot) return nullptr;
    DeviceSlot& device = r.devices[slot->device];
    // A handle opened at generation 0 stays dead once the device has gone and come back as
    // generation 1, even though the slot holds a device again.
    return device.device && device.generation == slot->generation ? device.device.get() : nullptr;
}

// An unknown or closed handle reads "- -"; one whose device has gone keeps its pipe, as in "- 2".
std::string place(const HandleSlot* slot, bool live) {
    if (!slot) return "- -";
    return (live ? std::to_string(slot->device) : std::string("-")) + " " + std::to_string(slot->pipe);
}

TransportHandle sim_open(const char* path) {
    SimRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    refresh(r);
    int device, pipe;
    TransportHandle result = transport_invalid_handle();
    // A successful parse keeps the number below sim_device_numbers, so it can index the slots at
    // once. With all 256 handles open the loop finds no slot and the invalid handle is returned.
    if (path && sim_parse_device_path(path, &device, &pipe) && r.devices[device].device) {
        for (HandleSlot& slot : r.handles) {
            if (slot.open) continue;
            slot = {true, device, pipe, r.devices[device].generation};
            result = &slot;
            break;
        }
    }
    sim_record(r.config.record, "open " + std::string(path ? path : "(null)") + " " +
                                    (result != transport_invalid_handle() ? std::to_string(device) : "-"));
    return result;
}

bool sim_get_device_descriptor(TransportHandle handle, DeviceDescriptor* descriptor) {
    SimRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    refresh(r);
    HandleSlot* slot = find_handle(r, handle);
    SimDevice* device = live_device(r, slot);
    sim_record(r.config.record, "descriptor " + (device ? std::to_string(slot->device) : std::string("-")));
    if (!device || !descriptor) return false;
    *descriptor = device->descriptor();
    return true;
}

bool sim_write(TransportHandle handle, const void* data, uint32_t count, uint32_t* written) {
    SimRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    refresh(r);
    if (written) *written = 0;
    HandleSlot* slot = find_handle(r, handle);
    SimDevice* device = live_device(r, slot);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    SimDevice::WriteOutcome outcome = {false, 0, nullptr, false};
    // The preset outcome is a failure with nothing written; it stands unless the handle is live,
    // on the command pipe, and has data or a count of 0.
    if (device && slot->pipe == command_pipe && (bytes || count == 0)) outcome = device->receive(bytes, count);
    if (!r.config.record.empty())
        sim_record(r.config.record, "write " + place(slot, device != nullptr) + " " + std::to_string(outcome.written) +
                                        " " + (bytes ? sim_hex(bytes, std::min(count, recorded_bytes_limit)) : ""));
    if (outcome.refusal)
        sim_record(r.config.record, "refused " + std::to_string(slot->device) + " " + outcome.refusal);
    // outcome is a copy, so its count and result remain usable after the device is destroyed here.
    // The pulled flag keeps refresh from building a new device at the next call, and the new
    // generation kills the open handles.
    if (outcome.pulled) {
        DeviceSlot& pulled = r.devices[slot->device];
        pulled.pulled = true;
        pulled.device.reset();
        ++pulled.generation;
        sim_record(r.config.record, "unplugged " + std::to_string(slot->device));
    }
    if (written) *written = outcome.written;
    return outcome.result;
}

bool sim_read(TransportHandle handle, void* data, uint32_t count, uint32_t* read) {
    SimRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    refresh(r);
    if (read) *read = 0;
    HandleSlot* slot = find_handle(r, handle);
    SimDevice* device = live_device(r, slot);
    uint32_t delivered = 0;
    bool result = false;
    if (device && slot->pipe == reply_pipe && (data || count == 0))
        result = device->reply(static_cast<uint8_t*>(data), count, &delivered);
    if (!r.config.record.empty())
        sim_record(r.config.record, "read " + place(slot, device != nullptr) + " " + std::to_string(count) + " " +
                                        std::to_string(delivered));
    if (read) *read = delivered;
    return result;
}

// Works without refresh, so closing changes no device and records to the file named by the last
// loaded configuration. A handle whose device has gone still closes with true.
bool sim_close(TransportHandle handle) {
    SimRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    HandleSlot* slot = find_handle(r, handle);
    const SimDevice* device = live_device(r, slot);
    sim_record(r.config.record, "close " + place(slot, device != nullptr));
    if (!slot) return false;
    slot->open = false;
    return true;
}

const Transport sim_transport_table = {sim_open, sim_get_device_descriptor, sim_write, sim_read, sim_close};

// The prefix must be given in lowercase, as only the text is folded. text moves past the prefix on
// a full match and stays put otherwise; a shorter text stops at its terminator.
bool lower_prefix(const char*& text, const char* prefix) {
    const char* p = text;
    for (; *prefix; ++prefix, ++p) {
        const char c = *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
        if (c != *prefix) return false;
    }
    text = p;
    return true;
}

}  // namespace

const Transport& sim_transport() { return sim_transport_table; }

bool sim_parse_device_path(const char* path, int* device, int* pipe) {
    const char* p = path;
    if (!lower_prefix(p, "\\\\.\\usbscan")) return false;
    // The device number as "%d" writes it: no sign, no leading zero.
    if (*p < '0' || *p > '9' || (p[0] == '0' && p[1] >= '0' && p[1] <= '9')) return false;
    int number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + (*p - '0');
        // Checked after each digit, so a long run of digits is turned down before number can
        // overflow.
        if (number >= sim_device_numbers) return false;
    }
    int pipe_number = control_pipe;
    if (*p == '\\') {
        // Exactly one digit may follow the backslash; p[2] is read only once p[1] is known to be a
        // digit, so the test stays inside the string.
        if (p[1] < '0' || p[1] > '3' || p[2] != '\0') return false;
        pipe_number = p[1] - '0';
    } else if (*p != '\0') {
        return false;
    }
    *device = number;
    *pipe = pipe_number;
    return true;
}

void sim_reset() {
    SimRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (DeviceSlot& slot : r.devices) {
        slot.device.reset();
        slot.pulled = false;
        ++slot.generation;
    }
    for (HandleSlot& slot : r.handles) slot.open = false;
    // Makes the next refresh load the configuration afresh instead of reusing or comparing the old
    // one.
    r.seen_config = false;
}
