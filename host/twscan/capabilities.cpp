/*
 * Negotiates capabilities with an open source and turns its answers into text. Settings flow one
 * way: parse_scan_options fills a ScanOptions, and apply_scan_options sends it through
 * set_one_value, one MSG_SET for each value. Answers flow the other way: supported_capabilities
 * fetches the ids, print_capabilities asks about each, and container_text decodes the memory block
 * that comes back. The name tables serve both ways, as printed item values and as the wording of a
 * setting. In both directions the host frees the container's global memory. negotiation_command
 * runs the steps in order and closes the source before the Source Manager.
 */
#include "host/twscan/capabilities.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Name {
    TW_UINT16 value;
    const char* name;
};

// Searched from the front, so the order of rows is free. The table names a capability in headings
// and also the items of CAP_SUPPORTEDCAPS, whose values are themselves capability numbers; a
// number without a row is still printed, in hex or decimal.
const Name capability_names[] = {
    {0x0001, "CAP_XFERCOUNT"},       {0x0100, "ICAP_COMPRESSION"},     {0x0101, "ICAP_PIXELTYPE"},
    {0x0102, "ICAP_UNITS"},          {0x0103, "ICAP_XFERMECH"},        {0x1000, "CAP_AUTHOR"},
    {0x1002, "CAP_FEEDERENABLED"},   {0x1003, "CAP_FEEDERLOADED"},     {0x1005, "CAP_SUPPORTEDCAPS"},
    {0x1007, "CAP_AUTOFEED"},        {0x1008, "CAP_CLEARPAGE"},        {0x100b, "CAP_INDICATORS"},
    {0x100e, "CAP_UICONTROLLABLE"},  {0x100f, "CAP_DEVICEONLINE"},     {0x1101, "ICAP_BRIGHTNESS"},
    {0x1103, "ICAP_CONTRAST"},       {0x110c, "ICAP_IMAGEFILEFORMAT"}, {0x110e, "ICAP_LIGHTSOURCE"},
    {0x1111, "ICAP_PHYSICALWIDTH"},  {0x1112, "ICAP_PHYSICALHEIGHT"},  {0x1118, "ICAP_XRESOLUTION"},
    {0x1119, "ICAP_YRESOLUTION"},    {0x111c, "ICAP_BITORDER"},        {0x111e, "ICAP_LIGHTPATH"},
    {0x111f, "ICAP_PIXELFLAVOR"},    {0x1120, "ICAP_PLANARCHUNKY"},    {0x1122, "ICAP_SUPPORTEDSIZES"},
    {0x1124, "ICAP_XSCALING"},       {0x1125, "ICAP_YSCALING"},        {0x112b, "ICAP_BITDEPTH"},
};
constexpr TW_UINT16 cap_supportedcaps = 0x1005;
constexpr TW_UINT16 icap_pixeltype = 0x0101;
constexpr TW_UINT16 icap_units = 0x0102;
constexpr TW_UINT16 icap_xfermech = 0x0103;
constexpr TW_UINT16 icap_xresolution = 0x1118;
constexpr TW_UINT16 icap_yresolution = 0x1119;

const Name pixel_types[] = {{0, "TWPT_BW"}, {1, "TWPT_GRAY"}, {2, "TWPT_RGB"}};
const Name units[] = {{0, "TWUN_INCHES"}, {1, "TWUN_CENTIMETERS"}, {2, "TWUN_PICAS"},
                      {3, "TWUN_POINTS"}, {4, "TWUN_TWIPS"},       {5, "TWUN_PIXELS"}};
const Name mechanisms[] = {{0, "TWSX_NATIVE"}, {1, "TWSX_FILE"}, {2, "TWSX_MEMORY"}};
const Name file_formats[] = {{0, "TWFF_TIFF"}, {1, "TWFF_PICT"}, {2, "TWFF_BMP"}, {3, "TWFF_XBM"}, {4, "TWFF_JFIF"}};
const Name sizes[] = {{0, "TWSS_NONE"},    {1, "TWSS_A4LETTER"}, {2, "TWSS_B5LETTER"},
                      {3, "TWSS_USLETTER"}, {4, "TWSS_USLEGAL"},  {5, "TWSS_A5"}};
