// show_message and the block stack, white box, with the message boxes answered and
// recorded by the bench.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquire/messages.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/string_module.h"
#include "twain/state.h"

namespace {

// Checks how show_message turns an id into a message box with caption, text and icon, and how
// block_alloc and block_free keep a stack of locked global memory blocks. The box tests call
// show_message first, then take the recorded boxes and match them by position with the ids shown.
// Texts come from the module in source.resource_module, which the fixture points at the program's
// own module and several tests replace with a StringModule. That global and the block stack
// outlive a test, so the fixture resets both.
const char app_caption[] = "Generic R7KZ-1/2 Scanner";

class Messages : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        source.resource_module = module_values.own_module;
    }
    // A test may end with blocks still held, as the stack test does after its last allocation;
    // they are freed here so that the next one starts from zero.
    void TearDown() override {
        while (blocks_held() > 0) block_free();
        source = SourceState{};
    }
};

struct MessageCase {
    UINT id;
    const char* text;
    UINT icon;
};

// The icon follows the id, not whether a text was found: 200 and 202 fall back to the error code
// with the exclamation mark, 999 and 95 with the error icon.
const MessageCase message_cases[] = {
    {203, "Memory is not enough.", MB_ICONEXCLAMATION},
    {96, "Illegal Number", MB_ICONEXCLAMATION},
    {200, "Error Code = 200", MB_ICONEXCLAMATION},
    {202, "Error Code = 202", MB_ICONEXCLAMATION},
    {204, "Setting Area and Resolution is Too Big.", MB_ICONERROR},
    {104, "Scanner Not Ready", MB_ICONERROR},
    {999, "Error Code = 999", MB_ICONERROR},
    {95, "Error Code = 95", MB_ICONERROR},
};

TEST_F(Messages, ShowsTheTextWithItsIconOrTheErrorCode) {
    for (const MessageCase& c : message_cases) EXPECT_EQ(show_message(nullptr, c.id, nullptr), IDOK);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), std::size(message_cases));
    for (size_t k = 0; k < boxes.size(); ++k) {
        EXPECT_EQ(boxes[k].caption, app_caption) << message_cases[k].id;
        EXPECT_EQ(boxes[k].text, message_cases[k].text) << message_cases[k].id;
        EXPECT_EQ(boxes[k].icon, message_cases[k].icon) << message_cases[k].id;
    }
}

TEST_F(Messages, ShowsEveryTextOfTheStringTable) {
    struct Shown {
        UINT id;
        std::string text;
    };
    std::vector<Shown> shown;
    for (UINT id = 0; id < 1024; ++id) {
        char text[256];
        if (LoadStringA(module_values.own_module, id, text, sizeof text) <= 0) continue;
        show_message(nullptr, id, nullptr);
        shown.push_back({id, text});
    }
    // Without this floor an unreadable string table would leave both lists empty and the test
    // would pass without comparing anything.
    ASSERT_GT(shown.size(), 100u);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), shown.size());
    for (size_t k = 0; k < boxes.size(); ++k) {
        UINT id = shown[k].id;
        bool warning = id == 96 || (id >= 200 && id <= 203);
        // Equality with the whole loaded string holds only while each text in the table has at
        // most 128 characters, where show_message cuts.
        EXPECT_EQ(boxes[k].text, shown[k].text) << id;
        EXPECT_EQ(boxes[k].icon, warning ? MB_ICONEXCLAMATION : MB_ICONERROR) << id;
        EXPECT_EQ(boxes[k].caption, app_caption) << id;
    }
}

TEST_F(Messages, TextsComeFromTheResourceModuleOrBeforeOpenFromTheOwnModule) {
    StringModule oem("oem_texts.dll", {{104, "OEM scanner is not ready"}});
    ASSERT_TRUE(oem.module());
    source.resource_module = oem.module();
    show_message(nullptr, 104, nullptr);
    source.resource_module = nullptr;
    show_message(nullptr, 104, nullptr);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "OEM scanner is not ready");
    EXPECT_EQ(boxes[1].text, "Scanner Not Ready");
}

// The insert replaces the first "$" only, and the result is cut at 192 characters.
std::string with_insert(const std::string& text, const std::string& insert) {
    size_t dollar = text.find('$');
    if (dollar == std::string::npos) return text;
    return (text.substr(0, dollar) + insert + text.substr(dollar + 1)).substr(0, 192);
}

