// The open and close of the source.
#pragma once

#include <windows.h>

// One open source at a time across every process that has the module loaded.
extern volatile LONG source_in_use;

// The connected host is the scanner's companion application (its ProductName is the
// source's own name, compared case-sensitively).
extern bool host_is_companion;
