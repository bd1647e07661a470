#include "twain/containers.h"

#include <cstring>

namespace {

// Offsets of the layouts (packed to 2 bytes).
constexpr SIZE_T item_type_bytes = 2;
constexpr SIZE_T one_value_bytes = sizeof(TW_ONEVALUE);
constexpr SIZE_T range_bytes = sizeof(TW_RANGE);
constexpr SIZE_T enumeration_items_at = offsetof(TW_ENUMERATION, ItemList);
constexpr SIZE_T array_items_at = offsetof(TW_ARRAY, ItemList);

// Keeps a global memory block locked for as long as it is in scope.
class LockedBlock {
public:
    explicit LockedBlock(HGLOBAL handle) : handle(handle), bytes(handle ? GlobalLock(handle) : nullptr) {}
    ~LockedBlock() {
        if (bytes) GlobalUnlock(handle);
    }
    LockedBlock(const LockedBlock&) = delete;
    LockedBlock& operator=(const LockedBlock&) = delete;

    uint8_t* data() const { return static_cast<uint8_t*>(bytes); }
    // The block's size; 0 when it is not locked.
    SIZE_T size() const { return bytes ? GlobalSize(handle) : 0; }

private:
    HGLOBAL handle;
    void* bytes;
};

// A new block for a container, filled by `fill` while locked. On failure nothing of the
// capability changes except that hContainer is 0.
template <typename Fill>
int build(TW_CAPABILITY* capability, TW_UINT16 con_type, SIZE_T size, Fill fill) {
    capability->hContainer = nullptr;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!handle) return 0;
    {
        LockedBlock block(handle);
        if (!block.data()) {
            GlobalFree(handle);
            return 0;
        }
        fill(block.data());
    }
    capability->hContainer = handle;
    capability->ConType = con_type;
    return 1;
}

// Bytes of the items of a list; false when no block could hold them and the header.
bool list_bytes(const ListHeader& header, SIZE_T header_bytes, SIZE_T* bytes) {
    SIZE_T item_size = container_item_size(header.item_type);
    if (item_size != 0 && header.item_count > (static_cast<SIZE_T>(-1) - header_bytes - 1) / item_size) return false;
    *bytes = item_size * header.item_count;
    return true;
}

