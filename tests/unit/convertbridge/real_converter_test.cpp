// The plug-in with the installed ImageMagick: files the converter itself made from known
// pictures come back as those pictures (the first frame of an animation or an icon with several
// images), an SVG opened through the real host and re-rendered by its loader equals the
// converter's own rendering at each density, content it cannot read fails cleanly with its words
// printed, and an SVG's relative reference finds nothing of the viewer's folders.
// Skipped where no converter can be run (the Windows build under Wine uses the stand-in only).
#include <math.h>

#include <filesystem>

#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "convert_test.h"
#include "folder_test_support.h"

namespace {

struct RealConverterTest : ConvertTest {
    void SetUp() override {
        if (!real_converter_available()) GTEST_SKIP() << "no ImageMagick to run here";
        ConvertTest::SetUp();
    }
    std::string path(const std::string& name) { return work + "/" + name; }
    std::string png(const std::string& name, const Image& image) {
        EXPECT_TRUE(write_bytes(path(name), stbw_png(image, 4)));
        return path(name);
    }
    // The converter's own decode of a file (its first frame) as R, G, B, A pixels.
    bool converter_decode(const std::vector<std::string>& options, const std::string& file, DecodeResult* out) {
        std::vector<std::string> args = options;
        args.push_back(file + "[0]");
        args.push_back(path("reference.png"));
        if (!real_converter_run(args)) return false;
        *out = decode("png", read_bytes(path("reference.png")));
        return out->code == 0;
    }
};

// Opaque pixels for the formats that keep every colour; alpha from 1 to 255 otherwise, since some
// formats may change the colour of a fully transparent pixel.
Image picture(uint32_t w, uint32_t h, bool with_alpha, uint32_t seed = 0) {
    Image image = pattern_image(w, h, false);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint8_t* p = &image.rgba[((size_t)y * w + x) * 4];
            p[0] = (uint8_t)(p[0] + seed * 50);
            if (with_alpha) p[3] = (uint8_t)(1 + (x * 17 + y * 23 + seed) % 255);
        }
    return image;
}

// Four colours in four quarters: a GIF palette holds them exactly.
Image quarters(uint32_t w, uint32_t h, uint32_t seed) {
    Image image = solid_image(w, h, 0, 0, 0, 255);
    const uint8_t colours[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {240, 240, 0}};
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const uint8_t* c = colours[((x * 2 / w) + 2 * (y * 2 / h) + seed) % 4];
            set_pixel(&image, x, y, c[0], c[1], c[2], 255);
        }
    return image;
}

TEST_F(RealConverterTest, RasterFormatsComeBackAsThePictureTheyHold) {
    Image gif0 = quarters(24, 16, 0), rgba = picture(32, 32, true), small = picture(16, 16, true, 1);
    // The converter states its BMP's alpha mask, so a picture with no visible pixel stays so
    // (only a BMP without masks whose fourth bytes are all 0 counts as opaque).
    Image clear = picture(8, 8, false);
    for (size_t i = 3; i < clear.rgba.size(); i += 4) clear.rgba[i] = 0;

    struct Case {
        const char* label;
        const char* ext;
        std::vector<std::string> make;  // converter arguments that write the file "in.<ext>"
        const Image* want;
    } cases[] = {
        {"animated GIF: frame 0", "gif",
         {png("g0.png", gif0), png("g1.png", quarters(24, 16, 1)), png("g2.png", quarters(24, 16, 2))}, &gif0},
        {"lossless WebP with alpha", "webp", {"-define", "webp:lossless=true", png("w.png", rgba)}, &rgba},
        {"ICO", "ico", {png("i.png", rgba)}, &rgba},
        {"ICO with two sizes: the first", "ico", {png("s16.png", small), png("s32.png", rgba)}, &small},
        {"CUR", "cur", {png("c.png", rgba)}, &rgba},
        {"PNG with every pixel transparent: transparent", "png", {png("t.png", clear)}, &clear},
    };
    for (const Case& c : cases) {
        std::string file = path(std::string("in.") + c.ext);
        std::vector<std::string> args = c.make;
        args.push_back(file);
        ASSERT_TRUE(real_converter_run(args)) << c.label << ": the converter could not write it";
        DecodeResult r = convert_decode(convertbridge(), c.ext, read_bytes(file));
        ASSERT_EQ(r.code, 0) << c.label;
        EXPECT_EQ(r.problem, "") << c.label;
        ASSERT_EQ(r.width, c.want->width) << c.label;
        ASSERT_EQ(r.height, c.want->height) << c.label;
        EXPECT_TRUE(pixels_near(r.frames[0], *c.want)) << c.label;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.label;
    }
}

