/*
 * Produces repeatable random sequences of TWAIN calls, well formed and malformed, and checks what
 * the source answers. make_sequence turns a seed into steps that hold a key and a text; build
 * expands a key into the text alone or into a call with real memory, and makes the draws behind
 * the text in the same order both times. A call from prepare_call goes to the source and then to
 * finish_call, which inspects the answer and releases the memory. A separate hook on the thread
 * answers dialogs that would otherwise wait for a user.
 */
#include "tests/wine/bench/host_fuzz_steps.h"

#include <cstdio>
#include <cstring>

#include "twain/capabilities.h"
#include "twain/state.h"

namespace {

// splitmix64: small, and the same on every platform.
struct Rng {
    uint64_t s;
    uint64_t next() {
        // The state advances by a fixed step and the output is a mix of it, so any key will do as
        // a start, zero included.
        uint64_t z = (s += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Gives 0..n-1; n must not be 0, since the remainder would be undefined.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool one_in(uint32_t n) { return below(n) == 0; }
    uint32_t u32() { return static_cast<uint32_t>(next()); }
    // Entries are drawn evenly, so a value listed twice in a table comes up twice as often. The
    // tables below use this for weighting.
    template <typename T, size_t N>
    T pick(const T (&items)[N]) {
        return items[below(N)];
    }
};

// The values index kind_names and kind_weights, so a new kind needs an entry at the same place in
// both. k_unknown has no case in build and falls to its default branch.
enum Kind {
    k_open, k_close, k_identity, k_enable, k_disable, k_capability, k_status, k_pending, k_setup_memory,
    k_setup_file, k_xfer_group, k_info, k_layout, k_memory, k_native, k_file, k_event, k_unknown, kind_count
};

const char* const kind_names[kind_count] = {
    "MSG_OPENDS", "MSG_CLOSEDS", "DAT_IDENTITY", "MSG_ENABLEDS", "MSG_DISABLEDS", "DAT_CAPABILITY", "DAT_STATUS",
    "DAT_PENDINGXFERS", "DAT_SETUPMEMXFER", "DAT_SETUPFILEXFER", "DAT_XFERGROUP", "DAT_IMAGEINFO", "DAT_IMAGELAYOUT",
    "DAT_IMAGEMEMXFER", "DAT_IMAGENATIVEXFER", "DAT_IMAGEFILEXFER", "MSG_PROCESSEVENT", "unserved",
};

// How often each kind is drawn: enough opens, enables and transfers to reach every state.
const int kind_weights[kind_count] = {6, 3, 2, 7, 3, 16, 3, 5, 3, 5, 2, 6, 6, 7, 5, 4, 5, 4};

// Structure memory whose last byte is followed by a page that cannot be touched.
void* guarded(FuzzCall& call, size_t size) {
    const size_t page = 4096;
    // A 40-byte structure takes one page of 4096 and starts at offset 4056, so its byte 40 would
    // already lie on the page without access and touching it faults at once.
    const size_t rounded = (size + page - 1) / page * page;
    auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, rounded + page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!base) return nullptr;
    DWORD old = 0;
    VirtualProtect(base + rounded, page, PAGE_NOACCESS, &old);
    // The base is recorded, not the pointer handed out, because VirtualFree releases a region only
    // by its base address.
    call.pages.push_back(base);
    return base + rounded - size;
}

const TW_UINT16 message_choices[] = {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET, MSG_RESET,
                                     MSG_QUERYSUPPORT, MSG_ENDXFER, MSG_OPENDS, MSG_CLOSEDS, MSG_ENABLEDS,
                                     MSG_DISABLEDS, MSG_NULL, 0x0009, 0x7fff, 0xffff};

// Four draws in five keep the usual message. The draw from the table can also hit the usual one
// again.
TW_UINT16 message_for(Rng& r, TW_UINT16 usual) { return r.one_in(5) ? r.pick(message_choices) : usual; }

// Three draws in four take a listed value, among them the limits of signed and unsigned 16-bit and
// 32-bit numbers and values that fill only the upper half; the fourth is any 32-bit number.
TW_UINT32 item_value(Rng& r) {
    const TW_UINT32 values[] = {0, 1, 2, 3, 5, 8, 24, 100, 150, 200, 300, 600, 0xffff, 0x7fffffff, 0x80000000,
                                0xffffffff, 150u << 16, 300u << 16, 75u << 16, 1u << 16, 0xffff0000, 0x00018000};
    return r.one_in(4) ? r.u32() : r.pick(values);
}

// 0 means an unknown type: make_container then lays items out as four bytes, while check_container
// reports the type as a fault.
size_t item_size(TW_UINT16 type) {
    switch (type) {
    case TWTY_INT8: case TWTY_UINT8: return 1;
    case TWTY_INT16: case TWTY_UINT16: case TWTY_BOOL: return 2;
    case TWTY_INT32: case TWTY_UINT32: case TWTY_FIX32: return 4;
    case TWTY_FRAME: return 16;
    case TWTY_STR32: return 34;
    case TWTY_STR64: return 66;
    case TWTY_STR128: return 130;
    case TWTY_STR255: return 256;
    default: return 0;
    }
}

// For the two list containers this is the offset of the first item, since sizeof would also count
// the element declared in ItemList. 0 marks a ConType that is not one of the four.
size_t header_size(TW_UINT16 con_type) {
    switch (con_type) {
    case TWON_ONEVALUE: return sizeof(TW_ONEVALUE);
    case TWON_RANGE: return sizeof(TW_RANGE);
    case TWON_ENUMERATION: return offsetof(TW_ENUMERATION, ItemList);
    case TWON_ARRAY: return offsetof(TW_ARRAY, ItemList);
    default: return 0;
    }
}

// Shared by every call of format, which returns a copy, so a later call does not change an earlier
// text. Longer texts are cut at 511 characters.
char text_buffer[512];

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    std::snprintf(text_buffer, sizeof text_buffer, pattern, args...);
    return text_buffer;
}

// A container for MSG_SET: of a ConType that may not be the capability's, an item type
// that may not fit, a count that may be absurd, in a block that may be too small, null
// or already freed.
std::string make_container(Rng& r, FuzzCall& call, TW_CAPABILITY* capability) {
    const TW_UINT16 con_types[] = {TWON_ONEVALUE, TWON_ONEVALUE, TWON_ENUMERATION, TWON_ARRAY, TWON_RANGE};
    const TW_UINT16 inner = r.pick(con_types);
    const TW_UINT16 types[] = {TWTY_UINT16, TWTY_UINT16, TWTY_FIX32, TWTY_FIX32, TWTY_BOOL, TWTY_INT16,
                               TWTY_UINT32, TWTY_INT32, TWTY_UINT8, TWTY_FRAME, TWTY_STR255, 0x0d, 0xffff};
    const TW_UINT16 item_type = r.pick(types);
    TW_UINT32 count = r.below(6);
    if (r.one_in(5)) {
        // Counts far beyond the items stored. 0x40000000 items of four bytes come to 0 in 32-bit
        // arithmetic, which would slip past a size check made in 32 bits.
        const TW_UINT32 absurd[] = {0xffffffff, 0x80000000, 0x40000000, 0x10000, 1000, 65};
        count = r.pick(absurd);
    }
    const size_t size_of_item = item_size(item_type) ? item_size(item_type) : 4;
    // At most eight items are laid out, whatever count the header claims.
    const TW_UINT32 stored = count < 8 ? count : 8;
    size_t size = header_size(inner) + (inner == TWON_ENUMERATION || inner == TWON_ARRAY ? stored * size_of_item : 0);
    // TW_ONEVALUE already has room for four bytes of item, so only the excess is added: 252 for a
    // TWTY_STR255.
    if (inner == TWON_ONEVALUE && size_of_item > 4) size += size_of_item - 4;
    // Of 20 shapes three are undersized, one is freed, one is null and the other 15 are whole.
    const int shape = static_cast<int>(r.below(20));
    const char* shape_name = "whole";
    if (shape < 3) {
        // At least one byte short, and possibly 0. A movable block of 0 bytes cannot be locked,
        // which is why the lock below is checked.
        size = r.below(static_cast<uint32_t>(size));
        shape_name = "undersized";
    }
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (handle) {
        if (auto* bytes = static_cast<uint8_t*>(GlobalLock(handle))) {
            // The container is built here in full and then cut to the block's size. The largest
            // needs 14 + 8 * 256 = 2062 of the 2064 bytes.
            uint8_t whole[16 + 8 * 256] = {};
            // The structures are packed to two bytes, so the 32-bit fields start at offset 2 and
            // are copied rather than assigned through a pointer.
            auto put16 = [&](size_t at, TW_UINT16 v) { std::memcpy(whole + at, &v, 2); };
            auto put32 = [&](size_t at, TW_UINT32 v) { std::memcpy(whole + at, &v, 4); };
            put16(0, item_type);
            if (inner == TWON_ONEVALUE) {
                put32(2, item_value(r));
            } else if (inner == TWON_RANGE) {
                // Five 32-bit fields at 2, 6, 10, 14 and 18, which fill the 22 bytes of a
                // TW_RANGE.
                for (size_t at = 2; at < 22; at += 4) put32(at, item_value(r));
            } else {
                put32(2, count);
                size_t at = 6;
                if (inner == TWON_ENUMERATION) {
                    // The current and default index: usually inside the list, in one draw of three
                    // any value. A count of 0 is replaced by 1 because below cannot take 0.
                    put32(6, r.one_in(3) ? item_value(r) : r.below(count ? count : 1));
                    put32(10, r.one_in(3) ? item_value(r) : r.below(count ? count : 1));
                    at = 14;
                }
                for (TW_UINT32 k = 0; k < stored; ++k) {
                    const TW_UINT32 v = item_value(r);
                    // No more than four bytes of an item are filled; the rest of a frame or string
                    // stays zero.
                    std::memcpy(whole + at + k * size_of_item, &v, size_of_item < 4 ? size_of_item : 4);
                }
            }
            std::memcpy(bytes, whole, size < sizeof whole ? size : sizeof whole);
            GlobalUnlock(handle);
        }
    }
    capability->hContainer = handle;
    // The handle stays in the capability although its block is gone. It is not put into
    // call.globals, or finish_call would free it a second time.
    if (shape == 3) {
        GlobalFree(handle);
        shape_name = "freed";
    } else if (shape == 4) {
        GlobalFree(handle);
        capability->hContainer = nullptr;
        shape_name = "null";
    } else if (handle) {
        call.globals.push_back(handle);
    }
    // Kept so that finish_call can tell a new container made by the source from the one sent.
    call.sent_container = capability->hContainer;
    return format(" container %u type 0x%x count %u, %u bytes %s", inner, item_type, count,
                  static_cast<unsigned>(size), shape_name);
}

// Splits a 16.16 number: 0x00018000 becomes 1 and 0x8000, which is 1.5. A negative one rounds its
// whole part down, so -0.5 becomes -1 and 0x8000.
TW_FIX32 fix(int32_t v) { return {static_cast<TW_INT16>(v >> 16), static_cast<TW_UINT16>(v & 0xffff)}; }

TW_FRAME make_frame(Rng& r, std::string* text) {
    const int shape = static_cast<int>(r.below(6));
    // Left, top, right, bottom as 16.16 numbers, so 4 << 16 stands for 4.0.
    int32_t e[4];
    switch (shape) {
    case 0:  // a plausible area in inches
        // The 1 added below keeps right and bottom past left and top even when the second draw is
        // 0.
        e[0] = r.below(4 << 16), e[1] = r.below(4 << 16);
        e[2] = e[0] + 1 + r.below(4 << 16), e[3] = e[1] + 1 + r.below(4 << 16);
        *text = " frame plausible";
        break;
    case 1:  // negative edges
        e[0] = -static_cast<int32_t>(r.below(100 << 16)), e[1] = -static_cast<int32_t>(r.below(100 << 16));
        e[2] = static_cast<int32_t>(r.below(2 << 16)) - (1 << 16), e[3] = r.below(2 << 16);
        *text = " frame negative";
        break;
    case 2:  // reversed
        e[2] = r.below(4 << 16), e[3] = r.below(4 << 16);
        // Left always lies beyond right here, but top may equal bottom, as no 1 is added to it.
        e[0] = e[2] + 1 + r.below(4 << 16), e[1] = e[3] + r.below(4 << 16);
        *text = " frame reversed";
        break;
    case 3:  // huge
        e[0] = r.below(1 << 16), e[1] = r.below(1 << 16), e[2] = 0x7fff0000 | r.below(0x10000),
        e[3] = 0x7fffffff;
        *text = " frame huge";
        break;
    case 4:  // empty
        e[0] = e[2] = r.below(4 << 16), e[1] = e[3] = r.below(4 << 16);
        *text = " frame empty";
        break;
    default:
        for (int32_t& v : e) v = static_cast<int32_t>(r.u32());
        *text = " frame random";
        break;
    }
    *text += format(" %08x,%08x,%08x,%08x", e[0], e[1], e[2], e[3]);
    return {fix(e[0]), fix(e[1]), fix(e[2]), fix(e[3])};
}

// The step's triplet and data; with `call` null only the text.
std::string build(uint64_t key, const FuzzContext* context, FuzzCall* out) {
    // In a text-only run the fields go into a scratch call that is thrown away, so the code below
    // needs no second path.
    FuzzCall scratch;
    FuzzCall& call = out ? *out : scratch;
    const bool real = out != nullptr;
    Rng r{key};
    int total = 0;
    for (int w : kind_weights) total += w;
    // A weighted draw: the weights are taken off the roll until it falls below the next one. A
    // roll of 10 gives 10 - 6 = 4, 4 - 3 = 1, and 1 is below 2, so the kind is k_identity.
    int roll = static_cast<int>(r.below(static_cast<uint32_t>(total)));
    int kind = 0;
    while (roll >= kind_weights[kind]) roll -= kind_weights[kind++];
    call.kind = kind;
    // Drawn for every kind and applied in data(), so any call that would carry a structure can
    // arrive without one.
    const bool null_data = r.one_in(14);
    // About one call in 25 carries an application identity other than the one that opened the
    // source.
    if (r.one_in(25)) {
        call.foreign = true;
        call.foreign_identity.Id = r.one_in(2) ? 77 : r.u32();
        std::strcpy(call.foreign_identity.ProductName, "another host");
    }
    std::string text = kind_names[kind];
    // Returns zeroed guarded memory, or null for a null-data call, a failed allocation or a
    // text-only run. Callers therefore test the pointer before writing, but make draws that the
    // text depends on outside that test, or the text and the call would drift apart.
    auto data = [&](size_t size) -> void* {
        if (null_data || !real) return nullptr;
        void* p = guarded(call, size);
        if (p) std::memset(p, 0, size);
        call.data = p;
        return p;
    };
    call.dg = DG_CONTROL;
    switch (kind) {
    case k_open:
    case k_close: {
        call.dat = DAT_IDENTITY;
        call.msg = kind == k_open ? MSG_OPENDS : MSG_CLOSEDS;
        auto* identity = static_cast<TW_IDENTITY*>(data(sizeof(TW_IDENTITY)));
        const bool odd = r.one_in(5);
        if (identity) {
            identity->Id = 9;
            std::strcpy(identity->ProductName, "Generic R7KZ-1/2 Scanner");
            // This overwrites the Id as well as the strings.
            if (odd) std::memset(identity, 'x', sizeof(TW_IDENTITY));  // no terminators anywhere
        }
        if (odd) text += " unterminated identity";
        break;
    }
    case k_identity: {
        call.dat = DAT_IDENTITY;
        call.msg = message_for(r, MSG_GET);
        call.data = data(sizeof(TW_IDENTITY));
        break;
    }
    case k_enable:
    case k_disable: {
        call.dat = DAT_USERINTERFACE;
        call.msg = kind == k_enable ? MSG_ENABLEDS : MSG_DISABLEDS;
        auto* ui = static_cast<TW_USERINTERFACE*>(data(sizeof(TW_USERINTERFACE)));
        const bool show = r.one_in(6);
        const bool modal = r.one_in(3);
        const int parent = static_cast<int>(r.below(4));
        // Two values of four give the host's window. context is read only when there is a
        // structure to fill, so it must not be null whenever out is given.
        if (ui) {
            // 0x100 is true as a whole but has a zero low byte, so code that looks at one byte or
            // compares with TRUE takes it for false.
            ui->ShowUI = show ? (r.one_in(2) ? TRUE : 0x100) : FALSE;
            ui->ModalUI = modal;
            ui->hParent = parent == 0 ? context->host_window : parent == 1 ? nullptr
                        : parent == 2 ? reinterpret_cast<HWND>(static_cast<uintptr_t>(0x00bad00c))
                                      : context->host_window;
        }
        text += format(" ShowUI %d ModalUI %d parent %s", show, modal,
                       parent == 1 ? "none" : parent == 2 ? "not a window" : "host");
        break;
    }
    case k_capability: {
        call.dat = DAT_CAPABILITY;
        const TW_UINT16 messages[] = {MSG_GET, MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET, MSG_SET, MSG_SET,
                                      MSG_RESET, MSG_QUERYSUPPORT, MSG_ENDXFER, 0x0ff0};
        call.msg = r.pick(messages);
        // Four draws in five stay with a capability the source lists. The rest take a fixed odd
        // number or, in one case of three, any 16-bit number.
        TW_UINT16 cap = supported_capabilities[r.below(supported_capability_count)];
        if (r.one_in(5)) {
            const TW_UINT16 others[] = {0x0000, 0x1000, 0x1006, 0x1007, 0x1100, 0x1106, 0x112f, 0x8000, 0xffff};
            cap = r.one_in(3) ? static_cast<TW_UINT16>(r.u32()) : r.pick(others);
        }
        const TW_UINT16 con_types[] = {TWON_DONTCARE16, TWON_ONEVALUE, TWON_ENUMERATION, TWON_ARRAY, TWON_RANGE, 0,
                                       7, 0x1234};
        const TW_UINT16 con_type = r.pick(con_types);
        text += format(" cap 0x%04x msg 0x%04x ConType 0x%x", cap, call.msg, con_type);
        auto* capability = static_cast<TW_CAPABILITY*>(data(sizeof(TW_CAPABILITY)));
        // Takes the writes when there is no structure, so both kinds of run go through the same
        // branches.
        TW_CAPABILITY dry{};
        TW_CAPABILITY* target = capability ? capability : &dry;
        target->Cap = cap;
        target->ConType = con_type;
        if (call.msg == MSG_SET) {
            if (real && capability) {
                text += make_container(r, call, capability);
            } else {
                // Without a structure the container is still built, because make_container has to
                // make its draws to produce the text. Its blocks go into a call of their own and
                // are freed at once.
                FuzzCall unused;
                text += make_container(r, unused, &dry);
                for (HGLOBAL h : unused.globals) GlobalFree(h);
            }
        } else if (r.one_in(8)) {
            // A host that passes a container it still holds; the source answers in a new one.
            HGLOBAL held = real && capability ? GlobalAlloc(GMEM_MOVEABLE, 64) : nullptr;
            // The host's own block is released by finish_call. Noting it in sent_container keeps
            // finish_call from freeing it twice when the source leaves it in place.
            if (held) call.globals.push_back(held);
            target->hContainer = held;
            call.sent_container = held;
            text += " with a held container";
        }
        break;
    }
    case k_status: {
        call.dat = DAT_STATUS;
        call.msg = message_for(r, MSG_GET);
        call.data = data(sizeof(TW_STATUS));
        break;
    }
    case k_pending: {
        call.dat = DAT_PENDINGXFERS;
        const TW_UINT16 messages[] = {MSG_GET, MSG_ENDXFER, MSG_ENDXFER, MSG_RESET, MSG_SET, 0x0042};
        call.msg = r.pick(messages);
        auto* pending = static_cast<TW_PENDINGXFERS*>(data(sizeof(TW_PENDINGXFERS)));
        const TW_UINT16 count = static_cast<TW_UINT16>(r.u32());
        // EOJ is drawn only when there is a structure. That does no harm to the text, as nothing
        // after it depends on a draw.
        if (pending) pending->Count = count, pending->EOJ = r.u32();
        text += format(" msg 0x%04x", call.msg);
        break;
    }
    case k_setup_memory: {
        call.dat = DAT_SETUPMEMXFER;
        call.msg = message_for(r, MSG_GET);
        call.data = data(sizeof(TW_SETUPMEMXFER));
        text += format(" msg 0x%04x", call.msg);
        break;
    }
    case k_setup_file: {
        call.dat = DAT_SETUPFILEXFER;
        const TW_UINT16 messages[] = {MSG_GET, MSG_GETDEFAULT, MSG_SET, MSG_SET, MSG_SET, MSG_RESET, 0x0042};
        call.msg = r.pick(messages);
        auto* setup = static_cast<TW_SETUPFILEXFER*>(data(sizeof(TW_SETUPFILEXFER)));
        const TW_UINT16 formats[] = {TWFF_BMP, TWFF_BMP, TWFF_TIFF, TWFF_TIFF, 1, 3, 0xffff};
        const TW_UINT16 file_format = r.pick(formats);
        const int name = static_cast<int>(r.below(7));
        std::string path;
        // A text-only run has no folder and shows <out> instead, so a step's text does not depend
        // on where the test runs.
        const std::string folder = context ? context->out_folder : "<out>";
        switch (name) {
        case 0: path = folder + "\\page.bmp"; break;
        case 1: path = folder + "\\page.tif"; break;
        case 2: path = "relative.img"; break;
        case 3: path = ""; break;
        case 4: path = folder + "\\no such folder\\page.bmp"; break;
        case 5: path = folder; break;  // a folder, not a file
        default: break;                // every byte a letter, no terminator
        }
        if (setup) {
            setup->Format = file_format;
            setup->VRefNum = static_cast<TW_INT16>(r.u32());
            // Copying one byte less than the field holds leaves its last byte at the zero set by
            // data(), so the other names are terminated even when cut.
            if (name == 6) std::memset(setup->FileName, 'f', sizeof setup->FileName);
            else std::strncpy(setup->FileName, path.c_str(), sizeof setup->FileName - 1);
        }
        text += format(" msg 0x%04x format %u name %s", call.msg, file_format,
                       name == 6 ? "unterminated" : name == 3 ? "empty" : path.c_str());
        break;
    }
    case k_xfer_group: {
        call.dat = DAT_XFERGROUP;
        const TW_UINT16 messages[] = {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT, MSG_SET, MSG_RESET, MSG_ENDXFER};
        call.msg = r.pick(messages);
        call.data = data(sizeof(TW_UINT32));
        text += format(" msg 0x%04x", call.msg);
        break;
    }
    case k_info: {
        call.dg = DG_IMAGE;
        call.dat = DAT_IMAGEINFO;
        call.msg = message_for(r, MSG_GET);
        call.data = data(sizeof(TW_IMAGEINFO));
        break;
    }
    case k_layout: {
        call.dg = DG_IMAGE;
        call.dat = DAT_IMAGELAYOUT;
        const TW_UINT16 messages[] = {MSG_GET, MSG_GETDEFAULT, MSG_GETCURRENT, MSG_SET, MSG_SET, MSG_SET, MSG_RESET,
                                      0x0042};
        call.msg = r.pick(messages);
        auto* layout = static_cast<TW_IMAGELAYOUT*>(data(sizeof(TW_IMAGELAYOUT)));
        std::string frame_text;
        // Drawn even without a structure, since the frame is part of the text.
        const TW_FRAME frame = make_frame(r, &frame_text);
        if (layout) layout->Frame = frame, layout->DocumentNumber = r.u32(), layout->PageNumber = r.u32();
        text += format(" msg 0x%04x", call.msg) + frame_text;
        break;
    }
    case k_memory: {
        call.dg = DG_IMAGE;
        call.dat = DAT_IMAGEMEMXFER;
        call.msg = message_for(r, MSG_GET);
        // 0..31 covers every combination of the five memory flags, so pointer and handle may both
        // be set or both be missing.
        const TW_UINT32 flags = r.below(32);
        const TW_UINT32 lengths[] = {0, 1, 3, 7, 64, 1000, 4096, 65536, 65536, 262144, 1u << 20, 0x7fffffff,
                                     0xffffffff};
        TW_UINT32 length = r.one_in(4) ? r.below(300000) : r.pick(lengths);
        const bool by_pointer = (flags & TWMF_POINTER) != 0, by_handle = (flags & TWMF_HANDLE) != 0;
        const int memory = static_cast<int>(r.below(10));  // 0 null, 1 undersized handle, 2 freed handle, else whole
        auto* xfer = static_cast<TW_IMAGEMEMXFER*>(data(sizeof(TW_IMAGEMEMXFER)));
        const char* memory_name = "whole";
        void* mem = nullptr;
        // Lengths above 4 MiB are not allocated: 0x7fffffff and 0xffffffff always go out with null
        // memory.
        if (memory == 0 || length > (4u << 20)) {
            memory_name = "null";
        } else if (by_pointer && !by_handle) {
            // A pointer is trusted for its length: the buffer always holds it.
            mem = real && xfer ? guarded(call, length ? length : 1) : nullptr;
        } else if (by_handle && !by_pointer) {
            SIZE_T size = length;
            // Length still claims the full size: for 4096 the block has 2048 bytes, which the
            // source can learn from the handle.
            if (memory == 1) size = length / 2, memory_name = "undersized handle";
            HGLOBAL h = real && xfer ? GlobalAlloc(GMEM_MOVEABLE, size) : nullptr;
            // The dead handle is still sent but not noted in call.globals, so finish_call does not
            // free it again.
            if (memory == 2 && h) {
                GlobalFree(h);
                memory_name = "freed handle";
            } else if (h) {
                call.globals.push_back(h);
            }
            // A text-only run has no handle and skips the branch above, so the name is set here
            // for both runs.
            if (memory == 2) memory_name = "freed handle";
            mem = h;
        } else {
            // Both or neither: a fixed block is its own handle and pointer.
            HGLOBAL h = real && xfer ? GlobalAlloc(GMEM_FIXED, length ? length : 1) : nullptr;
            if (h) call.globals.push_back(h);
            mem = h;
            memory_name = "fixed block";
        }
        if (xfer) {
            xfer->Compression = r.one_in(3) ? static_cast<TW_UINT16>(r.u32()) : 0;
            xfer->BytesPerRow = r.u32();
            xfer->Rows = r.u32();
            xfer->Memory.Flags = flags;
            xfer->Memory.Length = length;
            xfer->Memory.TheMem = mem;
        }
        text += format(" flags 0x%02x length %u memory %s", flags, length, memory_name);
        break;
    }
    case k_native: {
        call.dg = DG_IMAGE;
        call.dat = DAT_IMAGENATIVEXFER;
        call.msg = message_for(r, MSG_GET);
        auto* slot = static_cast<TW_UINT32*>(data(sizeof(TW_UINT32)));
        // Half the calls find a slot that is not empty. sent_native keeps what was there before
        // the call.
        const TW_UINT32 before = r.one_in(2) ? 0 : 0x5a5a5a5a;
        if (slot) *slot = before;
        call.sent_native = before;
        break;
    }
    case k_file: {
        call.dg = DG_IMAGE;
        call.dat = DAT_IMAGEFILEXFER;
        call.msg = message_for(r, MSG_GET);
        // This operation takes no structure, so data normally stays null; one call in four passes
        // 16 bytes all the same.
        if (r.one_in(4)) call.data = data(16);
        break;
    }
    case k_event: {
        const TW_UINT32 groups[] = {DG_CONTROL, DG_CONTROL, DG_CONTROL, DG_IMAGE, 3, 0};
        call.dg = r.pick(groups);
        call.dat = DAT_EVENT;
        call.msg = MSG_PROCESSEVENT;
        auto* event = static_cast<TW_EVENT*>(data(sizeof(TW_EVENT)));
        const bool no_message = r.one_in(10);
        const int target = static_cast<int>(r.below(6));
        const UINT messages[] = {WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_MOUSEMOVE, WM_TIMER, WM_PAINT,
                                 WM_NULL, 0x0118};
        const UINT message = r.pick(messages);
        const WPARAM keys[] = {VK_TAB, VK_TAB, VK_LEFT, VK_DOWN, VK_SHIFT, 'A', '7', VK_F1};
        const WPARAM w = r.pick(keys);
        if (event) {
            // Not zero, so a source that leaves the field alone can be told from one that writes
            // MSG_NULL.
            event->TWMessage = 0x7777;
            if (!no_message) {
                // The message gets guarded memory of its own, so reading past either structure
                // faults.
                auto* m = static_cast<MSG*>(guarded(call, sizeof(MSG)));
                HWND hwnd = nullptr;
                // The window handles are read while the call is prepared, so a step has to be
                // prepared after the previous one has run, not ahead of time.
                switch (target) {
                case 0: hwnd = source.auto_form; break;
                case 1: hwnd = source.manual_form; break;
                case 2: hwnd = source.preview_window; break;
                case 3: hwnd = context->host_window; break;
                case 4: hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x00bad00c)); break;
                default: break;
                }
                if (m) *m = MSG{hwnd, message, w, static_cast<LPARAM>(r.u32()), 0, {0, 0}};
                event->pEvent = m;
            }
        }
        const char* targets[] = {"Auto form", "Manual form", "preview", "host window", "not a window", "none"};
        text += format(" dg %u to %s message 0x%04x wParam 0x%x%s", call.dg, targets[target], message,
                       static_cast<unsigned>(w), no_message ? ", no message" : "");
        break;
    }
    default: {
        const TW_UINT32 groups[] = {0, 3, 4, 0x10, 0xffffffff, DG_CONTROL, DG_CONTROL, DG_IMAGE, DG_IMAGE};
        const TW_UINT16 dats[] = {0, 2, 4, 0x000b, 0x0100, 0x0106, 0x0200, DAT_EVENT, DAT_IMAGEINFO, DAT_STATUS};
        call.dg = r.pick(groups);
        call.dat = r.one_in(4) ? static_cast<TW_UINT16>(r.u32()) : r.pick(dats);
        call.msg = r.one_in(3) ? static_cast<TW_UINT16>(r.u32()) : r.pick(message_choices);
        // Together with DAT_EVENT the random bytes below would be taken for a TW_EVENT whose
        // pEvent points anywhere.
        if (call.msg == MSG_PROCESSEVENT) call.msg = MSG_GET;
        call.data = data(256);
        if (call.data) for (int k = 0; k < 256; ++k) static_cast<uint8_t*>(call.data)[k] = static_cast<uint8_t>(r.u32());
        text += format(" dg 0x%x dat 0x%04x msg 0x%04x", call.dg, call.dat, call.msg);
        break;
    }
    }
    if (null_data) text += " null data";
    if (call.foreign) text += format(" from application %u", call.foreign_identity.Id);
    return text;
}

}  // namespace

