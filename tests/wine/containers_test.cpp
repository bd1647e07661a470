// Capability containers: the blocks the builders allocate, byte for byte, and the readers
// against well-formed and malformed host blocks. White box: the source's objects.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "twain/containers.h"

namespace {

// The bytes of a container block; the block is freed.
std::vector<uint8_t> take_block(TW_CAPABILITY& capability) {
    std::vector<uint8_t> bytes;
    // A null handle gives an empty vector, so comparing the result with expected bytes also fails
    // when a builder allocated nothing.
    if (!capability.hContainer) return bytes;
    // The length comes from GlobalSize, not from the header, so whole-block comparisons also pin
    // the allocation size, including any byte past the last item.
    bytes.resize(GlobalSize(capability.hContainer));
    void* at = GlobalLock(capability.hContainer);
    if (at) std::memcpy(bytes.data(), at, bytes.size());
    GlobalUnlock(capability.hContainer);
    GlobalFree(capability.hContainer);
    // Clearing the handle after the free keeps the capability from holding a dangling one; a
    // second call then returns an empty vector.
    capability.hContainer = nullptr;
    return bytes;
}

// Little-endian bytes of 16- and 32-bit values, for expected layouts.
void append16(std::vector<uint8_t>& out, uint16_t value) {
    // The cast keeps the low 8 bits, so the low byte goes first: 0xfc18 becomes 18 fc.
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void append32(std::vector<uint8_t>& out, uint32_t value) {
    // The low half goes first, so 0x80000007 becomes 07 00 00 80.
    append16(out, static_cast<uint16_t>(value));
    append16(out, static_cast<uint16_t>(value >> 16));
}

// A host's block holding the given bytes (size = their count).
HGLOBAL host_block(const std::vector<uint8_t>& bytes) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    // GlobalAlloc with GMEM_MOVEABLE and size 0 yields a discarded block that cannot be locked to
    // a usable pointer, so the copy is skipped for empty input. The caller owns the handle and
    // must free it.
    if (!bytes.empty()) {
        void* at = GlobalLock(handle);
        std::memcpy(at, bytes.data(), bytes.size());
        GlobalUnlock(handle);
    }
    return handle;
}

// The item always takes a full 32-bit word, whatever its type, so the block is 2 + 4 = 6 bytes
// with no padding between the fields.
std::vector<uint8_t> one_value_bytes(uint16_t item_type, uint32_t item) {
    std::vector<uint8_t> bytes;
    append16(bytes, item_type);
    append32(bytes, item);
    return bytes;
}

// An enumeration block claiming `declared` items, followed by the given item bytes.
std::vector<uint8_t> enumeration_bytes(uint16_t item_type, uint32_t declared, const std::vector<uint8_t>& items) {
    // The header is 2 + 3 * 4 = 14 bytes, and the items start right after it. Nothing checks
    // `declared` against the size of `items`, which lets a test build a count that disagrees with
    // the bytes present.
    std::vector<uint8_t> bytes;
    append16(bytes, item_type);
    append32(bytes, declared);
    append32(bytes, 0);
    append32(bytes, 0);
    bytes.insert(bytes.end(), items.begin(), items.end());
    return bytes;
}

// The capability only borrows the handle: the test still has to free it, directly or through
// take_block.
TW_CAPABILITY host_capability(TW_UINT16 con_type, HGLOBAL handle) {
    TW_CAPABILITY capability{};
    capability.Cap = 0x0101;
    capability.ConType = con_type;
    capability.hContainer = handle;
    return capability;
}

TEST(Fix32, WholeIsTheLowHalfAndNegativeWholesKeepFracZero) {
    // -1000 is 0xfc18 in 16 bits. It must not be sign-extended into the upper half, because that
    // half is the fraction and would become 0xffff.
    EXPECT_EQ(fix32_item(-1000), 0x0000fc18u);
    EXPECT_EQ(fix32_item(21, 38666), (38666u << 16) | 21u);
    // The two halves are read independently: the low 0xfc18 is sign-extended back to -1000, while
    // the high 0x8000 comes back unsigned.
    EXPECT_EQ(fix32_whole(0x8000fc18u), -1000);
    EXPECT_EQ(fix32_frac(0x8000fc18u), 0x8000);
}

TEST(Builders, OneValueIsSixBytesWithTheItemLittleEndian) {
    TW_CAPABILITY capability{};
    // Starting from a different container type shows that the builder itself sets ConType.
    capability.ConType = TWON_DONTCARE16;
    ASSERT_NE(make_one_value(&capability, TWTY_BOOL, 1), 0);
    EXPECT_EQ(capability.ConType, TWON_ONEVALUE);
    EXPECT_EQ(take_block(capability), (std::vector<uint8_t>{0x06, 0x00, 0x01, 0x00, 0x00, 0x00}));
}

TEST(Builders, RangeIsTwentyTwoBytesOfFiveValues) {
    TW_CAPABILITY capability{};
    // The five values differ from one another, so a swapped pair would show in the bytes. The size
    // is 2 + 5 * 4 = 22, and 7 with fraction 0x8000 packs to 0x80000007.
    ASSERT_NE(make_range(&capability, TWTY_FIX32, fix32_item(-1000), fix32_item(1000), fix32_item(1), fix32_item(0),
                         fix32_item(7, 0x8000)),
              0);
    EXPECT_EQ(capability.ConType, TWON_RANGE);
    std::vector<uint8_t> expected;
    append16(expected, TWTY_FIX32);
    for (uint32_t value : {0x0000fc18u, 1000u, 1u, 0u, 0x80000007u}) append32(expected, value);
    EXPECT_EQ(take_block(capability), expected);
}

TEST(Builders, EnumerationCarriesHeaderAndItemsInItemSizeTimesCountPlusFifteen) {
    const TW_UINT16 items[] = {0, 1, 5};
    TW_CAPABILITY capability{};
    ASSERT_NE(make_enumeration(&capability, ListHeader{TWTY_UINT16, 3, 2, 0}, items), 0);
    EXPECT_EQ(capability.ConType, TWON_ENUMERATION);
    std::vector<uint8_t> block = take_block(capability);
    // Three 2-byte items after the 14-byte header end at byte 20, and the block has one byte more:
    // 2 * 3 + 15 = 21.
    ASSERT_EQ(block.size(), 21u);
    std::vector<uint8_t> expected;
    append16(expected, TWTY_UINT16);
    append32(expected, 3);
    append32(expected, 2);
    append32(expected, 0);
    for (uint16_t item : items) append16(expected, item);
    // Only the first 20 bytes are compared, since the extra last byte carries no data and its
    // value is not pinned.
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 20), expected);
}

