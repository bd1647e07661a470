#include "tests/wine/bench/message_boxes.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

std::mutex records_lock;
std::vector<MessageBoxRecord> records;
std::vector<HWND> answered;  // the watcher thread's alone
std::atomic<int> answer{IDOK};
std::atomic<bool> watching{false};
std::thread watcher;

// The box's thread answers these while its box runs; it may also be ending the box, or
// waiting for this thread to stop: never wait for it long. A read that got no answer is
// tried again on the next round.
constexpr UINT reply_patience_ms = 1000;

bool read_text(HWND window, std::string* text) {
    char buffer[1024] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_NORMAL,
                             reply_patience_ms, &copied))
        return false;
    *text = buffer;
    return true;
}

// The parts of a message box: its static controls, the one with an icon style and the
// one with the text.
struct BoxParts {
    HWND icon = nullptr;
    HWND text = nullptr;
};

BOOL CALLBACK visit_part(HWND child, LPARAM parts_address) {
    auto* parts = reinterpret_cast<BoxParts*>(parts_address);
    char class_name[16] = {};
    GetClassNameA(child, class_name, sizeof class_name);
    if (lstrcmpiA(class_name, "Static") != 0) return TRUE;
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) parts->icon = child;
    else if (!parts->text) parts->text = child;
    return TRUE;
}

BoxParts parts_of(HWND box) {
    BoxParts parts;
    EnumChildWindows(box, visit_part, reinterpret_cast<LPARAM>(&parts));
    return parts;
}

// The standard icon the box shows (0 for none); false when its control did not answer.
bool read_icon(HWND icon_control, UINT* style) {
    *style = 0;
    if (!icon_control || !IsWindowVisible(icon_control)) return true;
    DWORD_PTR answer_value = 0;
    if (!SendMessageTimeoutA(icon_control, STM_GETICON, 0, 0, SMTO_NORMAL, reply_patience_ms, &answer_value))
        return false;
    auto icon = reinterpret_cast<HICON>(answer_value);
    if (!icon) return true;
    struct Known { LPCSTR resource; UINT style; };
    const Known known[] = {
        {IDI_HAND, MB_ICONERROR},
        {IDI_EXCLAMATION, MB_ICONEXCLAMATION},
        {IDI_QUESTION, MB_ICONQUESTION},
        {IDI_ASTERISK, MB_ICONINFORMATION},
    };
    *style = 0xffffffff;  // an icon, but none of the standard ones
    for (const Known& k : known)
        if (LoadIconA(nullptr, k.resource) == icon) *style = k.style;
    return true;
}

// A message box is a dialog with the system's icon control (id 1088 under Wine, 20
// under Windows); the source's own dialogs never use those ids.
bool is_message_box(HWND window) {
    char class_name[16] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    if (std::string(class_name) != "#32770" || !IsWindowVisible(window)) return false;
    return (GetDlgItem(window, 1088) || GetDlgItem(window, 20)) && parts_of(window).text != nullptr;
}

// A box can be visible before its text is set, most of all on a loaded machine: one
// without text yet is read again on a later round, for up to ten seconds.
constexpr DWORD text_patience_ms = 10000;
std::vector<std::pair<HWND, DWORD>> first_seen;

bool text_is_due(HWND window, const std::string& text) {
    if (!text.empty()) return true;
    DWORD now = GetTickCount();
    for (const auto& seen : first_seen)
        if (seen.first == window) return now - seen.second >= text_patience_ms;
    first_seen.emplace_back(window, now);
    return false;
}

BOOL CALLBACK visit_window(HWND window, LPARAM) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !is_message_box(window)) return TRUE;
    for (HWND done : answered)
        if (done == window) return TRUE;
    // Reading a box's texts and icon sends messages to the thread that shows it, which
    // may be waiting for the records: the lock is taken only to add the record.
    BoxParts parts = parts_of(window);
    MessageBoxRecord record;
    if (!read_text(parts.text, &record.text) || !text_is_due(window, record.text)) return TRUE;
    if (!read_text(window, &record.caption) || !read_icon(parts.icon, &record.icon)) return TRUE;
    answered.push_back(window);
    {
        std::lock_guard<std::mutex> hold(records_lock);
        records.push_back(record);
    }
    int button = answer.load();
    if (!GetDlgItem(window, button)) button = IDOK;
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
    return TRUE;
}

void watch() {
    while (watching) {
        EnumWindows(visit_window, 0);
        // Forget boxes that are gone, so a reused handle counts as a new box.
        for (size_t k = 0; k < answered.size();)
            if (!IsWindow(answered[k])) answered.erase(answered.begin() + k);
            else ++k;
        for (size_t k = 0; k < first_seen.size();)
            if (!IsWindow(first_seen[k].first)) first_seen.erase(first_seen.begin() + k);
            else ++k;
        Sleep(15);
    }
}

}  // namespace

void start_message_box_watch() {
    if (watching.exchange(true)) return;
    watcher = std::thread(watch);
}

void stop_message_box_watch() {
    if (!watching.exchange(false)) return;
    watcher.join();
}

std::vector<MessageBoxRecord> take_message_boxes() {
    std::lock_guard<std::mutex> hold(records_lock);
    std::vector<MessageBoxRecord> taken;
    taken.swap(records);
    return taken;
}

void set_message_box_answer(int button_id) { answer = button_id; }