std::vector<FuzzStep> make_sequence(uint64_t seed) {
    // The multiplier is odd, so different seeds always give different states. The sum keeps seed 0
    // from starting at state 0.
    Rng r{seed * 0x2545f4914f6cdd1dull + 12345};
    std::vector<FuzzStep> steps;
    // From 8 to 55 steps.
    const size_t n = 8 + r.below(48);
    for (size_t i = 0; i < n; ++i) {
        FuzzStep step{i, r.next(), ""};
        // Most sequences start as a host does, with an open.
        if (i == 0 && !r.one_in(6)) step.key = 0;
        step.text = step.key ? build(step.key, nullptr, nullptr) : "MSG_OPENDS";
        steps.push_back(step);
    }
    return steps;
}

// The call returned holds raw pages and global blocks that only finish_call releases, so it must
// be handed there once, whatever the source answered.
FuzzCall prepare_call(const FuzzStep& step, const FuzzContext& context) {
    FuzzCall call;
    if (step.key == 0) {
        auto* identity = static_cast<TW_IDENTITY*>(guarded(call, sizeof(TW_IDENTITY)));
        std::memset(identity, 0, sizeof *identity);
        // The same Id as in the drawn opens, so that all of them come from one application.
        identity->Id = 9;
        std::strcpy(identity->ProductName, "Generic R7KZ-1/2 Scanner");
        call.dg = DG_CONTROL, call.dat = DAT_IDENTITY, call.msg = MSG_OPENDS, call.data = identity;
        call.kind = k_open;
        return call;
    }
    build(step.key, &context, &call);
    return call;
}