const Name compressions[] = {{0, "TWCP_NONE"}};
const Name bit_orders[] = {{0, "TWBO_LSBFIRST"}, {1, "TWBO_MSBFIRST"}};
const Name flavors[] = {{0, "TWPF_CHOCOLATE"}, {1, "TWPF_VANILLA"}};
const Name planar_chunky[] = {{0, "TWPC_CHUNKY"}, {1, "TWPC_PLANAR"}};
const Name light_paths[] = {{0, "TWLP_REFLECTIVE"}, {1, "TWLP_TRANSMISSIVE"}};
const Name light_sources[] = {{0, "TWLS_RED"},   {1, "TWLS_GREEN"}, {2, "TWLS_BLUE"}, {3, "TWLS_NONE"},
                              {4, "TWLS_WHITE"}, {5, "TWLS_UV"},    {6, "TWLS_IR"}};

struct NameList {
    const Name* names;
    size_t count;
};

// The array's length is deduced, so a row added to a table is counted without a second edit. The
// result points into the table and copies nothing.
template <size_t n>
NameList list(const Name (&names)[n]) {
    return {names, n};
}

// The names of a capability's values; empty for values that are plain numbers.
NameList value_names(TW_UINT16 cap) {
    switch (cap) {
    case 0x0100: return list(compressions);
    case icap_pixeltype: return list(pixel_types);
    case icap_units: return list(units);
    case icap_xfermech: return list(mechanisms);
    case 0x110c: return list(file_formats);
    case 0x110e: return list(light_sources);
    case 0x111c: return list(bit_orders);
    case 0x111e: return list(light_paths);
    case 0x111f: return list(flavors);
    case 0x1120: return list(planar_chunky);
    case 0x1122: return list(sizes);
    case cap_supportedcaps: return list(capability_names);
    default: return {nullptr, 0};
    }
}

// Null tells the caller to fall back on the number. An empty list, as value_names gives for plain
// numbers, ends here at once without touching its null pointer.
const char* find_name(NameList names, TW_UINT32 value) {
    for (size_t k = 0; k < names.count; ++k)
        if (names.names[k].value == value) return names.names[k].name;
    return nullptr;
}

std::string capability_name(TW_UINT16 cap) {
    if (const char* name = find_name(list(capability_names), cap)) return name;
    // Four hex digits hold any 16-bit number, so the text takes six characters and its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", cap);
    return text;
}

const char* container_name(TW_UINT16 con_type) {
    switch (con_type) {
    case TWON_ARRAY: return "TWON_ARRAY";
    case TWON_ENUMERATION: return "TWON_ENUMERATION";
    case TWON_ONEVALUE: return "TWON_ONEVALUE";
    case TWON_RANGE: return "TWON_RANGE";
    default: return "unknown container";
    }
}

// Indexed by the item type, in the same order as the sizes in item_size; a type added to one needs
// its entry in the other. container_text looks here only after item_size has returned a nonzero
// size, which keeps the index inside the array.
const char* type_names[] = {"TWTY_INT8",  "TWTY_INT16", "TWTY_INT32", "TWTY_UINT8",  "TWTY_UINT16",
                            "TWTY_UINT32", "TWTY_BOOL", "TWTY_FIX32", "TWTY_FRAME",  "TWTY_STR32",
                            "TWTY_STR64",  "TWTY_STR128", "TWTY_STR255"};

// Zero means an item type outside the table; container_text relies on that to stop before it names
// or decodes such an item. The string sizes include the terminator.
size_t item_size(TW_UINT16 item_type) {
    static const size_t sizes[] = {1, 2, 4, 1, 2, 4, 2, 4, 16, 34, 66, 130, 256};
    return item_type < sizeof sizes / sizeof sizes[0] ? sizes[item_type] : 0;
}

