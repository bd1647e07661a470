// The message box every part of the source shows a string-table text with, and the
// small stack of locked memory blocks that the image code borrows.
#pragma once

#include <windows.h>

// Shows text id of the resource module in a message box titled with the application
// name: the exclamation icon for 96 and 200 to 203, the error icon otherwise, OK only.
// A missing string shows "Error Code = <id>". An insert replaces the text's first "$".
// Returns the MessageBoxA result.
int show_message(HWND owner, UINT text_id, const char* insert);

// Allocates and locks a movable block 10 bytes larger than size; null when 10 blocks
// are already held or the memory cannot be had.
void* block_alloc(SIZE_T size);

// Unlocks and frees the most recent block: 0 when it was freed or none was held,
// 1 when the free failed.
int block_free();

// The number of blocks held.
int blocks_held();
