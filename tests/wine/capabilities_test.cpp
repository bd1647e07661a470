// Capability negotiation: every capability and message through the stand-in Source
// Manager with the simulated scanner (black box), and white box where the tone tables, the
// scan settings or a state no host reaches are looked at.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config/adjustment_file.h"
#include "imaging/adjustments.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/message_boxes.h"
#include "tests/wine/bench/scanner_session.h"
#include "twain/entry.h"
#include "twain/enum_templates.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

// ---- Containers as a host sees them ----

struct Container {
    TW_UINT16 con_type = 0;
    // The size of the memory block itself, not one computed from the contents, so an answer with
    // the right values in a block of the wrong length still fails the comparison.
    SIZE_T size = 0;
    TW_UINT16 item_type = 0;
    // One value: the item. Range: min, max, step, default, current. Enumeration: count,
    // current, default, items. Array: count, items.
    std::vector<TW_UINT32> values;

    bool operator==(const Container& other) const {
        return con_type == other.con_type && size == other.size && item_type == other.item_type &&
               values == other.values;
    }
};

// Lets a failed comparison print both containers. Types and sizes come out in decimal and values
// in hex, so the stream is switched back after each value.
std::ostream& operator<<(std::ostream& out, const Container& c) {
    out << "{con " << c.con_type << ", " << c.size << " bytes, type " << c.item_type << ":";
    for (TW_UINT32 value : c.values) out << " 0x" << std::hex << value << std::dec;
    return out << "}";
}

// Packs a TW_FIX32 as it lies in memory: the whole part in the low 16 bits, the fraction in
// 65536ths in the high 16. The cast to unsigned keeps a negative whole part out of the fraction,
// so fix32(-1000) is 0x0000fc18 and not 0xfffffc18.
TW_UINT32 fix32(TW_INT16 whole, TW_UINT16 frac = 0) { return static_cast<TW_UINT16>(whole) | TW_UINT32(frac) << 16; }

// Expected answers; block sizes as the layouts give them.
Container one(TW_UINT16 item_type, TW_UINT32 item) { return {TWON_ONEVALUE, 6, item_type, {item}}; }
Container one16(TW_UINT16 item) { return one(TWTY_UINT16, item); }
// The item of a one-value container is 32 bits wide and a signed value is expected to be
// sign-extended into it: -1 must come back as 0xffffffff, not 0x0000ffff.
Container int16(TW_INT16 item) { return one(TWTY_INT16, static_cast<TW_UINT32>(static_cast<TW_INT32>(item))); }
Container boolean(bool value) { return one(TWTY_BOOL, value ? 1 : 0); }
Container fix(TW_INT16 whole, TW_UINT16 frac = 0) { return one(TWTY_FIX32, fix32(whole, frac)); }
// 22 bytes are the 2-byte item type and five 4-byte values. The whole numbers passed here become
// fixed-point values with a zero fraction.
Container range(TW_INT16 min, TW_INT16 max, TW_INT16 step, TW_INT16 default_value, TW_INT16 current) {
    return {TWON_RANGE, 22, TWTY_FIX32, {fix32(min), fix32(max), fix32(step), fix32(default_value), fix32(current)}};
}
// current is an index into the items, not a value, and the default index is expected to be 0
// throughout. The size is a 14-byte header, two bytes for each item and one byte more, so three
// items make 21 bytes.
Container enumeration(const std::vector<TW_UINT16>& items, TW_UINT32 current) {
    Container c{TWON_ENUMERATION, 2 * items.size() + 15, TWTY_UINT16, {TW_UINT32(items.size()), current, 0}};
    c.values.insert(c.values.end(), items.begin(), items.end());
    return c;
}
// The header is 6 bytes (type and count), followed by the items and one byte more: the 29
// supported capabilities need 2 * 29 + 7 = 65 bytes. An array has no current or default index.
Container array(const std::vector<TW_UINT16>& items) {
    Container c{TWON_ARRAY, 2 * items.size() + 7, TWTY_UINT16, {TW_UINT32(items.size())}};
    c.values.insert(c.values.end(), items.begin(), items.end());
    return c;
}
// What ask() returns for a failed operation. Its container type of 0 is none of the TWON container
// types the tests expect, so it cannot be mistaken for an answer.
const Container refused{};

// Reads byte by byte because the 32-bit fields start at offset 2 of the block and are not aligned.
TW_UINT16 get16(const uint8_t* at) { return static_cast<TW_UINT16>(at[0] | at[1] << 8); }
TW_UINT32 get32(const uint8_t* at) { return get16(at) | TW_UINT32(get16(at + 2)) << 16; }

// Decodes the answer in a TW_CAPABILITY and frees its block, as the host must.
Container take(TW_CAPABILITY& capability) {
    // An empty handle gives a container equal to refused, so a call that reports success but
    // supplies no block fails the comparison in the test.
    Container c;
    if (!capability.hContainer) return c;
    c.con_type = capability.ConType;
    c.size = GlobalSize(capability.hContainer);
    const auto* at = static_cast<const uint8_t*>(GlobalLock(capability.hContainer));
    c.item_type = get16(at);
    // The width matters only for enumerations and arrays. The value in a one-value container takes
    // 32 bits whatever its type, and ranges are read as five 32-bit values.
    TW_UINT32 item_bytes = c.item_type == TWTY_UINT16 || c.item_type == TWTY_INT16 || c.item_type == TWTY_BOOL ? 2 : 4;
    auto items = [&](size_t from, TW_UINT32 count) {
        // Stops at the end of the block even if the count claims more. A wrong count then shows up
        // as missing values in the comparison and not as a read past the memory.
        for (TW_UINT32 k = 0; k < count && from + (k + 1) * item_bytes <= c.size; ++k)
            c.values.push_back(item_bytes == 2 ? get16(at + from + k * 2) : get32(at + from + k * 4));
    };
    switch (c.con_type) {
    // The 32-bit item is taken whole, so leftover bits above a 16-bit value would be noticed.
    case TWON_ONEVALUE: c.values = {get32(at + 2)}; break;
    case TWON_RANGE: for (int k = 0; k < 5; ++k) c.values.push_back(get32(at + 2 + 4 * k)); break;
    case TWON_ENUMERATION:
        c.values = {get32(at + 2), get32(at + 6), get32(at + 10)};
        items(14, c.values[0]);
        break;
    case TWON_ARRAY:
        c.values = {get32(at + 2)};
        items(6, c.values[0]);
        break;
    }
    GlobalUnlock(capability.hContainer);
    GlobalFree(capability.hContainer);
    // The block is gone, so the handle is cleared in the caller's structure as well and cannot be
    // freed twice.
    capability.hContainer = nullptr;
    return c;
}

// Low byte first, as TWAIN structures lie in memory on Windows. Building containers from bytes
// lets a test cut them at an exact length, which a structure with padding would not allow.
void append16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void append32(std::vector<uint8_t>& out, uint32_t value) {
    append16(out, static_cast<uint16_t>(value));
    append16(out, static_cast<uint16_t>(value >> 16));
}

// A host's block of exactly these bytes.
HGLOBAL host_block(const std::vector<uint8_t>& bytes) {
    // Zero bytes with GMEM_MOVEABLE give a handle to a discarded block, which has no memory to
    // lock. The copy is skipped for that case.
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!bytes.empty()) {
        std::memcpy(GlobalLock(handle), bytes.data(), bytes.size());
        GlobalUnlock(handle);
    }
    return handle;
}

// Six bytes, the smallest complete one-value container. TWTY_UINT16 with item 2 becomes 04 00 02
// 00 00 00.
std::vector<uint8_t> one_value_bytes(TW_UINT16 item_type, TW_UINT32 item) {
    std::vector<uint8_t> bytes;
    append16(bytes, item_type);
    append32(bytes, item);
    return bytes;
}

// An enumeration of 16-bit items claiming `declared` items; CurrentIndex and
// DefaultIndex hold values the source must not look at.
std::vector<uint8_t> enumeration_bytes(const std::vector<TW_UINT16>& items, TW_UINT32 declared,
                                       TW_UINT16 item_type = TWTY_UINT16) {
    // The block ends right after the last item, at 14 + 2 * items bytes. Because the declared
    // count is separate from the items given, a test can claim more items than the block holds.
    std::vector<uint8_t> bytes;
    append16(bytes, item_type);
    append32(bytes, declared);
    append32(bytes, 77);
    append32(bytes, 88);
    for (TW_UINT16 item : items) append16(bytes, item);
    return bytes;
}

// ---- Negotiating through a caller ----

class Negotiation {
public:
    virtual ~Negotiation() = default;
    // The one step that differs between the two routes. The helpers below are built on call() and
    // condition(), so the black-box and white-box tests apply the same checks to each operation.
    virtual TW_UINT16 call(TW_UINT16 msg, TW_CAPABILITY* capability) = 0;
    virtual TW_UINT16 condition() = 0;

