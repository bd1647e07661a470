// The triplets of the host fuzzer: each step of a sequence is drawn from its own key, so
// that any subset of a sequence's steps replays as it ran. A step is built into a call
// (its data in guarded memory whose end touches a page that cannot be read, so that a
// read past the structure faults) and finished after the call: what the source handed
// back is checked and freed, the host's own memory freed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "twain/twain_types.h"

struct FuzzStep {
    size_t index;  // position in the generated sequence
    uint64_t key;
    std::string text;
};

// The steps of sequence `seed`.
std::vector<FuzzStep> make_sequence(uint64_t seed);

// What the steps need from the host.
struct FuzzContext {
    HWND host_window = nullptr;
    std::string out_folder;  // where the file transfers write
};

struct FuzzCall {
    TW_UINT32 dg = 0;
    TW_UINT16 dat = 0, msg = 0;
    TW_MEMREF data = nullptr;
    bool foreign = false;  // from another application's identity
    TW_IDENTITY foreign_identity{};
    int kind = 0;
    // The host's own memory, freed after the call.
    std::vector<void*> pages;
    std::vector<HGLOBAL> globals;
    HGLOBAL sent_container = nullptr;  // the host's container of DAT_CAPABILITY
    TW_UINT32 sent_native = 0;         // what the native transfer's slot held before
};

FuzzCall prepare_call(const FuzzStep& step, const FuzzContext& context);

// Checks what the source handed back and frees the call's memory; empty when all is sound.
std::string finish_call(FuzzCall& call, TW_UINT16 rc);

// Answers at once the message boxes and the modal dialogs that the source shows on this
// thread (the watch of message_boxes.h still records the boxes).
void start_fast_answers();
void stop_fast_answers();

// While set, a modal dialog other than a message box is cancelled as soon as it shows
// (a form's button pressed by a key the host passed on); the source's own forms are left
// alone.
void cancel_modal_dialogs(bool cancel);
