/*
 * Decodes the binary form of a compiled dialog resource into a DialogTemplate. A Reader moves one
 * cursor through the bytes, and read_dialog_template calls it in the order in which the fields are
 * stored, so even a field nobody wants has to be read to keep the cursor in step. Window classes
 * given as atoms or as names end in the same spelling, so tests can compare them as text.
 */
#include "tests/wine/bench/dialog_template.h"

namespace {

// The reader is given no length, so the bytes must hold a complete template.
class Reader {
public:
    explicit Reader(const BYTE* start) : start(start), at(start) {}
    WORD word() {
        WORD value = static_cast<WORD>(at[0] | (at[1] << 8));
        at += 2;
        return value;
    }
    DWORD dword() {
        // The low word is read in a statement of its own, because the order of two calls within
        // one expression is not fixed.
        DWORD low = word();
        return low | (static_cast<DWORD>(word()) << 16);
    }
    short signed_word() { return static_cast<short>(word()); }
    std::string text() {
        std::string value;
        // The closing zero is consumed too. Characters from 0x80 up become '?', so only ASCII text
        // can be compared exactly.
        for (WORD c = word(); c != 0; c = word()) value += static_cast<char>(c < 0x80 ? c : '?');
        return value;
    }
    // A name or, after 0xffff, an ordinal.
    std::string name_or_ordinal(WORD* ordinal) {
        *ordinal = 0;
        // A name that is absent is a single zero word: it takes the path through text() and leaves
        // an empty string with ordinal 0.
        if (at[0] == 0xff && at[1] == 0xff) {
            word();
            *ordinal = word();
            return "";
        }
        return text();
    }
    // Offsets count from the start of the template: a cursor at 26 moves to 28, one at 28 stays.
    void align_dword() {
        while ((at - start) % 4) ++at;
    }
    void skip(size_t bytes) { at += bytes; }

private:
    const BYTE* start;
    const BYTE* at;
};

std::string predefined_class(WORD atom) {
    switch (atom) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
    default: return "#" + std::to_string(atom);
    }
}

// A predefined class given by name ("STATIC", as windres writes it) in its usual spelling.
std::string canonical_class(const std::string& name) {
    // The comparison ignores case. A class outside these six keeps the name it was given.
    for (WORD atom = 0x80; atom <= 0x85; ++atom) {
        std::string known = predefined_class(atom);
        if (lstrcmpiA(known.c_str(), name.c_str()) == 0) return known;
    }
    return name;
}

}  // namespace

DialogTemplate read_dialog_template(HMODULE module, int id) {
    DialogTemplate dialog;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_DIALOG));
    if (!found) return dialog;
    HGLOBAL loaded = LoadResource(module, found);
    // Resource memory stays with the module, so nothing here has to be released.
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(loaded));
    if (!bytes) return dialog;
    Reader read(bytes);
    dialog.style = read.dword();
    read.dword();  // extended style
    WORD count = read.word();
    dialog.x = read.signed_word();
    dialog.y = read.signed_word();
    dialog.cx = read.signed_word();
    dialog.cy = read.signed_word();
    WORD ordinal;
    read.name_or_ordinal(&ordinal);  // menu
    read.name_or_ordinal(&ordinal);  // class
    dialog.caption = read.text();
    // The font fields exist only with this style; reading them without it would eat into the first
    // item.
    if (dialog.style & DS_SETFONT) {
        dialog.point_size = read.word();
        dialog.font = read.text();
    }
    for (WORD k = 0; k < count; ++k) {
        // Each item starts on a four-byte boundary, whatever length the strings before it had.
        read.align_dword();
        TemplateItem item;
        item.style = read.dword();
        read.dword();  // extended style
        item.x = read.signed_word();
        item.y = read.signed_word();
        item.cx = read.signed_word();
        item.cy = read.signed_word();
        item.id = read.signed_word();
        std::string class_name = read.name_or_ordinal(&ordinal);
        item.window_class = ordinal ? predefined_class(ordinal) : canonical_class(class_name);
        item.text = read.name_or_ordinal(&ordinal);
        read.skip(read.word());  // creation data
        dialog.items.push_back(item);
    }
    // Set last, so the early returns above report a template that was not found.
    dialog.found = true;
    return dialog;
}
