// show_message and the block stack.
#include "acquire/messages.h"

#include <cstdio>
#include <cstring>

#include "twain/state.h"

namespace {

// Shows string-table texts in a message box and keeps a last-in, first-out stack of locked global
// memory blocks. Message text is built in fixed local buffers and cut to fit. The stack is one
// array and count shared by its callers, so blocks must be freed in reverse order of taking.
constexpr int message_chars = 128;  // a string-table text, as shown
constexpr int inserted_chars = 192; // the text with its insert
constexpr int max_blocks = 10;
constexpr SIZE_T block_slack = 10;

HGLOBAL blocks[max_blocks];
int block_count = 0;

UINT icon_for(UINT text_id) {
    return (text_id == 96 || (text_id >= 200 && text_id <= 203)) ? MB_ICONEXCLAMATION : MB_ICONERROR;
}

// Appends at most the room left of a buffer of inserted_chars characters.
void append_bounded(char* text, const char* part, size_t part_length) {
    // With 150 characters held and a part of 60, room is 42: 42 are copied and the terminator
    // lands at index 192, the last of the caller's 193 bytes.
    size_t length = std::strlen(text);
    size_t room = inserted_chars - length;
    if (part_length > room) part_length = room;
    std::memcpy(text + length, part, part_length);
    text[length + part_length] = '\0';
}

}  // namespace

int show_message(HWND owner, UINT text_id, const char* insert) {
    char text[message_chars + 1];
    if (LoadStringA(text_module(), text_id, text, sizeof text) <= 0)
        std::snprintf(text, sizeof text, "Error Code = %d", static_cast<int>(text_id));

    char shown[inserted_chars + 1] = {};
    const char* dollar = insert ? std::strchr(text, '$') : nullptr;
    if (dollar) {
        append_bounded(shown, text, static_cast<size_t>(dollar - text));
        append_bounded(shown, insert, std::strlen(insert));
        append_bounded(shown, dollar + 1, std::strlen(dollar + 1));
    } else {
        std::strcpy(shown, text);
    }
    return MessageBoxA(owner, shown, module_values.app_name, MB_OK | icon_for(text_id));
}

void* block_alloc(SIZE_T size) {
    if (block_count == max_blocks) return nullptr;
    // A size within 10 of the maximum would wrap in the sum below and allocate a tiny block.
    if (size > static_cast<SIZE_T>(-1) - block_slack) return nullptr;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size + block_slack);
    if (!block) return nullptr;
    void* pointer = GlobalLock(block);
    if (!pointer) {
        GlobalFree(block);
        return nullptr;
    }
    blocks[block_count++] = block;
    return pointer;
}

int block_free() {
    if (block_count == 0) return 0;
    // The count drops first, so a block whose free fails leaves the stack too.
    HGLOBAL block = blocks[--block_count];
    GlobalUnlock(block);
    return GlobalFree(block) == nullptr ? 0 : 1;
}

int blocks_held() { return block_count; }