TW_UINT32 read32(const uint8_t* at) {
    TW_UINT32 value;
    // Copied rather than read through a cast pointer, because the fields of a container follow its
    // two-byte item type and so need not be aligned for their size.
    std::memcpy(&value, at, sizeof value);
    return value;
}
TW_UINT16 read16(const uint8_t* at) {
    TW_UINT16 value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// A TW_FIX32 word in decimals, at most four, without trailing zeros.
std::string fix32_text(TW_UINT32 word) {
    // The low half is the signed whole part and the high half a fraction that is always added. So
    // 0x8000FFFE is -2 + 32768/65536 = -1.5, not -2.5.
    double value = static_cast<TW_INT16>(word & 0xffff) + (word >> 16) / 65536.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string result = text;
    // The decimal point stops the trimming, so zeros of the whole part survive: "300.0000" becomes
    // "300." and then "300", while "0.5000" becomes "0.5".
    result.erase(result.find_last_not_of('0') + 1);
    if (result.back() == '.') result.pop_back();
    // A tiny negative value rounds to "-0.0000", for example Whole -1 with Frac 65535, and would
    // otherwise be shown as "-0".
    return result == "-0" ? "0" : result;
}

// One item of a container, in the words of its capability.
std::string item_text(TW_UINT16 cap, TW_UINT16 item_type, const uint8_t* at) {
    char text[64];
    switch (item_type) {
    case TWTY_INT8: std::snprintf(text, sizeof text, "%d", static_cast<int8_t>(at[0])); return text;
    case TWTY_UINT8: std::snprintf(text, sizeof text, "%u", at[0]); return text;
    case TWTY_INT16: std::snprintf(text, sizeof text, "%d", static_cast<int16_t>(read16(at))); return text;
    case TWTY_INT32: std::snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<int32_t>(read32(at))));
        return text;
    case TWTY_UINT32: std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(read32(at))); return text;
    case TWTY_BOOL: return read16(at) ? "TRUE" : "FALSE";
    case TWTY_FIX32: return fix32_text(read32(at));
    // Four fixed-point words of four bytes each: left and top, then right and bottom.
    case TWTY_FRAME:
        return fix32_text(read32(at)) + ", " + fix32_text(read32(at + 4)) + " to " + fix32_text(read32(at + 8)) +
               ", " + fix32_text(read32(at + 12));
    case TWTY_UINT16: {
        TW_UINT16 value = read16(at);
        // Names are looked up for this item type alone. A 2 under ICAP_PIXELTYPE becomes TWPT_RGB,
        // while a value missing from its table, or a capability without a table, gives the plain
        // number.
        if (const char* name = find_name(value_names(cap), value)) return name;
        std::snprintf(text, sizeof text, "%u", value);
        return text;
    }
    default: {  // strings, terminated within their size
        size_t size = item_size(item_type);
        const char* start = reinterpret_cast<const char*>(at);
        // The length is bounded by the item's size, so a string without a terminator ends there
        // instead of running on into the block.
        return "\"" + std::string(start, strnlen(start, size)) + "\"";
    }
    }
}