TEST(Builders, ArrayIsItemSizeTimesCountPlusSeven) {
    std::vector<TW_UINT16> items(29);
    // Each item has a distinct low byte and a high byte of 0x11, so a byte swap or an offset that
    // is off by one cannot go unnoticed.
    for (size_t k = 0; k < items.size(); ++k) items[k] = static_cast<TW_UINT16>(0x1100 + k);
    TW_CAPABILITY capability{};
    ASSERT_NE(make_array(&capability, ListHeader{TWTY_UINT16, 29, 0, 0}, items.data(), MSG_GET), 0);
    EXPECT_EQ(capability.ConType, TWON_ARRAY);
    std::vector<uint8_t> block = take_block(capability);
    // The header is 6 bytes, a 16-bit type and a 32-bit count, so 58 item bytes end at 64 and one
    // spare byte makes 65.
    ASSERT_EQ(block.size(), 29u * 2 + 7);
    EXPECT_EQ(block[0] | block[1] << 8, TWTY_UINT16);
    EXPECT_EQ(block[2] | block[3] << 8 | block[4] << 16 | block[5] << 24, 29);
    for (size_t k = 0; k < items.size(); ++k) EXPECT_EQ(block[6 + 2 * k] | block[7 + 2 * k] << 8, items[k]) << k;
}