TEST_F(Messages, AnInsertReplacesTheFirstDollar) {
    // At exactly 128 characters the text is loaded uncut. With the 150-character insert it grows
    // to 277, and the cut at 192 leaves 100 a's and 92 x's.
    const std::string long_text = std::string(100, 'a') + "$" + std::string(27, 'b');  // 128 characters
    StringModule texts("insert_texts.dll", {
                                               {110, "Cannot write $ now"},
                                               {111, "$ and $ again"},
                                               {112, "No marker here"},
                                               {113, "Ends with $"},
                                               {114, long_text},
                                           });
    ASSERT_TRUE(texts.module());
    source.resource_module = texts.module();
    struct InsertCase {
        UINT id;
        const char* insert;
        std::string text;
    };
    const std::string long_insert(150, 'x');
    const InsertCase cases[] = {
        {110, "C:\\scan.bmp", "Cannot write $ now"},
        {111, "first", "$ and $ again"},
        {112, "unused", "No marker here"},
        {113, "", "Ends with $"},
        {114, long_insert.c_str(), long_text},
        {110, nullptr, "Cannot write $ now"},
        {999, "unused", "Error Code = 999"},
    };
    for (const InsertCase& c : cases) show_message(nullptr, c.id, c.insert);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), std::size(cases));
    for (size_t k = 0; k < boxes.size(); ++k) {
        const InsertCase& c = cases[k];
        // A null insert leaves the "$" standing, whereas an empty one removes it, so 113 becomes
        // "Ends with " with its trailing space.
        EXPECT_EQ(boxes[k].text, c.insert ? with_insert(c.text, c.insert) : c.text) << c.id;
    }
    EXPECT_EQ(boxes[4].text.size(), 192u);
}

TEST_F(Messages, LongTextsAreCutAt128Characters) {
    const std::string long_text = std::string(120, 'm') + std::string(40, 'n');
    StringModule texts("long_texts.dll", {{110, long_text}});
    ASSERT_TRUE(texts.module());
    source.resource_module = texts.module();
    show_message(nullptr, 110, nullptr);
    auto boxes = take_message_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, long_text.substr(0, 128));
}

// block_alloc returns the locked pointer; the handle is needed to ask for size and lock count.
HGLOBAL handle_of(void* pointer) { return GlobalHandle(pointer); }

TEST_F(Messages, BlocksAreTenAtMostAndFreedInReverseOrder) {
    std::vector<HGLOBAL> held;
    for (SIZE_T k = 0; k < 10; ++k) {
        SIZE_T size = 100 * k + 1;
        auto* block = static_cast<BYTE*>(block_alloc(size));
        ASSERT_NE(block, nullptr) << k;
        HGLOBAL handle = handle_of(block);
        EXPECT_EQ(GlobalSize(handle), size + 10) << k;
        EXPECT_EQ(GlobalFlags(handle) & GMEM_LOCKCOUNT, 1u) << k;
        // Writes the last byte of the ten extra ones: for size 1 the block has 11 bytes and this
        // is offset 10.
        block[size + 9] = 0x5a;
        held.push_back(handle);
    }
    EXPECT_EQ(block_alloc(16), nullptr);
    EXPECT_EQ(blocks_held(), 10);

    while (!held.empty()) {
        EXPECT_EQ(block_free(), 0);
        // GlobalFlags reports an invalid handle once the newest block is freed, while the loop
        // below shows the earlier ones still locked once.
        EXPECT_EQ(GlobalFlags(held.back()), static_cast<UINT>(GMEM_INVALID_HANDLE));
        held.pop_back();
        for (HGLOBAL earlier : held) EXPECT_EQ(GlobalFlags(earlier) & GMEM_LOCKCOUNT, 1u);
    }
    // Freeing on an empty stack also returns 0 and must not take the count below zero.
    EXPECT_EQ(block_free(), 0);
    EXPECT_EQ(blocks_held(), 0);
    EXPECT_NE(block_alloc(16), nullptr);
}

TEST_F(Messages, ASizeThatWouldWrapIsRefused) {
    // Adding the ten extra bytes to this size would wrap round to 4, and a tiny block would pass
    // for a huge one.
    EXPECT_EQ(block_alloc(static_cast<SIZE_T>(-1) - 5), nullptr);
    EXPECT_EQ(blocks_held(), 0);
}

}  // namespace