namespace {

// A container the source handed back: its ConType one of the four, its item type known,
// its items inside the block.
std::string check_container(const TW_CAPABILITY& capability) {
    // GlobalSize gives 0 for a handle that names no block, which the size check below then
    // reports.
    const SIZE_T size = GlobalSize(capability.hContainer);
    const size_t header = header_size(capability.ConType);
    if (!header) return format("answered ConType 0x%x", capability.ConType);
    if (size < header) return format("answered a container of %u bytes for ConType %u", static_cast<unsigned>(size),
                                     capability.ConType);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(capability.hContainer));
    if (!bytes) return "answered a container that cannot be locked";
    TW_UINT16 item_type;
    std::memcpy(&item_type, bytes, 2);
    std::string fault;
    if (!item_size(item_type)) {
        fault = format("answered item type 0x%x", item_type);
    } else if (capability.ConType == TWON_ENUMERATION || capability.ConType == TWON_ARRAY) {
        TW_UINT32 count;
        std::memcpy(&count, bytes + 2, 4);
        // Computed in 64 bits: 0x40000000 items of four bytes stay 4294967296 and fail the check
        // instead of wrapping to 0.
        if (header + static_cast<uint64_t>(count) * item_size(item_type) > size)
            fault = format("answered %u items in %u bytes", count, static_cast<unsigned>(size));
        if (fault.empty() && capability.ConType == TWON_ENUMERATION) {
            TW_UINT32 current, fallback;
            std::memcpy(&current, bytes + 6, 4);
            std::memcpy(&fallback, bytes + 10, 4);
            // An empty enumeration has no valid index, so its two indexes are not judged.
            if (count && (current >= count || fallback >= count))
                fault = format("answered indexes %u and %u of %u items", current, fallback, count);
        }
    }
    GlobalUnlock(capability.hContainer);
    return fault;
}

