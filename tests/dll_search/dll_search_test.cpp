// Where the Windows viewer finds its libraries, end to end under Wine: a library that notes its
// loads and calls is planted under system libraries' names beside the executable, in plugins/
// (next to a plug-in that imports windowscodecs.dll) and in the working folder; the viewer opens
// a PNG whose embedded profile swaps red and green, and must show it converted by the system's
// colour management while no planted function is ever called. A control program shows that the
// same plants are taken where the viewer's search rules are not in force.
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "e2e_support.h"

namespace fs = std::filesystem;

namespace {

const char* const SWAPPED_PROFILE = "/usr/share/color/icc/colord/SwappedRedAndGreen.icc";

struct DllSearch : Scenario {
    std::string plant_bin, log_path;

    void SetUp() override {
        Scenario::SetUp();
        const char* bin = getenv("BRISALUX_PLANT_BIN");
        plant_bin = bin ? bin : "";
        if (!launch.windows) GTEST_SKIP() << "the planting test is for the Windows build";
        for (const char* f : {"planted_library.dll", "wicimport.dll", "plant_probe.exe"})
            if (!fs::is_regular_file(plant_bin + "/" + f))
                GTEST_SKIP() << "no " << plant_bin << "/" << f << " (build the windows preset)";
        if (!fs::is_regular_file(SWAPPED_PROFILE)) GTEST_SKIP() << "no " << SWAPPED_PROFILE << " (colord-data)";
        // The plants write here; the viewer and the control inherit it through Wine.
        log_path = pictures + "/plant.log";
        setenv("BRISALUX_PLANT_LOG", viewer_path(launch, log_path).c_str(), 1);
    }
    void TearDown() override {
        unsetenv("BRISALUX_PLANT_LOG");
        Scenario::TearDown();
    }

    void plant(const std::string& folder, const std::string& name) {
        fs::create_directories(folder);
        fs::copy_file(plant_bin + "/planted_library.dll", folder + "/" + name, fs::copy_options::overwrite_existing);
    }
    // The log's lines, each "loaded PATH" or "called FUNCTION PATH", in the form of folded().
    std::vector<std::string> log_lines() {
        std::string text;
        read_file(log_path, &text);
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(folded(line));
        return out;
    }
    // A Windows path as the log holds it: lower case, '/' for '\\'.
    static std::string folded(std::string text) {
        for (char& c : text) c = c == '\\' ? '/' : (char)tolower((unsigned char)c);
        return text;
    }
    // The Windows form of a POSIX path, folded.
    std::string windows_path(const std::string& path) { return folded(viewer_path(launch, path)); }
};

bool holds(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l == text) return true;
    return false;
}

bool near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}
bool shows(const Shot& shot, uint32_t colour) {
    for (uint32_t p : shot.pixels)
        if (near(p, colour, 4)) return true;
    return false;
}

TEST_F(DllSearch, PlantedLibrariesAreNeverTaken) {
    ASSERT_TRUE(prepare());
    const std::string app = viewer.dir, plugins = app + "/plugins", work = app + "/work";
    for (const std::string& folder : {app, plugins, work})
        for (const char* name : {"mscms.dll", "shcore.dll", "windowscodecs.dll"}) plant(folder, name);
    fs::copy_file(plant_bin + "/wicimport.dll", plugins + "/wicimport.dll");

    // The control first: with the usual search order, and with a plug-in's folder searched for
    // its imports, the plants are what the system would take.
    fs::copy_file(plant_bin + "/plant_probe.exe", app + "/plant_probe.exe");
    EXPECT_EQ(launcher_run(server, launch, {app + "/plant_probe.exe", "mscms"}, 120000), 0);
    EXPECT_EQ(launcher_run(server, launch,
                           {app + "/plant_probe.exe", "plugin", viewer_path(launch, plugins + "/wicimport.dll")}, 120000),
              0);
    std::vector<std::string> control = log_lines();
    EXPECT_TRUE(holds(control, "called getstandardcolorspaceprofilew " + windows_path(app + "/mscms.dll")))
        << "the control took no planted mscms.dll: " << testing::PrintToString(control);
    EXPECT_TRUE(holds(control, "called wiccreateimagingfactory_proxy " + windows_path(plugins + "/windowscodecs.dll")))
        << "the control's plug-in took no planted windowscodecs.dll: " << testing::PrintToString(control);
    fs::remove(log_path);

    // Left half red, right half blue, tagged with a profile that swaps red and green.
    Image picture = solid_image(40, 20, 0, 0, 255, 255);
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x < 20; ++x) set_pixel(&picture, x, y, 255, 0, 0, 255);
    std::string profile_bytes;
    ASSERT_TRUE(read_file(SWAPPED_PROFILE, &profile_bytes));
    Bytes profile(profile_bytes.begin(), profile_bytes.end());
    Bytes iccp = {'t', 'e', 's', 't', 0, 0}, packed = zlib_bytes(profile);
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    Bytes png = png_file({ihdr_chunk(40, 20), {"iCCP", iccp}, idat_chunk(picture), iend_chunk()});
    const std::string path = picture_path("tagged.png");
    ASSERT_TRUE(write_file(path, png.data(), png.size()));

    // Started from the working folder that holds plants of its own.
    viewer.dir = work;
    std::string error;
    bool started = viewer_start(server, launch, &viewer, {arg(path)}, {}, &error);
    viewer.dir = app;  // removed as a whole afterwards
    ASSERT_TRUE(started) << error;
    ASSERT_TRUE(viewer_wait_window(server, &viewer, 60000)) << viewer_log(viewer);
    // Converted: the red half shows green; the blue half stays blue.
    EXPECT_TRUE(wait([](const Shot& s) { return shows(s, 0xFF00FF00) && shows(s, 0xFF0000FF) && !shows(s, 0xFFFF0000); },
                     15000))
        << "the picture is not shown converted by the system's colour management";
    EXPECT_TRUE(viewer_close(server, &viewer, 20000));

    // Plug-in discovery opens every library in plugins/ to look for a plug-in's entry points;
    // that load is the only one a plant may see, and none of its functions runs.
    const std::string discovered = "loaded " + windows_path(plugins) + "/";
    for (const std::string& line : log_lines())
        EXPECT_EQ(line.rfind(discovered, 0), 0u) << "a planted library was taken: " << line;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    e2e_install_environment();
    return RUN_ALL_TESTS();
}
