// Starts and stops the private Xvfb of x11_server.h. Xvfb reports its display number on a
// pipe (-displayfd) once it accepts connections, so no number is guessed and no sleep is timed.
#include "x11_server.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

static long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

bool test_xserver_start(TestXServer* server, bool with_shm, std::string* error) {
    int fds[2];
    if (pipe(fds) != 0) {
        *error = "no pipe";
        return false;
    }
    std::string fd_text = std::to_string(fds[1]);
    std::vector<const char*> args = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1280x1024x24",
                                     "-nolisten", "tcp", "-noreset"};
    if (!with_shm) {
        args.push_back("-extension");
        args.push_back("MIT-SHM");
    }
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        *error = "fork failed";
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            dup2(null_fd, 1);
            dup2(null_fd, 2);
        }
        execvp("Xvfb", (char* const*)args.data());
        _exit(127);
    }
    close(fds[1]);
    server->pid = pid;
    std::string text;
    long long deadline = now_ms() + 15000;
    while (text.find('\n') == std::string::npos && now_ms() < deadline) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[32];
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, (size_t)n);
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            server->pid = 0;
            break;
        }
    }
    close(fds[0]);
    if (text.find('\n') == std::string::npos) {
        *error = server->pid ? "Xvfb reported no display in time" : "Xvfb exited at start";
        test_xserver_stop(server);
        return false;
    }
    server->name = ":" + std::to_string(atoi(text.c_str()));
    setenv("DISPLAY", server->name.c_str(), 1);
    return true;
}

void test_xserver_stop(TestXServer* server) {
    if (server->pid <= 0) return;
    kill(server->pid, SIGTERM);
    long long deadline = now_ms() + 5000;
    while (waitpid(server->pid, nullptr, WNOHANG) == 0) {
        if (now_ms() > deadline) {
            kill(server->pid, SIGKILL);
            waitpid(server->pid, nullptr, 0);
            break;
        }
        usleep(10000);
    }
    server->pid = 0;
}
