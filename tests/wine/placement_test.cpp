// The placement routine on a 1024 x 768 screen: this program runs in Wine's "Small"
// virtual desktop (scripts/wine-desktop.reg).
#include <windows.h>

#include <gtest/gtest.h>

#include "twain/state.h"
#include "ui/placement.h"

namespace {

struct Box {
    int left, top, width, height;
    bool operator==(const Box& other) const {
        return left == other.left && top == other.top && width == other.width && height == other.height;
    }
};

// Lets a failed EXPECT_EQ print the two boxes as position and size, where GoogleTest would
// otherwise dump their bytes.
std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << "(" << box.left << ", " << box.top << ") " << box.width << " x " << box.height;
}

class Placement : public testing::Test {
protected:
    // The expected positions hold only for a 1024 x 768 screen, so any other size fails here and
    // the test body is not run.
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        ASSERT_EQ(module_values.screen_width, 1024);
        ASSERT_EQ(module_values.screen_height, 768);
    }
    // A failed ASSERT can leave a test with its window still open, and pair_position is global, so
    // both are cleaned up here for the next test.
    void TearDown() override {
        if (window) DestroyWindow(window);
        pair_position = PairPosition{};
    }
    // A bare popup has exactly the size asked for, and its start at (5, 6) matches no placed
    // position, so an unmoved window can be told apart.
    HWND make_window(int width, int height) {
        window = CreateWindowExA(0, "Static", "placed", WS_POPUP | WS_VISIBLE, 5, 6, width, height, nullptr,
                                 nullptr, nullptr, nullptr);
        return window;
    }
    Box box_of() const {
        RECT frame;
        GetWindowRect(window, &frame);
        return {frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
    }
    HWND window = nullptr;
};

struct ModeCase {
    int mode;
    Box placed;
};

// Centred, 400 x 300 lands at 512 - 200 = 312 and 384 - 150 = 234; modes 0 and 4 must leave the
// window at (5, 6).
const ModeCase mode_cases[] = {
    {place_centre, {312, 234, 400, 300}},
    {place_left_edge, {10, 234, 400, 300}},
    {0, {5, 6, 400, 300}},
    {4, {5, 6, 400, 300}},
};

TEST_F(Placement, CentresOrLinesUpAtTheLeftEdgeKeepingTheSize) {
    for (const ModeCase& c : mode_cases) {
        ASSERT_TRUE(make_window(400, 300));
        place_window(window, c.mode);
        EXPECT_EQ(box_of(), c.placed) << "mode " << c.mode;
        DestroyWindow(window);
        // Cleared so that TearDown does not destroy the same window again.
        window = nullptr;
    }
}

// Halving the size first matters for odd sizes: (1024 - 401) / 2 would give 311, not 312.
TEST_F(Placement, OddSizesTruncateEachHalf) {
    ASSERT_TRUE(make_window(401, 301));
    place_window(window, place_centre);
    EXPECT_EQ(box_of(), (Box{312, 234, 401, 301}));  // 512 - 200, 384 - 150
}

// For 300 and 500 the half width is 400: the preview ends at 512 + 400 = 912 and starts at 412,
// with the main form at 412 - 300 = 112. The top is 384 - 200 - 10 = 174; a height of 750 would
// give -1, held at 0.
struct PairCase {
    int main_form_width;
    int preview_width, preview_height;
    Box preview;
    int main_form_left, main_form_top;
};

// The pair (main form, then preview) is centred across the screen and raised by 10,
// but never above the screen's top.
const PairCase pair_cases[] = {
    {300, 500, 400, {412, 174, 500, 400}, 112, 174},
    {301, 500, 400, {412, 174, 500, 400}, 111, 174},  // (301 + 500) / 2 truncates to 400
    {300, 500, 748, {412, 0, 500, 748}, 112, 0},
    {300, 500, 750, {412, 0, 500, 750}, 112, 0},
    {300, 500, 900, {412, 0, 500, 900}, 112, 0},
};

TEST_F(Placement, PairModePutsThePreviewBesideTheMainForm) {
    for (const PairCase& c : pair_cases) {
        ASSERT_TRUE(make_window(c.preview_width, c.preview_height));
        // The width is the input and must be set before the call, which fills in the main form's
        // left and top.
        pair_position.main_form_width = c.main_form_width;
        place_window(window, place_pair);
        EXPECT_EQ(box_of(), c.preview) << c.main_form_width << " / " << c.preview_height;
        EXPECT_EQ(pair_position.main_form_left, c.main_form_left);
        EXPECT_EQ(pair_position.main_form_top, c.main_form_top);
        EXPECT_EQ(pair_position.main_form_width, c.main_form_width);
        DestroyWindow(window);
        window = nullptr;
    }
}

TEST_F(Placement, OtherModesLeaveThePairPositionAlone) {
    // Neither mode would compute 77 or 88, so a write by either call shows.
    pair_position = {300, 77, 88};
    ASSERT_TRUE(make_window(400, 300));
    place_window(window, place_centre);
    place_window(window, place_left_edge);
    EXPECT_EQ(pair_position.main_form_left, 77);
    EXPECT_EQ(pair_position.main_form_top, 88);
}

}  // namespace
