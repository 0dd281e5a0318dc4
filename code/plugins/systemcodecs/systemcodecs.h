// Declarations shared by the files of the system-codec plug-in (Linux): the copied host table,
// the result codes, the formats told apart by content, the one log line per decode, and the
// output helpers every format uses. Each format's decoder lives in its own file and reaches
// the viewer only through the exports of systemcodecs.cpp.
#pragma once
#include "picture_limits.h"
#include "plugin_api.h"

// The copy of the host table that init_1 makes. Exported (the build's symbol list names it).
PLUGIN_EXPORT PluginApi api;

// The formats this plug-in decodes, in the order of the result codes below.
enum SysFormat : int32_t {
    SYS_NONE = 0,  // content of a format decoded elsewhere (PNG, BMP, ...) or of none
    SYS_JPEG = 1,
    SYS_GIF = 2,
    SYS_WEBP = 3,
    SYS_HEIF = 4,  // HEIC, HEIF and AVIF
    SYS_JXL = 5,
    SYS_TIFF = 6,
    SYS_SVG = 7,
};

// Results of load_image and load_image_reduced: 0 is success, PLUGIN_DECLINED leaves the file
// to the next plug-in, and the others are a kind plus the format, so that 104 reads "HEIF,
// damaged". The host's reason table (file_failure.cpp) lists them by hundreds.
enum : int32_t {
    SYS_OK = 0,
    SYS_DAMAGED = 100,        // the library found the data corrupt, or cut short before any pixel
    SYS_TOO_LARGE = 200,      // the picture exceeds the pixel bound or what the file can hold, or
                              // the frames together exceed the animation bound
    SYS_OUT_OF_MEMORY = 300,  // a host allocation failed, or the library ran out of memory
};
constexpr int32_t sys_code(int32_t kind, SysFormat format) { return kind + format; }

// The format of the bytes, by their signature; SVG by its text (an XML declaration, comments or
// a doctype before an <svg element). SYS_NONE for anything else.
SysFormat sys_format_of(const uint8_t* data, uint64_t size);
// The format a registered extension names.
SysFormat sys_format_of_ext(const Str* ext);
const char* sys_format_name(SysFormat format);

// The plug-in's line on standard error, one per decode that fails, is cut short, drops a part
// of the file or cannot show its colours as the file means them (an unusable profile, no
// default CMYK profile): "systemcodecs: <format>: <text>". Formatted like printf.
void sys_log(SysFormat format, const char* text, ...) __attribute__((format(printf, 2, 3)));
// Lines written by sys_log so far; load_image writes one of its own for a failure that wrote none.
extern int64_t sys_log_lines;

// A picture being built: width x height R, G, B, A pixels in a block from mem_realloc.
struct SysPicture {
    uint8_t* pixels;
    int64_t width, height;
};

// The frames of a result being built, in the scratch arena, each owning a pixel block.
struct SysFrames {
    PluginFrame* frames;
    int64_t count, capacity;
};
// Appends a frame (its pixel block passes to the list); false, with the block freed, when the
// list cannot grow.
bool sys_frames_push(SysFrames* list, uint8_t* pixels, uint64_t delay);
// Frees every pixel block of the list: the end of any failure after frames were made.
void sys_frames_free(SysFrames* list);
// Fills out with the frames of width x height pixels (the blocks pass to the host).
void sys_frames_finish(SysFrames* list, int64_t width, int64_t height, uint64_t play_count, PluginImage* out);
// One still picture into out; false (the block freed) when the frame record cannot be had.
bool sys_still_finish(SysPicture picture, PluginImage* out);
// Marks the last frame of a finished result as decoded only in part (PLUGIN_FRAME_DAMAGED): the
// file was cut short or damaged there, and the host says so.
void sys_mark_damaged(PluginImage* out);

// Asks the host's memory budget for all that a decode is about to take (picture_reserve): its
// pixel blocks and the working memory of the library. False, with a log line naming the bytes,
// when the budget cannot hold them; the decoder then fails as out of memory before it takes any.
bool sys_reserve(SysFormat format, uint64_t bytes);
// The bytes of one width x height picture of R, G, B, A, and of the second block an upright
// turn takes for a moment (none when orientation needs no turn).
constexpr uint64_t sys_picture_bytes(int64_t width, int64_t height) { return (uint64_t)width * (uint64_t)height * 4; }
uint64_t sys_turn_bytes(int64_t width, int64_t height, int orientation);

// The EXIF orientation turned upright and an ICC profile converted to sRGB, in that order of
// need: the colour first, on the stored pixels. False (nothing freed: the picture is the
// caller's still) when the turn's block cannot be had.
bool sys_upright(SysPicture* picture, int orientation);
// Converts the picture's colours by the profile (none: nothing happens); an unusable profile is
// logged and ignored. layout is a ColourLayout (colour.h). Whether the pixels were converted.
bool sys_apply_profile(SysFormat format, const uint8_t* icc, uint64_t icc_size, SysPicture picture, int layout);
// CMYK (layout COLOUR_CMYK or COLOUR_CMYK_INVERTED) turned into R, G, B, 255: by the file's
// profile when it has a usable one, else by the system's default CMYK profile, which is read at
// the first such picture and kept, else by the plain formula (said once in the log).
void sys_cmyk_to_rgba(SysFormat format, const uint8_t* icc, uint64_t icc_size, SysPicture picture, int layout);
// Straight alpha from premultiplied R, G, B, A.
void sys_unpremultiply(uint8_t* pixels, uint64_t count);

// A fresh pixel block's pages are first touched by the decoder that fills it, and on Linux
// each first touch is a page fault: for a 24-megapixel picture they cost about as much as half
// the decode. A helper thread has the kernel map them ahead of the decoder, without writing to
// them, so that the faults and the decode overlap. Blocks below a few megabytes are left alone.
// The record must stay where it is until sys_prefault_end.
struct SysPrefault {
    unsigned long thread;  // the helper's pthread_t; 0 when none runs
    void* start;           // the whole pages of the block
    uint64_t bytes;
};
void sys_prefault_begin(SysPrefault* prefault, uint8_t* block, uint64_t bytes);
// Waits for the helper; must come before the block is freed or handed over.
void sys_prefault_end(SysPrefault* prefault);

// The decoders, one per file. Each returns a result code above (or PLUGIN_DECLINED), and on any
// result but SYS_OK has released every pixel block it took. scale is the vector zoom (SVG only).
int32_t jpeg_load(const uint8_t* data, uint64_t size, PluginImage* out);
int32_t gif_load(const uint8_t* data, uint64_t size, PluginImage* out);
int32_t webp_load(const uint8_t* data, uint64_t size, PluginImage* out);
int32_t heif_load(const uint8_t* data, uint64_t size, PluginImage* out);
int32_t jxl_load(const uint8_t* data, uint64_t size, PluginImage* out);
int32_t tiff_load(const uint8_t* data, uint64_t size, PluginImage* out);
int32_t svg_load(const uint8_t* data, uint64_t size, double scale, PluginImage* out);

// JPEG's scaled decode (1/1, 1/2, 1/4, 1/8) for load_image_reduced: the smallest of those whose
// upright width reaches box_width or whose upright height reaches box_height; the upright full
// size in *full_width and *full_height.
int32_t jpeg_load_reduced(const uint8_t* data, uint64_t size, int64_t box_width, int64_t box_height,
                          int64_t* full_width, int64_t* full_height, PluginImage* out);