// A container the source answered with, as one line; its block is freed. The block is
// checked against its size before any item is read.
std::string container_text(TW_CAPABILITY& capability) {
    HGLOBAL handle = capability.hContainer;
    // The size of the allocated block, which Windows may have rounded up. It limits what is read,
    // while the item count in the container says how many items are meant.
    const SIZE_T size = GlobalSize(handle);
    const auto* at = static_cast<const uint8_t*>(GlobalLock(handle));
    std::string text;
    // The item type takes the first two bytes; without them there is nothing to decode.
    if (!at || size < 2) {
        text = "unreadable container";
    } else {
        TW_UINT16 item_type = read16(at);
        size_t bytes = item_size(item_type);
        // Testing bytes first matters: an unknown item type would index type_names past its end.
        text = std::string(container_name(capability.ConType)) + " " +
               (bytes ? type_names[item_type] : "unknown item type") + ": ";
        auto item = [&](size_t offset) {
            return offset + bytes <= size ? item_text(capability.Cap, item_type, at + offset) : std::string("?");
        };
        auto items_from = [&](size_t offset, TW_UINT32 count) {
            std::string items;
            // Stops at the count or at the last item that fits whole, whichever comes first. With
            // two-byte items at offset 6 in a block of 12 bytes, a count of 100 still yields three
            // items.
            for (TW_UINT32 k = 0; k < count && offset + (k + 1) * bytes <= size; ++k)
                items += (k ? ", " : "") + item(offset + k * bytes);
            return items;
        };
        if (!bytes) {
            text += "?";
        } else if (capability.ConType == TWON_ONEVALUE && size >= 6) {
            // The value follows the item type directly. Six bytes cover the type and a four-byte
            // item; the item lambda checks again for longer ones such as frames and strings.
            text += item(2);
        } else if (capability.ConType == TWON_RANGE && size >= 22) {
            // The five values sit four bytes apart whatever their type, so the header ends at 2 +
            // 5 * 4 = 22. A two-byte item is read from the start of its slot.
            text += item(2) + " to " + item(6) + " step " + item(10) + ", default " + item(14) + ", current " +
                    item(18);
        } else if (capability.ConType == TWON_ENUMERATION && size >= 14) {
            // Current and default are indexes into the list, not values. With the items 0, 1, 2 of
            // ICAP_PIXELTYPE, a current index of 1 prints TWPT_GRAY. An index not below the count
            // prints "?".
            TW_UINT32 count = read32(at + 2), current = read32(at + 6), default_index = read32(at + 10);
            auto indexed = [&](TW_UINT32 index) { return index < count ? item(14 + index * bytes) : std::string("?"); };
            text += items_from(14, count) + "; current " + indexed(current) + ", default " + indexed(default_index);
        } else if (capability.ConType == TWON_ARRAY && size >= 6) {
            text += items_from(6, read32(at + 2));
        } else {
            text += "?";
        }
    }
    if (at) GlobalUnlock(handle);
    GlobalFree(handle);
    // The caller's structure must not keep a handle to the block just freed.
    capability.hContainer = nullptr;
    return text;
}

// The capabilities the source lists, in its order.
bool supported_capabilities(SourceManager& dsm, DataSource& source, std::vector<TW_UINT16>& caps) {
    // TWON_DONTCARE16 leaves the container type to the source, so the answer's type has to be
    // checked below before it is read as an array.
    TW_CAPABILITY capability{cap_supportedcaps, TWON_DONTCARE16, nullptr};
    if (call_source(dsm, source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability) != TWRC_SUCCESS) return false;
    HGLOBAL handle = capability.hContainer;
    const SIZE_T size = GlobalSize(handle);
    const auto* at = static_cast<const uint8_t*>(GlobalLock(handle));
    // The order of the tests matters: the block must be locked and hold the six-byte header before
    // its item type is read.
    bool ok = at && capability.ConType == TWON_ARRAY && size >= 6 && read16(at) == TWTY_UINT16;
    if (ok) {
        TW_UINT32 count = read32(at + 2);
        // Ids are appended until the count is reached or the block ends: 12 bytes hold a header of
        // 6 and three ids. An empty array is still a success.
        for (TW_UINT32 k = 0; k < count && 6 + (k + 1) * 2 <= size; ++k) caps.push_back(read16(at + 6 + 2 * k));
    }
    if (at) GlobalUnlock(handle);
    if (handle) GlobalFree(handle);
    return ok;
}

// MSG_SET of a one value; the container is the host's and freed here.
bool set_one_value(SourceManager& dsm, DataSource& source, TW_UINT16 cap, TW_UINT16 item_type, TW_UINT32 item,
                   const std::string& shown, std::string& error) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, sizeof(TW_ONEVALUE));
    auto* value = handle ? static_cast<TW_ONEVALUE*>(GlobalLock(handle)) : nullptr;
    if (!value) {
        if (handle) GlobalFree(handle);
        error = "no memory for a container";
        return false;
    }
    value->ItemType = item_type;
    value->Item = item;
    // Unlocked before the call, so that the source receives a plain movable handle to lock for
    // itself.
    GlobalUnlock(handle);
    TW_CAPABILITY capability{cap, TWON_ONEVALUE, handle};
    TW_UINT16 result = call_source(dsm, source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    // Freed whatever the result was, since the container of a MSG_SET stays the host's. Nothing
    // after this may use the handle.
    GlobalFree(handle);
    if (result != TWRC_SUCCESS && result != TWRC_CHECKSTATUS) {
        // The condition code is fetched before any other call to the source, because it describes
        // the latest failure. The text names the value asked for.
        error = "setting " + capability_name(cap) + " to " + shown + " failed (" + return_code_text(result) +
                "): " + condition_text(condition_code(dsm, &source.identity));
        return false;
    }
    // TWRC_CHECKSTATUS: the source took the nearest value it can do instead.
    std::printf("%s set to %s%s\n", capability_name(cap).c_str(), shown.c_str(),
                result == TWRC_CHECKSTATUS ? " (the source chose a value of its own near it)" : "");
    return true;
}