// The native transfer's block: a DIB whose rows fit into it.
std::string check_dib(HGLOBAL block) {
    const SIZE_T size = GlobalSize(block);
    if (size < sizeof(BITMAPINFOHEADER)) return format("native block of %u bytes", static_cast<unsigned>(size));
    const auto* header = static_cast<const BITMAPINFOHEADER*>(GlobalLock(block));
    if (!header) return "native block cannot be locked";
    std::string fault;
    // Rows are padded to 32 bits: 5 pixels of 24 bits give (120 + 31) / 32 * 4 = 16 bytes. A
    // negative width makes this meaningless, but the header check below comes before its use.
    const uint64_t row = (static_cast<uint64_t>(header->biWidth) * header->biBitCount + 31) / 32 * 4;
    // A negative height marks a picture stored top row first. It is widened before the sign
    // changes, so the smallest 32-bit value does not overflow.
    const uint64_t height = header->biHeight < 0 ? -static_cast<int64_t>(header->biHeight) : header->biHeight;
    // Up to 8 bits a pixel a palette of four-byte entries follows the header; biClrUsed 0 means
    // the full number, 256 at 8 bits.
    const uint64_t colours = header->biBitCount <= 8 ? (header->biClrUsed ? header->biClrUsed : 1u << header->biBitCount) : 0;
    if (header->biSize != sizeof(BITMAPINFOHEADER) || header->biWidth <= 0 || height == 0)
        fault = format("native block header %u, %d x %d", header->biSize, header->biWidth, header->biHeight);
    else if (header->biSize + colours * 4 + row * height > size)
        fault = format("native block of %u bytes for %d x %d at %u bits", static_cast<unsigned>(size), header->biWidth,
                       header->biHeight, header->biBitCount);
    GlobalUnlock(block);
    return fault;
}

}  // namespace