    // The answer of a get or reset; `refused` (and the code in `code`) when it failed.
    Container ask(TW_UINT16 msg, TW_UINT16 cap, TW_UINT16* code = nullptr) {
        // The container type and handle start out empty, so whatever ask() decodes was put there
        // by the source.
        TW_CAPABILITY capability{cap, TWON_DONTCARE16, nullptr};
        TW_UINT16 result = call(msg, &capability);
        // Read straight after the call, because the next operation on the source clears the
        // condition code.
        TW_UINT16 condition_code = condition();
        if (code) *code = condition_code;
        // The return code and the condition code have to agree: a failure without a reason, or a
        // reason left behind after a success, fails here for whichever test is running.
        EXPECT_EQ(result == TWRC_SUCCESS, condition_code == TWCC_SUCCESS) << "cap " << cap << " msg " << msg;
        if (result != TWRC_SUCCESS) {
            // A refused get must not hand out a block, since a host would have no cause to free
            // it.
            EXPECT_EQ(capability.hContainer, nullptr);
            return refused;
        }
        return take(capability);
    }

    // MSG_SET with a container the host built; frees it. Answers the condition code.
    TW_UINT16 set(TW_UINT16 cap, TW_UINT16 con_type, HGLOBAL handle) {
        TW_CAPABILITY capability{cap, con_type, handle};
        TW_UINT16 result = call(MSG_SET, &capability);
        TW_UINT16 code = condition();
        EXPECT_EQ(result == TWRC_SUCCESS, code == TWCC_SUCCESS) << "cap " << cap;
        // The block of a MSG_SET belongs to the host. The source may read it but must neither free
        // nor replace it, otherwise the free below would hit a wrong handle.
        EXPECT_EQ(capability.hContainer, handle);
        // Frees the block after a refusal too, so callers can build it inside the call and forget
        // it.
        if (handle) GlobalFree(handle);
        return code;
    }

    TW_UINT16 set_one(TW_UINT16 cap, TW_UINT16 item_type, TW_UINT32 item) {
        // The item is written as 32 bits whatever item_type says, so a test can put bits above a
        // 16-bit value and see whether they are ignored.
        return set(cap, TWON_ONEVALUE, host_block(one_value_bytes(item_type, item)));
    }

    TW_UINT16 set_list(TW_UINT16 cap, const std::vector<TW_UINT16>& items) {
        // Declares exactly the number of items given. Malformed lists go through set() with their
        // own bytes instead.
        return set(cap, TWON_ENUMERATION, host_block(enumeration_bytes(items, TW_UINT32(items.size()))));
    }
};

class SessionNegotiation : public Negotiation {
public:
    // Keeps a reference only, so the session has to outlive this object.
    explicit SessionNegotiation(ScannerSession& session) : session(session) {}
    TW_UINT16 call(TW_UINT16 msg, TW_CAPABILITY* capability) override {
        return session.call(DG_CONTROL, DAT_CAPABILITY, msg, capability);
    }
    TW_UINT16 condition() override { return session.condition(); }

private:
    ScannerSession& session;
};

// What the source answers for the settings the black-box fixture writes.
const std::vector<TW_UINT16> all_capabilities = {
    0x0001, 0x1005, 0x100b, 0x100f, 0x100e, 0x0100, 0x0101, 0x0102, 0x0103, 0x1101,
    0x1103, 0x1111, 0x1112, 0x1118, 0x1119, 0x111c, 0x111f, 0x1120, 0x1122, 0x1124,
    0x1125, 0x110c, 0x110e, 0x111e, 0x1002, 0x1003, 0x1007, 0x1008, 0x112b,
};
// Pixel types and bit depths run in parallel: index 1 is gray here and 8 bits in the next list.
// The source is expected to move both indexes together.
const std::vector<TW_UINT16> pixel_types = {0, 1, 2};
const std::vector<TW_UINT16> bit_depths = {1, 8, 24};
const std::vector<TW_UINT16> units = {0, 1, 5};
const std::vector<TW_UINT16> mechanisms = {0, 1, 2};
const std::vector<TW_UINT16> flavors = {0, 1};
// The order matters because answers carry an index into it. Size 5 is at index 3, 4 at index 4 and
// 3 at index 5, so value and index must not be mixed up in the tables below.
const std::vector<TW_UINT16> sizes = {0, 1, 2, 5, 4, 3};
// The default index 0 means format 2 here, so the default value is 2 although the list also holds
// 0.
const std::vector<TW_UINT16> formats = {2, 0};

const std::vector<TW_UINT16> read_only_capabilities = {
    CAP_SUPPORTEDCAPS, CAP_FEEDERENABLED, CAP_FEEDERLOADED, CAP_AUTOFEED, CAP_CLEARPAGE,
    CAP_UICONTROLLABLE, CAP_DEVICEONLINE, ICAP_PHYSICALWIDTH, ICAP_PHYSICALHEIGHT,
};

// The source opened with settings gray (Mode 1), centimetres (Unit 1) and 200 dpi.
class OpenedSession : public testing::Test {
protected:
    void SetUp() override {
        // The settings have to be on disk before the session opens the source, because the
        // expected answers below start from them.
        std::string ini = test_temp_folder() + "\\ZJXXXX.ini";
        const char* section = "Generic R7KZ-1/2 Scanner";
        WritePrivateProfileStringA(section, "Mode", "1", ini.c_str());
        WritePrivateProfileStringA(section, "Unit", "1", ini.c_str());
        WritePrivateProfileStringA(section, "Resolution", "200", ini.c_str());
        // With null for section, key and value this call flushes Windows' cached copy of the ini
        // file to disk.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini.c_str());
        session = std::make_unique<ScannerSession>();
        ASSERT_EQ(session->open(), TWRC_SUCCESS);
        host = std::make_unique<SessionNegotiation>(*session);
    }
    void TearDown() override {
        // host refers to the session, so it goes first.
        host.reset();
        session.reset();
    }
    std::unique_ptr<ScannerSession> session;
    std::unique_ptr<Negotiation> host;
};

struct GetRow {
    TW_UINT16 cap;
    // The answers expected for MSG_GET, MSG_GETCURRENT and MSG_GETDEFAULT, in that order.
    Container get, current, default_answer;
};

