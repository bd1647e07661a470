// The real scanner through the USB still-image driver: the device and its pipes are
// files, the descriptor is a device I/O control.
#include <windows.h>

#include "device/transport.h"

namespace {

constexpr DWORD IOCTL_GET_DEVICE_DESCRIPTOR = 0x80002018;

TransportHandle usb_open(const char* path) {
    // The path must name a device or pipe the driver already provides, so nothing is created.
    // Failure is INVALID_HANDLE_VALUE, which a null test would miss.
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_SYSTEM, nullptr);
}

bool usb_get_device_descriptor(TransportHandle handle, DeviceDescriptor* descriptor) {
    // DeviceIoControl requires this pointer when no OVERLAPPED is given; the count is not passed
    // on.
    DWORD returned = 0;
    return DeviceIoControl(handle, IOCTL_GET_DEVICE_DESCRIPTOR, nullptr, 0, descriptor, sizeof *descriptor,
                           &returned, nullptr) != 0;
}

bool usb_write(TransportHandle handle, const void* data, uint32_t count, uint32_t* written) {
    // DWORD is a different type from uint32_t on Windows, so the count goes through a local.
    DWORD moved = 0;
    BOOL result = WriteFile(handle, data, count, &moved, nullptr);
    *written = moved;
    return result != 0;
}

bool usb_read(TransportHandle handle, void* data, uint32_t count, uint32_t* read) {
    DWORD moved = 0;
    // Blocks until the driver completes the request; success can still mean fewer than `count`
    // bytes.
    BOOL result = ReadFile(handle, data, count, &moved, nullptr);
    *read = moved;
    return result != 0;
}

bool usb_close(TransportHandle handle) { return CloseHandle(handle) != 0; }

// Filled by position, so the order must follow Transport's members.
const Transport usbscan = {usb_open, usb_get_device_descriptor, usb_write, usb_read, usb_close};

}  // namespace

const Transport& usbscan_transport() { return usbscan; }
