// The whole-image acquisition end to end under Wine: a 600-dpi colour Legal page
// (5,100 x 8,400) from the simulated scanner at its unlimited rate through
// scan_to_image_file, plain, turned, sharpened and with every adjustment, beside a
// baseline that reads the same bytes from the simulator and writes them to a file
// unprocessed (once emptied on opening, once created new: "x base" and "x new" are the
// ratios to them), the simulator alone (read, nothing written) and the progress dialog alone
// (a hundred updates, as an image's processing shows them), the ring's events alone (as
// many hand-overs as the page's slots, no data), and the quarter turn of the page
// alone beside copying the same strips into a fresh page. Each run is a process of its
// own, so that the peak working set it reports is its own.
//
//   acquisition_bench [--repeat N] [--cold] [--case NAME]...   runs the cases, prints the table
//   acquisition_bench --run NAME [--cold]                      one run, one line of figures
//   acquisition_bench --export FOLDER                          the plain page as page.ppm and the
//                                                              adjusted case's tone tables as lut.ppm
//   acquisition_bench --table FILE                             the table of figures collected in
//                                                              FILE (lines "name seconds [raw peak start]")
//
// "processing" is a case's time less the time of only reading the simulator. Lines of
// FILE whose name is not a case are other programs' times for the same page (the libvips
// steps of scripts/bench-acquisition.sh); they are listed, and the adjusted case's
// processing is compared with them.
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
#include <map>
#include <string>
#include <vector>

#include "acquire/image_acquisition.h"
#include "acquire/image_file.h"
#include "acquire/progress.h"
#include "acquire/raw_acquisition.h"
#include "acquire/scan_job.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "imaging/locked_block.h"
#include "imaging/parallel.h"
#include "imaging/rotate.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

enum class Path {
    progress,  // the progress dialog opened, updated for every percent, closed: what showing it costs
    read,      // the scanner's bytes read, nothing written: what the simulator costs
    baseline,  // the scanner's bytes written to a file unprocessed
    baseline_new,  // the same into a file created new, as the working files are
    ring,      // the buffered acquisition alone: the scanner into the raw work file
    handover,  // the ring's events alone, signalled and awaited as a page's slots are, no data
    turn,      // the page turned right in strips, as the rotation pre-pass feeds them, and nothing else
    copy,      // the same strips copied into a fresh page of the same size
    whole,     // scan_to_image_file
};

struct Case {
    const char* name;
    const char* what;
    Path path;
    int32_t rotation;
    int32_t sharpness;
    bool adjusted;  // tone tables and hue/saturation
};

const Case cases[] = {
    {"progress", "progress dialog, 100 updates", Path::progress, 0, 0, false},
    {"read", "simulator only, nothing written", Path::read, 0, 0, false},
    {"baseline", "simulator to file, unprocessed", Path::baseline, 0, 0, false},
    {"baseline_new", "the same, the file created new", Path::baseline_new, 0, 0, false},
    {"ring", "raw work file only (ring, worker)", Path::ring, 0, 0, false},
    {"handover", "the ring's events alone, no data", Path::handover, 0, 0, false},
    {"turn", "the quarter turn alone", Path::turn, 1, 0, false},
    {"copy", "its strips copied into a fresh page", Path::copy, 0, 0, false},
    {"plain", "scan_to_image_file", Path::whole, 0, 0, false},
    {"right", "turned right", Path::whole, 1, 0, false},
    {"left", "turned left", Path::whole, 2, 0, false},
    {"sharpen", "sharpness 2", Path::whole, 0, 2, false},
    {"right_sharpen", "turned right, sharpness 2", Path::whole, 1, 2, false},
    {"adjusted", "right, sharpness 2, hue/sat, tables", Path::whole, 1, 2, true},
};

// The adjusted case's tone tables: a brightening curve on red, a darkening one on blue,
// green inverted above the middle; any table costs the same, these change every sample.
void fill_tone_tables(ToneTableSet* set) {
    for (int v = 0; v < 256; ++v) {
        set->table[0][v] = static_cast<uint8_t>(v + (255 - v) * v / 512);
        set->table[1][v] = static_cast<uint8_t>(v < 128 ? v : 383 - v);
        set->table[2][v] = static_cast<uint8_t>(v * v / 255);
        set->table[3][v] = static_cast<uint8_t>(v);
    }
}

// The cases that take the page from the scanner; the others time one step alone.
bool reads_scanner(const Case& c) {
    return c.path != Path::progress && c.path != Path::handover && c.path != Path::turn && c.path != Path::copy;
}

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
    // Tables that change nothing unless the case adjusts; hue/saturation only then.
    for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
    for (int k = 0; k < 7; ++k) adjustments.hue[k] = adjustments.saturation[k] = adjustments.lightness[k] = 0;
    if (c.adjusted) {
        fill_tone_tables(&adjustments.tone_tables[0]);
        adjustments.hue[0] = 30;
        adjustments.saturation[0] = 20;
        adjustments.lightness[0] = 10;
    }
}

// The scanner's bytes read in buffers of whole lines as the ring takes them, kept
// nowhere; false when any step fails.
bool read_raw_bytes() {
    fill_scan_parameters();
    ScanGeometry started{};
    if (!scanner_start_scan(&started, scan_parameters)) return false;
    const uint32_t line_bytes = raw_line_bytes();
    const uint32_t per_buffer = 0x20000 / line_bytes;
    std::vector<uint8_t> buffer(0x20000);
    bool ok = true;
    for (uint32_t sum = 0; ok && sum < scan_job.job_line_count;) {
        const uint32_t n = std::min<uint32_t>(per_buffer, scan_job.job_line_count - sum);
        ok = scanner_read_lines(buffer.data(), n) == n;
        sum += n;
    }
    return ok;
}

// The scanner's bytes straight into a file, in buffers of whole lines as the ring takes
// them, then the file deleted; false when any step fails. CREATE_ALWAYS empties the file
// on opening, which makes closing and deleting it dearer than for a file created new.
bool copy_raw_bytes(const std::string& path, DWORD disposition) {
    fill_scan_parameters();
    ScanGeometry started{};
    if (!scanner_start_scan(&started, scan_parameters)) return false;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// The ring's hand-overs for the prepared page's slots, without the data: the reading
// side waits for a slot's free event and signals its filled event, a second thread waits
// for the filled one and signals the free one, eight slots in turn. Under Wine each of
// these calls is a round trip to the wineserver, which the scan pays on top of its copies.
struct Handover {
    HANDLE free_events[ring_slots];
    HANDLE filled_events[ring_slots];
    uint32_t slots;
};

DWORD WINAPI hand_back(LPVOID context) {
    Handover& ring = *static_cast<Handover*>(context);
    for (HANDLE free_event : ring.free_events) SetEvent(free_event);
    for (uint32_t k = 0; k < ring.slots; ++k) {
        WaitForSingleObject(ring.filled_events[k % ring_slots], INFINITE);
        if (k + 1 < ring.slots) SetEvent(ring.free_events[k % ring_slots]);
    }
    return 0;
}

bool hand_over_slots() {
    Handover ring{};
    const uint32_t per_buffer = ring_buffer_bytes / raw_line_bytes();
    ring.slots = (scan_job.job_line_count + per_buffer - 1) / per_buffer;
    bool ok = true;
    for (int k = 0; k < ring_slots; ++k) {
        ring.free_events[k] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ring.filled_events[k] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        ok = ok && ring.free_events[k] && ring.filled_events[k];
    }
    HANDLE worker = ok ? CreateThread(nullptr, 0, hand_back, &ring, 0, nullptr) : nullptr;
    if (worker) {
        for (uint32_t k = 0; k < ring.slots; ++k) {
            WaitForSingleObject(ring.free_events[k % ring_slots], INFINITE);
            SetEvent(ring.filled_events[k % ring_slots]);
        }
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
    }
    for (int k = 0; k < ring_slots; ++k) {
        if (ring.free_events[k]) CloseHandle(ring.free_events[k]);
        if (ring.filled_events[k]) CloseHandle(ring.filled_events[k]);
    }
    return worker != nullptr;
}

// The raw page's strips, as many rows as the rotation pre-pass takes at once, turned right
// (or copied) into a fresh destination with the threads the source gives the turn. The
// strips' bytes are a pattern: the turn's cost does not depend on them.
bool turn_page(bool copy) {
    const int32_t row_bytes = static_cast<int32_t>(raw_line_bytes());
    const int32_t lines = scan_job.job_line_count;
    int32_t strip_rows = 65535 / row_bytes;
    if (strip_rows > 8) strip_rows = strip_rows / 8 * 8;
    std::vector<uint8_t> strip(size_t(strip_rows) * size_t(row_bytes));
    for (size_t k = 0; k < strip.size(); ++k) strip[k] = static_cast<uint8_t>(k * 7);
    const BandThreads threads;
    uint8_t* const turned = rotate_right_90(nullptr, row_bytes, 0, lines, 24);
    if (!turned) return false;
    for (int32_t taken = 0; taken < lines; taken += strip_rows) {
        const int32_t rows = std::min(strip_rows, lines - taken);
        if (copy)
            std::memcpy(turned + size_t(taken) * size_t(row_bytes), strip.data(), size_t(rows) * size_t(row_bytes));
        else
            rotate_right_90(strip.data(), row_bytes, rows, lines, 24);
    }
    release_locked_block(turned);
    return true;
}

// The module started as a source is, with the simulator and a temporary folder of its
// own (the working files have fixed names); returns that folder, empty on failure.
std::string start_module(bool cold) {
    if (!initialise_module(GetModuleHandleA(nullptr))) return {};
    source.resource_module = module_values.own_module;
    SetEnvironmentVariableA("QLX7K1_SIM", "1");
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
    return folder;
}

// One run in this process: 0 and a line "seconds raw_bytes peak_bytes start_bytes" on
// standard output, or 1 after a message on standard error.
int run(const Case& c, bool cold) {
    const std::string folder = start_module(cold);
    if (folder.empty()) return 1;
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
    if (c.path == Path::progress) {
        progress_open(130, 1, "Transferring True Color");
        ok = progress_update(100, 0) == 0;
        for (uint32_t k = 1; ok && k <= 100; ++k) ok = progress_update(100, k) == 0;
        progress_close();
    } else if (c.path == Path::read) {
        ok = read_raw_bytes();
    } else if (c.path == Path::baseline) {
        ok = copy_raw_bytes(folder + "\\raw.bin", CREATE_ALWAYS);
    } else if (c.path == Path::baseline_new) {
        ok = copy_raw_bytes(folder + "\\raw.bin", CREATE_NEW);
    } else if (c.path == Path::handover) {
        ok = hand_over_slots();
    } else if (c.path == Path::turn || c.path == Path::copy) {
        ok = turn_page(c.path == Path::copy);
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

bool write_file(const std::string& path, const std::string& header, const uint8_t* data, size_t bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
              std::fwrite(data, 1, bytes, file) == bytes;
    return std::fclose(file) == 0 && ok;
}

// The plain case's page as a binary PPM and the adjusted case's three tone tables as a
// 256 x 1 PPM (red, green and blue the three tables), for other programs to work on the
// same image.
int export_page(const std::string& to) {
    const std::string folder = start_module(true);
    if (folder.empty()) return 1;
    set_up_scan(*find_case("plain"));
    bool ok = prepare_scan_job() == 1 && scan_to_image_file() == 0;
    std::vector<uint8_t> image;
    const uint32_t width = scan_job.job_image_width, length = scan_job.job_image_length;
    if (ok) {
        image.resize(size_t{scan_job.job_row_bytes} * length);
        DWORD read = 0;
        ok = ReadFile(image_file.reader, image.data(), static_cast<DWORD>(image.size()), &read, nullptr) &&
             read == image.size() && scan_job.job_row_bytes == 3 * width;
    }
    discard_image_file();
    scanner_close();
    RemoveDirectoryA(folder.c_str());
    ToneTableSet tables;
    fill_tone_tables(&tables);
    uint8_t lut[256 * 3];
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 3; ++c) lut[3 * v + c] = tables.table[c][v];
    ok = ok &&
         write_file(to + "/page.ppm", "P6\n" + std::to_string(width) + " " + std::to_string(length) + "\n255\n",
                    image.data(), image.size()) &&
         write_file(to + "/lut.ppm", "P6\n256 1\n255\n", lut, sizeof lut);
    if (!ok) std::fprintf(stderr, "the page could not be exported to %s\n", to.c_str());
    return ok ? 0 : 1;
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

// "median (fastest-slowest)" of a list of seconds.
std::string timing(const std::vector<double>& seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f (%.3f-%.3f)", median(seconds),
                  *std::min_element(seconds.begin(), seconds.end()), *std::max_element(seconds.begin(), seconds.end()));
    return text;
}

// Runs of every case in the order first seen, and other programs' seconds by name.
struct Collected {
    std::vector<const Case*> order;
    std::map<const Case*, std::vector<Figures>> runs;
    std::vector<std::string> other_order;
    std::map<std::string, std::vector<double>> other;
};

void print_table(const Collected& all) {
    std::printf("%-14s %-36s %23s %8s %7s %6s %11s %10s %11s %9s\n", "case", "", "seconds", "MB/s", "x base",
                "x new", "processing", "peak WS MB", "start WS MB", "peak/raw");
    auto median_of = [&all](const char* name, double* seconds) {
        const Case* c = find_case(name);
        auto found = all.runs.find(c);
        if (found == all.runs.end()) return false;
        std::vector<double> list;
        for (const Figures& f : found->second) list.push_back(f.seconds);
        *seconds = median(list);
        return true;
    };
    double baseline = 0, baseline_new = 0, read = 0;
    const bool have_baseline = median_of("baseline", &baseline), have_read = median_of("read", &read);
    const bool have_baseline_new = median_of("baseline_new", &baseline_new);
    for (const Case* c : all.order) {
        const std::vector<Figures>& runs = all.runs.at(c);
        std::vector<double> seconds;
        double peak = 0;
        for (const Figures& figures : runs) {
            seconds.push_back(figures.seconds);
            peak = std::max(peak, figures.peak_bytes);
        }
        const Figures& last = runs.back();
        const double s = median(seconds);
        char ratio[16] = "-", ratio_new[16] = "-", processing[16] = "-";
        if (have_baseline && baseline > 0) std::snprintf(ratio, sizeof ratio, "%.2f", s / baseline);
        if (have_baseline_new && baseline_new > 0) std::snprintf(ratio_new, sizeof ratio_new, "%.2f", s / baseline_new);
        if (have_read && reads_scanner(*c) && c->path != Path::read)
            std::snprintf(processing, sizeof processing, "%.3f", s - read);
        std::printf("%-14s %-36s %23s %8.1f %7s %6s %11s %10.1f %11.1f %9.2f\n", c->name, c->what,
                    timing(seconds).c_str(), last.raw_bytes / s / 1e6, ratio, ratio_new, processing, peak / 1e6,
                    last.start_bytes / 1e6,
                    peak / last.raw_bytes);
    }
    if (all.other_order.empty()) return;
    std::printf("\n%-36s %23s %s\n", "other programs, same page", "seconds", "adjusted processing / this");
    double adjusted = 0;
    const bool have_adjusted = have_read && median_of("adjusted", &adjusted);
    for (const std::string& name : all.other_order) {
        const std::vector<double>& seconds = all.other.at(name);
        char ratio[16] = "-";
        if (have_adjusted) std::snprintf(ratio, sizeof ratio, "%.2f", (adjusted - read) / median(seconds));
        std::printf("%-36s %23s %s\n", name.c_str(), timing(seconds).c_str(), ratio);
    }
}

// Reads the lines of figures that the bench script collected.
int print_collected(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (!file) {
        std::fprintf(stderr, "%s cannot be read\n", path);
        return 1;
    }
    Collected all;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        char name[128];
        Figures f;
        const int fields = std::sscanf(line, "%127s %lf %lf %lf %lf", name, &f.seconds, &f.raw_bytes, &f.peak_bytes,
                                       &f.start_bytes);
        if (fields < 2) continue;
        if (const Case* c = find_case(name); c && fields == 5) {
            if (!all.runs.count(c)) all.order.push_back(c);
            all.runs[c].push_back(f);
        } else {
            if (!all.other.count(name)) all.other_order.push_back(name);
            all.other[name].push_back(f.seconds);
        }
    }
    std::fclose(file);
    print_table(all);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: acquisition_bench [--repeat N] [--cold] [--case NAME]... | --run NAME [--cold] | "
                 "--export FOLDER | --table FILE\ncases:");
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
        } else if (option == "--export" && k + 1 < argc) {
            return export_page(argv[++k]);
        } else if (option == "--table" && k + 1 < argc) {
            return print_collected(argv[++k]);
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
    std::printf("%d rounds over the cases, each run in its own process%s; seconds: median (fastest-slowest); "
                "MB = 10^6 bytes\n\n",
                repeat, cold ? ", its first window included" : "");
    // Rounds over all cases rather than one case after another, so that a busy moment of
    // the machine falls on every case alike.
    Collected all;
    all.order = chosen;
    for (int r = 0; r < repeat; ++r) {
        for (const Case* c : chosen) {
            Figures figures;
            if (!run_child(*c, cold, &figures)) {
                std::fprintf(stderr, "%s: run %d failed\n", c->name, r + 1);
                return 1;
            }
            all.runs[c].push_back(figures);
        }
    }
    print_table(all);
    return 0;
}
