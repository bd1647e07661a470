// Watches the message boxes of the test process: a thread finds each one, records its
// caption, text and icon, and answers it. A test takes the records and asserts the
// exact sequence; a box that no test took fails the test that showed it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct MessageBoxRecord {
    std::string caption;
    std::string text;
    UINT icon;  // MB_ICONERROR, MB_ICONEXCLAMATION, MB_ICONQUESTION, MB_ICONINFORMATION or 0
};

void start_message_box_watch();
void stop_message_box_watch();

// The boxes shown since the last call, oldest first.
std::vector<MessageBoxRecord> take_message_boxes();

// The button that answers the next boxes (IDOK by default, or IDYES, IDNO, IDCANCEL ...).
void set_message_box_answer(int button_id);
