// The log capture of log_capture.h, on the foundation's log sink.
#include "log_capture.h"
#include "foundation/str.h"

// Matches the sink signature: context is the capture the constructor stored, and the lock keeps
// text whole when several threads log at once.
static void append_log(void* context, const char* text, u64 len) {
    LogCapture* capture = (LogCapture*)context;
    std::lock_guard<std::mutex> hold(capture->lock);
    capture->text.append(text, (size_t)len);
}

bool LogCapture::has(const std::string& part) {
    std::lock_guard<std::mutex> hold(lock);
    return text.find(part) != std::string::npos;
}

LogCapture::LogCapture() {
    log_sink = append_log;
    log_sink_context = this;
}

// Clears the global sink instead of restoring an earlier one, so captures must not overlap.
LogCapture::~LogCapture() {
    log_sink = nullptr;
    log_sink_context = nullptr;
}

// Lines keep their '\n', and an unterminated rest counts too: "a\nb" gives "a\n" and "b".
std::vector<std::string> log_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}