TEST(Builders, ArrayWithSetFillsTheHostsBlockOnlyWhenItHoldsTheArray) {
    const TW_UINT16 items[] = {7, 8};
    // Two 2-byte items need 2 * 2 + 7 = 11 bytes by the array formula, but only 10 are written.
    // The 0xee fill shows that the spare eleventh byte is left as the host had it.
    HGLOBAL roomy = host_block(std::vector<uint8_t>(11, 0xee));
    TW_CAPABILITY capability = host_capability(TWON_ONEVALUE, roomy);
    ASSERT_NE(make_array(&capability, ListHeader{TWTY_UINT16, 2, 0, 0}, items, MSG_SET), 0);
    EXPECT_EQ(capability.hContainer, roomy);
    EXPECT_EQ(capability.ConType, TWON_ARRAY);
    EXPECT_EQ(take_block(capability),
              (std::vector<uint8_t>{0x04, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x08, 0x00, 0xee}));

    // Ten bytes would hold the data itself but not the spare byte, so the call fails. Handle,
    // ConType and contents must all stay as they were, because the block still belongs to the
    // host.
    HGLOBAL small = host_block(std::vector<uint8_t>(10, 0xee));
    capability = host_capability(TWON_ONEVALUE, small);
    EXPECT_EQ(make_array(&capability, ListHeader{TWTY_UINT16, 2, 0, 0}, items, MSG_SET), 0);
    EXPECT_EQ(capability.hContainer, small);
    EXPECT_EQ(capability.ConType, TWON_ONEVALUE);
    EXPECT_EQ(take_block(capability), std::vector<uint8_t>(10, 0xee));
}

TEST(Builders, AListNoBlockCouldHoldFailsWithAHandleOfZero) {
    const TW_UINT16 item = 1;
    struct Case {
        TW_UINT16 item_type;
        TW_UINT32 count;
    };
    // In 32-bit arithmetic each size would wrap to something tiny: 0xffffffff * 2 + 15 gives 13,
    // and 0x01000000 strings of 256 bytes or 0x10000000 frames of 16 bytes give 0 before the
    // header is added. A builder that missed this would copy far beyond the single `item`.
    for (Case c : {Case{TWTY_UINT16, 0xffffffffu}, Case{TWTY_STR255, 0x01000000u}, Case{TWTY_FRAME, 0x10000000u}}) {
        TW_CAPABILITY capability{};
        capability.ConType = TWON_DONTCARE16;
        // This is a marker, not a real handle, so it must never be locked or freed. It shows that
        // failure stores null rather than leaving the old value.
        capability.hContainer = reinterpret_cast<TW_HANDLE>(0x1234);
        EXPECT_EQ(make_enumeration(&capability, ListHeader{c.item_type, c.count, 0, 0}, &item), 0) << c.item_type;
        EXPECT_EQ(capability.hContainer, nullptr);
        EXPECT_EQ(capability.ConType, TWON_DONTCARE16);
        // The enumeration call has just nulled the handle, so the marker is put back to make the
        // array check meaningful.
        capability.hContainer = reinterpret_cast<TW_HANDLE>(0x1234);
        EXPECT_EQ(make_array(&capability, ListHeader{c.item_type, c.count, 0, 0}, &item, MSG_GET), 0);
        EXPECT_EQ(capability.hContainer, nullptr);
    }
}

struct ReadCase {
    uint16_t item_type;
    uint32_t expected;  // from an item word of 0x89abcdef over a destination of 0x11111111
};