// Matches the whole word and its case. On failure the target is left alone, so an option keeps its
// "not set" default.
bool parse_named(const char* text, const Name* names, size_t count, int* value) {
    for (size_t k = 0; k < count; ++k) {
        if (std::strcmp(text, names[k].name) != 0) continue;
        *value = names[k].value;
        return true;
    }
    return false;
}

// The numbers must also have rows in pixel_types and units: apply_scan_options looks the printed
// name up there and makes a string of it, which a null result would break.
const Name pixel_words[] = {{0, "bw"}, {1, "gray"}, {2, "rgb"}};
const Name unit_words[] = {{0, "in"}, {1, "cm"}, {5, "px"}};

}  // namespace

const char negotiation_usage[] =
    "negotiation (any command):\n"
    "  --source NAME  the data source to open (default \"Generic R7KZ-1/2 Scanner\")\n"
    "  --pixel TYPE   pixel type set through ICAP_PIXELTYPE: bw, gray or rgb\n"
    "  --dpi N        resolution set through ICAP_XRESOLUTION and ICAP_YRESOLUTION\n"
    "  --units UNIT   unit set through ICAP_UNITS: in, cm or px\n";

// Chooses the command and nothing more; parse_scan_options goes through the same arguments again
// and sets list_capabilities itself.
bool is_negotiation_command(int argc, char** argv) {
    for (int k = 1; k < argc; ++k)
        if (std::strcmp(argv[k], "--caps") == 0) return true;
    return false;
}

// Fields are written as the arguments are read, so a repeated option takes its last value, and
// after a failure the options before the bad one are already stored.
bool parse_scan_options(int argc, char** argv, ScanOptions& options, std::string& error) {
    for (int k = 1; k < argc; ++k) {
        std::string option = argv[k];
        if (option == "--caps") {
            options.list_capabilities = true;
            continue;
        }
        if (option != "--source" && option != "--pixel" && option != "--dpi" && option != "--units") {
            error = "unknown option " + option;
            return false;
        }
        if (k + 1 >= argc) {
            error = option + " needs a value";
            return false;
        }
        // Steps over the value as well, so the loop does not take it for an option. The check
        // above has made sure that there is one.
        const char* value = argv[++k];
        if (option == "--source") {
            options.source_name = value;
        } else if (option == "--pixel") {
            if (!parse_named(value, pixel_words, 3, &options.pixel_type)) {
                error = std::string("--pixel takes bw, gray or rgb, not ") + value;
                return false;
            }
        } else if (option == "--units") {
            if (!parse_named(value, unit_words, 3, &options.units)) {
                error = std::string("--units takes in, cm or px, not ") + value;
                return false;
            }
        } else {
            char* end = nullptr;
            long dpi = std::strtol(value, &end, 10);
            // Refuses an empty value, trailing text as in "300dpi", and numbers out of range. The
            // upper limit is the largest whole part a TW_FIX32 can hold; a number too big for
            // strtol comes back as the largest long and fails the same test.
            if (!*value || *end || dpi < 1 || dpi > 32767) {
                error = std::string("--dpi takes a resolution from 1 to 32767, not ") + value;
                return false;
            }
            options.dpi = static_cast<int>(dpi);
        }
    }
    return true;
}

