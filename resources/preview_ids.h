// Resource numbers of the preview window: the bed with its rulers, the image box, the
// scan area's size, the unit list and the buttons.
#define DIALOG_PREVIEW 700  // "Preview"
#define PREVIEW_FRAME 701   // rulers and image
#define PREVIEW_BOX 702     // the image box
#define PREVIEW_WIDTH 704
#define PREVIEW_HEIGHT 705
#define PREVIEW_CLEAR 706
#define PREVIEW_UNIT 707    // "in", "cm", "pixel"
#define PREVIEW_PRESCAN 708
#define PREVIEW_HELP 709