// A photo-like picture: smooth gradients with a ripple and a little noise, far more than 256
// colours (a GIF of it uses a full palette). Opaque.
Image photo_like(uint32_t w, uint32_t h) {
    Image image = solid_image(w, h, 0, 0, 0, 255);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            noise = noise * 1103515245u + 12345u;
            int n = (int)((noise >> 16) % 9) - 4;
            double ripple = 20.0 * sin((x + 2.0 * y) * 0.3);
            auto clamp = [](double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
            set_pixel(&image, x, y, clamp(30 + x * 180.0 / w + ripple + n), clamp(50 + y * 150.0 / h - ripple + n),
                      clamp(200 - (x + y) * 120.0 / (w + h) + n), 255);
        }
    return image;
}

TEST_F(RealConverterTest, PalettePicturesComeBackAsTheConverterDecodesThem) {
    // ImageMagick 6 writes a palette picture as an RLE8 BMP unless told otherwise, which the
    // BMP reader refuses: each of these must come back exactly as the converter itself reads it.
    Image photo = photo_like(64, 48);
    Image holed = photo;  // a hole of transparent pixels: a GIF with a transparent colour
    for (uint32_t y = 10; y < 30; y++)
        for (uint32_t x = 20; x < 44; x++) holed.rgba[((size_t)y * 64 + x) * 4 + 3] = 0;
    struct Case {
        const char* label;
        const char* ext;
        std::vector<std::string> make;  // converter arguments that write the file (last)
        bool hole;
    } cases[] = {
        {"256-colour GIF of a photo", "gif", {png("photo.png", photo), "-colors", "256", path("photo.gif")}, false},
        {"palette PNG", "png", {png("photo.png", photo), "-colors", "200", "PNG8:" + path("palette.png")}, false},
        {"8-bit grey PNG", "png",
         {png("photo.png", photo), "-colorspace", "Gray", "-depth", "8", path("grey.png")}, false},
        {"GIF with a transparent colour", "gif", {png("holed.png", holed), "-colors", "128", path("holed.gif")}, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(real_converter_run(c.make)) << c.label << ": the converter could not write it";
        std::string file = c.make.back();
        if (file.compare(0, 5, "PNG8:") == 0) file = file.substr(5);
        DecodeResult reference;
        ASSERT_TRUE(converter_decode({}, file, &reference)) << c.label;
        DecodeResult r = convert_decode(convertbridge(), c.ext, read_bytes(file));
        ASSERT_EQ(r.code, 0) << c.label;
        EXPECT_EQ(r.problem, "") << c.label;
        ASSERT_EQ(r.width, 64) << c.label;
        ASSERT_EQ(r.height, 48) << c.label;
        ASSERT_EQ(reference.width, 64) << c.label;
        EXPECT_TRUE(pixels_near(r.frames[0], Image{64, 48, reference.frames[0]}))
            << c.label << ": the converter's own decode";
        EXPECT_EQ(r.frames[0][((size_t)20 * 64 + 30) * 4 + 3], c.hole ? 0 : 255) << c.label << ": alpha in the middle";
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.label;
    }
}

TEST_F(RealConverterTest, AvifWhereTheConverterHasItsDelegate) {
    // Smooth, so that the lossy copy stays close to it.
    Image image = solid_image(20, 12, 0, 0, 0, 255);
    for (uint32_t y = 0; y < 12; y++)
        for (uint32_t x = 0; x < 20; x++) set_pixel(&image, x, y, (uint8_t)(40 + x * 8), (uint8_t)(60 + y * 10), 128, 255);
    std::string file = path("in.avif");
    if (!real_converter_run({png("a.png", image), "-quality", "90", file}))
        GTEST_SKIP() << "the installed converter writes no AVIF";
    DecodeResult reference;
    ASSERT_TRUE(converter_decode({}, file, &reference));
    DecodeResult r = convert_decode(convertbridge(), "avif", read_bytes(file));
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.width, 20);
    ASSERT_EQ(r.height, 12);
    Image want{20, 12, reference.frames[0]};
    EXPECT_TRUE(pixels_near(r.frames[0], want, 1)) << "against the converter's own decode";
    EXPECT_TRUE(pixels_near(r.frames[0], image, 48)) << "a lossy copy of the picture";
}

