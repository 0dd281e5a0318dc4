// The malformed-input lane: every file of malformed_files.h is written to disk and decoded by
// the real host (load_file) through the plug-ins that discovery finds in dist/plugins, under
// the sanitizers of the build. Each must end FILE_LOADED or FILE_FAILED with exactly the log
// lines of its outcome, leave the scratch arena empty and the budget totals back at zero once
// its pictures are released; the leak checker watches the whole run, and every scratch block
// has a poisoned tail (scratch_redzones.h).
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <set>

#include "catalogue/catalogue.h"
#include "catalogue/file_decode.h"
#include "catalogue/format_table.h"
#include "catalogue/memory_budget.h"
#include "catalogue/plugin_discovery.h"
#include "foundation/arena.h"
#include "foundation/file.h"
#include "foundation/str.h"
#include "malformed_files.h"
#include "scratch_redzones.h"

namespace {

// Every code the standard codec returns, as its interface documents them.
const std::set<int> CODEC_CODES = {1,    10,   11,   12,   13,   100,  101,  102,  103,  1001, 1002, 1003, 1004,
                                   1010, 1011, 1012, 1013, 1014, 1020, 1021, 1022, 1023, 2010, 2011, 2012};
// The system codec's: damaged, too large, out of memory (the hundreds) for each of its seven
// formats (the units).
bool is_system_code(int code) { return code / 100 >= 1 && code / 100 <= 3 && code % 100 >= 1 && code % 100 <= 7; }

std::string captured;
void capture_log(void*, const char* text, u64 len) { captured.append(text, (size_t)len); }

struct Host : testing::Environment {
    void SetUp() override {
        // The viewer's own scratch reservation on a machine of this lane's size.
        ASSERT_TRUE(arena_init(&scratch_arena, 2ull << 30, 8ull << 20));
        decode_init();
        catalogue = array_create(sizeof(FileEntry), 16);
        format_table_init();
        plugin_list_init();
        std::string folder = BRISALUX_DIST_DIR "/plugins/";
        plugin_discover(Str{(s64)folder.size(), folder.data()});
        // The plug-ins that decode in the process; the converter hands every file to a program
        // of its own, whose robustness is not the viewer's.
        s64 kept = 0;
        for (s64 i = 0; i < plugin_list.len; i++) {
            Plugin* plugin = array_at<Plugin>(plugin_list, i);
            if (str_equal(plugin->name, STR("convertbridge"))) continue;
            *array_at<Plugin>(plugin_list, kept++) = *plugin;
        }
        plugin_list.len = kept;
        // The plug-ins keep the host table their init_1 copied: registering them again with the
        // poisoning scratch functions makes a run past a scratch block visible to the sanitizer.
        const PluginApi* table = redzone_table(plugin_host_api);
        for (s64 i = 0; i < plugin_list.len; i++) {
            Plugin* plugin = array_at<Plugin>(plugin_list, i);
            PluginInfo info = {};
            plugin->init_1(table, &info);
        }
    }
};
testing::Environment* const host = testing::AddGlobalTestEnvironment(new Host);

struct Outcome {
    int tried = 0, loaded = 0, failed = 0;
};

struct MalformedInput : testing::Test {
    std::string folder;
    s64 codec_position = -1, system_position = -1;

