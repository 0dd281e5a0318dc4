// Child processes on POSIX: posix_spawn from an argument vector with file actions for the pipes,
// the null device and the working folder, a process group for the child and what it starts, a
// pidfd to wait on (a short sleep where the kernel has none), and an exit handler that ends the
// groups still open. Self-contained for the plug-in that links it too: no foundation file beyond
// base.h and os_process.h, no allocation at all, and the caller's signal handlers stay as they are.
#include "os_process.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

extern char** environ;

namespace {

enum : u8 { CHILD_RUNNING = 0, CHILD_EXITED = 1, CHILD_GONE = 2 };

struct PosixProcess {
    pid_t pid;
    int output;     // the output pipe's read end; -1 without one, or once every writer closed it
    int pidfd;      // readable once the child ends; -1 where the kernel offers none
    u32 flags;
    s32 exit_slot;  // its entry in exit_groups, -1 for none
    s32 code;       // CHILD_EXITED: the exit code; CHILD_GONE: the error of the wait
    u8 state;       // CHILD_*
};
static_assert(sizeof(PosixProcess) <= sizeof(OsProcess::storage), "OsProcess holds the child's record");
static_assert(alignof(PosixProcess) <= alignof(OsProcess), "OsProcess is aligned for the child's record");

PosixProcess* record(OsProcess* process) { return (PosixProcess*)process->storage; }

// The groups of the children started with OS_PROCESS_END_AT_EXIT and not closed yet (0: a free
// entry, -1: taken by a start under way), ended by the exit handler. A process exiting ends them
// through the handler that atexit runs at exit, or when the plug-in this is built into is unloaded.
constexpr int EXIT_SLOTS = 64;
std::atomic<pid_t> exit_groups[EXIT_SLOTS];
std::atomic<bool> exit_handler_set{false};

void end_groups_at_exit() {
    for (std::atomic<pid_t>& group : exit_groups) {
        pid_t leader = group.exchange(0);
        if (leader > 0) kill(-leader, SIGKILL);
    }
}

s32 exit_slot_take() {
    if (!exit_handler_set.exchange(true)) atexit(end_groups_at_exit);
    for (s32 i = 0; i < EXIT_SLOTS; i++) {
        pid_t free_entry = 0;
        if (exit_groups[i].compare_exchange_strong(free_entry, -1)) return i;
    }
    return -1;
}

void exit_slot_release(s32* slot) {
    if (*slot >= 0) exit_groups[*slot].store(0);
    *slot = -1;
}

s64 now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (s64)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void close_fd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

bool fail(OsProcessFailure* failure, OsProcessStep step, s32 error, const char* call) {
    failure->step = step;
    failure->error = error;
    failure->call = call;
    failure->not_found = error == ENOENT;
    return false;
}

// Reads one piece of the output, if the pipe holds any (or waiting for one when poll said so);
// closes the read end at the end of the output.
void read_piece(PosixProcess* p, void (*output)(void*, const char*, s64), void* context) {
    char piece[4096];
    ssize_t n = read(p->output, piece, sizeof piece);
    if (n > 0) {
        if (output) output(context, piece, n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(&p->output);
    }
}

// What the pipe holds once the child has ended, without waiting for more, at most 64 KiB.
void read_held(PosixProcess* p, void (*output)(void*, const char*, s64), void* context) {
    for (int pieces = 0; p->output >= 0 && pieces < 16; pieces++) {
        pollfd pipe_end = {p->output, POLLIN, 0};
        if (poll(&pipe_end, 1, 0) <= 0) return;
        read_piece(p, output, context);
    }
}

}  // namespace

s32 os_process_find(const char* name, char* path, s64 cap) {
    if (!name || !name[0] || strchr(name, '/')) return ENOENT;
    const char* list = getenv("PATH");
    if (!list) list = "/bin:/usr/bin";
    size_t name_len = strlen(name);
    s32 error = ENOENT;
    for (const char* entry = list;;) {
        const char* end = entry;
        while (*end && *end != ':') end++;
        size_t len = (size_t)(end - entry);
        char candidate[PATH_MAX];
        if (len > 0 && entry[0] == '/' && len + 1 + name_len < sizeof candidate) {
            memcpy(candidate, entry, len);
            candidate[len] = '/';
            memcpy(candidate + len + 1, name, name_len + 1);
            struct stat st;
            if (stat(candidate, &st) == 0 && S_ISREG(st.st_mode)) {
                if (access(candidate, X_OK) == 0) {
                    size_t size = len + 1 + name_len + 1;
                    if ((s64)size > cap) return ENAMETOOLONG;
                    memcpy(path, candidate, size);
                    return 0;
                }
                error = EACCES;
            }
        }
        if (!*end) return error;
        entry = end + 1;
    }
}

bool os_process_start(OsProcess* process, const OsProcessStart* start, OsProcessFailure* failure) {
    OsProcessFailure ignored;
    if (!failure) failure = &ignored;
    *failure = OsProcessFailure{};
    if (!start->program || !start->argv || !start->argv[0]) return fail(failure, OS_PROCESS_STEP_START, EINVAL, "posix_spawn");
    const u32 flags = start->flags;
    const bool group = flags & (OS_PROCESS_GROUP | OS_PROCESS_END_AT_EXIT);

    char found[PATH_MAX];
    const char* program = start->program;
    if (program[0] != '/') {
        if (strchr(program, '/')) return fail(failure, OS_PROCESS_STEP_FIND, EINVAL, nullptr);
        s32 error = os_process_find(program, found, sizeof found);
        if (error) return fail(failure, OS_PROCESS_STEP_FIND, error, nullptr);
        program = found;
    }

    int out[2] = {-1, -1}, in[2] = {-1, -1}, null_device = -1;
    auto close_ends = [&] {
        int* ends[] = {&out[0], &out[1], &in[0], &in[1], &null_device};
        for (int* fd : ends) close_fd(fd);
    };
    if ((flags & OS_PROCESS_OUTPUT) && pipe2(out, O_CLOEXEC) != 0) return fail(failure, OS_PROCESS_STEP_PIPES, errno, "pipe2");
    if ((flags & OS_PROCESS_EMPTY_INPUT) && pipe2(in, O_CLOEXEC) != 0) {
        s32 error = errno;
        close_ends();
        return fail(failure, OS_PROCESS_STEP_PIPES, error, "pipe2");
    }
    if ((flags & OS_PROCESS_QUIET_OUTPUT) && !(flags & OS_PROCESS_OUTPUT)) {
        null_device = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_device < 0) {
            s32 error = errno;
            close_ends();
            return fail(failure, OS_PROCESS_STEP_PIPES, error, "open");
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        close_ends();
        return fail(failure, OS_PROCESS_STEP_START, ENOMEM, "posix_spawn_file_actions_init");
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        close_ends();
        return fail(failure, OS_PROCESS_STEP_START, ENOMEM, "posix_spawnattr_init");
    }
    int error = 0;
    const char* call = "posix_spawn";
    if (in[0] >= 0) error = posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (!error && out[1] >= 0) error = posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (!error && out[1] >= 0) error = posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    if (!error && null_device >= 0) error = posix_spawn_file_actions_adddup2(&actions, null_device, 1);
    if (error) call = "posix_spawn_file_actions_adddup2";
    if (!error && start->folder) {
        error = posix_spawn_file_actions_addchdir_np(&actions, start->folder);
        if (error) call = "posix_spawn_file_actions_addchdir_np";
    }
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short spawn_flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (group) {
        posix_spawnattr_setpgroup(&attributes, 0);
        spawn_flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, spawn_flags);

    s32 exit_slot = -1;
    if (!error && (flags & OS_PROCESS_END_AT_EXIT)) {
        exit_slot = exit_slot_take();
        if (exit_slot < 0) {
            error = EAGAIN;
            call = "atexit";
        }
    }
    pid_t pid = 0;
    if (!error) {
        char* const* env = start->environment ? (char* const*)start->environment : environ;
        error = posix_spawn(&pid, program, &actions, &attributes, (char* const*)start->argv, env);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        exit_slot_release(&exit_slot);
        close_ends();
        return fail(failure, OS_PROCESS_STEP_START, error, call);
    }
    if (exit_slot >= 0) exit_groups[exit_slot].store(pid);

    // The child's ends, and the input's write end: the child reads an empty input at once.
    int output = out[0];
    out[0] = -1;
    close_ends();
    PosixProcess* p = record(process);
    *p = PosixProcess{};
    p->pid = pid;
    p->output = output;
    p->pidfd = (int)syscall(SYS_pidfd_open, pid, 0);  // -1 before Linux 5.3
    p->flags = flags | (group ? (u32)OS_PROCESS_GROUP : 0u);
    p->exit_slot = exit_slot;
    p->state = CHILD_RUNNING;
    return true;
}

s64 os_process_id(const OsProcess* process) { return ((const PosixProcess*)process->storage)->pid; }

OsProcessState os_process_wait(OsProcess* process, s64 timeout_ms, void (*output)(void* context, const char* piece, s64 size),
                               void* context, s32* code) {
    PosixProcess* p = record(process);
    const s64 deadline = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    while (p->state == CHILD_RUNNING) {
        // Looked at without collecting it: the child's pid, and so its group, stay reserved
        // until os_process_close, and nothing ends a stranger's process in the meantime.
        siginfo_t info;
        memset(&info, 0, sizeof info);
        if (waitid(P_PID, (id_t)p->pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            // Collected by the system already (SIGCHLD ignored), or not this process's child.
            p->state = CHILD_GONE;
            p->code = errno;
            break;
        }
        if (info.si_pid == p->pid) {
            p->state = CHILD_EXITED;
            p->code = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
            read_held(p, output, context);
            break;
        }
        s64 left = deadline < 0 ? -1 : deadline - now_ms();
        if (left < 0 && deadline >= 0) left = 0;
        pollfd fds[2];
        int count = 0, output_at = -1;
        if (p->output >= 0) {
            output_at = count;
            fds[count++] = pollfd{p->output, POLLIN, 0};
        }
        if (p->pidfd >= 0) fds[count++] = pollfd{p->pidfd, POLLIN, 0};
        int wait = left < 0 || left > INT_MAX ? -1 : (int)left;
        // Without a pidfd the end is seen by looking again every millisecond.
        if (p->pidfd < 0 && (wait < 0 || wait > 1)) wait = 1;
        int ready = poll(fds, (nfds_t)count, wait);
        if (ready < 0 && errno != EINTR) {
            // Nothing to watch with: look again in a millisecond.
            close_fd(&p->pidfd);
            timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        } else if (ready > 0 && output_at >= 0 && fds[output_at].revents) {
            read_piece(p, output, context);
        }
        if (left == 0) return OS_PROCESS_RUNNING;
    }
    *code = p->code;
    return p->state == CHILD_EXITED ? OS_PROCESS_EXITED : OS_PROCESS_WAIT_FAILED;
}

void os_process_end(OsProcess* process) {
    PosixProcess* p = record(process);
    if (p->pid <= 0 || p->state == CHILD_GONE) return;
    if (p->flags & OS_PROCESS_GROUP) kill(-p->pid, SIGKILL);
    kill(p->pid, SIGKILL);  // outside the group too, should it have left it
}

void os_process_close(OsProcess* process) {
    PosixProcess* p = record(process);
    if (p->pid <= 0) return;  // never started, or closed already
    exit_slot_release(&p->exit_slot);
    if (p->state != CHILD_GONE) {
        int status = 0;
        if (p->flags & OS_PROCESS_GROUP) {
            os_process_end(process);
            while (waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
            }
        } else if (p->state == CHILD_EXITED) {
            while (waitpid(p->pid, &status, 0) < 0 && errno == EINTR) {
            }
        } else {
            waitpid(p->pid, &status, WNOHANG);  // collected if it has just ended
        }
    }
    close_fd(&p->output);
    close_fd(&p->pidfd);
    *p = PosixProcess{};
}
