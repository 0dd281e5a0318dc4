// A private Xvfb for the X11 back end's tests: started on a display number it picks itself,
// awaited, made the DISPLAY of this process, and stopped at the end. With shared memory off
// the server runs without the MIT-SHM extension. Every wait is bounded.
#pragma once
#include <sys/types.h>
#include <string>

struct TestXServer {
    pid_t pid = 0;
    std::string name;  // ":N"
};

// False with a reason in error when the server did not come up within 15 seconds.
bool test_xserver_start(TestXServer* server, bool with_shm, std::string* error);
void test_xserver_stop(TestXServer* server);
