// The valid files of the formats only the system codec reads (WebP, HEIF, AVIF, JPEG XL, TIFF,
// SVG), and JPEG and GIF variants stb_image has no part in (CMYK, arithmetic coding, an
// animation with every disposal), made by the libraries' own tools in a scratch folder; and
// their header extremes. No test framework and no host in here.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "malformed_files.h"

namespace {

std::string scratch_folder() {
    static const std::string folder = [] {
        std::string f = (std::filesystem::temp_directory_path() / ("brisalux-malformed-tools-" + std::to_string(getpid())))
                            .string();
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

// Runs the command in the scratch folder and reads the file it made; empty when it failed.
Bytes made_by(const std::string& command, const std::string& file) {
    std::string full = "cd '" + scratch_folder() + "' && (" + command + ") >/dev/null 2>&1";
    if (system(full.c_str()) != 0) return {};
    std::ifstream in(scratch_folder() + "/" + file, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put_le32(Bytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*b)[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}

}  // namespace

std::vector<BaseFile> system_codec_base_files() {
    const std::string source = "convert -size 24x17 gradient:'#ff8000-#0040c0' -alpha set -channel A -fx 0.3+0.7*i/w "
                               "+channel s.png && ";
    const struct {
        const char* format;
        const char* ext;
        const char* name;
        std::string command, file;
    } made[] = {
        {"jpg", "jpg", "cmyk", source + "convert s.png -alpha off -colorspace CMYK -quality 80 c.jpg", "c.jpg"},
        {"jpg", "jpg", "arithmetic", source + "convert s.png -alpha off p.ppm && cjpeg -arithmetic -progressive p.ppm > a.jpg",
         "a.jpg"},
        {"gif", "gif", "animation", "convert -dispose previous -delay 5 -size 9x7 xc:red -dispose background "
                                    "\\( -size 4x4 xc:none -fill blue -draw 'point 1,1' -repage +2+2 \\) -loop 3 g.gif",
         "g.gif"},
        {"webp", "webp", "lossy alpha", source + "cwebp -quiet -q 70 s.png -o w.webp", "w.webp"},
        {"webp", "webp", "lossless", source + "cwebp -quiet -lossless s.png -o l.webp", "l.webp"},
        {"webp", "webp", "animation", source + "cwebp -quiet -lossless s.png -o l.webp && webpmux -frame l.webp +50+0+0+0-b "
                                               "-frame l.webp +50+2+2+1+b -loop 2 -o n.webp",
         "n.webp"},
        {"heic", "heic", "heic", source + "heif-enc -q 50 -o h.heic s.png", "h.heic"},
        {"avif", "avif", "avif with alpha", source + "avifenc -s 10 s.png v.avif", "v.avif"},
        {"jxl", "jxl", "lossless", source + "cjxl -d 0 s.png j.jxl", "j.jxl"},
        {"jxl", "jxl", "lossy", source + "cjxl -d 2 s.png k.jxl", "k.jxl"},
        // Little-endian, as the directory extremes below read them.
        {"tif", "tif", "lzw rgba", source + "convert s.png -compress lzw -define tiff:endian=lsb t.tif", "t.tif"},
        {"tif", "tiff", "16-bit deflate",
         source + "convert s.png -alpha off -depth 16 -compress zip -define tiff:endian=lsb u.tif", "u.tif"},
        // CMYK, read sample by sample: 16 bits in strips with a (small) profile, 16 bits with
        // alpha in tiles, 8 bits in planes.
        {"tif", "tif", "16-bit cmyk lzw with a profile",
         source + "convert s.png -alpha off -colorspace CMYK -depth 16 -compress lzw -define tiff:endian=lsb -define tiff:rows-per-strip=6 "
                  "-profile /usr/share/color/icc/ghostscript/ps_cmyk.icc k.tif",
         "k.tif"},
        {"tif", "tif", "16-bit cmyk with alpha, deflate tiles",
         source + "convert s.png -colorspace CMYK -depth 16 -compress zip -define tiff:endian=lsb -define tiff:tile-geometry=16x16 m.tif", "m.tif"},
        {"tif", "tif", "8-bit cmyk in planes",
         source + "convert s.png -alpha off -colorspace CMYK -depth 8 -compress none -define tiff:endian=lsb p.tif && tiffcp -L -p separate -r 5 p.tif q.tif",
         "q.tif"},
        {"svg", "svg", "drawing", "printf '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\" viewBox=\"0 0 "
                                  "15 10\"><rect width=\"15\" height=\"10\" fill=\"#eee\"/><circle cx=\"5\" cy=\"5\" r=\"4\" "
                                  "fill=\"red\" opacity=\"0.5\"/></svg>' > d.svg",
         "d.svg"},
    };
    std::vector<BaseFile> out;
    for (const auto& m : made) {
        Bytes bytes = made_by(m.command, m.file);
        // A tool that is missing gives no file; the lane then reports the empty file's failure.
        out.push_back({m.format, m.ext, m.name, bytes});
    }
    return out;
}

void system_codec_extremes(const BaseFile& base, std::vector<MalformedFile>* out) {
    const Bytes& b = base.bytes;
    auto add = [out](std::string label, Bytes bytes) { out->push_back({std::move(label), std::move(bytes)}); };
    if (base.format == "webp" && b.size() > 30 && memcmp(&b[12], "VP8X", 4) == 0) {
        // The canvas size (24-bit, minus one) at its largest.
        for (size_t at : {24, 27}) {
            Bytes v = b;
            v[at] = v[at + 1] = v[at + 2] = 0xFF;
            add("webp canvas side at 16384", v);
        }
    }
    if (base.format == "tif" && b.size() > 8) {
        // Every directory entry's value set to the largest, one at a time.
        uint32_t ifd = (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
        if (b[0] == 'I' && ifd + 2 <= b.size()) {
            uint32_t count = (uint32_t)b[ifd] | (uint32_t)b[ifd + 1] << 8;
            for (uint32_t i = 0; i < count && ifd + 2 + (i + 1) * 12 <= b.size(); i++) {
                Bytes v = b;
                put_le32(&v, ifd + 2 + i * 12 + 8, 0xFFFFFFFF);
                add("tiff entry " + std::to_string(i) + " value at the largest", v);
                v = b;
                put_le32(&v, ifd + 2 + i * 12 + 4, 0x7FFFFFFF);
                add("tiff entry " + std::to_string(i) + " count at the largest", v);
            }
            // The strips' or tiles' places and sizes, every element of their arrays at once:
            // byte counts halved (short strips), byte counts and offsets past the end.
            auto le = [&](size_t at, int bytes) {
                uint32_t x = 0;
                for (int k = 0; k < bytes; k++) x |= (uint32_t)b[at + (size_t)k] << (8 * k);
                return x;
            };
            for (uint32_t i = 0; i < count && ifd + 2 + (i + 1) * 12 <= b.size(); i++) {
                size_t entry = ifd + 2 + i * 12;
                uint32_t tag = le(entry, 2), type = le(entry + 2, 2), n = le(entry + 4, 4);
                bool counts = tag == 279 || tag == 325, offsets = tag == 273 || tag == 324;
                int size = type == 3 ? 2 : type == 4 ? 4 : 0;
                if ((!counts && !offsets) || size == 0 || n == 0 || n > (1u << 20)) continue;
                size_t at = (uint64_t)n * (uint64_t)size <= 4 ? entry + 8 : le(entry + 8, 4);
                if (at + (uint64_t)n * (uint64_t)size > b.size()) continue;
                const struct {
                    const char* label;
                    bool applies;
                    uint32_t (*value)(uint32_t);
                } changes[] = {
                    {"byte counts halved", counts, [](uint32_t x) { return x / 2; }},
                    {"byte counts past the end", counts, [](uint32_t) { return 0x7FFFFFF0u; }},
                    {"offsets past the end", offsets, [](uint32_t) { return 0x7FFFFFF0u; }},
                };
                for (const auto& change : changes) {
                    if (!change.applies) continue;
                    Bytes v = b;
                    for (uint32_t k = 0; k < n; k++) {
                        uint32_t x = change.value(le(at + (size_t)k * (size_t)size, size));
                        if (size == 2 && x > 0xFFFF) x = 0xFFFF;
                        for (int j = 0; j < size; j++) v[at + (size_t)k * (size_t)size + (size_t)j] = (uint8_t)(x >> (8 * j));
                    }
                    add(std::string("tiff ") + change.label, v);
                }
            }
        }
    }
    if (base.format == "svg") {
        std::string huge = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" height=\"100000\"/>";
        add("svg of 100000 x 100000", Bytes(huge.begin(), huge.end()));
        std::string deep = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";
        for (int i = 0; i < 2000; i++) deep += "<g>";
        deep += "</svg>";
        add("svg nested 2000 deep, unclosed", Bytes(deep.begin(), deep.end()));
    }
}