// Checks come first and release last, because call.data lies in the pages freed at the end. An
// empty result means no fault was found.
std::string finish_call(FuzzCall& call, TW_UINT16 rc) {
    std::string fault;
    if (call.data) {
        if (call.kind == k_capability && rc == TWRC_SUCCESS) {
            auto* capability = static_cast<TW_CAPABILITY*>(call.data);
            // MSG_SET is left out: it hands a container in and need not bring one back.
            const bool answers = call.msg == MSG_GET || call.msg == MSG_GETCURRENT || call.msg == MSG_GETDEFAULT ||
                                 call.msg == MSG_RESET || call.msg == MSG_QUERYSUPPORT;
            if (answers && !capability->hContainer) fault = "a capability answer without a container";
            // A container other than the one sent was allocated by the source and is now the
            // host's to free. The one sent is either in call.globals or was already freed.
            if (capability->hContainer && capability->hContainer != call.sent_container) {
                if (fault.empty()) fault = check_container(*capability);
                GlobalFree(capability->hContainer);
            }
        }
        if (call.kind == k_native) {
            const TW_UINT32 slot = *static_cast<TW_UINT32*>(call.data);
            // The slot is judged only after a finished transfer, when the block it names belongs
            // to the host and has to be freed here.
            if (rc == TWRC_XFERDONE) {
                auto block = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(slot));
                if (!block) fault = "a native transfer done without a block";
                else {
                    fault = check_dib(block);
                    GlobalFree(block);
                }
            }
        }
        // Both the byte count and rows times bytes per row must fit the length given; the product
        // is taken in 64 bits so that large answers cannot wrap.
        if (call.kind == k_memory && (rc == TWRC_SUCCESS || rc == TWRC_XFERDONE)) {
            const auto* xfer = static_cast<const TW_IMAGEMEMXFER*>(call.data);
            if (xfer->BytesWritten > xfer->Memory.Length)
                fault = format("a strip of %u bytes written into %u", xfer->BytesWritten, xfer->Memory.Length);
            else if (static_cast<uint64_t>(xfer->BytesPerRow) * xfer->Rows > xfer->Memory.Length)
                fault = format("%u rows of %u bytes in a buffer of %u", xfer->Rows, xfer->BytesPerRow,
                               xfer->Memory.Length);
        }
    }
    for (HGLOBAL h : call.globals) GlobalFree(h);
    for (void* page : call.pages) VirtualFree(page, 0, MEM_RELEASE);
    call.globals.clear();
    call.pages.clear();
    return fault;
}

