// The string table and the cursors of the resource script, read back from this
// executable, which links the same compiled resources as the data source.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "resources/resource_ids.h"

namespace {

// Loads strings and cursors from the running executable's own module and compares each with a
// table of expected values. The two tests share no state and run in either order; each walks its
// table and adds the resource id to any failure message. A missing string is recorded and the loop
// goes on to the next id, while a cursor that cannot be loaded or examined ends its test. The ANSI
// loaders are used throughout, so the texts are compared byte for byte.
struct StringCase {
    UINT id;
    const char* text;
};

// Every text exactly as the source shows or uses it: blanks at either end and the
// line feed of the version text are part of the text.
const StringCase string_cases[] = {
    {0, " "},
    {1, " "},
    {2, "Generic R7KZ-1/2 Scanner"},
    {3, "Version 2.00 Jan. 6, 2010\n"},
    {5, " "},
    {32, "Unknown"},
    {43, "Mode"},
    {45, "Resolution"},
    {46, "Automatic"},
    {55, "Rotation"},
    {57, "Sharp"},
    {63, "Unit"},
    {64, "Top"},
    {65, "Bottom"},
    {66, "Left"},
    {67, "Right"},
    {68, "Width"},
    {69, "Length"},
    {70, "Model"},
    {75, "Brightness/Contrast"},
    {76, "Sharp"},
    {77, "Curves"},
    {78, "Levels"},
    {79, "Color Balance"},
    {80, "Hue/Saturation"},
    {91, "Scanning "},
    {92, "Prescanning "},
    {96, "Illegal Number"},
    {104, "Scanner Not Ready"},
    {110, "Read Data Error"},
    {113, "No Scanning Data"},
    {114, "Scan Area Too Small"},
    {115, "ADF Scanning"},
    {116, "Prescan is not supported ADF scanning"},
    {117, "Document JAM on machine"},
    {118, "Scanner Busy"},
    {130, " Press ESC to Abort"},
    {131, " : disk spaces not enough to scan !"},
    {144, "Unknow error."},
    {145, "Low Memory Condition encountered, free up some memory and try again."},
    {147, "Source is connected to max possible apps."},
    {148, "An operation error just occurred."},
    {149, "Bad capabilities error."},
    {150, "Disk access (or write) error."},
    {152, "Bad protocol error."},
    {153, "Bad value error."},
    {154, "DG DAT MSG is out of expected sequence."},
    {159, "Unknown Error value in condition code."},
    {160, "General failure in response to DAT_IDENTITY.  "},
    {161, "General failure in response to DAT_USERINTERFACE.  "},
    {163, "General failure in response to MSG_ENABLEDS.  "},
    {164, "General failure in response to MSG_DISABLEDS.  "},
    {165, "General failure in response to MSG_OPENDS.  "},
    {166, "General failure in response to MSG_CLOSEDS.  "},
    {167, "General failure in response to DAT_CAPS.  "},
    {168, "General failure in response to DAT_STATUS.  "},
    {169, "General failure in response to DAT_PENDINGXFER.  "},
    {172, "General failure in response to DAT_SETUPMEMXFER, not supported.  "},
    {173, "General failure in response to DAT_SETUPFILEXFER, not supported.  "},
    {174, "General failure in response to DAT_XFERGROUP, not supported.  "},
    {182, "General failure in transfer.  "},
    {183, "General failure in response to DAT_IMAGEINFO.  "},
    {185, "General failure in response to DAT_IMAGEMEMXFER.  "},
    {186, "General failure in response to DAT_IMAGENATIVEXFER.  "},
    {187, "General failure in response to DAT_IMAGEFILEXFER.  "},
    {188, "General failure creating a container.  "},
    {203, "Memory is not enough."},
    {204, "Setting Area and Resolution is Too Big."},
    {205, "Transferring"},
    {206, "Machine Error"},
    {300, "A4"},
    {301, "B5"},
    {302, "A5"},
    {303, "FLS"},
    {304, "Legal"},
    {305, "Letter"},
    {306, "Half Letter"},
    {307, "16K"},
    {308, "Custom"},
    {311, "True Color"},
    {312, "Gray"},
    {313, "Photo"},
    {314, "B/W"},
    {315, "150dpi x 150dpi"},
    {316, "300dpi x 300dpi"},
    {317, "600dpi x 600dpi"},
    {318, "None"},
    {319, "Right 90"},
    {320, "Left 90"},
    {344, "in"},
    {345, "cm"},
    {346, "pixel"},
    {394, "\\TWAIN_32\\QUILVA\\QUILVA.DLL"},
    {395, "\\TWAIN_32\\QUILVA\\QUILVA.CHM"},
    {400, "V2.00"},
    {401, "Generic R7KZ-1/2 Scanner"},
    {402, "Generic R7KZ-1/2 TWAIN Driver"},
    {403, "Generic R7KZ-1/2 TWAIN Driver"},
    {405, " "},
    {406, " "},
    {408, "Original Size"},
    {409, "ADF scanning not support Gray and 600x600dpi"},
    {410, "ADF scanning not support Color mode"},
    {411, "ADF scanning not support Custom size"},
};

// The module handle of the executable itself is enough, as the resources are linked into it;
// nothing has to be loaded or released.
TEST(StringTable, EveryTextLoadsExactly) {
    HMODULE self = GetModuleHandleA(nullptr);
    for (const StringCase& c : string_cases) {
        SCOPED_TRACE(c.id);
        char buffer[512];
        // The filler is not zero, so the terminator checked further down can only have come from
        // LoadStringA.
        std::memset(buffer, 0x7f, sizeof buffer);
        int length = LoadStringA(self, c.id, buffer, sizeof buffer);
        // LoadStringA returns 0 for an id without text. Going on to the next id reports every gap
        // in one run and keeps the filler from being compared as text.
        if (length <= 0) {
            ADD_FAILURE() << "string " << c.id << " is missing";
            continue;
        }
        // The returned length leaves out the terminator but counts blanks: "Scanning " must give
        // 9, not 8.
        EXPECT_EQ(static_cast<size_t>(length), std::strlen(c.text));
        // Built from the returned length rather than up to the first zero, so a zero byte inside
        // the text would make the comparison fail.
        EXPECT_EQ(std::string(buffer, length), c.text);
        EXPECT_EQ(buffer[length], '\0');
    }
    // 404 is the OEM marker: only an OEM resource library carries it, so the module's
    // own copy must be missing although its neighbours exist.
    char marker[128];
    // String resources are stored in blocks of 16 ids. 404 shares the block 400 to 415 with texts
    // in the table above, so its slot exists there but is empty, and the call returns 0.
    EXPECT_EQ(LoadStringA(self, 404, marker, sizeof marker), 0);
}

// One cursor and its expected hot spot, in pixels from the image's top-left corner.
struct CursorCase {
    UINT id;
    DWORD hot_x, hot_y;
};

// Hot spots: the cross-hair's centre and the middle of each hand's palm.
const CursorCase cursor_cases[] = {
    {CURSOR_CROSSHAIR, 15, 15},
    {CURSOR_HAND_OPEN, 14, 12},
    {CURSOR_HAND_GRAB, 14, 13},
};

TEST(ResourceCursors, LoadAsMonochrome32By32WithTheirHotSpots) {
    HMODULE self = GetModuleHandleA(nullptr);
    for (const CursorCase& c : cursor_cases) {
        SCOPED_TRACE(c.id);
        // LoadCursorA hands out a shared cursor, which is why nothing here destroys it.
        HCURSOR cursor = LoadCursorA(self, MAKEINTRESOURCEA(c.id));
        ASSERT_NE(cursor, nullptr);
        ICONINFO info{};
        // GetIconInfo makes new bitmaps for the caller on each call; they are deleted at the end
        // of the loop body.
        ASSERT_TRUE(GetIconInfo(cursor, &info));
        // The same call serves icons and cursors; FALSE marks a cursor, whose hot spot comes from
        // the resource.
        EXPECT_FALSE(info.fIcon);
        EXPECT_EQ(info.xHotspot, c.hot_x);
        EXPECT_EQ(info.yHotspot, c.hot_y);
        EXPECT_EQ(info.hbmColor, nullptr);  // monochrome: AND and XOR masks in one bitmap
        BITMAP mask{};
        ASSERT_NE(GetObjectA(info.hbmMask, sizeof mask, &mask), 0);
        EXPECT_EQ(mask.bmWidth, 32);
        // Twice the cursor's height: the AND mask fills the upper 32 rows and the XOR mask the
        // lower 32.
        EXPECT_EQ(mask.bmHeight, 64);
        DeleteObject(info.hbmMask);
        // Reached with a bitmap only when the monochrome check above has failed, since that check
        // lets the test go on.
        if (info.hbmColor) DeleteObject(info.hbmColor);
    }
}

}  // namespace
