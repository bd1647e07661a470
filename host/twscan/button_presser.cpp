#include "host/twscan/button_presser.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr int scan_button = 718;
constexpr int about_button = 724;
constexpr DWORD poll_ms = 50;

std::atomic<bool> pressing{false};
std::atomic<bool> host_waiting{false};
std::thread presser;

// A main form of the source: a dialog of this process with the Scan and About buttons.
BOOL CALLBACK find_main_form(HWND window, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    char class_name[16] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    if (lstrcmpA(class_name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    if (!GetDlgItem(window, scan_button) || !GetDlgItem(window, about_button)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

HWND shown_main_form() {
    HWND form = nullptr;
    EnumWindows(find_main_form, reinterpret_cast<LPARAM>(&form));
    return form;
}

// The form once it is shown and takes input (no progress dialog or message box over it).
HWND wait_for_usable_form(DWORD timeout_ms) {
    const DWORD start = GetTickCount();
    while (pressing && GetTickCount() - start < timeout_ms) {
        HWND form = host_waiting ? shown_main_form() : nullptr;
        if (form && IsWindowEnabled(form) && IsWindowEnabled(GetDlgItem(form, scan_button))) return form;
        Sleep(poll_ms);
    }
    return nullptr;
}

bool wait_until_hidden(HWND form, DWORD timeout_ms) {
    const DWORD start = GetTickCount();
    while (pressing && GetTickCount() - start < timeout_ms) {
        if (!IsWindow(form) || !IsWindowVisible(form)) return true;
        Sleep(poll_ms);
    }
    return false;
}

void press_all(std::vector<PressedButton> buttons, DWORD timeout_ms) {
    for (PressedButton button : buttons) {
        HWND form = wait_for_usable_form(timeout_ms);
        if (!pressing) return;
        const char* name = button == PressedButton::scan ? "Scan" : "Close";
        if (!form) {
            std::fprintf(stderr, "twscan: no main form of the source to press %s on within %lu seconds\n", name,
                         timeout_ms / 1000);
            return;
        }
        // The click as the form hears of it, posted: the form's own thread handles it in its
        // message loop. (A BM_CLICK is lost when the form does not hold the activation.)
        const int control = button == PressedButton::scan ? scan_button : IDCANCEL;
        std::printf("pressing %s\n", name);
        std::fflush(stdout);
        PostMessageA(form, WM_COMMAND, MAKEWPARAM(control, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(form, control)));
        if (button == PressedButton::close) return;
        // A Scan that is refused leaves the form up; the next press then goes to it again.
        wait_until_hidden(form, 2000);
    }
}

}  // namespace

bool parse_pressed_buttons(const std::string& words, std::vector<PressedButton>* buttons) {
    buttons->clear();
    size_t start = 0;
    while (start <= words.size()) {
        size_t comma = words.find(',', start);
        if (comma == std::string::npos) comma = words.size();
        const std::string word = words.substr(start, comma - start);
        if (word == "scan") buttons->push_back(PressedButton::scan);
        else if (word == "close") buttons->push_back(PressedButton::close);
        else return false;
        start = comma + 1;
    }
    return !buttons->empty();
}

void set_host_waiting(bool waiting) { host_waiting = waiting; }

void start_pressing(const std::vector<PressedButton>& buttons, unsigned long timeout_ms) {
    if (buttons.empty() || pressing.exchange(true)) return;
    presser = std::thread(press_all, buttons, static_cast<DWORD>(timeout_ms));
}

void stop_pressing() {
    if (!pressing.exchange(false)) return;
    presser.join();
}
