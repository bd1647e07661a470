/*
 * Polls instead of blocking: with an empty queue the source is still offered a zeroed message, so
 * it can notify without any window traffic.
 */
#include "tests/wine/bench/host_loop.h"

TW_UINT16 wait_for_notification(ScannerSession& session, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        MSG message{};
        const bool got = PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != FALSE;
        TW_EVENT event{&message, MSG_NULL};
        if (session.call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT) {
            if (event.TWMessage != MSG_NULL) return event.TWMessage;
            // The source has consumed this message, so dispatching it too would handle it twice.
            continue;
        }
        if (got) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        } else {
            Sleep(10);
        }
    }
    return MSG_NULL;
}