// A file the converter fails on is refused with the converter's first line printed; a format it
// has no reader for has a code of its own.
TEST_F(RealConverterTest, RefusalsPrintWhatTheConverterSaid) {
    // A policy of the user's that forbids the SVG coders, found through the converter's own
    // configuration path.
    const std::string policy_folder = path("policy");
    std::filesystem::create_directories(policy_folder);
    const std::string policy = "<policymap>\n<policy domain=\"coder\" rights=\"none\" pattern=\"SVG\" />\n"
                               "<policy domain=\"coder\" rights=\"none\" pattern=\"MSVG\" />\n</policymap>\n";
    ASSERT_TRUE(write_bytes(policy_folder + "/policy.xml", Bytes(policy.begin(), policy.end())));
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>\n";
    struct Case {
        const char* label;
        const char* ext;
        Bytes file;
        bool forbidding_policy;
        int32_t code;
        const char* words;  // in the line printed
    } cases[] = {
        {"damaged WebP", "webp", {'R', 'I', 'F', 'F', 9, 9, 9, 9, 'J', 'U', 'N', 'K'}, false, 1, "corrupt image"},
        {"SVG under a policy that forbids it", "svg", Bytes(svg.begin(), svg.end()), true, 1,
         "not allowed by the security policy `SVG'"},
        {"a format it has no reader for", "ani", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'C', 'O', 'N'}, false, 6,
         "no decode delegate for this image format `ANI'"},
    };
    const std::string head = "Returned error code!, 1\n* converter said: (";
    for (const Case& c : cases) {
        test_set_env("MAGICK_CONFIGURE_PATH", c.forbidding_policy ? policy_folder.c_str() : nullptr);
        DecodeResult r;
        std::string printed = printed_by([&] { r = convert_decode(convertbridge(), c.ext, c.file); });
        test_set_env("MAGICK_CONFIGURE_PATH", nullptr);
        EXPECT_EQ(r.code, c.code) << c.label;
        EXPECT_EQ(printed.compare(0, head.size(), head), 0) << c.label << ":\n" << printed;
        EXPECT_NE(printed.find(c.words), std::string::npos) << c.label << ":\n" << printed;
        EXPECT_EQ(printed.find('\n', head.size()), printed.size() - 1) << c.label << ": one line of it:\n" << printed;
        EXPECT_EQ(r.problem, "") << c.label;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.label;
    }
}

