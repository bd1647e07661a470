// Extras of the simulated scanner's transport beyond the seam (device/transport.h).
#pragma once

// Forgets every handle and device, as a new process would start: the next call builds
// the devices afresh from the configuration (feeder full, no scan).
void sim_reset();

// Parses a device path of the form "\\.\Usbscan<n>" or "\\.\Usbscan<n>\<pipe>" (pipe
// 0..3, case ignored); the bare device path counts as pipe 0. False for anything else.
bool sim_parse_device_path(const char* path, int* device, int* pipe);
