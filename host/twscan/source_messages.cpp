#include "host/twscan/source_messages.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

std::mutex messages_lock;
std::vector<SourceMessage> messages;
std::vector<HWND> answered;
std::atomic<bool> watching{false};
std::thread watcher;

std::string window_text(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// A message box's text is its first static control that shows no icon.
BOOL CALLBACK find_text(HWND child, LPARAM text_address) {
    char class_name[16] = {};
    GetClassNameA(child, class_name, sizeof class_name);
    if (lstrcmpiA(class_name, "Static") != 0 || (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
        return TRUE;
    *reinterpret_cast<HWND*>(text_address) = child;
    return FALSE;
}

// A message box is a dialog with the system's icon control (id 1088 under Wine, 20 under
// Windows), which a source's own dialogs do not use.
HWND text_control_of_message_box(HWND window) {
    char class_name[16] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    if (lstrcmpA(class_name, "#32770") != 0 || !IsWindowVisible(window)) return nullptr;
    if (!GetDlgItem(window, 1088) && !GetDlgItem(window, 20)) return nullptr;
    HWND text = nullptr;
    EnumChildWindows(window, find_text, reinterpret_cast<LPARAM>(&text));
    return text;
}

// The box's lines as one.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

// The box's default button, which a user pressing Enter would choose.
int default_button(HWND box) {
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(box, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 500, &answer) &&
        HIWORD(answer) == DC_HASDEFID)
        return LOWORD(answer);
    return GetDlgItem(box, IDOK) ? IDOK : IDCANCEL;
}

BOOL CALLBACK visit_window(HWND window, LPARAM) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    HWND text = text_control_of_message_box(window);
    if (!text) return TRUE;
    {
        std::lock_guard<std::mutex> hold(messages_lock);
        for (HWND done : answered)
            if (done == window) return TRUE;
        answered.push_back(window);
        messages.push_back({one_line(window_text(window)), one_line(window_text(text))});
    }
    const int button = default_button(window);
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
    return TRUE;
}

void watch() {
    while (watching) {
        EnumWindows(visit_window, 0);
        {
            // A box that is gone may hand its handle to a new one.
            std::lock_guard<std::mutex> hold(messages_lock);
            for (size_t k = 0; k < answered.size();) {
                if (IsWindow(answered[k])) ++k;
                else answered.erase(answered.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
        Sleep(15);
    }
}

}  // namespace

void start_source_message_watch() {
    if (watching.exchange(true)) return;
    watcher = std::thread(watch);
}

void stop_source_message_watch() {
    if (!watching.exchange(false)) return;
    watcher.join();
}

std::vector<SourceMessage> take_source_messages() {
    std::lock_guard<std::mutex> hold(messages_lock);
    std::vector<SourceMessage> taken;
    taken.swap(messages);
    return taken;
}

std::string source_messages_text() {
    std::string text;
    for (const SourceMessage& message : take_source_messages())
        text += (text.empty() ? "\"" : "; \"") + message.caption + ": " + message.text + "\"";
    return text;
}