// 1-, 2- and 4-byte items land in the low bytes; the rest of the destination stays.
const ReadCase one_value_reads[] = {
    {TWTY_INT8, 0x111111ef}, {TWTY_UINT8, 0x111111ef}, {TWTY_INT16, 0x1111cdef}, {TWTY_UINT16, 0x1111cdef},
    {TWTY_BOOL, 0x1111cdef}, {TWTY_INT32, 0x89abcdef}, {TWTY_UINT32, 0x89abcdef}, {TWTY_FIX32, 0x89abcdef},
};

TEST(Readers, OneValueReadsTheItemBytesOfItsType) {
    for (const ReadCase& c : one_value_reads) {
        TW_CAPABILITY capability = host_capability(TWON_ONEVALUE, host_block(one_value_bytes(c.item_type, 0x89abcdef)));
        // The nonzero fill reveals which bytes were written. It also shows that signed items are
        // not widened: an INT8 of 0xef gives 0x111111ef, not 0xffffffef.
        TW_UINT32 value = 0x11111111;
        EXPECT_NE(read_one_value(&capability, &value), 0) << c.item_type;
        EXPECT_EQ(value, c.expected) << c.item_type;
        GlobalFree(capability.hContainer);
    }
}

TEST(Readers, EnumerationItemsAreReadByPositionAndType) {
    std::vector<uint8_t> items;
    // In memory these are the bytes 11, 22, 33 up to cc, all different, so each value read
    // identifies the offset it came from.
    for (uint32_t item : {0x44332211u, 0x88776655u, 0xccbbaa99u}) append32(items, item);
    struct Case {
        uint16_t item_type;
        uint32_t position;
        uint32_t expected;
    };
    // Positions count from zero in units of the item's size. UINT16 at position 5 covers bytes 10
    // and 11, bb and cc, which read as 0xccbb over the low half of the fill.
    const Case cases[] = {
        {TWTY_UINT8, 5, 0x11111166}, {TWTY_INT8, 11, 0x111111cc}, {TWTY_UINT16, 5, 0x1111ccbb},
        {TWTY_BOOL, 1, 0x11114433}, {TWTY_INT32, 2, 0xccbbaa99}, {TWTY_UINT32, 0, 0x44332211},
    };
    for (const Case& c : cases) {
        // The same 12 bytes are declared as 12, 6 or 3 items depending on the type, so the
        // declared count always matches the block.
        uint32_t count = static_cast<uint32_t>(items.size() / container_item_size(c.item_type));
        TW_CAPABILITY capability =
            host_capability(TWON_ENUMERATION, host_block(enumeration_bytes(c.item_type, count, items)));
        TW_UINT32 read_count = 0;
        EXPECT_NE(read_enum_count(&capability, &read_count), 0) << c.item_type;
        EXPECT_EQ(read_count, count);
        TW_UINT32 value = 0x11111111;
        EXPECT_NE(read_enum_item(&capability, &value, c.position), 0) << c.item_type;
        EXPECT_EQ(value, c.expected) << c.item_type;
        // Valid positions end at count - 1, so `count` is the first one refused; the refill makes
        // a stray write visible.
        value = 0x11111111;
        EXPECT_EQ(read_enum_item(&capability, &value, count), 0) << "past NumItems, type " << c.item_type;
        EXPECT_EQ(value, 0x11111111u);
        GlobalFree(capability.hContainer);
    }
}

