// Presses the buttons of a source's own windows for scripts: a thread waits for the
// source's main form to be shown and usable and clicks the next button of the list, as a
// user would; so "twscan --ui" can scan without anyone at the screen.
#pragma once

#include <string>
#include <vector>

// The buttons a script may press, by the word that names them.
enum class PressedButton { scan, close };

// Parses a comma-separated list of "scan" and "close"; false for anything else.
bool parse_pressed_buttons(const std::string& words, std::vector<PressedButton>* buttons);

// Starts the thread. Every press waits for the host to wait for the source and for a
// visible, enabled main form of this process (a dialog with the "&Scan" button, 718); after a Scan it waits for the form to be taken
// down before the next press. A press that finds no form within the time given is dropped
// with a message on stderr.
// The host says so while it waits in its message loop for the source's next notification:
// only then is a press taken at once and never lost in a transfer that is still running.
void set_host_waiting(bool waiting);

void start_pressing(const std::vector<PressedButton>& buttons, unsigned long timeout_ms);
void stop_pressing();
