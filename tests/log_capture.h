// What log_printf writes, collected for a test: one record sends the log into its text for as
// long as it lives. Shared by every test program through the test-support library.
#pragma once
#include <mutex>
#include <string>
#include <vector>

// Collects everything log_printf writes while it lives.
struct LogCapture {
    std::string text;  // read it once the threads that log have settled
    std::mutex lock;   // held while a line is added: the workers log from their own threads
    LogCapture();
    ~LogCapture();
    // Whether text holds part now; safe while other threads log.
    bool has(const std::string& part);
};
std::vector<std::string> log_lines(const std::string& text);  // split after each '\n'
