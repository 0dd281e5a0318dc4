// The freedesktop.org trash on POSIX: the home trash ($XDG_DATA_HOME/Trash) for a file on its
// file system, else $topdir/.Trash/$uid (when the administrator made a sticky .Trash) or
// $topdir/.Trash-$uid at the top of the file's own file system. The file is renamed into
// files/, never copied: a file that cannot be renamed into a trash stays where it is.
#include "foundation/os.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr size_t PATH_BYTES = 4096;

void say(char* reason, const char* what, int error) {
    if (error)
        snprintf(reason, OS_TRASH_REASON_MAX + 1, "%s (%s)", what, strerror(error));
    else
        snprintf(reason, OS_TRASH_REASON_MAX + 1, "%s", what);
}

// a + b into out; false when it does not fit.
bool join(char* out, const char* a, const char* b) {
    int n = snprintf(out, PATH_BYTES, "%s%s", a, b);
    return n >= 0 && (size_t)n < PATH_BYTES;
}

// A folder of ours: made with mode 0700 when missing; an existing one must be a real folder
// (not a link to one elsewhere). 0, or the errno of what failed.
int ensure_folder(const char* path) {
    if (mkdir(path, 0700) == 0) return 0;
    if (errno != EEXIST) return errno;
    struct stat st;
    if (lstat(path, &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Every folder on the way to path, as mkdir -p would, each made 0700.
int ensure_folders(const char* path) {
    char part[PATH_BYTES];
    size_t n = strlen(path);
    if (n == 0 || n >= PATH_BYTES) return ENAMETOOLONG;
    memcpy(part, path, n + 1);
    for (size_t i = 1; i <= n; ++i) {
        if (part[i] != '/' && part[i] != 0) continue;
        char keep = part[i];
        part[i] = 0;
        int error = ensure_folder(part);
        part[i] = keep;
        if (error) return error;
    }
    return 0;
}

// A trash folder with its files/ and info/; 0 or the errno of what failed.
int ensure_trash(const char* trash) {
    char sub[PATH_BYTES];
    int error = ensure_folder(trash);
    if (!error) error = join(sub, trash, "/files") ? ensure_folder(sub) : ENAMETOOLONG;
    if (!error) error = join(sub, trash, "/info") ? ensure_folder(sub) : ENAMETOOLONG;
    return error;
}

// $XDG_DATA_HOME/Trash, or $HOME/.local/share/Trash (a relative XDG_DATA_HOME is ignored, as
// the base-directory rules say).
bool home_trash_path(char* out, char* data_home) {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        if (!join(data_home, xdg, "")) return false;
    } else {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/' || !join(data_home, home, "/.local/share")) return false;
    }
    return join(out, data_home, "/Trash");
}

// The top of the file system that holds folder (a resolved path): the highest folder above it
// on the same device.
bool top_of_device(const char* folder, dev_t device, char* top) {
    if (!join(top, folder, "")) return false;
    while (strcmp(top, "/") != 0) {
        char parent[PATH_BYTES];
        memcpy(parent, top, strlen(top) + 1);
        char* slash = strrchr(parent, '/');
        if (slash == parent) parent[1] = 0;
        else *slash = 0;
        struct stat st;
        if (stat(parent, &st) != 0 || st.st_dev != device) return true;
        memcpy(top, parent, strlen(parent) + 1);
    }
    return true;
}

// The trash at the top of the file's file system: $top/.Trash/$uid when $top/.Trash is a real,
// sticky folder, else $top/.Trash-$uid. 0 with out filled, or an errno.
int top_trash(const char* top, dev_t device, char* out) {
    char admin[PATH_BYTES], uid[32];
    snprintf(uid, sizeof uid, "%u", (unsigned)getuid());
    const char* base = strcmp(top, "/") == 0 ? "" : top;
    struct stat st;
    if (join(admin, base, "/.Trash") && lstat(admin, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        char mine[PATH_BYTES];
        if (snprintf(mine, sizeof mine, "%s/%s", admin, uid) < (int)sizeof mine && ensure_trash(mine) == 0 &&
            stat(mine, &st) == 0 && st.st_dev == device) {
            memcpy(out, mine, strlen(mine) + 1);
            return 0;
        }
    }
    if (snprintf(out, PATH_BYTES, "%s/.Trash-%s", base, uid) >= (int)PATH_BYTES) return ENAMETOOLONG;
    int error = ensure_trash(out);
    if (error) return error;
    if (stat(out, &st) != 0) return errno;
    return st.st_dev == device ? 0 : EXDEV;
}

// Path as the .trashinfo keeps it: every byte outside the unreserved set and '/' as %XX.
bool percent_encode(const char* path, char* out, size_t size) {
    static const char HEX[] = "0123456789ABCDEF";
    size_t n = 0;
    for (const u8* c = (const u8*)path; *c; ++c) {
        bool plain = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '-' ||
                     *c == '.' || *c == '_' || *c == '~' || *c == '/';
        if (n + 4 > size) return false;
        if (plain) {
            out[n++] = (char)*c;
        } else {
            out[n++] = '%';
            out[n++] = HEX[*c >> 4];
            out[n++] = HEX[*c & 15];
        }
    }
    out[n] = 0;
    return true;
}

// The name of try number k (0, 1, ...) in the trash: name itself, then stem.2.ext, stem.3.ext;
// a name whose record (the name and ".trashinfo") would pass name_max bytes has its stem cut,
// at a character boundary, until it fits. The record keeps the file's real path, so the name
// in files/ only has to be unique.
bool trash_name(const char* name, int k, size_t name_max, char* out) {
    const size_t record_suffix = strlen(".trashinfo");
    if (name_max <= record_suffix + 16) return false;
    size_t most = name_max - record_suffix;
    const char* dot = strrchr(name, '.');
    // An "extension" as long as a name is no extension: it is cut like the rest.
    if (!dot || dot == name || strlen(dot) > 32) dot = name + strlen(name);
    char suffix[16] = "";
    if (k > 0) snprintf(suffix, sizeof suffix, ".%d", k + 1);
    size_t stem = (size_t)(dot - name), tail = strlen(suffix) + strlen(dot);
    if (stem + tail > most) {
        stem = most - tail;
        while (stem > 0 && ((u8)name[stem] & 0xC0) == 0x80) --stem;  // never half a character
    }
    int n = snprintf(out, PATH_BYTES, "%.*s%s%s", (int)stem, name, suffix, dot);
    return n >= 0 && (size_t)n < PATH_BYTES;
}

bool write_all(int fd, const char* text) {
    size_t left = strlen(text);
    while (left) {
        ssize_t n = write(fd, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        left -= (size_t)n;
    }
    return true;
}

}  // namespace

bool os_trash_file(Str path_in, OsTrashed* trashed, char reason[OS_TRASH_REASON_MAX + 1]) {
    reason[0] = 0;
    memset(trashed, 0, sizeof *trashed);
    char path[PATH_BYTES];
    if (!path_in.data || path_in.len <= 0 || (size_t)path_in.len >= PATH_BYTES ||
        memchr(path_in.data, 0, (size_t)path_in.len)) {
        say(reason, "the path cannot be used", 0);
        return false;
    }
    memcpy(path, path_in.data, (size_t)path_in.len);
    path[path_in.len] = 0;

    // The file itself (a link is trashed as the link) and its folder, resolved.
    struct stat file_st;
    if (lstat(path, &file_st) != 0) {
        say(reason, "the file is not there", errno);
        return false;
    }
    char* slash = strrchr(path, '/');
    if (!slash || !slash[1]) {
        say(reason, "the path names no file in a folder", 0);
        return false;
    }
    const char* name = slash + 1;
    char folder[PATH_BYTES], resolved[PATH_MAX];
    memcpy(folder, path, (size_t)(slash - path));
    folder[slash - path] = 0;
    if (!realpath(folder[0] ? folder : "/", resolved)) {
        say(reason, "its folder cannot be resolved", errno);
        return false;
    }
    char original[PATH_BYTES];
    if (snprintf(original, sizeof original, "%s/%s", strcmp(resolved, "/") == 0 ? "" : resolved, name) >=
        (int)sizeof original) {
        say(reason, "the path is too long", 0);
        return false;
    }

    // The home trash when it lives on the file's device, else the top-of-device trash.
    char trash[PATH_BYTES], data_home[PATH_BYTES], top[PATH_BYTES];
    const char* recorded = original;  // the home trash keeps absolute paths
    bool home = false;
    if (home_trash_path(trash, data_home)) {
        struct stat st;
        if (ensure_folders(data_home) == 0 && stat(data_home, &st) == 0 && st.st_dev == file_st.st_dev) {
            int error = ensure_trash(trash);
            if (error) {
                say(reason, "the home trash cannot be made", error);
                return false;
            }
            home = true;
        }
    }
    if (!home) {
        if (!top_of_device(resolved, file_st.st_dev, top)) {
            say(reason, "the path is too long", 0);
            return false;
        }
        int error = top_trash(top, file_st.st_dev, trash);
        if (error) {
            say(reason, "no trash can be made on its file system", error);
            return false;
        }
        // A top-of-device trash keeps the path relative to the top.
        size_t top_len = strcmp(top, "/") == 0 ? 0 : strlen(top);
        recorded = original + top_len + 1;
    }

    char encoded[3 * PATH_BYTES];
    if (!percent_encode(recorded, encoded, sizeof encoded)) {
        say(reason, "the path is too long", 0);
        return false;
    }
    char date[32];
    time_t now = time(nullptr);
    struct tm local;
    if (!localtime_r(&now, &local) || strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local) == 0) date[0] = 0;

    // A name of its own in files/, reserved by creating its .trashinfo exclusively first.
    char info_folder[PATH_BYTES];
    long name_max = join(info_folder, trash, "/info") ? pathconf(info_folder, _PC_NAME_MAX) : -1;
    if (name_max <= 0) name_max = NAME_MAX;
    for (int k = 0; k < 10000; ++k) {
        char candidate[PATH_BYTES], info[PATH_BYTES], stored[PATH_BYTES];
        if (!trash_name(name, k, (size_t)name_max, candidate) ||
            snprintf(info, sizeof info, "%s/info/%s.trashinfo", trash, candidate) >= (int)sizeof info ||
            snprintf(stored, sizeof stored, "%s/files/%s", trash, candidate) >= (int)sizeof stored) {
            say(reason, "the path is too long", 0);
            return false;
        }
        int fd = open(info, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            say(reason, "the trash cannot be written", errno);
            return false;
        }
        struct stat st;
        if (lstat(stored, &st) == 0) {  // a file without a record: leave it, take the next name
            close(fd);
            unlink(info);
            continue;
        }
        bool written = write_all(fd, "[Trash Info]\nPath=") && write_all(fd, encoded) &&
                       write_all(fd, "\nDeletionDate=") && write_all(fd, date) && write_all(fd, "\n");
        if (close(fd) != 0) written = false;
        if (!written) {
            int error = errno;
            unlink(info);
            say(reason, "the trash cannot be written", error);
            return false;
        }
        if (rename(path, stored) != 0) {
            int error = errno;
            unlink(info);
            say(reason, error == EXDEV ? "the trash is on another file system" : "the file cannot be moved", error);
            return false;
        }
        memcpy(trashed->stored, stored, strlen(stored) + 1);
        memcpy(trashed->info, info, strlen(info) + 1);
        return true;
    }
    say(reason, "the trash holds too many files of that name", 0);
    return false;
}

bool os_trash_restore(Str path_in, const OsTrashed* trashed, char reason[OS_TRASH_REASON_MAX + 1]) {
    reason[0] = 0;
    char path[PATH_BYTES];
    if (!path_in.data || path_in.len <= 0 || (size_t)path_in.len >= PATH_BYTES || !trashed->stored[0]) {
        say(reason, "there is nothing to put back", 0);
        return false;
    }
    memcpy(path, path_in.data, (size_t)path_in.len);
    path[path_in.len] = 0;
    // link and unlink move a file without ever replacing one of the same name (rename would);
    // the trash lies on the file's own file system, so the link is possible wherever the file
    // came from. A folder cannot be linked: it is renamed after a check.
    if (link(trashed->stored, path) == 0) {
        unlink(trashed->stored);
    } else if (errno == EEXIST) {
        say(reason, "a file of that name is there now", 0);
        return false;
    } else {
        struct stat st;
        if (lstat(path, &st) == 0) {
            say(reason, "a file of that name is there now", 0);
            return false;
        }
        if (rename(trashed->stored, path) != 0) {
            say(reason, "the file cannot be moved back", errno);
            return false;
        }
    }
    if (trashed->info[0]) unlink(trashed->info);
    return true;
}
