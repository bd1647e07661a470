// Where the source's dialogs go on the screen.
#pragma once

#include <windows.h>

enum PlacementMode {
    place_centre = 1,     // the progress dialog, the About box, Calib
    place_left_edge = 2,  // the adjustment dialogs
    place_pair = 3,       // the preview window beside the first main form
};

// The main form's position that the pair mode computes, and the main form's width
// that the main form records when it is created.
struct PairPosition {
    int main_form_width = 0;
    int main_form_left = 0;
    int main_form_top = 0;
};

extern PairPosition pair_position;

// Moves the window, keeping its size, for the mode on the screen size read at load;
// any other mode leaves it where it is.
void place_window(HWND window, int mode);