    void SetUp() override {
        folder = (std::filesystem::temp_directory_path() / ("brisalux-malformed-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder);
        for (s64 i = 0; i < plugin_list.len; i++) {
            s64 priority = array_at<Plugin>(plugin_list, i)->info.priority;
            if (priority == -1 && codec_position < 0) codec_position = i;
            if (priority == 0 && system_position < 0) system_position = i;
        }
        ASSERT_GE(codec_position, 0) << "commoncodec is not in " BRISALUX_DIST_DIR "/plugins/";
        ASSERT_GE(system_position, 0) << "systemcodecs is not in " BRISALUX_DIST_DIR "/plugins/";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    // One decode through the host; the failure names the file and shows its log.
    bool decode_one(const std::string& ext, const std::string& label, const Bytes& bytes, Outcome* outcome) {
        // MALFORMED_TRACE=1 names each file before it is decoded, for a run that a sanitizer stops.
        static const bool trace = getenv("MALFORMED_TRACE") && *getenv("MALFORMED_TRACE") == '1';
        if (trace) fprintf(stderr, "%s: %s (%zu bytes)\n", ext.c_str(), label.c_str(), bytes.size());
        std::string name = "case." + ext;
        std::string path = folder + "/" + name;
        FILE* out = fopen(path.c_str(), "wb");
        if (!out) {
            ADD_FAILURE() << "cannot write " << path;
            return false;
        }
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), out);
        fclose(out);

        FileEntry entry = {};
        entry.name = Str{(s64)name.size(), name.data()};
        entry.format = format_of_name(entry.name);
        entry.zoom = 1.0;
        catalogue.len = 0;
        array_push(&catalogue, sizeof(FileEntry), &entry);
        FileEntry* e = array_at<FileEntry>(catalogue, 0);

        captured.clear();
        log_sink = capture_log;
        log_sink_context = nullptr;
        load_file(e, Str{(s64)path.size(), path.data()});
        log_sink = nullptr;
        redzones_clear();  // load_file emptied the arena with the host's own reset

        std::string problem = check(e, name);
        outcome->tried++;
        if (e->state == FILE_LOADED) outcome->loaded++;
        if (e->state == FILE_FAILED) outcome->failed++;
        file_release_pictures(e);
        catalogue.len = 0;
        if (problem.empty() && (decoded_count.load() || decoded_bytes.load() || decoded_taken.load() || scaled_count.load() ||
                                 scaled_bytes.load()))
            problem = "budget totals not back at zero after the release";
        if (problem.empty()) return true;
        ADD_FAILURE() << ext << " file (" << label << ", " << bytes.size() << " bytes): " << problem << "\nlog:\n"
                      << captured;
        return false;
    }

    // The outcome's rules: the state, the pictures, the log lines, the scratch arena.
    std::string check(const FileEntry* e, const std::string& name) {
        std::vector<std::string> lines;
        for (size_t start = 0; start < captured.size();) {
            size_t end = captured.find('\n', start);
            end = end == std::string::npos ? captured.size() : end + 1;
            lines.push_back(captured.substr(start, end - start));
            start = end;
        }
        if (scratch_arena.pos != 0) return "scratch arena not emptied";
        std::string loading = "[plugin_load_file:122] Loading file " + name + "...\n";
        if (lines.empty() || lines[0] != loading) return "first log line is not the loading line";
        // A file decoded as the format its bytes name says so: those lines are passed.
        for (size_t i = 1; i < lines.size();)
            if (lines[i].rfind("[plugin_load_file:140] ", 0) == 0) lines.erase(lines.begin() + (long)i);
            else i++;
        // A plug-in that declines hands the file on, which is no failure: its lines are passed.
        size_t declined = 1;
        for (s64 position : {system_position, codec_position})
            if (declined < lines.size() &&
                lines[declined] == "[plugin_load_file:158] Plugin " + std::to_string(position) + ": Declined, asking the next\n")
                declined++;
        lines.erase(lines.begin() + 1, lines.begin() + (long)declined);
        if (e->state == FILE_LOADED) {
            if (lines.size() != 1) return "a loaded file logged more than its loading line";
            if (e->width <= 0 || e->height <= 0 || e->frame_count < 1) return "loaded without a size or frames";
            const Frame* frame = e->frame_count == 1 ? &e->frame : &e->frames[0];
            if (!frame->full.pixels || frame->full.size != 4 * e->width * e->height) return "loaded without pixels";
            return "";
        }
        if (e->state != FILE_FAILED) return "ended in state " + std::to_string(e->state);
        // The failure line names the file and a reason the host's table knows for this code.
        std::string failed = "[load_file:871] FAILED TO LOAD IMAGE " + name + ": ";
        // Every plug-in declined: nobody reads it, and the line says so.
        if (lines.size() == 2 && declined > 1)
            return lines[1] == failed + "not a picture format this viewer reads\n" || lines[1] == failed + "empty file\n"
                       ? ""
                       : "declined by all, but not said so";
        if (lines.size() != 3 || lines[2].compare(0, failed.size(), failed) != 0) return "failure lines not as specified";
        for (s64 position : {codec_position, system_position}) {
            std::string p = std::to_string(position);
            std::string fail = "[plugin_load_file:157] Plugin " + p + ": Fail ";
            if (lines[1].compare(0, fail.size(), fail) == 0) {
                int code = atoi(lines[1].c_str() + fail.size());
                if (lines[1] != fail + std::to_string(code) + "!\n") return "malformed failure line";
                if (lines[2] == failed + "could not be decoded\n") return "a failure without a reason";
                bool known = position == codec_position ? CODEC_CODES.count(code) > 0 : is_system_code(code);
                if (!known) return "unknown plug-in code " + std::to_string(code);
                return "";
            }
            for (const std::string& line : {"[plugin_load_file:163] Plugin " + p + ": Invalid file dimensions!\n",
                                            "[plugin_load_file:169] Plugin " + p + ": Invalid frame_count!\n",
                                            "[plugin_load_file:175] Plugin " + p + ": Invalid frames!\n"})
                if (lines[1] == line) return "";
        }
        return "unexpected second log line";
    }
};

TEST_F(MalformedInput, EveryFileEndsLoadedOrFailedCleanly) {
    std::map<std::string, Outcome> by_format;
    std::map<std::string, int> valid_loaded;
    uint32_t seed = 1;
    for (const BaseFile& base : malformed_base_files()) {
        SCOPED_TRACE(base.format + " " + base.name);
        Outcome& outcome = by_format[base.format];
        // The valid file itself must load: otherwise its variants test nothing.
        Outcome valid;
        ASSERT_TRUE(decode_one(base.ext, "valid " + base.name, base.bytes, &valid));
        EXPECT_EQ(valid.loaded, 1) << "the valid " << base.format << " file (" << base.name << ") does not load\n"
                                   << captured;
        valid_loaded[base.format] += valid.loaded;
        int failures = 0;
        auto run = [&](const std::vector<MalformedFile>& files) {
            for (const MalformedFile& file : files)
                if (!decode_one(base.ext, base.name + ", " + file.label, file.bytes, &outcome) && ++failures > 20) return;
        };
        run(truncations(base.bytes));
        run(bit_flips(base.bytes, seed++, 400));
        run(header_extremes(base));
        if (failures > 20) FAIL() << "stopped after 20 broken files of " << base.format;
    }
    printf("malformed files tried per format (loaded / failed):\n");
    int total = 0;
    for (const auto& [format, o] : by_format) {
        printf("  %-5s %5d  (%d / %d)\n", format.c_str(), o.tried, o.loaded, o.failed);
        total += o.tried;
    }
    printf("  all   %5d\n", total);
}

}  // namespace
