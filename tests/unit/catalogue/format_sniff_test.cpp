// The signatures the host recognises a file's format by, whatever its name says: each known
// format from its first bytes, near misses that must not be taken for one, and short files.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/format_sniff.h"

namespace {

// A null result from format_sniff becomes the text "none", so a row that expects no match can be
// compared as a string like the others.
const char* sniffed(const std::string& bytes) {
    const SniffedFormat* f = format_sniff((const u8*)bytes.data(), (s64)bytes.size());
    return f ? f->name : "none";
}

// The bytes of a literal, embedded zero bytes included.
template <size_t N> std::string lit(const char (&text)[N]) { return std::string(text, N - 1); }

// Pads head with zero bytes up to size and never shortens it: "GIF90a" becomes 6 bytes plus 58
// zeros, so its "none" cannot come from the input being only six bytes long. A plain literal
// passed here ends at its first zero byte, which is why rows with zeros inside go through lit.
std::string with(std::string head, size_t size = 64) {
    head.resize(size < head.size() ? head.size() : size, '\0');
    return head;
}

TEST(FormatSniff, EachSignatureAndItsNearMisses) {
    const std::string ftyp = lit("\0\0\0\x1C") + "ftyp";
    struct Row {
        const char* name;
        std::string bytes;
        const char* format;
    } rows[] = {
        {"PNG", with("\x89PNG\r\n\x1A\n"), "PNG"},
        {"PNG signature cut", "\x89PNG\r\n", "none"},
        {"JPEG", with("\xFF\xD8\xFF\xE0"), "JPEG"},
        {"two bytes of JPEG only", with("\xFF\xD8\x00"), "none"},
        {"GIF87a", with("GIF87a"), "GIF"},
        {"GIF89a", with("GIF89a"), "GIF"},
        {"GIF of another version", with("GIF90a"), "none"},
        {"WebP", with(lit("RIFF\x10\0\0\0WEBPVP8 ")), "WebP"},
        {"another RIFF file", with(lit("RIFF\x10\0\0\0WAVEfmt ")), "none"},
        {"BMP", with(lit("BM\x36\0\0\0\0\0\0\0\x36\0\0\0")), "BMP"},
        {"text starting with BM", with("BMW owners' club"), "none"},
        {"TIFF, little end first", with(lit("II*\0")), "TIFF"},
        {"TIFF, big end first", with(lit("MM\0*")), "TIFF"},
        {"AVIF", with(ftyp + "avif" + std::string(4, '\0') + "avifmif1miaf"), "AVIF"},
        {"AVIF under mif1", with(ftyp + "mif1" + std::string(4, '\0') + "mif1avifmiaf"), "AVIF"},
        {"HEIC", with(ftyp + "heic" + std::string(4, '\0') + "mif1heic"), "HEIF"},
        {"an MP4 film", with(ftyp + "isom" + std::string(4, '\0') + "isomiso2mp41"), "none"},
        {"JPEG XL code stream", with("\xFF\x0A"), "JPEG XL"},
        {"JPEG XL container", with(lit("\0\0\0\x0CJXL \r\n\x87\n")), "JPEG XL"},
        {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "SVG"},
        {"SVG after a declaration and a byte order mark",
         "\xEF\xBB\xBF  <?xml version=\"1.0\"?>\n<!-- drawn -->\n<svg/>", "SVG"},
        {"XML that is no SVG", "<?xml version=\"1.0\"?><html/>", "none"},
        {"PSD", with(lit("8BPS\0\1")), "PSD"},
        {"PSD of an unknown version", with(lit("8BPS\0\7")), "none"},
        {"binary PPM", with("P6\n4 4\n255\n"), "PNM"},
        {"binary PGM with a comment", with("P5#made\n4 4\n255\n"), "PNM"},
        {"plain-text PPM, which no plug-in reads", with("P3\n4 4\n255\n"), "none"},
        {"text beginning with P6", with("P6x sparkplug"), "none"},
        {"icon", with(lit("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\x68\4\0\0\x16\0\0\0")), "ICO"},
        {"cursor", with(lit("\0\0\2\0\1\0\x20\x20\0\0\1\0\1\0\x30\1\0\0\x16\0\0\0")), "CUR"},
        {"zeros that look like an icon's start", with(lit("\0\0\1\0")), "none"},
        {"an icon whose data would lie in its directory", with(lit("\0\0\1\0\2\0\x10\x10\0\0\1\0\x20\0\x68\4\0\0\x16\0\0\0")), "none"},
        {"animated cursor", with(lit("RIFF\x10\0\0\0ACONanih")), "ANI"},
        {"DDS", with(lit("DDS \x7C\0\0\0")), "DDS"},
        {"JPEG XR", with(lit("II\xBC\x01")), "JPEG XR"},
        {"plain text", "hello, world", "none"},
        {"empty", "", "none"},
    };
    for (const Row& row : rows) EXPECT_STREQ(sniffed(row.bytes), row.format) << row.name;
}

TEST(FormatSniff, FormatsKnowTheirExtensions) {
    // Exactly four bytes with no padding, and 0xE1 in the last place where the table above has
    // 0xE0.
    const SniffedFormat* jpeg = format_sniff((const u8*)"\xFF\xD8\xFF\xE1", 4);
    ASSERT_NE(jpeg, nullptr);
    for (const char* ext : {"jpg", "jpeg", "jpe", "jfif"}) EXPECT_TRUE(sniffed_format_has(jpeg, str_from(ext))) << ext;
    EXPECT_FALSE(sniffed_format_has(jpeg, STR("png")));
    EXPECT_STREQ(jpeg->exts[0], "jpg");
    // The length is given by hand because the fourth signature byte is itself zero and a string
    // length would stop at 3.
    const SniffedFormat* tiff = format_sniff((const u8*)"II*\0", 4);
    ASSERT_NE(tiff, nullptr);
    EXPECT_TRUE(tiff->container) << "camera raw files are TIFF inside: their own names count";
}

}  // namespace