TEST_F(OpenedSession, EveryCapabilityAnswersItsContainerForEachGet) {
    // The ini settings show in the current values only: gray is index 1 of the pixel types while
    // the default stays 0, and the resolution is 200 while the default stays 600. For an
    // enumeration, MSG_GET answers the whole list but the other two messages answer one value. The
    // page width in centimetres is 21.59, and 0.59 * 65536 = 38666.24 gives the fraction 38666.
    const GetRow rows[] = {
        {CAP_XFERCOUNT, int16(-1), int16(-1), int16(-1)},
        {CAP_SUPPORTEDCAPS, array(all_capabilities), array(all_capabilities), array(all_capabilities)},
        {CAP_INDICATORS, boolean(true), boolean(true), boolean(true)},
        {CAP_DEVICEONLINE, boolean(true), boolean(true), boolean(true)},
        {CAP_UICONTROLLABLE, boolean(true), boolean(true), boolean(true)},
        {ICAP_COMPRESSION, one16(0), one16(0), one16(0)},
        {ICAP_PIXELTYPE, enumeration(pixel_types, 1), one16(1), one16(0)},
        {ICAP_UNITS, enumeration(units, 1), one16(1), one16(0)},
        {ICAP_XFERMECH, enumeration(mechanisms, 0), one16(0), one16(0)},
        {ICAP_BRIGHTNESS, range(-1000, 1000, 1, 0, 0), fix(0), fix(0)},
        {ICAP_CONTRAST, range(-1000, 1000, 1, 0, 0), fix(0), fix(0)},
        // 8.5 x 14 in: 21.59 x 35.56 cm with the fractions truncated.
        {ICAP_PHYSICALWIDTH, fix(21, 38666), fix(21, 38666), fix(21, 38666)},
        {ICAP_PHYSICALHEIGHT, fix(35, 36700), fix(35, 36700), fix(35, 36700)},
        {ICAP_XRESOLUTION, range(1, 600, 1, 600, 200), fix(200), fix(600)},
        {ICAP_YRESOLUTION, range(1, 600, 1, 600, 200), fix(200), fix(600)},
        {ICAP_BITORDER, one16(1), one16(1), one16(1)},
        {ICAP_PIXELFLAVOR, enumeration(flavors, 0), one16(0), one16(0)},
        {ICAP_PLANARCHUNKY, one16(0), one16(0), one16(0)},
        {ICAP_SUPPORTEDSIZES, enumeration(sizes, 0), one16(0), one16(0)},
        {ICAP_XSCALING, fix(1), fix(1), fix(1)},
        {ICAP_YSCALING, fix(1), fix(1), fix(1)},
        {ICAP_IMAGEFILEFORMAT, enumeration(formats, 0), one16(2), one16(2)},
        {ICAP_LIGHTSOURCE, one16(4), one16(4), one16(4)},
        {ICAP_LIGHTPATH, one16(0), one16(0), one16(0)},
        {CAP_FEEDERENABLED, boolean(false), boolean(false), boolean(false)},
        {CAP_FEEDERLOADED, boolean(false), boolean(false), boolean(false)},
        {CAP_AUTOFEED, boolean(false), boolean(false), boolean(false)},
        {CAP_CLEARPAGE, boolean(false), boolean(false), boolean(false)},
        {ICAP_BITDEPTH, enumeration(bit_depths, 1), one16(8), one16(1)},
    };
    // Ties the table to the list of supported capabilities: one added to the list without a row
    // here stops the test.
    ASSERT_EQ(std::size(rows), all_capabilities.size());
    for (const GetRow& row : rows) {
        EXPECT_EQ(host->ask(MSG_GET, row.cap), row.get) << "MSG_GET of 0x" << std::hex << row.cap;
        EXPECT_EQ(host->ask(MSG_GETCURRENT, row.cap), row.current) << "MSG_GETCURRENT of 0x" << std::hex << row.cap;
        EXPECT_EQ(host->ask(MSG_GETDEFAULT, row.cap), row.default_answer)
            << "MSG_GETDEFAULT of 0x" << std::hex << row.cap;
    }
    // Negotiation must stay silent, since a host may try capabilities with nobody at the screen.
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(OpenedSession, AnUnservedMessageIsReportedWithTheCapabilityText) {
    for (TW_UINT16 msg : {MSG_GETFIRST, MSG_GETNEXT}) {
        // CAP_AUTHOR is not supported, yet the expected code is still TWCC_BADPROTOCOL and not
        // TWCC_BADCAP: an unserved message is refused before the capability is looked at.
        for (TW_UINT16 cap : {CAP_XFERCOUNT, ICAP_BITDEPTH, CAP_AUTHOR}) {
            TW_UINT16 code = 0;
            EXPECT_EQ(host->ask(msg, cap, &code), refused);
            EXPECT_EQ(code, TWCC_BADPROTOCOL);
            auto boxes = take_message_boxes();
            // Exactly one box for each request. ASSERT stops before boxes[0] is read from an empty
            // list.
            ASSERT_EQ(boxes.size(), 1u) << "msg " << msg << " cap " << cap;
            EXPECT_EQ(boxes[0].caption, "Generic R7KZ-1/2 Scanner");
            EXPECT_EQ(boxes[0].text, "General failure in response to DAT_CAPS.  Bad protocol error.");
        }
    }
}

TEST_F(OpenedSession, AnUnsupportedCapabilityFailsWithBadCapAndNoReport) {
    // Three ids that are missing from all_capabilities. The last lies in TWAIN's range for custom
    // capabilities, which gets no special treatment.
    for (TW_UINT16 cap : {CAP_AUTHOR, TW_UINT16(0x1004), TW_UINT16(0x8001)}) {
        for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_RESET}) {
            TW_UINT16 code = 0;
            EXPECT_EQ(host->ask(msg, cap, &code), refused);
            EXPECT_EQ(code, TWCC_BADCAP) << "cap " << cap << " msg " << msg;
        }
        // A set of an unsupported capability gets the same code as a get, although the container
        // itself is well formed.
        EXPECT_EQ(host->set_one(cap, TWTY_UINT16, 0), TWCC_BADCAP);
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

struct SetRow {
    // One set followed by one question. The capability asked about may differ from the one set,
    // which is how rows show a side effect, such as a pixel type moving the bit depth.
    TW_UINT16 cap;
    TW_UINT16 item_type;
    TW_UINT32 item;
    TW_UINT16 code;  // TWCC_SUCCESS when the value is accepted
    TW_UINT16 check_cap;
    TW_UINT16 check_msg;
    Container check;  // what check_msg of check_cap answers afterwards
};

// In order: each row starts from what the rows above left.
TEST_F(OpenedSession, SetAcceptsTheTablesValuesAndRefusesTheRest) {
    // Many rows pin how a value is reduced before it is judged. A transfer count of 1 stays 1 and
    // larger ones, such as 5 or 0x7fff, become -1, while 0xfffe (-2) is refused. Units of 0x10005
    // count as 5 because only the low 16 bits are used. Brightness 1000.5 is accepted as 1000, and
    // 0xfc18 as a 16-bit integer is -1000. A resolution of 150.5 becomes 150, but 0.5 becomes 0
    // and is refused.
    const TW_UINT16 ok = TWCC_SUCCESS, bad = TWCC_BADVALUE, current = MSG_GETCURRENT, get = MSG_GET;
    // Some rows have results that are easy to break. A refused paper size still falls back to 0:
    // after 4 is accepted, 7 is refused and the current size reads 0. Scaling is compared exactly,
    // so 1 + 1/65536 is refused where a resolution would lose its fraction. Setting either
    // resolution moves both. A bit depth of 24 is accepted but the answer stays 8, because the
    // depth follows the pixel type, which is gray by then.
    const SetRow rows[] = {
        {CAP_XFERCOUNT, TWTY_INT16, 5, ok, CAP_XFERCOUNT, current, int16(-1)},
        {CAP_XFERCOUNT, TWTY_INT16, 1, ok, CAP_XFERCOUNT, current, int16(1)},
        {CAP_XFERCOUNT, TWTY_INT16, 0xfffe, bad, CAP_XFERCOUNT, current, int16(1)},
        {CAP_XFERCOUNT, TWTY_INT16, 0x7fff, ok, CAP_XFERCOUNT, current, int16(-1)},
        {CAP_XFERCOUNT, TWTY_INT32, 1, ok, CAP_XFERCOUNT, current, int16(1)},
        {CAP_XFERCOUNT, TWTY_INT32, 0xffffffff, ok, CAP_XFERCOUNT, current, int16(-1)},
        {ICAP_COMPRESSION, TWTY_UINT16, 1, bad, ICAP_COMPRESSION, current, one16(0)},
        {ICAP_COMPRESSION, TWTY_UINT16, 0, ok, ICAP_COMPRESSION, current, one16(0)},
        {ICAP_PIXELTYPE, TWTY_UINT16, 2, ok, ICAP_PIXELTYPE, current, one16(2)},
        {ICAP_PIXELTYPE, TWTY_UINT16, 2, ok, ICAP_BITDEPTH, get, enumeration(bit_depths, 2)},
        {ICAP_PIXELTYPE, TWTY_UINT16, 0, ok, ICAP_BITDEPTH, current, one16(1)},
        {ICAP_PIXELTYPE, TWTY_UINT16, 3, bad, ICAP_PIXELTYPE, get, enumeration(pixel_types, 0)},
        {ICAP_PIXELTYPE, TWTY_UINT16, 1, ok, ICAP_BITDEPTH, current, one16(8)},
        {ICAP_UNITS, TWTY_UINT16, 5, ok, ICAP_PHYSICALWIDTH, current, fix(0)},
        {ICAP_UNITS, TWTY_UINT16, 0, ok, ICAP_PHYSICALWIDTH, current, fix(8, 32768)},
        {ICAP_UNITS, TWTY_UINT16, 0, ok, ICAP_PHYSICALHEIGHT, get, fix(14)},
        {ICAP_UNITS, TWTY_UINT16, 2, bad, ICAP_UNITS, get, enumeration(units, 0)},
        {ICAP_UNITS, TWTY_UINT32, 0x10005, ok, ICAP_UNITS, current, one16(5)},
        {ICAP_UNITS, TWTY_UINT16, 1, ok, ICAP_UNITS, get, enumeration(units, 1)},
        {ICAP_XFERMECH, TWTY_UINT16, 2, ok, ICAP_XFERMECH, get, enumeration(mechanisms, 2)},
        {ICAP_XFERMECH, TWTY_UINT16, 3, bad, ICAP_XFERMECH, current, one16(2)},
        {CAP_INDICATORS, TWTY_BOOL, 0, ok, CAP_INDICATORS, current, boolean(false)},
        {CAP_INDICATORS, TWTY_BOOL, 2, bad, CAP_INDICATORS, current, boolean(false)},
        {CAP_INDICATORS, TWTY_BOOL, 1, ok, CAP_INDICATORS, current, boolean(true)},
        {ICAP_BRIGHTNESS, TWTY_FIX32, fix32(1000, 0x8000), ok, ICAP_BRIGHTNESS, current, fix(1000)},
        {ICAP_BRIGHTNESS, TWTY_FIX32, fix32(1001), bad, ICAP_BRIGHTNESS, get, range(-1000, 1000, 1, 0, 1000)},
        {ICAP_BRIGHTNESS, TWTY_INT16, 0xfc18, ok, ICAP_BRIGHTNESS, current, fix(-1000)},
        {ICAP_CONTRAST, TWTY_FIX32, fix32(-1001), bad, ICAP_CONTRAST, current, fix(0)},
        {ICAP_CONTRAST, TWTY_FIX32, fix32(250), ok, ICAP_CONTRAST, get, range(-1000, 1000, 1, 0, 250)},
        {ICAP_XRESOLUTION, TWTY_FIX32, fix32(601), bad, ICAP_XRESOLUTION, current, fix(200)},
        {ICAP_XRESOLUTION, TWTY_FIX32, fix32(0, 0x8000), bad, ICAP_XRESOLUTION, current, fix(200)},
        {ICAP_XRESOLUTION, TWTY_FIX32, fix32(150, 0x8000), ok, ICAP_YRESOLUTION, current, fix(150)},
        {ICAP_YRESOLUTION, TWTY_FIX32, fix32(601), bad, ICAP_YRESOLUTION, get, range(1, 600, 1, 600, 150)},
        {ICAP_YRESOLUTION, TWTY_FIX32, fix32(600), ok, ICAP_XRESOLUTION, get, range(1, 600, 1, 600, 600)},
        {ICAP_BITORDER, TWTY_UINT16, 0, bad, ICAP_BITORDER, current, one16(1)},
        {ICAP_BITORDER, TWTY_UINT16, 1, ok, ICAP_BITORDER, current, one16(1)},
        {ICAP_LIGHTPATH, TWTY_UINT16, 1, bad, ICAP_LIGHTPATH, current, one16(0)},
        {ICAP_LIGHTPATH, TWTY_UINT16, 0, ok, ICAP_LIGHTPATH, current, one16(0)},
        {ICAP_PLANARCHUNKY, TWTY_UINT16, 1, bad, ICAP_PLANARCHUNKY, current, one16(0)},
        {ICAP_PLANARCHUNKY, TWTY_UINT16, 0, ok, ICAP_PLANARCHUNKY, current, one16(0)},
        {ICAP_PIXELFLAVOR, TWTY_UINT16, 1, ok, ICAP_PIXELFLAVOR, get, enumeration(flavors, 1)},
        {ICAP_PIXELFLAVOR, TWTY_UINT16, 2, bad, ICAP_PIXELFLAVOR, current, one16(1)},
        {ICAP_SUPPORTEDSIZES, TWTY_UINT16, 5, ok, ICAP_SUPPORTEDSIZES, get, enumeration(sizes, 3)},
        {ICAP_SUPPORTEDSIZES, TWTY_UINT16, 4, ok, ICAP_SUPPORTEDSIZES, current, one16(4)},
        {ICAP_SUPPORTEDSIZES, TWTY_UINT16, 7, bad, ICAP_SUPPORTEDSIZES, current, one16(0)},
        {ICAP_SUPPORTEDSIZES, TWTY_UINT16, 3, ok, ICAP_SUPPORTEDSIZES, get, enumeration(sizes, 5)},
        {ICAP_SUPPORTEDSIZES, TWTY_INT16, 0xffff, bad, ICAP_SUPPORTEDSIZES, get, enumeration(sizes, 0)},
        {ICAP_XSCALING, TWTY_FIX32, fix32(1, 1), bad, ICAP_XSCALING, current, fix(1)},
        {ICAP_XSCALING, TWTY_FIX32, fix32(2), bad, ICAP_XSCALING, current, fix(1)},
        {ICAP_XSCALING, TWTY_FIX32, fix32(1), ok, ICAP_XSCALING, current, fix(1)},
        {ICAP_YSCALING, TWTY_FIX32, fix32(0, 0x8000), bad, ICAP_YSCALING, current, fix(1)},
        {ICAP_YSCALING, TWTY_FIX32, fix32(1), ok, ICAP_YSCALING, current, fix(1)},
        {ICAP_IMAGEFILEFORMAT, TWTY_UINT16, 0, ok, ICAP_IMAGEFILEFORMAT, get, enumeration(formats, 1)},
        {ICAP_IMAGEFILEFORMAT, TWTY_UINT16, 4, bad, ICAP_IMAGEFILEFORMAT, current, one16(0)},
        {ICAP_IMAGEFILEFORMAT, TWTY_UINT16, 2, ok, ICAP_IMAGEFILEFORMAT, current, one16(2)},
        {ICAP_LIGHTSOURCE, TWTY_UINT16, 3, bad, ICAP_LIGHTSOURCE, current, one16(4)},
        {ICAP_LIGHTSOURCE, TWTY_UINT16, 4, ok, ICAP_LIGHTSOURCE, current, one16(4)},
        {ICAP_BITDEPTH, TWTY_UINT16, 16, bad, ICAP_BITDEPTH, current, one16(8)},
        {ICAP_BITDEPTH, TWTY_UINT16, 24, ok, ICAP_BITDEPTH, current, one16(8)},
    };
    // Counted from 1 and printed on failure, because several rows share a capability and its
    // number alone would not identify the row.
    int line = 0;
    for (const SetRow& row : rows) {
        ++line;
        EXPECT_EQ(host->set_one(row.cap, row.item_type, row.item), row.code) << "row " << line;
        // Asked after refusals as well, to show what a refused value left behind.
        EXPECT_EQ(host->ask(row.check_msg, row.check_cap), row.check) << "row " << line;
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

TEST_F(OpenedSession, SetTakesOneValueOnlyExceptPixelTypeAndTransferMechanism) {
    // Only the container type varies; the bytes sent are the same valid enumeration each time.
    struct Case {
        TW_UINT16 cap;
        TW_UINT16 con_type;
        TW_UINT16 code;
    };
    const Case cases[] = {
        {ICAP_UNITS, TWON_ENUMERATION, TWCC_BADPROTOCOL},
        {ICAP_BRIGHTNESS, TWON_RANGE, TWCC_BADPROTOCOL},
        {ICAP_PIXELTYPE, TWON_ARRAY, TWCC_BADPROTOCOL},
        {ICAP_XFERMECH, TWON_RANGE, TWCC_BADPROTOCOL},
        {CAP_XFERCOUNT, TWON_DONTCARE16, TWCC_BADPROTOCOL},
        {ICAP_XFERMECH, TWON_ENUMERATION, TWCC_SUCCESS},  // accepted and changes nothing
    };
    for (const Case& c : cases) {
        // Built anew for each case because set() frees it. The items 1 and 2 are legal pixel types
        // and mechanisms, so a refusal can only come from the container type.
        HGLOBAL list = host_block(enumeration_bytes({1, 2}, 2));
        EXPECT_EQ(host->set(c.cap, c.con_type, list), c.code) << "cap " << c.cap << " con " << c.con_type;
    }
    // Index 0 proves that the accepted list was not applied: its first item, 1, would have
    // selected index 1.
    EXPECT_EQ(host->ask(MSG_GET, ICAP_XFERMECH), enumeration(mechanisms, 0));
    EXPECT_EQ(host->ask(MSG_GETCURRENT, ICAP_UNITS), one16(1));

    for (TW_UINT16 cap : read_only_capabilities) {
        // The capability is known, so the code is TWCC_BADPROTOCOL and not the TWCC_BADCAP of an
        // unsupported one.
        EXPECT_EQ(host->set_one(cap, TWTY_BOOL, 0), TWCC_BADPROTOCOL) << "set 0x" << std::hex << cap;
        TW_UINT16 code = 0;
        EXPECT_EQ(host->ask(MSG_RESET, cap, &code), refused);
        EXPECT_EQ(code, TWCC_BADPROTOCOL) << "reset 0x" << std::hex << cap;
    }
    // Still the width in centimetres from SetUp, so the refused set and reset left it alone.
    EXPECT_EQ(host->ask(MSG_GET, ICAP_PHYSICALWIDTH), fix(21, 38666));
    EXPECT_TRUE(take_message_boxes().empty());
}

struct ResetRow {
    TW_UINT16 cap;
    // What MSG_RESET itself must answer; the check fields then ask again, often for a related
    // capability, to show that the reset reached the settings.
    Container answer;
    TW_UINT16 check_cap;
    TW_UINT16 check_msg;
    Container check;
};

TEST_F(OpenedSession, ResetRestoresTheDefaultAndAnswersTheTablesContainer) {
    // Away from every default first.
    EXPECT_EQ(host->set_one(CAP_XFERCOUNT, TWTY_INT16, 1), TWCC_SUCCESS);
    // Each of these must succeed, otherwise the matching reset below would start at its default
    // and prove nothing.
    EXPECT_EQ(host->set_one(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWCC_SUCCESS);
    EXPECT_EQ(host->set_one(ICAP_UNITS, TWTY_UINT16, TWUN_PIXELS), TWCC_SUCCESS);
    EXPECT_EQ(host->set_one(ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE), TWCC_SUCCESS);
    EXPECT_EQ(host->set_one(ICAP_BRIGHTNESS, TWTY_FIX32, fix32(500)), TWCC_SUCCESS);
    EXPECT_EQ(host->set_one(ICAP_CONTRAST, TWTY_FIX32, fix32(-300)), TWCC_SUCCESS);
    EXPECT_EQ(host->set_one(ICAP_XRESOLUTION, TWTY_FIX32, fix32(150)), TWCC_SUCCESS);
    EXPECT_EQ(host->set_one(ICAP_PIXELFLAVOR, TWTY_UINT16, TWPF_VANILLA), TWCC_SUCCESS);
    EXPECT_EQ(host->set_one(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_USLETTER), TWCC_SUCCESS);
    EXPECT_EQ(host->set_one(ICAP_IMAGEFILEFORMAT, TWTY_UINT16, TWFF_TIFF), TWCC_SUCCESS);

    const TW_UINT16 current = MSG_GETCURRENT, get = MSG_GET;
    // The bit depth comes before the pixel type on purpose of what it shows: its reset takes the
    // pixel type from RGB back to 0 as well. Resetting one resolution likewise restores both.
    // Paper size and file format answer a reset with one value although MSG_GET gives their list.
    // The physical width is back in inches once the units are reset: 8 + 32768 / 65536 = 8.5.
    const ResetRow rows[] = {
        {CAP_XFERCOUNT, int16(-1), CAP_XFERCOUNT, current, int16(-1)},
        {ICAP_COMPRESSION, one16(0), ICAP_COMPRESSION, current, one16(0)},
        {ICAP_BITDEPTH, enumeration(bit_depths, 0), ICAP_PIXELTYPE, current, one16(0)},
        {ICAP_PIXELTYPE, enumeration(pixel_types, 0), ICAP_BITDEPTH, current, one16(1)},
        {ICAP_UNITS, enumeration(units, 0), ICAP_PHYSICALWIDTH, current, fix(8, 32768)},
        {ICAP_XFERMECH, enumeration(mechanisms, 0), ICAP_XFERMECH, current, one16(0)},
        {CAP_INDICATORS, boolean(true), CAP_INDICATORS, current, boolean(true)},
        {ICAP_BRIGHTNESS, range(-1000, 1000, 1, 0, 0), ICAP_BRIGHTNESS, current, fix(0)},
        {ICAP_CONTRAST, range(-1000, 1000, 1, 0, 0), ICAP_CONTRAST, get, range(-1000, 1000, 1, 0, 0)},
        {ICAP_XRESOLUTION, range(1, 600, 1, 600, 600), ICAP_YRESOLUTION, current, fix(600)},
        {ICAP_YRESOLUTION, range(1, 600, 1, 600, 600), ICAP_XRESOLUTION, current, fix(600)},
        {ICAP_BITORDER, one16(1), ICAP_BITORDER, current, one16(1)},
        {ICAP_LIGHTPATH, one16(0), ICAP_LIGHTPATH, current, one16(0)},
        {ICAP_PLANARCHUNKY, one16(0), ICAP_PLANARCHUNKY, current, one16(0)},
        {ICAP_LIGHTSOURCE, one16(4), ICAP_LIGHTSOURCE, current, one16(4)},
        {ICAP_XSCALING, fix(1), ICAP_XSCALING, current, fix(1)},
        {ICAP_YSCALING, fix(1), ICAP_YSCALING, current, fix(1)},
        {ICAP_PIXELFLAVOR, enumeration(flavors, 0), ICAP_PIXELFLAVOR, current, one16(0)},
        {ICAP_SUPPORTEDSIZES, one16(0), ICAP_SUPPORTEDSIZES, get, enumeration(sizes, 0)},
        {ICAP_IMAGEFILEFORMAT, one16(2), ICAP_IMAGEFILEFORMAT, get, enumeration(formats, 0)},
    };
    for (const ResetRow& row : rows) {
        EXPECT_EQ(host->ask(MSG_RESET, row.cap), row.answer) << "reset of 0x" << std::hex << row.cap;
        EXPECT_EQ(host->ask(row.check_msg, row.check_cap), row.check) << "after reset of 0x" << std::hex << row.cap;
    }
    EXPECT_TRUE(take_message_boxes().empty());
}

// The host's container is outside input: each of these is refused with TWCC_BADVALUE
// before anything is read from it, and nothing changes.
TEST_F(OpenedSession, MalformedContainersAreRefusedAndChangeNothing) {
    // The starting values differ from what the malformed containers carry (pixel type 1, or a list
    // that starts with 1), so a container applied by mistake would show.
    ASSERT_EQ(host->set_one(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWCC_SUCCESS);
    ASSERT_EQ(host->set_one(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWCC_SUCCESS);
    const std::vector<TW_UINT16> gray_first = {1, 2, 0};
    // Five bytes: the type is complete but the 32-bit item lacks its last byte.
    std::vector<uint8_t> short_one = one_value_bytes(TWTY_UINT16, 1);
    short_one.pop_back();
    // Three items need 14 + 3 * 2 = 20 bytes and the block has 19, so only the last item is
    // incomplete.
    std::vector<uint8_t> one_item_short = enumeration_bytes(gray_first, 3);
    one_item_short.pop_back();
    std::vector<uint8_t> header_only = enumeration_bytes({}, 0);
    // One byte less than the 14-byte header, so even the default index is cut.
    header_only.resize(13);
    struct Case {
        const char* what;
        TW_UINT16 cap;
        TW_UINT16 con_type;
        HGLOBAL handle;
    };
    // Two rows need their numbers. For 0x80000001 items, 2 * count wraps to 2 in 32 bits, and 14 +
    // 2 = 16 would seem to fit the 20-byte block, so the size check must not wrap. The list of
    // strings holds 17 * 3 words = 102 bytes, exactly three 34-byte strings, so it is long enough
    // and can only be refused for its item type.
    const Case cases[] = {
        {"null one value", ICAP_PIXELTYPE, TWON_ONEVALUE, nullptr},
        {"discarded one value", ICAP_PIXELTYPE, TWON_ONEVALUE, GlobalAlloc(GMEM_MOVEABLE, 0)},
        {"five-byte one value", ICAP_PIXELTYPE, TWON_ONEVALUE, host_block(short_one)},
        {"one value of a frame", ICAP_PIXELTYPE, TWON_ONEVALUE, host_block(one_value_bytes(TWTY_FRAME, 1))},
        {"one value of a string", ICAP_XRESOLUTION, TWON_ONEVALUE, host_block(one_value_bytes(TWTY_STR32, 200))},
        {"five-byte resolution", ICAP_XRESOLUTION, TWON_ONEVALUE, host_block(short_one)},
        {"null enumeration", ICAP_PIXELTYPE, TWON_ENUMERATION, nullptr},
        {"discarded enumeration", ICAP_PIXELTYPE, TWON_ENUMERATION, GlobalAlloc(GMEM_MOVEABLE, 0)},
        {"enumeration header cut short", ICAP_PIXELTYPE, TWON_ENUMERATION, host_block(header_only)},
        {"enumeration one byte short", ICAP_PIXELTYPE, TWON_ENUMERATION, host_block(one_item_short)},
        {"enumeration claiming 1000 items", ICAP_PIXELTYPE, TWON_ENUMERATION,
         host_block(enumeration_bytes(gray_first, 1000))},
        {"enumeration whose size wraps", ICAP_PIXELTYPE, TWON_ENUMERATION,
         host_block(enumeration_bytes(gray_first, 0x80000001u))},
        {"empty enumeration", ICAP_PIXELTYPE, TWON_ENUMERATION, host_block(enumeration_bytes({}, 0))},
        {"enumeration of an unknown type", ICAP_PIXELTYPE, TWON_ENUMERATION,
         host_block(enumeration_bytes(gray_first, 3, 0x0042))},
        {"enumeration of strings", ICAP_PIXELTYPE, TWON_ENUMERATION,
         host_block(enumeration_bytes(std::vector<TW_UINT16>(17 * 3, 1), 3, TWTY_STR32))},
        {"null mechanism list", ICAP_XFERMECH, TWON_ENUMERATION, nullptr},
        {"mechanism list one byte short", ICAP_XFERMECH, TWON_ENUMERATION, host_block(one_item_short)},
    };
    // set() frees each block after its use and skips the null ones.
    for (const Case& c : cases) EXPECT_EQ(host->set(c.cap, c.con_type, c.handle), TWCC_BADVALUE) << c.what;
    // Index 2 is RGB as set at the start, and the depth of 24 below agrees with it.
    EXPECT_EQ(host->ask(MSG_GET, ICAP_PIXELTYPE), enumeration(pixel_types, 2));
    EXPECT_EQ(host->ask(MSG_GETCURRENT, ICAP_BITDEPTH), one16(24));
    EXPECT_EQ(host->ask(MSG_GETCURRENT, ICAP_XRESOLUTION), fix(200));
    EXPECT_EQ(host->ask(MSG_GETCURRENT, ICAP_XFERMECH), one16(2));

    // The same list in a block that holds it exactly is taken.
    EXPECT_EQ(host->set(ICAP_PIXELTYPE, TWON_ENUMERATION, host_block(enumeration_bytes(gray_first, 3))), TWCC_SUCCESS);
    // Proves that the refusals above came from the damage and not from the list: the same three
    // items in a full 20-byte block select gray.
    EXPECT_EQ(host->ask(MSG_GETCURRENT, ICAP_PIXELTYPE), one16(TWPT_GRAY));
    EXPECT_TRUE(take_message_boxes().empty());
}

// A host's list narrows the choice, and its first item becomes the current type. The answer to
// MSG_GET still shows the source's full list with the index moved, not the host's list.
TEST_F(OpenedSession, AnEnumerationOfPixelTypesScansWithItsFirstItem) {
    EXPECT_EQ(host->set_list(ICAP_PIXELTYPE, {TWPT_GRAY, TWPT_RGB}), TWCC_SUCCESS);
    EXPECT_EQ(host->ask(MSG_GET, ICAP_PIXELTYPE), enumeration(pixel_types, 1));
    EXPECT_EQ(host->ask(MSG_GETCURRENT, ICAP_BITDEPTH), one16(8));
    EXPECT_EQ(host->set_list(ICAP_PIXELTYPE, {TWPT_RGB}), TWCC_SUCCESS);
    EXPECT_EQ(host->ask(MSG_GETCURRENT, ICAP_PIXELTYPE), one16(TWPT_RGB));
    // 9 is no pixel type. The list is still accepted, but the type falls back to black and white
    // and the valid second item is not used instead.
    EXPECT_EQ(host->set_list(ICAP_PIXELTYPE, {9, TWPT_RGB}), TWCC_SUCCESS);
    EXPECT_EQ(host->ask(MSG_GETCURRENT, ICAP_PIXELTYPE), one16(TWPT_BW));
}

TEST_F(OpenedSession, DeviceOnlineFollowsTheScanner) {
    EXPECT_EQ(host->ask(MSG_GET, CAP_DEVICEONLINE), boolean(true));
    // The control file is read at the next command, so the answer changes only if the source asks
    // the scanner again for each get and does not remember the state from opening.
    session->control("unplug=1");
    EXPECT_EQ(host->ask(MSG_GET, CAP_DEVICEONLINE), boolean(false));
    EXPECT_EQ(host->ask(MSG_GETCURRENT, CAP_DEVICEONLINE), boolean(false));
    session->control("");
    EXPECT_TRUE(take_message_boxes().empty());
}

// ---- White box: the source's objects linked into this test ----

class DirectNegotiation : public Negotiation {
public:
    // Calls DS_Entry without opening the source first. The identity is built for each call, so
    // nothing about the host carries over between operations.
    TW_UINT16 call(TW_UINT16 msg, TW_CAPABILITY* capability) override {
        TW_IDENTITY host = test_application(0);
        return DS_Entry(&host, DG_CONTROL, DAT_CAPABILITY, msg, capability);
    }
    // Reads the code from the source's own state and not through DAT_STATUS, so looking at it is
    // not another operation on the source.
    TW_UINT16 condition() override { return source.condition_code.ConditionCode; }
};

// The capabilities whose current index is kept outside scan_settings. Resetting the settings does
// not touch those indexes, so the fixture sets them to 0 itself before and after each test.
const TW_UINT16 enumerated[] = {ICAP_PIXELTYPE, ICAP_BITDEPTH, ICAP_UNITS, ICAP_XFERMECH,
                                ICAP_PIXELFLAVOR, ICAP_SUPPORTEDSIZES, ICAP_IMAGEFILEFORMAT};

// The settings of an open source with a 600-dpi scanner; tables and templates at rest.
class SourceCapabilities : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
        // The tone tables and the packed hue and saturation are globals that these tests
        // overwrite, so their contents are kept here and put back in TearDown.
        saved_adjustments = adjustments;
        saved_packed = std::vector<uint8_t>(packed_hue_saturation, packed_hue_saturation + sizeof packed_hue_saturation);
        scan_settings = ScanSettings{};
        // Stands for a scanner that has answered. The upper limit and default of the resolutions
        // come from these two fields, hence the ranges of 1 to 600 in the tests below.
        scan_settings.optical_resolution = 600;
        scan_settings.optical_resolution_y = 600;
        for (TW_UINT16 cap : enumerated) set_enum_current_index(cap, 0);
    }
    void TearDown() override {
        adjustments = saved_adjustments;
        std::memcpy(packed_hue_saturation, saved_packed.data(), saved_packed.size());
        scan_settings = ScanSettings{};
        for (TW_UINT16 cap : enumerated) set_enum_current_index(cap, 0);
        // Clears the condition code and the state number that some tests set by hand.
        source = SourceState{};
    }

    // Every table of every set holds these entries.
    static void expect_all_tables(const uint8_t (&entries)[256], const char* what) {
        // There are three sets of four tables. An ASSERT in a helper leaves only the helper, so
        // the calling test carries on after a mismatch.
        for (int set = 0; set < 3; ++set)
            for (int table = 0; table < 4; ++table)
                ASSERT_EQ(0, std::memcmp(adjustments.tone_tables[set].table[table], entries, 256))
                    << what << ": set " << set << " table " << table;
    }
    // Different content in every table, so that a rewrite is seen everywhere.
    static void scramble_tables() {
        // The offset set * 31 + table is different for each of the twelve tables: 0 to 3, 31 to 34
        // and 62 to 65. A table that was skipped therefore cannot look like its neighbour or like
        // the identity.
        for (int set = 0; set < 3; ++set)
            for (int table = 0; table < 4; ++table)
                for (int v = 0; v < 256; ++v)
                    adjustments.tone_tables[set].table[table][v] = static_cast<uint8_t>(v * 7 + set * 31 + table);
    }

    DirectNegotiation host;
    AdjustmentSettings saved_adjustments{};
    std::vector<uint8_t> saved_packed;
};

// One expected entry of a tone table. A few of them at the corners of the curve pin its shape
// without listing 256 values.
struct TonePin {
    int entry;
    uint8_t value;
};

TEST_F(SourceCapabilities, BrightnessAndContrastRewriteAllThreeTableSets) {
    struct Case {
        TW_UINT16 cap;
        TW_INT16 value;
        std::vector<TonePin> pins;
    };
    // The pins describe four curves. Brightness 1000 adds 192, so entry 62 gives 254 and 63
    // reaches 255; -1000 takes 193 away, so 255 gives 62. Contrast 1000 is four times as steep
    // around the middle, 4 * (v - 96) - 1 within 0 to 255: 97 gives 3 and 159 gives 251. Contrast
    // -1000 is a quarter as steep, v / 4 + 96: 255 gives 63 + 96 = 159.
    const Case cases[] = {
        {ICAP_BRIGHTNESS, 1000, {{0, 192}, {62, 254}, {63, 255}, {255, 255}}},
        {ICAP_BRIGHTNESS, -1000, {{0, 0}, {192, 0}, {193, 0}, {255, 62}}},
        {ICAP_CONTRAST, 1000, {{0, 0}, {96, 0}, {97, 3}, {128, 127}, {159, 251}, {160, 255}, {255, 255}}},
        {ICAP_CONTRAST, -1000, {{0, 96}, {128, 128}, {255, 159}}},
    };
    for (const Case& c : cases) {
        // Scrambled again for each case, so the result cannot be left over from the case before.
        scramble_tables();
        ASSERT_EQ(host.set_one(c.cap, TWTY_FIX32, fix32(c.value)), TWCC_SUCCESS);
        uint8_t entries[256];
        std::memcpy(entries, adjustments.tone_tables[0].table[0], 256);
        // Once the twelve tables are known to be alike, the pins need checking in one copy only.
        expect_all_tables(entries, "all tables alike");
        for (const TonePin& pin : c.pins)
            EXPECT_EQ(entries[pin.entry], pin.value) << "cap " << c.cap << " value " << c.value << " entry " << pin.entry;
        // Equal neighbours are allowed because the curves are flat where they are cut off at 0 or
        // 255.
        for (int v = 1; v < 256; ++v) EXPECT_LE(entries[v - 1], entries[v]) << "rising at " << v;
    }
    // Both settings keep their last value, although the tables hold only the contrast curve: the
    // contrast cases ran with brightness at -1000 and their pins show no trace of it. The
    // capability set last decides the tables.
    EXPECT_EQ(scan_settings.cap_brightness, -1000);
    EXPECT_EQ(scan_settings.cap_contrast, -1000);
}

TEST_F(SourceCapabilities, ZeroRewritesTheIdentityAndLeavesTheModeOtherValuesSetManual) {
    uint8_t identity[256];
    for (int v = 0; v < 256; ++v) identity[v] = static_cast<uint8_t>(v);
    for (TW_UINT16 cap : {ICAP_BRIGHTNESS, ICAP_CONTRAST}) {
        // Starts from 0 so that a switch to manual can be seen.
        scan_settings.manual_mode = 0;
        scramble_tables();
        ASSERT_EQ(host.set_one(cap, TWTY_FIX32, fix32(0)), TWCC_SUCCESS);
        // Zero still has to rewrite the tables; leaving them as they were would keep the scrambled
        // contents.
        expect_all_tables(identity, "zero");
        EXPECT_EQ(scan_settings.manual_mode, 0);
        // The smallest step away from zero is enough to switch to manual mode.
        ASSERT_EQ(host.set_one(cap, TWTY_FIX32, fix32(-1)), TWCC_SUCCESS);
        EXPECT_EQ(scan_settings.manual_mode, 1);
        // A refused value changes neither the tables nor the mode.
        scan_settings.manual_mode = 0;
        scramble_tables();
        uint8_t before[256];
        // The last table of the last set serves as a sample; its scrambled contents must survive
        // the refused value.
        std::memcpy(before, adjustments.tone_tables[2].table[3], 256);
        EXPECT_EQ(host.set_one(cap, TWTY_FIX32, fix32(1001)), TWCC_BADVALUE);
        EXPECT_EQ(0, std::memcmp(before, adjustments.tone_tables[2].table[3], 256));
        EXPECT_EQ(scan_settings.manual_mode, 0);
    }
}

TEST_F(SourceCapabilities, ResetOfBrightnessOrContrastRestoresIdentityAndClearsHueSaturation) {
    uint8_t identity[256];
    for (int v = 0; v < 256; ++v) identity[v] = static_cast<uint8_t>(v);
    for (TW_UINT16 cap : {ICAP_BRIGHTNESS, ICAP_CONTRAST}) {
        // Both settings start away from zero, so the test can tell which of them a reset clears.
        scan_settings.cap_brightness = 300;
        scan_settings.cap_contrast = -200;
        scan_settings.manual_mode = 1;
        scramble_tables();
        // Filled with a value other than zero, so that clearing it is visible.
        std::memset(packed_hue_saturation, 0x5a, sizeof packed_hue_saturation);
        EXPECT_EQ(host.ask(MSG_RESET, cap), range(-1000, 1000, 1, 0, 0));
        expect_all_tables(identity, "reset");
        for (uint8_t b : packed_hue_saturation) ASSERT_EQ(b, 0);
        // Only the capability that was reset returns to 0. The other keeps its number even though
        // the tables, which both share, are now the identity.
        EXPECT_EQ(scan_settings.cap_brightness, cap == ICAP_BRIGHTNESS ? 0 : 300);
        EXPECT_EQ(scan_settings.cap_contrast, cap == ICAP_CONTRAST ? 0 : -200);
        // A reset does not leave manual mode, just as setting zero does not.
        EXPECT_EQ(scan_settings.manual_mode, 1);
    }
}

// The scanner is sent the Resolution list position, so it must follow every resolution
// a capability sets.
TEST_F(SourceCapabilities, ResolutionsKeepTheResolutionListPositionInStep) {
    struct Case {
        TW_UINT16 cap;
        TW_INT16 dpi;
        int32_t index;
    };
    // The positions are 150 at 0, 200 and 300 at 1, and 600 at 2. The order alternates the axes
    // and goes up and down, so each step but the one from 300 to 200 has to move the position.
    for (Case c : {Case{ICAP_XRESOLUTION, 150, 0}, Case{ICAP_YRESOLUTION, 300, 1}, Case{ICAP_XRESOLUTION, 200, 1},
                   Case{ICAP_YRESOLUTION, 150, 0}, Case{ICAP_YRESOLUTION, 600, 2}, Case{ICAP_XRESOLUTION, 300, 1}}) {
        ASSERT_EQ(host.set_one(c.cap, TWTY_FIX32, fix32(c.dpi)), TWCC_SUCCESS);
        // A set through one axis is expected in the common resolution and in both axes.
        EXPECT_EQ(scan_settings.resolution, c.dpi);
        EXPECT_EQ(scan_settings.x_resolution, c.dpi);
        EXPECT_EQ(scan_settings.y_resolution, c.dpi);
        EXPECT_EQ(scan_settings.resolution_index, c.index) << c.dpi;
    }
    EXPECT_EQ(host.ask(MSG_RESET, ICAP_YRESOLUTION), range(1, 600, 1, 600, 600));
    EXPECT_EQ(scan_settings.resolution, 600);
    EXPECT_EQ(scan_settings.resolution_index, 2);
    ASSERT_EQ(host.set_one(ICAP_XRESOLUTION, TWTY_FIX32, fix32(150)), TWCC_SUCCESS);
    // With the optical resolution lowered to 300, a reset goes to 300 and not to a fixed 600, and
    // the list position follows to 1.
    scan_settings.optical_resolution = 300;
    scan_settings.optical_resolution_y = 300;
    EXPECT_EQ(host.ask(MSG_RESET, ICAP_XRESOLUTION), range(1, 300, 1, 300, 300));
    EXPECT_EQ(scan_settings.resolution_index, 1);
}

TEST_F(SourceCapabilities, WithoutAScannerTheResolutionsAreThoseOfA300DpiDevice) {
    // An optical resolution of 0 stands for a scanner that has not answered. Gets then describe a
    // 300 dpi device and do not show the stored 200, and even 150, which lies inside that range,
    // is refused.
    scan_settings.optical_resolution = 0;
    scan_settings.optical_resolution_y = 0;
    scan_settings.x_resolution = 200;
    scan_settings.y_resolution = 200;
    scan_settings.resolution = 200;
    for (TW_UINT16 cap : {ICAP_XRESOLUTION, ICAP_YRESOLUTION}) {
        EXPECT_EQ(host.ask(MSG_GET, cap), range(1, 300, 1, 300, 300));
        EXPECT_EQ(host.ask(MSG_GETCURRENT, cap), fix(300));
        EXPECT_EQ(host.ask(MSG_GETDEFAULT, cap), fix(300));
        EXPECT_EQ(host.set_one(cap, TWTY_FIX32, fix32(150)), TWCC_BADVALUE);
        // Nothing answered, so there is no optical resolution to go back to.
        EXPECT_EQ(host.ask(MSG_RESET, cap), range(1, 300, 1, 300, 300));
        // The reset answered 300 but left the stored 200 in place, so the host's choice is still
        // there afterwards.
        EXPECT_EQ(scan_settings.resolution, 200);
        EXPECT_EQ(scan_settings.x_resolution, 200);
    }
}

// The main form and the preview may set the two resolutions apart; each answers its own.
TEST_F(SourceCapabilities, EachResolutionAnswersItsOwnAxis) {
    // Gives the two axes different limits: 600 for X from SetUp and 1200 for Y.
    scan_settings.optical_resolution_y = 1200;
    scan_settings.x_resolution = 150;
    scan_settings.y_resolution = 300;
    EXPECT_EQ(host.ask(MSG_GET, ICAP_XRESOLUTION), range(1, 600, 1, 600, 150));
    EXPECT_EQ(host.ask(MSG_GETCURRENT, ICAP_YRESOLUTION), fix(300));
    EXPECT_EQ(host.ask(MSG_GETDEFAULT, ICAP_YRESOLUTION), fix(600));
    // 1200 is above the limit of the X axis and is refused, while the same value is accepted
    // through Y below.
    EXPECT_EQ(host.set_one(ICAP_XRESOLUTION, TWTY_FIX32, fix32(1200)), TWCC_BADVALUE);
    EXPECT_EQ(scan_settings.x_resolution, 150);
    EXPECT_EQ(host.set_one(ICAP_YRESOLUTION, TWTY_FIX32, fix32(1200)), TWCC_SUCCESS);
    // A set through Y is stored for both axes, so X follows.
    EXPECT_EQ(scan_settings.x_resolution, 1200);
    // The upper limit is that of the Y axis, but the default and the value after a reset are 600.
    EXPECT_EQ(host.ask(MSG_RESET, ICAP_YRESOLUTION), range(1, 1200, 1, 600, 600));
    EXPECT_EQ(scan_settings.y_resolution, 600);
}

TEST_F(SourceCapabilities, PixelTypesAllowedFollowTheHostsList) {
    using Allowed = std::vector<int16_t>;
    // Copies the nine slots so that they can be compared as a list. A slot holding -1 is unused.
    auto allowed = [] {
        return Allowed(scan_settings.allowed_pixel_types, scan_settings.allowed_pixel_types + 9);
    };
    ASSERT_EQ(host.set_list(ICAP_PIXELTYPE, {TWPT_GRAY, TWPT_RGB}), TWCC_SUCCESS);
    // The two types keep the host's order, and the remaining seven slots are cleared. The first
    // type, gray, gives scan mode 1 and scan type 1.
    EXPECT_EQ(allowed(), (Allowed{1, 2, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(scan_settings.scan_mode, 1);
    EXPECT_EQ(scan_settings.scan_type, 1);
    EXPECT_EQ(enum_current_index(ICAP_BITDEPTH), 1u);

    // Twelve items for nine slots. The first nine are kept, and the three 7s after them must
    // neither be written past the end nor cause a refusal.
    ASSERT_EQ(host.set_list(ICAP_PIXELTYPE, {2, 0, 1, 2, 0, 1, 2, 0, 1, 7, 7, 7}), TWCC_SUCCESS);
    EXPECT_EQ(allowed(), (Allowed{2, 0, 1, 2, 0, 1, 2, 0, 1}));
    EXPECT_EQ(scan_settings.scan_mode, 0);
    EXPECT_EQ(scan_settings.scan_type, 0);

    // One-byte items.
    std::vector<uint8_t> bytes = enumeration_bytes({}, 2, TWTY_UINT8);
    // The items are one byte wide here, so the block is 14 + 2 bytes. Read as 16-bit words the
    // same bytes would be one item of 0x0200, so the item type has to decide the width.
    bytes.push_back(0);
    bytes.push_back(2);
    ASSERT_EQ(host.set(ICAP_PIXELTYPE, TWON_ENUMERATION, host_block(bytes)), TWCC_SUCCESS);
    EXPECT_EQ(allowed(), (Allowed{0, 2, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(scan_settings.scan_mode, 5);
    EXPECT_EQ(scan_settings.scan_type, 3);

    // A single value writes its type into its own slot; black and white is mode 5, never photo.
    ASSERT_EQ(host.set_list(ICAP_PIXELTYPE, {TWPT_RGB}), TWCC_SUCCESS);
    ASSERT_EQ(host.set_one(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW), TWCC_SUCCESS);
    // Slot 0 held 2 (RGB) from the list before and now holds 0. The other slots are not touched by
    // a single value.
    EXPECT_EQ(allowed(), (Allowed{0, -1, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(scan_settings.scan_mode, 5);
    EXPECT_EQ(scan_settings.scan_type, 3);
    ASSERT_EQ(host.set_one(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWCC_SUCCESS);
    // Gray goes to slot 1 and black and white stays in slot 0, so single values add up where a
    // list replaces.
    EXPECT_EQ(allowed(), (Allowed{0, 1, -1, -1, -1, -1, -1, -1, -1}));

    EXPECT_EQ(host.ask(MSG_RESET, ICAP_PIXELTYPE), enumeration(pixel_types, 0));
    // A reset allows the three types again, each in its own slot.
    EXPECT_EQ(allowed(), (Allowed{0, 1, 2, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(scan_settings.scan_mode, 5);
    EXPECT_EQ(scan_settings.scan_type, 3);
}

TEST_F(SourceCapabilities, SupportedSizesSetTheFrameAndThePaperCode) {
    struct Case {
        TW_UINT16 size;
        int16_t width, length;
        int32_t paper_code;
        int32_t paper_index;  // the Original Size the scan job scans
    };
    // The frames are in hundredths of an inch: 850 by 1100 is the 8.5 by 11 inch letter page.
    // Paper code and paper index are separate numberings and have to change together with the
    // frame.
    const Case cases[] = {
        {TWSS_A4LETTER, 827, 1170, 2, 0}, {TWSS_B5LETTER, 717, 1012, 3, 1}, {TWSS_A5, 583, 827, 4, 2},
        {TWSS_USLEGAL, 850, 1400, 11, 4}, {TWSS_USLETTER, 850, 1100, 12, 5},
    };
    // A value that none of the rows expects, so the first case has to write the index as well.
    scan_settings.paper_index = 8;
    for (const Case& c : cases) {
        ASSERT_EQ(host.set_one(ICAP_SUPPORTEDSIZES, TWTY_UINT16, c.size), TWCC_SUCCESS);
        EXPECT_EQ(scan_settings.supported_size, c.size);
        EXPECT_EQ(scan_settings.frame_width, c.width) << c.size;
        EXPECT_EQ(scan_settings.frame_length, c.length) << c.size;
        EXPECT_EQ(scan_settings.paper_code, c.paper_code) << c.size;
        EXPECT_EQ(scan_settings.paper_index, c.paper_index) << c.size;
    }
    // None leaves the frame and the paper code; a size outside the list puts none back.
    ASSERT_EQ(host.set_one(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_NONE), TWCC_SUCCESS);
    // Still the frame and code of the letter page, the last row of the table.
    EXPECT_EQ(scan_settings.frame_width, 850);
    EXPECT_EQ(scan_settings.paper_code, 12);
    ASSERT_EQ(host.set_one(ICAP_SUPPORTEDSIZES, TWTY_UINT16, TWSS_A5), TWCC_SUCCESS);
    EXPECT_EQ(host.set_one(ICAP_SUPPORTEDSIZES, TWTY_UINT16, 6), TWCC_BADVALUE);
    // The refused size 6 takes the setting and its list index back to none, although the set
    // reports a failure. The frame below stays at the A5 width of 583.
    EXPECT_EQ(scan_settings.supported_size, TWSS_NONE);
    EXPECT_EQ(enum_current_index(ICAP_SUPPORTEDSIZES), 0u);
    EXPECT_EQ(scan_settings.frame_width, 583);
}

TEST_F(SourceCapabilities, UnitsSetTheLayoutUnitAndTheDisplayUnit) {
    struct Case {
        TW_UINT16 value;
        int32_t unit;
    };
    // layout_unit keeps the TWAIN value, while unit keeps the position in the list {0, 1, 5}:
    // pixels are 5 in the first and 2 in the second. The enumeration index must equal unit.
    for (Case c : {Case{TWUN_PIXELS, 2}, Case{TWUN_CENTIMETERS, 1}, Case{TWUN_INCHES, 0}}) {
        ASSERT_EQ(host.set_one(ICAP_UNITS, TWTY_UINT16, c.value), TWCC_SUCCESS);
        EXPECT_EQ(scan_settings.layout_unit, c.value);
        EXPECT_EQ(scan_settings.unit, c.unit);
        EXPECT_EQ(enum_current_index(ICAP_UNITS), TW_UINT32(c.unit));
    }
    // The loop ended with inches, which is also the default, so both fields are moved away before
    // the reset is tried.
    scan_settings.layout_unit = TWUN_PIXELS;
    scan_settings.unit = 1;
    EXPECT_EQ(host.ask(MSG_RESET, ICAP_UNITS), enumeration(units, 0));
    EXPECT_EQ(scan_settings.layout_unit, TWUN_INCHES);
    EXPECT_EQ(scan_settings.unit, 0);
}

TEST_F(SourceCapabilities, IndicatorsFollowTheHostAndAResetTurnsThemOn) {
    ASSERT_EQ(host.set_one(CAP_INDICATORS, TWTY_BOOL, FALSE), TWCC_SUCCESS);
    EXPECT_FALSE(scan_settings.indicators);
    // The default asked for here is the current setting too: it answers false after the host
    // turned the indicators off. Only MSG_RESET brings back true.
    for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT})
        EXPECT_EQ(host.ask(msg, CAP_INDICATORS), boolean(false)) << msg;
    EXPECT_EQ(host.ask(MSG_RESET, CAP_INDICATORS), boolean(true));
    EXPECT_TRUE(scan_settings.indicators);
}

TEST_F(SourceCapabilities, EveryOperationStartsByClearingTheConditionCode) {
    // Leaves an error behind as if from an earlier operation. A get that succeeded without
    // clearing it would fail the check inside ask().
    set_condition(TWCC_SEQERROR);
    EXPECT_EQ(host.ask(MSG_GET, ICAP_COMPRESSION), one16(0));
    EXPECT_EQ(host.condition(), TWCC_SUCCESS);
    // Set before the source is enabled; an enabled source refuses as out of sequence.
    for (int state : {3, 4}) {
        // States are set by hand because only the number matters to this check; no source is
        // opened.
        source.ds_state = state;
        EXPECT_EQ(host.set_one(ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY), TWCC_SUCCESS) << state;
    }
    EXPECT_EQ(scan_settings.xfer_mech, TWSX_MEMORY);
    // State 6 is past enabling. The set is refused and the mechanism stays at memory, but a get is
    // still answered and clears the sequence error again.
    source.ds_state = 6;
    EXPECT_EQ(host.set_one(ICAP_XFERMECH, TWTY_UINT16, TWSX_FILE), TWCC_SEQERROR);
    EXPECT_EQ(host.ask(MSG_GET, ICAP_COMPRESSION), one16(0));
    EXPECT_EQ(host.condition(), TWCC_SUCCESS);
    EXPECT_EQ(scan_settings.xfer_mech, TWSX_MEMORY);
    source.ds_state = 4;
}

}  // namespace
