// The frame every adjustment dialog shares: the before and after thumbnails of the prescan
// (controls 840 and 841), value fields made of a scroll bar and an edit kept in step, the
// 500 ms timer that redraws the after thumbnail once a value has changed, and the way out
// through OK, Cancel or Default. There is one frame state: only one adjustment dialog is
// open at a time. A dialog procedure strings these steps together with its own between
// them (which table it builds, which values it saves and restores).
#pragma once

#include <windows.h>

#include <cstdint>

#include "imaging/adjustments.h"
#include "imaging/thumbnail.h"

constexpr UINT frame_timer_period = 500;  // milliseconds
constexpr UINT_PTR frame_timer_ids = 16;  // the timer takes the first of the ids 0..15 that it gets

struct AdjustFrame {
    RECT before_box{};  // client rectangles of 840 and 841
    RECT after_box{};
    PictureSize size{};  // of the three pictures in thumbnail_pictures
    int rendered = 0;    // the pictures were made from the preview image file
    int dirty = 0;       // a value changed since the after picture was last redrawn
    int timer_running = 0;
    UINT_PTR timer_id = 0;
};

extern AdjustFrame adjust_frame;

// The current family's set in adjustments.tone_tables.
ToneTableSet* current_tone_tables();

// build_tone_tables into the current family's set, honouring excluded_adjustment.
void rebuild_tone_tables();

// Opening, in this order with the dialog's own steps between:
// frame_open: excluded_adjustment = the dialog's number, the dialog placed at the screen's
// left edge, the boxes of 840 and 841 taken and the three pictures made at 840's size.
void frame_open(HWND dialog, int32_t excluded);
// The current tables (and, unless excluded, sharpening and hue/saturation) applied to the
// before picture, when the pictures were made.
void frame_adjust_before();
// excluded_adjustment back to 0 and the dirty flag cleared.
void frame_settle();
// The 500 ms timer started.
void frame_start_timer(HWND dialog);

// WM_PAINT: the dialog painted, then before drawn into 840 and after, refreshed from the
// unadjusted copy with the current tables, into 841. frame_draw_thumbnails is the drawing
// alone, for a dialog that paints more of its own.
void frame_paint(HWND dialog);
void frame_draw_thumbnails(HWND dialog);

// WM_TIMER: when the pictures were made, a value changed, a scanner is present, the id is
// the frame timer's and the dialog is the active window, the after picture is refreshed,
// rebuild (when given) builds the tables, and the picture is adjusted and drawn into 841.
// Returns 1 when it redrew.
int frame_timer(HWND dialog, WPARAM id, void (*rebuild)());

// Frees the pictures and stops the timer; the dialog then ends itself.
void frame_close(HWND dialog);

// A value field: a scroll bar and an edit showing one value of the settings.
struct ValueField {
    int scroll_bar;
    int edit;
    int32_t* (*value)();  // where the value lives now
    int32_t low, high;
    int32_t line_step, page_step;  // scroll bar line and page moves; the ends are low and high
    void (*clamp)(HWND dialog);    // the field's clamp routine (below, or the dialog's own)
};

// What a clamp routine does: the value limited to low..high and written into the edit as
// a signed decimal (whose change notification then moves the scroll bar). Split for a
// dialog whose edit is sometimes not written.
void limit_field(const ValueField& field);
void show_field(HWND dialog, const ValueField& field);

// The field among `fields` whose scroll bar or edit has the control id; null when none.
const ValueField* field_of_control(const ValueField* fields, int count, int control);

// WM_HSCROLL from a field's scroll bar: line, page, thumb (signed 16 bits) and end
// moves on its value, then its clamp routine. Codes above SB_RIGHT are ignored. Returns 1
// when the message came from one of the fields.
int frame_scroll(HWND dialog, WPARAM wparam, LPARAM lparam, const ValueField* fields, int count);

// EN_CHANGE of a field's edit: its first 4 characters (empty text is ignored) become the
// value, the integer field check runs with the field's range and clamp routine, and when
// it passes the scroll bar gets the range and the value and the dirty flag is set.
// Returns 1 when the check passed.
int frame_edit_changed(HWND dialog, const ValueField& field);

// OK's check: the integer field check on each field's edit in order; 0 at the first that
// fails, which keeps the dialog open.
int frame_check_fields(HWND dialog, const ValueField* fields, int count);