// Host blocks that cannot be read: each reader refuses and leaves the destination alone.
TEST(Readers, MalformedHostBlocksAreRefusedWithoutReading) {
    // Twelve bytes are exactly six 16-bit items, so a declared count of 7 needs 28 bytes with the
    // header while the block has 26.
    std::vector<uint8_t> six_items(12, 0x01);
    struct Case {
        const char* what;
        HGLOBAL handle;
        bool one_value;
    };
    // The wrapping count is 0x80000001 * 2, which is 2 in 32 bits and would seem to fit. A frame
    // fails as a single value because its 16 bytes exceed the 4-byte item word. Each handle is
    // allocated here and freed at the end of its pass through the loop.
    const Case cases[] = {
        {"null handle", nullptr, true},
        {"discarded block", GlobalAlloc(GMEM_MOVEABLE, 0), true},
        {"one value of 5 bytes", host_block({0x04, 0x00, 0x01, 0x00, 0x00}), true},
        {"one value without its item type", host_block({0x04}), true},
        {"one value of a frame", host_block(one_value_bytes(TWTY_FRAME, 1)), true},
        {"one value of an unknown type", host_block(one_value_bytes(0x0042, 1)), true},
        {"null enumeration", nullptr, false},
        {"discarded enumeration", GlobalAlloc(GMEM_MOVEABLE, 0), false},
        {"enumeration shorter than its header", host_block({0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0}), false},
        {"one item short", host_block(enumeration_bytes(TWTY_UINT16, 7, six_items)), false},
        {"count that wraps", host_block(enumeration_bytes(TWTY_UINT16, 0x80000001u, six_items)), false},
        {"unknown item type", host_block(enumeration_bytes(0x0042, 1, six_items)), false},
    };
    for (const Case& c : cases) {
        TW_CAPABILITY capability = host_capability(c.one_value ? TWON_ONEVALUE : TWON_ENUMERATION, c.handle);
        TW_UINT32 value = 0x5a5a5a5a;
        if (c.one_value) {
            EXPECT_EQ(read_one_value(&capability, &value), 0) << c.what;
        } else {
            // Both enumeration readers share one destination, so the check after the branch
            // catches a write by either.
            EXPECT_EQ(read_enum_count(&capability, &value), 0) << c.what;
            EXPECT_EQ(read_enum_item(&capability, &value, 0), 0) << c.what;
        }
        EXPECT_EQ(value, 0x5a5a5a5au) << c.what;
        if (c.handle) GlobalFree(c.handle);
    }
}

TEST(Readers, AnEnumerationThatExactlyHoldsItsItemsIsRead) {
    std::vector<uint8_t> items;
    for (uint16_t item = 0; item < 12; ++item) append16(items, item);
    // The block is 14 + 12 * 2 = 38 bytes, without the spare byte the builders add: the readers
    // must not demand it from a host. Position 11 then covers the very last two bytes.
    TW_CAPABILITY capability = host_capability(TWON_ENUMERATION, host_block(enumeration_bytes(TWTY_UINT16, 12, items)));
    TW_UINT32 count = 0;
    EXPECT_NE(read_enum_count(&capability, &count), 0);
    EXPECT_EQ(count, 12u);
    TW_UINT32 value = 0;
    EXPECT_NE(read_enum_item(&capability, &value, 11), 0);
    EXPECT_EQ(value, 11u);
    GlobalFree(capability.hContainer);
}

// Items the enumeration reader does not take: they fit the block but read nothing.
TEST(Readers, EnumerationItemsOfOtherTypesReadNothing) {
    for (uint16_t item_type : {TWTY_FIX32, TWTY_FRAME, TWTY_STR32}) {
        // Sizing the items by their own type makes the block long enough, so the refusal at
        // position 0 can only come from the type. FIX32 is refused here even though read_one_value
        // accepts it.
        std::vector<uint8_t> items(container_item_size(item_type) * 2, 0x01);
        TW_CAPABILITY capability =
            host_capability(TWON_ENUMERATION, host_block(enumeration_bytes(item_type, 2, items)));
        TW_UINT32 count = 0;
        EXPECT_NE(read_enum_count(&capability, &count), 0) << item_type;
        TW_UINT32 value = 0x5a5a5a5a;
        EXPECT_EQ(read_enum_item(&capability, &value, 0), 0) << item_type;
        EXPECT_EQ(value, 0x5a5a5a5au);
        GlobalFree(capability.hContainer);
    }
}

}  // namespace
