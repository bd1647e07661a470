// A dialog template of a module's resources, read back item by item, so that tests
// can check the compiled script against the design's numbers.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct TemplateItem {
    std::string window_class;  // "Button", "Static", ... or the class name given
    int id;                    // -1 for 0xffff
    std::string text;
    DWORD style;
    int x, y, cx, cy;
};

struct DialogTemplate {
    bool found = false;
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    int point_size = 0;
    std::string font;
    std::vector<TemplateItem> items;
};

// Reads a DIALOG (not DIALOGEX) template; found is false when there is none.
DialogTemplate read_dialog_template(HMODULE module, int id);
