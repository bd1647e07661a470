// The whole-image acquisition end to end under Wine: a 600-dpi colour Legal page
// (5,100 x 8,400) from the simulated scanner at its unlimited rate through
// scan_to_image_file, plain, turned and sharpened, beside a baseline that reads the same
// bytes from the simulator and writes them to a file unprocessed. Each run is a process
// of its own, so that the peak working set it reports is its own.
//
//   acquisition_bench [--repeat N] [--cold] [--case NAME]...   runs the cases, prints the table
//   acquisition_bench --run NAME [--cold]                      one run, one line of figures
//
// A host has shown windows before it scans, so each run first opens and closes the
// progress dialog once: the first window of a process costs what only a first window
// costs (its classes, fonts, the display connection; 60 to 100 ms under Wine). --cold
// leaves that out and lets the scan pay it.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acquire/image_acquisition.h"
#include "acquire/image_file.h"
#include "acquire/progress.h"
#include "acquire/raw_acquisition.h"
#include "acquire/scan_job.h"
#include "device/scanner.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

enum class Path {
    baseline,  // the scanner's bytes written to a file unprocessed
    ring,      // the buffered acquisition alone: the scanner into the raw work file
    whole,     // scan_to_image_file
};

struct Case {
    const char* name;
    const char* what;
    Path path;
    int32_t rotation;
    int32_t sharpness;
};

const Case cases[] = {
    {"baseline", "simulator to file, unprocessed", Path::baseline, 0, 0},
    {"ring", "raw work file only (ring, worker)", Path::ring, 0, 0},
    {"plain", "scan_to_image_file", Path::whole, 0, 0},
    {"right", "turned right", Path::whole, 1, 0},
    {"left", "turned left", Path::whole, 2, 0},
    {"sharpen", "sharpness 2", Path::whole, 0, 2},
    {"right_sharpen", "turned right, sharpness 2", Path::whole, 1, 2},
};

