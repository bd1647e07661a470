// Enabling and disabling the source, and the two notifications it sends the host
// through the Source Manager.
#pragma once

// ds_state 6, then MSG_XFERREADY to the Source Manager.
void notify_xfer_ready();

// MSG_CLOSEDSREQ to the Source Manager, then the scanner's handles are closed.
void notify_close_request();

// Removes the hover help's mouse hook if it is installed (MSG_DISABLEDS, MSG_CLOSEDS).
void remove_mouse_hook();