void put16(uint8_t* at, TW_UINT16 value) { std::memcpy(at, &value, sizeof value); }
void put32(uint8_t* at, TW_UINT32 value) { std::memcpy(at, &value, sizeof value); }
TW_UINT16 get16(const uint8_t* at) {
    TW_UINT16 value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
TW_UINT32 get32(const uint8_t* at) {
    TW_UINT32 value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The bytes a reader takes for an item: 1, 2 or 4, or 0 for a type it does not read.
SIZE_T read_bytes(TW_UINT16 item_type, bool fix32_readable) {
    switch (item_type) {
    case TWTY_INT8: case TWTY_UINT8: return 1;
    case TWTY_INT16: case TWTY_UINT16: case TWTY_BOOL: return 2;
    case TWTY_INT32: case TWTY_UINT32: return 4;
    case TWTY_FIX32: return fix32_readable ? 4 : 0;
    default: return 0;
    }
}

// Into the low bytes of the destination (Windows is little-endian).
void take_item(const uint8_t* item, SIZE_T bytes, TW_UINT32* destination) {
    std::memcpy(destination, item, bytes);
}

// The item count of a locked enumeration block that holds the header and all its items.
bool enumeration_fits(const LockedBlock& block, TW_UINT32* count) {
    SIZE_T size = block.size();
    if (size < enumeration_items_at) return false;
    TW_UINT32 item_size = container_item_size(get16(block.data()));
    if (item_size == 0) return false;
    TW_UINT32 items = get32(block.data() + item_type_bytes);
    if (items > (size - enumeration_items_at) / item_size) return false;
    *count = items;
    return true;
}

}  // namespace

TW_UINT32 container_item_size(TW_UINT16 item_type) {
    switch (item_type) {
    case TWTY_INT8: case TWTY_UINT8: return 1;
    case TWTY_INT16: case TWTY_UINT16: case TWTY_BOOL: return 2;
    case TWTY_INT32: case TWTY_UINT32: case TWTY_FIX32: return 4;
    case TWTY_FRAME: return sizeof(TW_FRAME);
    case TWTY_STR32: return sizeof(TW_STR32);
    case TWTY_STR64: return sizeof(TW_STR64);
    case TWTY_STR128: return sizeof(TW_STR128);
    case TWTY_STR255: return sizeof(TW_STR255);
    default: return 0;
    }
}

int make_one_value(TW_CAPABILITY* capability, TW_UINT16 item_type, TW_UINT32 item) {
    return build(capability, TWON_ONEVALUE, one_value_bytes, [&](uint8_t* at) {
        put16(at, item_type);
        put32(at + offsetof(TW_ONEVALUE, Item), item);
    });
}

int make_range(TW_CAPABILITY* capability, TW_UINT16 item_type, TW_UINT32 min, TW_UINT32 max, TW_UINT32 step,
               TW_UINT32 default_value, TW_UINT32 current) {
    return build(capability, TWON_RANGE, range_bytes, [&](uint8_t* at) {
        put16(at, item_type);
        put32(at + offsetof(TW_RANGE, MinValue), min);
        put32(at + offsetof(TW_RANGE, MaxValue), max);
        put32(at + offsetof(TW_RANGE, StepSize), step);
        put32(at + offsetof(TW_RANGE, DefaultValue), default_value);
        put32(at + offsetof(TW_RANGE, CurrentValue), current);
    });
}

int make_enumeration(TW_CAPABILITY* capability, const ListHeader& header, const void* items) {
    SIZE_T item_bytes = 0;
    if (!list_bytes(header, enumeration_items_at, &item_bytes)) {
        capability->hContainer = nullptr;
        return 0;
    }
    // One byte beyond the items, as the block has always been sized.
    return build(capability, TWON_ENUMERATION, item_bytes + enumeration_items_at + 1, [&](uint8_t* at) {
        put16(at, header.item_type);
        put32(at + offsetof(TW_ENUMERATION, NumItems), header.item_count);
        put32(at + offsetof(TW_ENUMERATION, CurrentIndex), header.current_index);
        put32(at + offsetof(TW_ENUMERATION, DefaultIndex), header.default_index);
        if (item_bytes) std::memcpy(at + enumeration_items_at, items, item_bytes);
    });
}

int make_array(TW_CAPABILITY* capability, const ListHeader& header, const void* items, TW_UINT16 msg) {
    SIZE_T item_bytes = 0;
    if (!list_bytes(header, array_items_at, &item_bytes)) {
        if (msg != MSG_SET) capability->hContainer = nullptr;
        return 0;
    }
    SIZE_T size = item_bytes + array_items_at + 1;
    auto fill = [&](uint8_t* at) {
        put16(at, header.item_type);
        put32(at + offsetof(TW_ARRAY, NumItems), header.item_count);
        if (item_bytes) std::memcpy(at + array_items_at, items, item_bytes);
    };
    if (msg != MSG_SET) return build(capability, TWON_ARRAY, size, fill);
    // The host's own block: filled only when it holds the whole array.
    LockedBlock block(capability->hContainer);
    if (!block.data() || block.size() < size) return 0;
    fill(block.data());
    capability->ConType = TWON_ARRAY;
    return 1;
}

int read_one_value(const TW_CAPABILITY* capability, TW_UINT32* destination) {
    LockedBlock block(capability->hContainer);
    if (block.size() < one_value_bytes) return 0;
    SIZE_T bytes = read_bytes(get16(block.data()), true);
    if (bytes == 0) return 0;
    take_item(block.data() + offsetof(TW_ONEVALUE, Item), bytes, destination);
    return 1;
}

int read_enum_count(const TW_CAPABILITY* capability, TW_UINT32* count) {
    LockedBlock block(capability->hContainer);
    return block.data() && enumeration_fits(block, count) ? 1 : 0;
}

int read_enum_item(const TW_CAPABILITY* capability, TW_UINT32* destination, TW_UINT32 position) {
    LockedBlock block(capability->hContainer);
    TW_UINT32 count = 0;
    if (!block.data() || !enumeration_fits(block, &count) || position >= count) return 0;
    TW_UINT16 item_type = get16(block.data());
    SIZE_T bytes = read_bytes(item_type, false);
    if (bytes == 0) return 0;
    take_item(block.data() + enumeration_items_at + position * container_item_size(item_type), bytes, destination);
    return 1;
}
