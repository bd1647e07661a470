// The message boxes a source shows while twscan runs: a watcher thread reads each one's
// caption and text and answers it, so that an unattended scan never waits for a click
// and what the source said can be printed beside the TWAIN result.
#pragma once

#include <string>
#include <vector>

struct SourceMessage {
    std::string caption;
    std::string text;
};

void start_source_message_watch();
void stop_source_message_watch();

// The boxes answered since the last call, oldest first.
std::vector<SourceMessage> take_source_messages();

// The boxes answered since the last call as one text: `"caption: text"` each, separated
// by "; "; empty when there were none.
std::string source_messages_text();
