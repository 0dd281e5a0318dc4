// stb_image_write compiled once for the catalogue tests, which make their real image fixtures
// with it. Writing to memory only: no file functions are used.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
