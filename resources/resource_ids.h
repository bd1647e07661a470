// Resource numbers of the data source, shared by the resource script and the code.
// Plain macros so that windres's preprocessor and C++ read the same file.
#ifndef QLX_RESOURCE_IDS_H
#define QLX_RESOURCE_IDS_H

// Cursors of the preview window's scan area.
#define CURSOR_CROSSHAIR 610  // inside the image box, and while drawing a new area
#define CURSOR_HAND_OPEN 611  // over the scan area: it can be moved
#define CURSOR_HAND_GRAB 612  // while the scan area is being moved

// Dialog templates.

// Bitmaps.

#endif