// Units are set before the resolution because TWAIN expresses resolutions in the current
// ICAP_UNITS. The first refusal ends the negotiation, and settings accepted before it are not
// taken back. Each value here needs a row in its name table.
bool apply_scan_options(SourceManager& dsm, DataSource& source, const ScanOptions& options, std::string& error) {
    if (options.xfer_mech >= 0 &&
        !set_one_value(dsm, source, icap_xfermech, TWTY_UINT16, static_cast<TW_UINT32>(options.xfer_mech),
                       find_name(list(mechanisms), static_cast<TW_UINT32>(options.xfer_mech)), error))
        return false;
    if (options.units >= 0 &&
        !set_one_value(dsm, source, icap_units, TWTY_UINT16, static_cast<TW_UINT32>(options.units),
                       find_name(list(units), static_cast<TW_UINT32>(options.units)), error))
        return false;
    if (options.pixel_type >= 0 &&
        !set_one_value(dsm, source, icap_pixeltype, TWTY_UINT16, static_cast<TW_UINT32>(options.pixel_type),
                       find_name(list(pixel_types), static_cast<TW_UINT32>(options.pixel_type)), error))
        return false;
    if (options.dpi > 0) {
        // The whole part occupies the low half of the item, so 300 is sent as 0x0000012C, which
        // fix32_text would read back as 300.
        const TW_UINT32 item = static_cast<TW_UINT16>(options.dpi);  // Whole dpi, Frac 0
        const std::string shown = std::to_string(options.dpi);
        for (TW_UINT16 cap : {icap_xresolution, icap_yresolution})
            if (!set_one_value(dsm, source, cap, TWTY_FIX32, item, shown, error)) return false;
    }
    return true;
}

bool print_capabilities(SourceManager& dsm, DataSource& source, std::string& error) {
    std::vector<TW_UINT16> caps;
    if (!supported_capabilities(dsm, source, caps)) {
        error = "the source does not list its capabilities (CAP_SUPPORTEDCAPS)";
        return false;
    }
    std::printf("%s: %u capabilities\n", source.identity.ProductName, static_cast<unsigned>(caps.size()));
    // Name is borrowed here to pair a message number with its text.
    const Name messages[] = {{MSG_GET, "MSG_GET"}, {MSG_GETCURRENT, "MSG_GETCURRENT"},
                             {MSG_GETDEFAULT, "MSG_GETDEFAULT"}};
    for (TW_UINT16 cap : caps) {
        std::printf("%s (0x%04X)\n", capability_name(cap).c_str(), cap);
        for (const Name& message : messages) {
            // A fresh structure for each message, since container_text has freed the previous
            // container. A refused message is printed as such and the listing goes on; it does not
            // make the function fail.
            TW_CAPABILITY capability{cap, TWON_DONTCARE16, nullptr};
            TW_UINT16 result = call_source(dsm, source, DG_CONTROL, DAT_CAPABILITY, message.value, &capability);
            std::string text = result == TWRC_SUCCESS
                                   ? container_text(capability)
                                   : std::string("refused: ") + condition_text(condition_code(dsm, &source.identity));
            std::printf("  %-15s %s\n", message.name, text.c_str());
        }
    }
    return true;
}

int negotiation_command(int argc, char** argv) {
    ScanOptions options;
    std::string error;
    if (!parse_scan_options(argc, argv, options, error)) {
        std::fprintf(stderr, "twscan: %s\n", error.c_str());
        return 2;
    }
    SourceManager dsm;
    if (!open_source_manager(dsm, error)) {
        std::fprintf(stderr, "twscan: %s\n", error.c_str());
        return 1;
    }
    DataSource source;
    // The chain stops at the first step that fails, and that step has filled in error. Both closes
    // below run in either case, also when the source could not be opened.
    bool done = open_data_source(dsm, options.source_name, source, error) &&
                apply_scan_options(dsm, source, options, error) &&
                (!options.list_capabilities || print_capabilities(dsm, source, error));
    if (!done) std::fprintf(stderr, "twscan: %s\n", error.c_str());
    close_data_source(dsm, source);
    close_source_manager(dsm);
    return done ? 0 : 1;
}
