// What the plug-in does when the converter or its output fails, through the recording stand-in:
// the result code and the plug-in's own lines for each failure, with no pixel block and no
// temporary file left behind; what a refusing converter said, in the log and in the reason the
// viewer gives; a converter that reads its input or writes much still finishes.
#include <filesystem>

#include "catalogue/file_decode.h"
#include "catalogue/folder.h"
#include "catalogue/loader.h"
#include "convert_test.h"
#include "folder_test_support.h"
#include "foundation/os.h"

namespace {

const Bytes FILE_BYTES = {'G', 'I', 'F', '8', '9', 'a', 0, 0};

TEST_F(StandinTest, EachConverterFailureHasItsCodeAndCleansUp) {
    struct Case {
        const char* mode;
        int32_t code;
        const char* printed;
    } cases[] = {
        {"exit1", 1, "Returned error code!, 1\n"},  // a partial output was written too
        {"nooutput", 2, ""},
        {"text", 10, ""},
    };
    for (const Case& c : cases) {
        set_mode(c.mode);
        DecodeResult r;
        std::string printed = printed_by([&] { r = convert_decode(convertbridge(), "gif", FILE_BYTES); });
        EXPECT_EQ(r.code, c.code) << c.mode;
        EXPECT_EQ(printed, c.printed) << c.mode;
        EXPECT_EQ(r.problem, "") << c.mode;
        EXPECT_EQ(host_counters.blocks_taken, 0) << c.mode;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.mode << ": no input copy, no output";
    }
}

// ImageMagick's words when a policy forbids the coder, and when it has no reader for a format,
// each followed by its summary line.
const std::string POLICY = "magick: attempt to perform an operation not allowed by the security policy `SVG' @ "
                           "error/constitute.c/IsCoderAuthorized/426.";
const std::string NO_READER = "magick: no decode delegate for this image format `ANI' @ "
                              "error/constitute.c/ReadImage/594.";
const std::string SUMMARY = "\nmagick: no images defined `out.bmp' @ error/convert.c/ConvertImageCommand/3234.";

TEST_F(StandinTest, ARefusingConverterHasItsFirstLinePrinted) {
    struct Case {
        const char* label;
        std::string said;  // on its standard error, before it exits with 1
        int32_t code;
        std::string line;  // what the plug-in prints of it
    } cases[] = {
        {"a policy that forbids the coder", POLICY + SUMMARY, 1, POLICY},
        {"no reader for the format", NO_READER + SUMMARY, 6, NO_READER},
        {"no reader named only after another failure", "magick: corrupt image\n" + NO_READER, 1,
         "magick: corrupt image"},
        {"control characters, a carriage return", "bad \x1b[31mname\x7f\tend\r\nnext", 1, "bad ?[31mname?\tend"},
    };
    set_mode("refuse");
    for (const Case& c : cases) {
        test_set_env("STANDIN_SAY", c.said.c_str());
        DecodeResult r;
        std::string printed = printed_by([&] { r = convert_decode(convertbridge(), "svg", FILE_BYTES); });
        EXPECT_EQ(r.code, c.code) << c.label;
        EXPECT_EQ(printed, "Returned error code!, 1\n* converter said: (" + c.line + ")\n") << c.label;
        EXPECT_EQ(r.problem, "") << c.label;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.label;
    }
    // A line longer than the plug-in keeps is cut.
    test_set_env("STANDIN_SAY", std::string(5000, 'x').c_str());
    DecodeResult r;
    std::string printed = printed_by([&] { r = convert_decode(convertbridge(), "svg", FILE_BYTES); });
    EXPECT_EQ(r.code, 1);
    const std::string head = "Returned error code!, 1\n* converter said: (";
    ASSERT_EQ(printed.compare(0, head.size(), head), 0) << printed;
    std::string kept = printed.substr(head.size(), printed.size() - head.size() - 2);
    EXPECT_EQ(printed.substr(printed.size() - 2), ")\n");
    EXPECT_GT(kept.size(), 100u);
    EXPECT_LT(kept.size(), 5000u);
    EXPECT_EQ(kept, std::string(kept.size(), 'x'));
}

// The reason the viewer gives on the screen and in its log: the converter's refusal is said to
// be one, and only its having no reader for the format makes a file one the viewer cannot read.
TEST_F(StandinTest, TheViewerSaysTheConverterRefusedTheFile) {
    struct Case {
        const char* name;
        std::string said;
        FileFailure failure;
        const char* reason;
    } cases[] = {
        {"forbidden.svg", POLICY + SUMMARY, FAILURE_CONVERTER_REFUSED, "ImageMagick refused it"},
        {"unknown.ani", NO_READER + SUMMARY, FAILURE_UNSUPPORTED, "not a picture format this viewer reads"},
    };
    set_mode("refuse");
    for (const Case& c : cases) {
        // A folder each: the loader decodes the neighbours of a file ahead, with the words set now.
        std::string folder = work + "/" + c.name + ".folder";
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(write_bytes(folder + "/" + c.name, {'d', 'a', 't', 'a'}));
        test_set_env("STANDIN_SAY", c.said.c_str());
        LogCapture log;
        printed_by([&] {
            open_shown(str_of(folder), str_from(c.name));
            loader_settle();
        });
        FileEntry* e = shown();
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(name_of(e), c.name);
        EXPECT_EQ(e->state, FILE_FAILED) << c.name;
        EXPECT_EQ(e->failure, c.failure) << c.name;
        EXPECT_TRUE(log.has(std::string("FAILED TO LOAD IMAGE ") + c.name + ": " + c.reason + "\n")) << log.text;
    }
}

TEST_F(StandinTest, MissingConverterIsNotInstalledAndPrintsTheThreeStartFailureLines) {
    ASSERT_TRUE(standin_use_none());
    DecodeResult r;
    std::string printed = printed_by([&] { r = convert_decode(convertbridge(), "webp", FILE_BYTES); });
    EXPECT_EQ(r.code, 5) << "CONVERT_NOT_INSTALLED: the host says ImageMagick is not installed";
    EXPECT_EQ(r.problem, "");
    // The system's "not found" number: ENOENT, or ERROR_FILE_NOT_FOUND; both are 2.
    EXPECT_EQ(canonical_temp(printed),
              "Error starting process (with callback path)!, 2 ()\n"
              "* command: (magick -quality 00 -background none -compress none "
              "\"<tmp>/brisalux_magick_temp.webp[0]\" \"<tmp>/brisalux_magick_temp.bmp\")\n");
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << "the input copy is deleted";
}

TEST_F(StandinTest, ConverterThatCannotBeStartedIsAProcessFailure) {
    // A "magick" that is found but is no program: a start failure other than "not found".
    ASSERT_TRUE(standin_use_unstartable()) << "the unstartable converter cannot be put in place";
    DecodeResult r;
    std::string printed = printed_by([&] { r = convert_decode(convertbridge(), "webp", FILE_BYTES); });
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.problem, "");
    const std::string first = "Error starting process (with callback path)!, ";
    ASSERT_EQ(printed.compare(0, first.size(), first), 0) << printed;
    std::string number = printed.substr(first.size(), printed.find(' ', first.size()) - first.size());
    EXPECT_NE(number, "0") << printed;
    EXPECT_NE(number, "2") << "not the \"not found\" number:\n" << printed;
    EXPECT_EQ(canonical_temp(printed.substr(printed.find(" ()\n"))),
              " ()\n"
              "* command: (magick -quality 00 -background none -compress none "
              "\"<tmp>/brisalux_magick_temp.webp[0]\" \"<tmp>/brisalux_magick_temp.bmp\")\n");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(StandinTest, ConverterThatOutlivesTheBoundIsEnded) {
    set_mode("sleep");
    DecodeResult r;
    std::string printed = printed_by([&] { r = convert_decode(convertbridge_quick(), "avif", FILE_BYTES); });
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(printed, "Converter did not finish in " + std::to_string(QUICK_TIMEOUT_MS) + " ms and was ended\n");
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(StandinTest, InputIsAnEmptyPipeAndOutputIsDrained) {
    // Either would hang the converter until the time bound if the plug-in got it wrong.
    for (const char* mode : {"stdin", "noisy"}) {
        set_mode(mode);
        DecodeResult r;
        std::string printed = printed_by([&] { r = convert_decode(convertbridge_quick(), "cur", FILE_BYTES); });
        EXPECT_EQ(r.code, 0) << mode;
        EXPECT_EQ(printed, "") << mode;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << mode;
    }
}

// A 32-bit BI_RGB BMP (40-byte header, no masks), rows bottom-up: its fourth byte per pixel is
// alpha only by custom, and a file whose fourth bytes are all 0 means no alpha at all.
Bytes bmp_rgb32(const Image& image) {
    Bytes out = {'B', 'M'};
    auto le = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++) out.push_back((uint8_t)(v >> (8 * i)));
    };
    uint32_t data = image.width * image.height * 4;
    le(54 + data, 4), le(0, 4), le(54, 4);
    le(40, 4), le(image.width, 4), le(image.height, 4), le(1, 2), le(32, 2), le(0, 4), le(data, 4);
    le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
    for (uint32_t y = image.height; y-- > 0;)
        for (uint32_t x = 0; x < image.width; x++) {
            const uint8_t* p = &image.rgba[((size_t)y * image.width + x) * 4];
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    return out;
}

TEST_F(StandinTest, ThirtyTwoBitBmpWithZeroAlphaComesBackOpaque) {
    Image clear = pattern_image(6, 4, false), some = pattern_image(6, 4, false);
    for (size_t i = 3; i < clear.rgba.size(); i += 4) clear.rgba[i] = 0;
    some.rgba[3] = 0;
    some.rgba[7] = 99;
    Image opaque = pattern_image(6, 4, false);
    struct Case {
        const char* label;
        const Image* written;
        const Image* want;
    } cases[] = {{"fourth bytes all 0: opaque", &clear, &opaque}, {"some fourth bytes set: alpha", &some, &some}};
    for (const Case& c : cases) {
        ASSERT_TRUE(write_bytes(work + "/standin.bmp", bmp_rgb32(*c.written)));
        DecodeResult r = convert_decode(convertbridge(), "ico", FILE_BYTES);
        ASSERT_EQ(r.code, 0) << c.label;
        EXPECT_TRUE(pixels_near(r.frames[0], *c.want)) << c.label;
    }
}

TEST_F(StandinTest, RefusalsBeforeTheConverterRuns) {
    // An extension it did not register never becomes part of a file name.
    DecodeResult r = convert_decode(convertbridge(), "../x", FILE_BYTES);
    EXPECT_EQ(r.code, 101);
    // No temporary folder.
    temp_folder_set(work + "/missing");
    r = convert_decode(convertbridge(), "gif", FILE_BYTES);
    EXPECT_EQ(r.code, 12345678);
    temp_folder_set(temp);
    // The host's heap refuses the pixel block: nothing is handed over or left.
    host_counters_reset();
    host_counters.fail_mem_from = 0;
    os_mutex_enter(converter_host_lock());
    r = host_decode(convertbridge()->load_image, "gif", FILE_BYTES);
    os_mutex_leave(converter_host_lock());
    EXPECT_EQ(r.code, 12);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(calls().size(), 1u) << "only the last refusal reached the converter";
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

}  // namespace
