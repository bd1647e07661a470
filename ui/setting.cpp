#include "ui/setting.h"

int setting_creating = 0;

// The forms' own handling (the main form, the preview and its scan area) is built on
// this procedure; until then the dialog manager's defaults apply.
extern "C" INT_PTR WINAPI Setting(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