// An SVG without a size of its own that draws a picture named by a relative path. ImageMagick's
// own renderer looks for it from its working folder, librsvg from the SVG's folder: the
// converter must work in the call's folder, on the copy there, where nothing else lies, and
// never from the viewer's working folder.
TEST_F(RealConverterTest, AnSvgsRelativeReferenceFindsNothingOutsideTheCallsFolder) {
    std::filesystem::create_directories(path("victim"));
    std::filesystem::create_directories(path("viewer"));
    png("victim/secret.png", solid_image(8, 8, 255, 0, 255, 255));
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                            "viewBox=\"0 0 40 40\">\n<image x=\"0\" y=\"0\" width=\"40\" height=\"40\" "
                            "xlink:href=\"../victim/secret.png\"/>\n</svg>\n";
    const Bytes bytes(svg.begin(), svg.end());
    ASSERT_TRUE(write_bytes(path("viewer/hostile.svg"), bytes));
    auto secret_shown = [](const DecodeResult& r) {
        for (size_t i = 0; i + 4 <= r.frames[0].size(); i += 4)
            if (r.frames[0][i] == 255 && r.frames[0][i + 1] == 0 && r.frames[0][i + 2] == 255 && r.frames[0][i + 3] != 0)
                return true;
        return false;
    };
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(path("viewer"));
    // Run from the viewer's working folder, the converter draws the secret: the reference works.
    DecodeResult control;
    bool drawn = converter_decode({"-background", "none"}, path("viewer/hostile.svg"), &control);
    DecodeResult r;
    std::string printed = printed_by([&] { r = convert_decode(convertbridge(), "svg", bytes); });
    std::filesystem::current_path(before);
    ASSERT_TRUE(drawn) << "the converter cannot draw the SVG";
    ASSERT_TRUE(secret_shown(control)) << "the converter does not follow the reference at all";
    if (r.code == 0) {
        EXPECT_FALSE(secret_shown(r)) << "the secret picture was drawn";
    } else {
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(printed.find("../victim/secret.png"), std::string::npos) << "refused for another reason:\n" << printed;
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// ---------------------------------------------------------------- SVG through the real host

// A tilted square over a half-transparent disc on a transparent ground, with a 1-pixel line.
const char* const SVG = R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="40">
<circle cx="20" cy="20" r="15" fill="#2080ff" fill-opacity="0.5"/>
<polygon points="40,4 56,20 40,36 24,20" fill="#e03010"/>
<line x1="0" y1="39.5" x2="60" y2="39.5" stroke="#000000" stroke-width="1"/>
</svg>
)";

Image bgra_to_image(const Bitmap& b) {
    Image image{(uint32_t)b.width, (uint32_t)b.height, Bytes(b.pixels, b.pixels + 4 * b.width * b.height)};
    for (size_t i = 0; i < image.rgba.size(); i += 4) std::swap(image.rgba[i], image.rgba[i + 2]);
    return image;
}

TEST_F(RealConverterTest, SvgThroughTheHostMatchesTheConvertersRenderingAtEveryZoom) {
    std::string folder = path("pictures");
    std::filesystem::create_directories(folder);
    std::string svg = folder + "/shape.svg";
    ASSERT_TRUE(write_bytes(svg, Bytes(SVG, SVG + strlen(SVG))));
    struct Zoom {
        double zoom;
        const char* density;  // the converter's option for the reference
        uint32_t w, h;
    } zooms[] = {{1.0, nullptr, 60, 40}, {2.0, "192", 120, 80}, {4.0, "384", 240, 160}, {0.5, "48", 30, 20}};
    // The references first: the loader thread stays idle meanwhile.
    std::vector<Image> references;
    for (const Zoom& z : zooms) {
        std::vector<std::string> options = {"-background", "none"};
        if (z.density) options.insert(options.end(), {"-density", z.density});
        DecodeResult reference;
        ASSERT_TRUE(converter_decode(options, svg, &reference)) << z.zoom;
        references.push_back(Image{(uint32_t)reference.width, (uint32_t)reference.height, reference.frames[0]});
    }

    LogCapture log;
    open_shown(str_of(folder), STR("shape.svg"));
    loader_settle();
    FileEntry* e = shown();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->state, FILE_LOADED);
    EXPECT_TRUE(e->flags & FILE_VECTOR);
    for (size_t i = 0; i < std::size(zooms); i++) {
        const Zoom& z = zooms[i];
        if (z.zoom != 1.0) {
            zoom_current(z.zoom);
            loader_settle();
        }
        const Bitmap& picture = z.zoom == 1.0 ? e->frame.full : e->frame.scaled;
        if (z.zoom != 1.0) {
            EXPECT_EQ(frame_scaled_for(&e->frame), z.zoom);
        }
        ASSERT_EQ(picture.width, z.w) << "zoom " << z.zoom;
        ASSERT_EQ(picture.height, z.h) << "zoom " << z.zoom;
        EXPECT_TRUE(pixels_near(bgra_to_image(picture).rgba, references[i], 2)) << "zoom " << z.zoom;
    }
    EXPECT_EQ(failure_lines(log.text), "") << "no decode or render failed";
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
