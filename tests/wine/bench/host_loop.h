// A host's message loop with the source enabled with its user interface.
#pragma once

#include "tests/wine/bench/scanner_session.h"

// Every message through MSG_PROCESSEVENT, the others dispatched, until the source
// notifies (MSG_XFERREADY, MSG_CLOSEDSREQ); MSG_NULL when nothing came in time.
TW_UINT16 wait_for_notification(ScannerSession& session, DWORD milliseconds = 20000);
