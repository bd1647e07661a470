// The scanner link seam: the few file-like operations the device code needs, with two
// implementations underneath: usbscan (the real device, Windows only) and the simulated
// scanner. The device code is written once on top of a Transport.
#pragma once

#include <cstdint>

// An open device or pipe. An open that fails returns transport_invalid_handle(), the
// value of INVALID_HANDLE_VALUE, so a stored result can be closed like any other.
using TransportHandle = void*;
inline TransportHandle transport_invalid_handle() {
    return reinterpret_cast<TransportHandle>(static_cast<intptr_t>(-1));
}

// The device descriptor as usbscan's descriptor request returns it: four 16-bit words.
struct DeviceDescriptor {
    uint16_t vendor_id;
    uint16_t product_id;
    uint16_t device_release;
    uint16_t language_id;
};
static_assert(sizeof(DeviceDescriptor) == 8, "the descriptor request answers 8 bytes");

// Each call returns the platform call's own result; write and read also report the
// number of bytes the call says it moved (0 on failure). The exchange rules decide by
// those counts, not by the results.
struct Transport {
    // Opens a path such as "\\.\Usbscan0\2" for reading and writing, shared.
    TransportHandle (*open)(const char* path);
    // The device descriptor request on an open handle.
    bool (*get_device_descriptor)(TransportHandle handle, DeviceDescriptor* descriptor);
    bool (*write)(TransportHandle handle, const void* data, uint32_t count, uint32_t* written);
    bool (*read)(TransportHandle handle, void* data, uint32_t count, uint32_t* read);
    bool (*close)(TransportHandle handle);
};

// The simulated scanner (sim/transport.cpp), portable.
const Transport& sim_transport();
// The real device through usbscan (device/usbscan.cpp), Windows only.
const Transport& usbscan_transport();
// Whether QLX7K1_SIM is set (sim/config.cpp): then the simulated scanner stands in.
bool sim_requested();

inline const Transport& select_transport() { return sim_requested() ? sim_transport() : usbscan_transport(); }
