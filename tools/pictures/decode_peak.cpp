// decode_peak_in_child: the fork, the decode in the child with the peak set back first, and the
// record that comes back through a pipe. The child never returns: it leaves by _exit.
#include "decode_peak.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/file_decode.h"
#include "catalogue/format_table.h"
#include "catalogue/memory_budget.h"

namespace {

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); 0 when it is not there.
u64 status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line, key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0) return std::stoull(line.substr(key.size()));
    return 0;
}

}  // namespace

DecodePeak decode_peak_in_child(const std::string& name, const std::string& path, u64 budget) {
    DecodePeak peak = {};
    int ends[2];
    if (pipe(ends) != 0) return peak;
    fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        decoded_bytes_limit = budget;
        FileEntry entry = {};
        entry.name = Str{(s64)name.size(), (char*)name.c_str()};
        entry.format = format_of_name(entry.name);
        entry.zoom = 1.0;
        catalogue.len = 0;
        array_push(&catalogue, sizeof(FileEntry), &entry);
        FileEntry* e = array_at<FileEntry>(catalogue, 0);
        // "5" sets the peak back to the resident size of now (Linux 4.0 on).
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5" << std::flush;
        DecodePeak seen = {(bool)clear, status_kib("VmRSS"), 0, FILE_LISTED, FAILURE_NONE, 0};
        load_file(e, Str{(s64)path.size(), (char*)path.c_str()});
        seen.peak_kib = status_kib("VmHWM");
        seen.state = e->state;
        seen.failure = e->failure;
        seen.frame_count = e->frame_count;
        fflush(stdout);
        _exit(write(ends[1], &seen, sizeof seen) == (ssize_t)sizeof seen ? 0 : 1);
    }
    close(ends[1]);
    if (child > 0 && read(ends[0], &peak, sizeof peak) != (ssize_t)sizeof peak) peak = DecodePeak{};
    close(ends[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return peak;
}