namespace {

// Null while no hook is installed, which lets start_fast_answers and stop_fast_answers be called
// repeatedly.
HHOOK answer_hook = nullptr;
bool cancel_dialogs = false;

// Dialogs with one of these two controls are answered with OK; others can only be cancelled, and
// only on request.
bool is_box(HWND window) { return GetDlgItem(window, 1088) || GetDlgItem(window, 20); }

// Sees each window of the thread just before it is activated. The answer is posted, not sent, so
// it waits in the queue until the dialog's own loop fetches it.
LRESULT CALLBACK answer_activation(int code, WPARAM w, LPARAM l) {
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(w);
        char name[16] = {};
        GetClassNameA(window, name, sizeof name);
        // The source's own windows are left alone, even if they are of the dialog class, because
        // the sequence itself enables and disables them.
        const bool own_form =
            window == source.auto_form || window == source.manual_form || window == source.preview_window;
        if (std::strcmp(name, "#32770") == 0 && !own_form && is_box(window))
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        else if (cancel_dialogs && std::strcmp(name, "#32770") == 0 && !own_form && !is_box(window) &&
                 (GetWindowLongA(window, GWL_STYLE) & DS_MODALFRAME))
            PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    // Hooks further down the chain still see the event, but for creation and activation their
    // result is dropped, since a non-zero value would forbid it.
    const LRESULT next = CallNextHookEx(answer_hook, code, w, l);
    // Nothing this hook does prevents a window's creation or activation.
    return code == HCBT_CREATEWND || code == HCBT_ACTIVATE ? 0 : next;
}

}  // namespace

void start_fast_answers() {
    // Covers the calling thread alone, so it must be called on the thread that will show the
    // dialogs.
    if (!answer_hook) answer_hook = SetWindowsHookExA(WH_CBT, answer_activation, nullptr, GetCurrentThreadId());
}

void stop_fast_answers() {
    // cancel_dialogs is not touched here and keeps its value for the next start.
    if (answer_hook) UnhookWindowsHookEx(answer_hook);
    answer_hook = nullptr;
}

void cancel_modal_dialogs(bool cancel) { cancel_dialogs = cancel; }