const Case* find_case(const char* name) {
    for (const Case& c : cases)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

// What one run reports.
struct Figures {
    double seconds = 0;
    double raw_bytes = 0;   // what the scanner delivered
    double peak_bytes = 0;  // peak working set of the process
    double start_bytes = 0;  // working set when the scan began
};

double now_seconds() {
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

PROCESS_MEMORY_COUNTERS memory() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

// The whole bed at 600 dpi in colour: the Legal page.
void set_up_scan(const Case& c) {
    ScanSettings& s = scan_settings;
    s.scan_mode = 0;
    s.scan_type = scan_type_for(0);
    s.resolution = s.x_resolution = s.y_resolution = 600;
    s.resolution_index = resolution_index_for(600);
    s.paper_index = 8;
    s.paper_code = 255;
    s.area_left = 0;
    s.area_top = 0;
    s.area_right = s.area_width = 850;
    s.area_bottom = s.area_length = 1400;
    s.rotation = c.rotation;
    s.sharpness = c.sharpness;
}

// The scanner's bytes straight into a file, in buffers of whole lines as the ring takes
// them; false when any step fails.
bool copy_raw_bytes(const std::string& path) {
    fill_scan_parameters();
    ScanGeometry started{};
    if (!scanner_start_scan(&started, scan_parameters)) return false;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const uint32_t line_bytes = raw_line_bytes();
    const uint32_t per_buffer = 0x20000 / line_bytes;
    std::vector<uint8_t> buffer(0x20000);
    bool ok = true;
    for (uint32_t sum = 0; ok && sum < scan_job.job_line_count;) {
        const uint32_t n = std::min<uint32_t>(per_buffer, scan_job.job_line_count - sum);
        DWORD written = 0;
        ok = scanner_read_lines(buffer.data(), n) == n &&
             WriteFile(file, buffer.data(), n * line_bytes, &written, nullptr) && written == n * line_bytes;
        sum += n;
    }
    CloseHandle(file);
    DeleteFileA(path.c_str());
    return ok;
}

// One run in this process: 0 and a line "seconds raw_bytes peak_bytes start_bytes" on
// standard output, or 1 after a message on standard error.
int run(const Case& c, bool cold) {
    if (!initialise_module(GetModuleHandleA(nullptr))) return 1;
    source.resource_module = module_values.own_module;
    SetEnvironmentVariableA("QLX7K1_SIM", "1");
    // A temporary folder of its own: the working files have fixed names.
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string folder = std::string(temp) + "qlxbench-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    SetEnvironmentVariableA("TMP", folder.c_str());
    SetEnvironmentVariableA("TEMP", folder.c_str());

    if (!cold) {
        progress_open(130, 1, nullptr);
        progress_close();
    }

    set_up_scan(c);
    if (prepare_scan_job() != 1) {
        std::fprintf(stderr, "%s: the scan job could not be prepared\n", c.name);
        return 1;
    }
    Figures figures;
    figures.raw_bytes = static_cast<double>(raw_line_bytes()) * scan_job.job_line_count;
    figures.start_bytes = static_cast<double>(memory().WorkingSetSize);
    const double start = now_seconds();
    bool ok = false;
    if (c.path == Path::baseline) {
        ok = copy_raw_bytes(folder + "\\raw.bin");
    } else if (c.path == Path::ring) {
        fill_scan_parameters();
        ScanGeometry started{};
        ok = scanner_start_scan(&started, scan_parameters) && acquire_raw_image(0) == 1;
        delete_raw_file();
    } else {
        ok = scan_to_image_file() == 0;
        discard_image_file();
    }
    figures.seconds = now_seconds() - start;
    figures.peak_bytes = static_cast<double>(memory().PeakWorkingSetSize);
    scanner_close();
    RemoveDirectoryA(folder.c_str());
    if (!ok) {
        std::fprintf(stderr, "%s: the scan failed\n", c.name);
        return 1;
    }
    std::printf("%.6f %.0f %.0f %.0f\n", figures.seconds, figures.raw_bytes, figures.peak_bytes, figures.start_bytes);
    return 0;
}

// Runs `--run name` in a new process and reads its line of figures.
bool run_child(const Case& c, bool cold, Figures* figures) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string command = std::string("\"") + exe + "\" --run " + c.name + (cold ? " --cold" : "");
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    const BOOL started =
        CreateProcessA(exe, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(write_end);
    std::string output;
    if (started) {
        char chunk[256];
        DWORD got = 0;
        while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0) output.append(chunk, got);
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read_end);
    return started && std::sscanf(output.c_str(), "%lf %lf %lf %lf", &figures->seconds, &figures->raw_bytes,
                                  &figures->peak_bytes, &figures->start_bytes) == 4;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int usage() {
    std::fprintf(stderr, "usage: acquisition_bench [--repeat N] [--cold] [--case NAME]...\ncases:");
    for (const Case& c : cases) std::fprintf(stderr, " %s", c.name);
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 3;
    bool cold = false;
    const Case* single = nullptr;
    std::vector<const Case*> chosen;
    for (int k = 1; k < argc; ++k) {
        const std::string option = argv[k];
        if (option == "--run" && k + 1 < argc) {
            single = find_case(argv[++k]);
            if (!single) return usage();
        } else if (option == "--cold") {
            cold = true;
        } else if (option == "--repeat" && k + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++k]));
        } else if (option == "--case" && k + 1 < argc) {
            const Case* c = find_case(argv[++k]);
            if (!c) return usage();
            chosen.push_back(c);
        } else {
            return usage();
        }
    }
    if (single) return run(*single, cold);
    if (chosen.empty())
        for (const Case& c : cases) chosen.push_back(&c);

    std::printf("Whole-image acquisition: 600-dpi colour Legal page from the simulated scanner, unlimited rate\n");
    std::printf("%d rounds over the cases, each run in its own process%s; seconds: median (fastest); "
                "MB = 10^6 bytes\n\n",
                repeat, cold ? ", its first window included" : "");
    // Rounds over all cases rather than one case after another, so that a busy moment of
    // the machine falls on every case alike.
    std::vector<std::vector<Figures>> runs(chosen.size());
    for (int r = 0; r < repeat; ++r) {
        for (size_t k = 0; k < chosen.size(); ++k) {
            Figures figures;
            if (!run_child(*chosen[k], cold, &figures)) {
                std::fprintf(stderr, "%s: run %d failed\n", chosen[k]->name, r + 1);
                return 1;
            }
            runs[k].push_back(figures);
        }
    }
    std::printf("%-14s %-34s %16s %8s %7s %11s %11s %9s\n", "case", "", "seconds", "MB/s", "x base", "peak WS MB",
                "start WS MB", "peak/raw");
    double baseline_seconds = 0;
    for (size_t k = 0; k < chosen.size(); ++k) {
        const Case& c = *chosen[k];
        std::vector<double> seconds;
        double peak = 0;
        for (const Figures& figures : runs[k]) {
            seconds.push_back(figures.seconds);
            peak = std::max(peak, figures.peak_bytes);
        }
        const Figures& last = runs[k].back();
        const double s = median(seconds);
        if (c.path == Path::baseline) baseline_seconds = s;
        char ratio[16] = "-";
        if (baseline_seconds > 0) std::snprintf(ratio, sizeof ratio, "%.2f", s / baseline_seconds);
        char timing[32];
        std::snprintf(timing, sizeof timing, "%.3f (%.3f)", s, *std::min_element(seconds.begin(), seconds.end()));
        std::printf("%-14s %-34s %16s %8.1f %7s %11.1f %11.1f %9.2f\n", c.name, c.what, timing,
                    last.raw_bytes / s / 1e6, ratio, peak / 1e6, last.start_bytes / 1e6, peak / last.raw_bytes);
    }
    return 0;
}
