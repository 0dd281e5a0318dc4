// What log_printf writes, collected for a test: one record sends the log into its text for as
// long as it lives. Shared by every test program through the test-support library.
#pragma once
#include <string>
#include <vector>

// Collects everything log_printf writes while it lives.
struct LogCapture {
    std::string text;
    LogCapture();
    ~LogCapture();
};
std::vector<std::string> log_lines(const std::string& text);  // split after each '\n'
