// The EXIF orientation of a picture: found in an EXIF block (a TIFF structure, as JPEG's APP1,
// WebP's EXIF chunk and HEIF's Exif item hold it) or in a JPEG file's APP1 segments. Pure
// parsing over the caller's bytes: bounded by the length given, no allocation, no state.
// Shared by the decoder plug-ins; includes nothing of the viewer.
#pragma once
#include <stddef.h>
#include <stdint.h>

// EXIF orientation values: how the stored pixels must be turned to stand upright.
enum : int {
    ORIENT_NONE = 1,          // as stored
    ORIENT_MIRROR_X = 2,      // mirrored left to right
    ORIENT_ROTATE_180 = 3,
    ORIENT_MIRROR_Y = 4,      // mirrored top to bottom
    ORIENT_TRANSPOSE = 5,     // mirrored about the main diagonal
    ORIENT_ROTATE_90 = 6,     // turned 90 degrees clockwise to show
    ORIENT_TRANSVERSE = 7,    // mirrored about the other diagonal
    ORIENT_ROTATE_270 = 8,    // turned 90 degrees counter-clockwise to show
};

// Tag 274 of the first image directory of a TIFF structure ("II*\0" or "MM\0*" first), 1 to 8;
// 1 when the structure holds none or a value outside 1 to 8, or is cut short or malformed.
int exif_orientation_of_tiff(const uint8_t* tiff, size_t size);
// An EXIF block that may start with the "Exif\0\0" header (JPEG and some HEIF files have it,
// WebP's chunk usually not), then the TIFF structure.
int exif_orientation_of_block(const uint8_t* block, size_t size);
// The orientation of a JPEG file from its first APP1 "Exif" segment before the image data; 1
// when there is none.
int exif_orientation_of_jpeg(const uint8_t* data, size_t size);

// Whether the orientation swaps width and height (5 to 8).
constexpr bool orientation_swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }
