// Whole-process figures of the viewer beside other viewers, all on one private Xvfb with the
// same files and the same window size: time from process start to the first frame showing the
// picture, Page Down to the next picture (and to one that had a second to be made ready), a
// burst of twenty Page Downs (how soon each key shows on the screen, how many decodes it costs),
// idle CPU with a still picture, peak resident memory, the answer to a close while a conversion
// runs; and, in this process, how long the viewer's own decode path takes for each file.
// Medians of several runs, printed as a table of ratios. Timings only: nothing here passes or
// fails. The pictures come from scripts/bench; each carries a solid marker colour in its middle.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "catalogue/file_decode.h"
#include "catalogue/format_table.h"
#include "catalogue/memory_budget.h"
#include "catalogue/plugin_discovery.h"
#include "driver.h"
#include "foundation/arena.h"
#include "foundation/os.h"

namespace {

// The marker colours as the screen shows them (0xRRGGBB); picture k of the paging folder
// carries MARKERS[k % 3]; the single pictures carry MARKERS[0].
constexpr uint32_t MARKERS[3] = {0xFF00FF, 0x00FFFF, 0xFFFF00};
constexpr int WINDOW_W = 1280, WINDOW_H = 800;

enum ViewerKind { BRISALUX, FEH, NSXIV, QIMGV, IMV, KIND_COUNT };
const char* const KIND_NAMES[KIND_COUNT] = {"brisalux", "feh", "nsxiv", "qimgv", "imv"};
// The programs on the PATH (imv's X11 build has a name of its own).
const char* const KIND_PROGRAMS[KIND_COUNT] = {"brisalux", "feh", "nsxiv", "qimgv", "imv-x11"};
// The key each viewer steps to the next picture with.
const unsigned long NEXT_KEYS[KIND_COUNT] = {XK_Next, XK_n, XK_n, XK_Right, XK_Right};

struct Options {
    std::string dist, pictures;
    int runs = 5;
    int steps = 12;
    int idle_s = 10;
    std::vector<ViewerKind> viewers = {BRISALUX, FEH, NSXIV, QIMGV, IMV};
};

struct Running {
    ViewerKind kind;
    Viewer viewer;
    XWindow window = 0;
};

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------- starting the viewers

void put_le32(std::string* out, int32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back((char)((uint32_t)v >> (8 * i)));
}

// Every file of folder in name order, with its path.
std::vector<std::string> folder_files(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(folder + "/" + e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The file and folder arguments each viewer takes to show `file` (and page through `folder`
// when paging): the viewer and qimgv open the folder of the file themselves; feh is given the
// folder and the file to start at; nsxiv and imv are given every file of the folder in name
// order (which starts at the file: the benchmarks always start at the folder's first).
std::vector<std::string> arguments(ViewerKind kind, const std::string& file, const std::string& folder) {
    std::string geometry = std::to_string(WINDOW_W) + "x" + std::to_string(WINDOW_H) + "+0+0";
    std::vector<std::string> files = folder.empty() ? std::vector<std::string>{file} : folder_files(folder);
    std::vector<std::string> args;
    switch (kind) {
        case BRISALUX:
        case QIMGV:
            return {file};
        case FEH:
            if (folder.empty()) return {"-g", geometry, "--scale-down", file};
            return {"-g", geometry, "--scale-down", "--start-at", file, folder};
        case NSXIV: args = {"-b", "-g", geometry}; break;
        case IMV: break;  // it takes no window size
        default: return {};
    }
    args.insert(args.end(), files.begin(), files.end());
    return args;
}

bool start(XServer* server, const Options& o, ViewerKind kind, const std::string& file, const std::string& folder,
           Running* r, std::string* error, const std::vector<std::string>& env = {}) {
    r->kind = kind;
    r->viewer = Viewer{};
    r->window = 0;
    Launch launch;
    if (kind == BRISALUX) {
        launch.dist_dir = o.dist;
        launch.exe_name = "brisalux";
        if (!viewer_prepare(launch, &r->viewer, "", error)) return false;
        // The same client rectangle as the others' geometry, through the window-state file.
        std::string state;
        for (int32_t v : {1, 0, 0, WINDOW_W, WINDOW_H}) put_le32(&state, v);
        write_file(r->viewer.dir + "/config/window.state", state.data(), state.size());
    } else {
        r->viewer.dir = make_temp_dir("brisalux-bench-peer");
        r->viewer.exe_path = KIND_PROGRAMS[kind];  // found on PATH
        r->viewer.log_path = r->viewer.dir + "/output.log";
    }
    return viewer_start(server, launch, &r->viewer, arguments(kind, file, folder), env, error);
}

void stop(Running* r) {
    viewer_kill(&r->viewer);
    viewer_remove_dir(&r->viewer);
}

// The viewer's window: the mapped top-level window of a fair size (each viewer runs alone on
// the server, and the driver's own windows are never mapped).
XWindow find_viewer_window(XServer* server) {
    Window root_return, parent_return, *children = nullptr;
    unsigned count = 0;
    XWindow found = 0;
    if (!XQueryTree(server->display, server->root, &root_return, &parent_return, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        WindowBox box;
        if (window_box(server, children[i], &box) && box.viewable && box.w >= 200 && box.h >= 200) found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// Whether the middle of the window shows the marker: a grid of points around the centre (and
// a little below it, where the viewer's content area has its centre under the info bar) all
// within a JPEG's error of the colour.
bool shows_marker(XServer* server, XWindow window, uint32_t marker) {
    WindowBox box;
    if (!window_box(server, window, &box)) return false;
    int cx = box.x + box.w / 2, cy = box.y + box.h / 2;
    Shot shot;
    if (!capture_screen(server, cx - 40, cy - 30, 81, 91, &shot) || shot.width < 81 || shot.height < 91) return false;
    for (int dy : {0, 30, 60, 90})
        for (int dx : {0, 40, 80}) {
            uint32_t p = shot.at(dx, dy);
            for (int shift : {0, 8, 16}) {
                int a = (int)((p >> shift) & 0xFF), b = (int)((marker >> shift) & 0xFF);
                if (abs(a - b) > 40) return false;
            }
        }
    return true;
}

// Polls until the marker is on screen; the seconds since t0, or -1 when the time is up or the
// viewer ended.
double wait_marker(XServer* server, Running* r, uint32_t marker, double t0, double timeout_s) {
    for (;;) {
        if (!r->window) {
            r->window = find_viewer_window(server);
        }
        if (r->window && shows_marker(server, r->window, marker)) return now_s() - t0;
        if (now_s() - t0 > timeout_s || !viewer_running(&r->viewer)) return -1;
        usleep(500);
    }
}

// ---------------------------------------------------------------- what /proc tells

// Peak resident set (VmHWM) in MiB.
double peak_rss_mib(pid_t pid) {
    std::string status;
    if (!read_file("/proc/" + std::to_string(pid) + "/status", &status)) return -1;
    size_t at = status.find("VmHWM:");
    if (at == std::string::npos) return -1;
    return atof(status.c_str() + at + 6) / 1024.0;
}

// CPU time of every thread of the process, in seconds, from the scheduler's nanosecond counts.
double cpu_seconds(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    DIR* d = opendir(tasks.c_str());
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string text;
        if (read_file(tasks + "/" + e->d_name + "/schedstat", &text)) total += atof(text.c_str()) / 1e9;
    }
    closedir(d);
    return total;
}

// ---------------------------------------------------------------- the figures

// A single picture's path: alone in its folder (scripts/bench), so that no viewer has a
// neighbour to decode ahead.
std::string alone(const Options& o, const std::string& file) {
    std::string folder = file;
    for (char& c : folder)
        if (c == '.') c = '_';
    return o.pictures + "/alone_" + folder + "/" + file;
}

struct Figures {
    // figure name -> viewer -> value
    std::map<std::string, std::map<int, double>> value;
    std::vector<std::string> order;
    std::map<std::string, std::string> unit;
    void put(const std::string& name, const char* u, ViewerKind kind, double v) {
        if (!value.count(name)) order.push_back(name);
        value[name][kind] = v;
        unit[name] = u;
    }
};

void first_frame(XServer* server, const Options& o, Figures* f) {
    struct Picture {
        const char* file;
        const char* label;
    } pictures[] = {{"photo_6000x4000.jpg", "24 MP JPEG"}, {"photo_6000x4000.png", "24 MP PNG"},
                    {"photo_1200x900.png", "1200x900 PNG"}};
    for (const Picture& p : pictures) {
        std::map<int, std::vector<double>> times, peaks;
        std::string path = alone(o, p.file);
        for (int run = 0; run < o.runs; ++run) {
            for (ViewerKind kind : o.viewers) {
                Running r;
                std::string error;
                double t0 = now_s();
                if (!start(server, o, kind, path, "", &r, &error)) {
                    fprintf(stderr, "bench: %s: %s\n", KIND_NAMES[kind], error.c_str());
                    continue;
                }
                double t = wait_marker(server, &r, MARKERS[0], t0, 30);
                if (t < 0) {
                    fprintf(stderr, "bench: %s never showed %s; its output:\n%s\n", KIND_NAMES[kind], p.file,
                            viewer_log(r.viewer).c_str());
                } else {
                    times[kind].push_back(t * 1000);
                    // Whatever the viewer does after the first frame (a reduced picture) counts too.
                    sleep_ms(1500);
                    peaks[kind].push_back(peak_rss_mib(r.viewer.pid));
                }
                stop(&r);
            }
        }
        for (ViewerKind kind : o.viewers) {
            f->put(std::string("first frame, ") + p.label, "ms", kind, median(times[kind]));
            f->put(std::string("peak memory, ") + p.label, "MiB", kind, median(peaks[kind]));
        }
    }
}

// Starts a viewer on the first page of folder and waits for it and for its folder listing; false
// (and nothing running) when it never shows the page.
bool start_paging(XServer* server, const Options& o, ViewerKind kind, const std::string& folder, Running* r) {
    std::string error;
    double t0 = now_s();
    if (!start(server, o, kind, folder_files(folder).front(), folder, r, &error)) {
        fprintf(stderr, "bench: %s: %s\n", KIND_NAMES[kind], error.c_str());
        return false;
    }
    if (wait_marker(server, r, MARKERS[0], t0, 30) < 0) {
        fprintf(stderr, "bench: %s never showed the first page\n", KIND_NAMES[kind]);
        stop(r);
        return false;
    }
    window_focus(server, r->window);
    sleep_ms(1000);  // the folder listing
    return true;
}

// Page Down through folder: the time from each key to the next page's marker, after pause_ms of
// rest after the page before (time in which a viewer may make the next one ready).
void page_down(XServer* server, const Options& o, Figures* f, const std::string& folder, int pause_ms, int steps,
               const std::string& label) {
    for (ViewerKind kind : o.viewers) {
        Running r;
        if (!start_paging(server, o, kind, folder, &r)) continue;
        std::vector<double> latencies;
        for (int k = 1; k <= steps; ++k) {
            sleep_ms(pause_ms);
            double t = now_s();
            key_tap(server, NEXT_KEYS[kind]);
            double d = wait_marker(server, &r, MARKERS[k % 3], t, 20);
            if (d < 0) {
                fprintf(stderr, "bench: %s did not reach page %d\n", KIND_NAMES[kind], k);
                break;
            }
            latencies.push_back(d * 1000);
            if (getenv("BRISALUX_BENCH_VERBOSE")) fprintf(stderr, "%s page %d: %.1f ms\n", KIND_NAMES[kind], k, d * 1000);
        }
        f->put(label, "ms", kind, median(latencies));
        stop(&r);
    }
}

// The top rows of the window and its middle, where a viewer's answer to a key shows first.
bool capture_answer_region(XServer* server, XWindow window, Shot* top, Shot* middle) {
    WindowBox box;
    if (!window_box(server, window, &box)) return false;
    return capture_screen(server, box.x, box.y, box.w, 64, top) &&
           capture_screen(server, box.x + box.w / 2 - 40, box.y + box.h / 2 - 30, 81, 91, middle);
}

// The lines of text that hold part.
size_t count_lines_with(const std::string& text, const char* part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

// Twenty Page Downs 60 ms apart through 24 MP pictures, after a second's rest on the first: for
// every key, the time until the screen changes (the change answers the oldest key not answered
// yet); and the viewer's own decodes in the burst, from its log.
void burst(XServer* server, const Options& o, Figures* f) {
    const std::string folder = o.pictures + "/pages24";
    constexpr int KEYS = 20, SPACING_MS = 60;
    for (ViewerKind kind : o.viewers) {
        Running r;
        if (!start_paging(server, o, kind, folder, &r)) continue;
        size_t log_before = viewer_log(r.viewer).size();
        Shot top, middle, now_top, now_middle;
        capture_answer_region(server, r.window, &top, &middle);
        std::vector<double> sent, answered;
        double t0 = now_s();
        size_t oldest = 0;
        while (now_s() - t0 < KEYS * SPACING_MS / 1000.0 + 5 && (sent.size() < KEYS || oldest < sent.size())) {
            if (sent.size() < KEYS && now_s() >= t0 + sent.size() * SPACING_MS / 1000.0) {
                key_tap(server, NEXT_KEYS[kind]);
                sent.push_back(now_s());
            }
            if (!capture_answer_region(server, r.window, &now_top, &now_middle)) continue;
            if (now_top.pixels != top.pixels || now_middle.pixels != middle.pixels) {
                if (oldest < sent.size()) answered.push_back((now_s() - sent[oldest++]) * 1000);
                top = now_top;
                middle = now_middle;
            }
        }
        // The decodes the burst itself cost: those begun from the first key to just after the last.
        double after_last = sent.empty() ? now_s() : sent.back() + 0.1;
        if (now_s() < after_last) usleep((useconds_t)((after_last - now_s()) * 1e6));
        std::string burst_log = viewer_log(r.viewer).substr(log_before);
        std::vector<double> sorted = answered;
        std::sort(sorted.begin(), sorted.end());
        f->put("burst: keys answered on screen", "of 20", kind, (double)answered.size());
        f->put("burst: answer to a key, median", "ms", kind, median(answered));
        f->put("burst: answer to a key, slowest", "ms", kind, sorted.empty() ? -1 : sorted.back());
        if (kind == BRISALUX) {
            size_t decodes = count_lines_with(burst_log, "] Loading file ");
            size_t reduced = count_lines_with(burst_log, "Reduced to");
            f->put("burst: full decodes", "count", kind, (double)(decodes - reduced));
            f->put("burst: reduced decodes", "count", kind, (double)reduced);
        }
        stop(&r);
    }
}

// The processes of a process group that are not zombies.
int live_in_group(pid_t group) {
    int n = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return -1;
    while (dirent* e = readdir(proc)) {
        if (atoi(e->d_name) <= 0) continue;
        std::string stat;
        if (!read_file(std::string("/proc/") + e->d_name + "/stat", &stat)) continue;
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size() || stat[close + 2] == 'Z') continue;
        int parent = 0, pgrp = 0;
        sscanf(stat.c_str() + close + 4, "%d %d", &parent, &pgrp);
        if (pgrp == group) n++;
    }
    closedir(proc);
    return n;
}

// A close request while the converter takes ten seconds: the time until the process has ended,
// and the converter's processes left behind. Only the viewer has a converter to start.
void close_during_conversion(XServer* server, const Options& o, Figures* f) {
    if (std::find(o.viewers.begin(), o.viewers.end(), BRISALUX) == o.viewers.end()) return;
    std::string work = make_temp_dir("brisalux-bench-convert");
    std::string pid_file = work + "/converter.pid", file = work + "/slow.ani";
    std::string script = "#!/bin/sh\necho $$ > '" + pid_file + "'\nsleep 10\n";
    write_file(work + "/magick", script.data(), script.size());
    chmod((work + "/magick").c_str(), 0700);
    write_file(file, "RIFF0000ACON", 12);
    const char* path = getenv("PATH");
    std::vector<double> times, left;
    for (int run = 0; run < o.runs; ++run) {
        unlink(pid_file.c_str());
        Running r;
        std::string error;
        if (!start(server, o, BRISALUX, file, "", &r, &error, {"PATH=" + work + ":" + (path ? path : "/usr/bin:/bin")})) {
            fprintf(stderr, "bench: %s\n", error.c_str());
            continue;
        }
        std::string text;
        for (int i = 0; i < 5000 && !(read_file(pid_file, &text) && atoi(text.c_str()) > 0); i++) sleep_ms(1);
        pid_t group = (pid_t)atoi(text.c_str());
        if (!viewer_wait_window(server, &r.viewer, 10000) || group <= 0) {
            fprintf(stderr, "bench: no conversion running to close during\n");
            stop(&r);
            continue;
        }
        sleep_ms(300);
        double t = now_s();
        if (viewer_close(server, &r.viewer, 15000)) times.push_back((now_s() - t) * 1000);
        sleep_ms(200);
        int live = live_in_group(group);
        left.push_back(live);
        if (live > 0) kill(-group, SIGKILL);
        stop(&r);
    }
    f->put("close during a 10 s conversion", "ms", BRISALUX, median(times));
    f->put("  converter processes left", "count", BRISALUX, median(left));
    std::string cleanup = "rm -rf '" + work + "'";
    if (system(cleanup.c_str()) != 0) fprintf(stderr, "bench: %s could not be removed\n", work.c_str());
}

void idle(XServer* server, const Options& o, Figures* f) {
    std::string path = alone(o, "photo_6000x4000.jpg");
    for (ViewerKind kind : o.viewers) {
        Running r;
        std::string error;
        double t0 = now_s();
        if (!start(server, o, kind, path, "", &r, &error) || wait_marker(server, &r, MARKERS[0], t0, 30) < 0) {
            fprintf(stderr, "bench: %s: no picture for the idle figure %s\n", KIND_NAMES[kind], error.c_str());
            stop(&r);
            continue;
        }
        // The pointer rests over the picture, as a person's does.
        WindowBox box;
        if (window_box(server, r.window, &box)) pointer_move(server, box.x + box.w / 2, box.y + box.h / 2);
        sleep_ms(2000);
        double c0 = cpu_seconds(r.viewer.pid), w0 = now_s();
        sleep_ms(o.idle_s * 1000);
        double c1 = cpu_seconds(r.viewer.pid), w1 = now_s();
        f->put("idle CPU, still picture", "% core", kind, (c1 - c0) / (w1 - w0) * 100);
        stop(&r);
    }
}

// The viewer's decode path inside this process: load_file (read, decode, R/B swap) of each
// file, and the swap alone.
void log_nothing(void*, const char*, u64) {}

void decode_share(const Options& o, Figures* f) {
    log_sink = log_nothing;
    arena_init(&scratch_arena, 2ull << 30, 8ull << 20);
    format_table_init();
    plugin_list_init();
    decode_init();
    std::string plugins = o.dist + "/plugins/";
    plugin_discover(Str{(s64)plugins.size(), plugins.data()});
    for (const char* name : {"photo_6000x4000.jpg", "photo_6000x4000.png", "photo_1200x900.png"}) {
        std::string path = o.pictures + "/" + name;
        std::vector<double> loads, swaps;
        for (int run = 0; run < o.runs; ++run) {
            FileEntry entry = {};
            entry.name = Str{(s64)strlen(name), (char*)name};
            entry.format = format_of_name(entry.name);
            entry.zoom = 1.0;
            double t = now_s();
            load_file(&entry, Str{(s64)path.size(), path.data()});
            loads.push_back((now_s() - t) * 1000);
            if (entry.state == FILE_LOADED) {
                t = now_s();
                swap_red_blue(entry.frame.full.pixels, entry.width * entry.height);
                swaps.push_back((now_s() - t) * 1000);
            }
            file_release_pictures(&entry);
        }
        std::string label = strstr(name, "1200") ? "1200x900 PNG" : strstr(name, ".jpg") ? "24 MP JPEG" : "24 MP PNG";
        f->put("  of it load_file, " + label, "ms", BRISALUX, median(loads));
        f->put("  of it R/B swap, " + label, "ms", BRISALUX, median(swaps));
    }
    log_sink = nullptr;
}

void print(const Options& o, const Figures& f) {
    printf("\n%-34s %-7s", "figure (median)", "unit");
    for (ViewerKind k : o.viewers) printf(" %10s", KIND_NAMES[k]);
    for (ViewerKind k : o.viewers)
        if (k != BRISALUX) printf("   ratio/%-6s", KIND_NAMES[k]);
    printf("\n");
    for (const std::string& name : f.order) {
        const std::map<int, double>& v = f.value.at(name);
        printf("%-34s %-7s", name.c_str(), f.unit.at(name).c_str());
        for (ViewerKind k : o.viewers) {
            auto it = v.find(k);
            if (it == v.end() || it->second < 0)
                printf(" %10s", "-");
            else
                printf(" %10.2f", it->second);
        }
        auto own = v.find(BRISALUX);
        for (ViewerKind k : o.viewers) {
            if (k == BRISALUX) continue;
            auto peer = v.find(k);
            if (own == v.end() || peer == v.end() || own->second < 0 || peer->second <= 0)
                printf("   %-12s", "-");
            else
                printf("   %-12.2f", own->second / peer->second);
        }
        printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<std::string> figures;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string next = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--dist") o.dist = next, ++i;
        else if (a == "--pictures") o.pictures = next, ++i;
        else if (a == "--runs") o.runs = atoi(next.c_str()), ++i;
        else if (a == "--steps") o.steps = atoi(next.c_str()), ++i;
        else if (a == "--idle-seconds") o.idle_s = atoi(next.c_str()), ++i;
        else if (a == "--figure") figures.push_back(next), ++i;
        else if (a == "--viewers") {
            o.viewers.clear();
            for (int k = 0; k < KIND_COUNT; ++k)
                if (next.find(KIND_NAMES[k]) != std::string::npos) o.viewers.push_back((ViewerKind)k);
            ++i;
        } else {
            fprintf(stderr,
                    "usage: %s --dist DIR --pictures DIR [--runs N] [--steps N] [--idle-seconds N]\n"
                    "          [--viewers brisalux,feh,nsxiv,qimgv,imv]\n"
                    "          [--figure first|page|burst|close|idle|decode]...\n",
                    argv[0]);
            return 2;
        }
    }
    if (o.dist.empty() || o.pictures.empty() || o.runs < 1 || o.viewers.empty()) {
        fprintf(stderr, "bench: --dist and --pictures are needed\n");
        return 2;
    }
    // The viewers run in folders of their own: every path they are given is absolute.
    for (std::string* path : {&o.dist, &o.pictures}) {
        char* full = realpath(path->c_str(), nullptr);
        if (!full) {
            fprintf(stderr, "bench: no folder %s\n", path->c_str());
            return 2;
        }
        *path = full;
        free(full);
    }
    auto want = [&](const char* name) {
        return figures.empty() || std::find(figures.begin(), figures.end(), name) != figures.end();
    };

    os_init();
    XServer server;
    std::string error;
    if (!xserver_start(&server, &error)) {
        fprintf(stderr, "bench: %s\n", error.c_str());
        return 1;
    }
    Figures f;
    if (want("first")) first_frame(&server, o, &f);
    if (want("decode")) decode_share(o, &f);
    if (want("page")) {
        page_down(&server, o, &f, o.pictures + "/pages", 300, o.steps, "Page Down, 12 MP JPEG");
        page_down(&server, o, &f, o.pictures + "/pages24", 1000, o.steps / 2, "Page Down, ready 24 MP JPEG");
    }
    if (want("burst")) burst(&server, o, &f);
    if (want("close")) close_during_conversion(&server, o, &f);
    if (want("idle")) idle(&server, o, &f);
    xserver_stop(&server);
    print(o, f);
    return 0;
}
