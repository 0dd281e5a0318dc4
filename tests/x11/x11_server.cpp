// Starts and stops the private Xvfb of x11_server.h through the end-to-end driver's server
// start, which reads the display number Xvfb reports (-displayfd): no number is guessed and no
// sleep is timed.
#include "x11_server.h"
#include <stdlib.h>

#include "driver.h"

bool test_xserver_start(TestXServer* server, bool with_shm, std::string* error) {
    std::vector<std::string> options;
    if (!with_shm) options = {"-extension", "MIT-SHM"};
    int display_number = -1;
    if (!xvfb_start("1280x1024x24", options, &server->pid, &display_number, error)) return false;
    server->name = ":" + std::to_string(display_number);
    setenv("DISPLAY", server->name.c_str(), 1);
    return true;
}

void test_xserver_stop(TestXServer* server) { xvfb_stop(&server->pid); }
