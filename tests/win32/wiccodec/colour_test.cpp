// Embedded colour profiles (one that swaps red and green, in a PNG, a TIFF and a JPEG) through the
// system's colour transform to sRGB: where it converts, the picture is Little CMS's conversion
// (ImageMagick's for the PNG); where it passes pixels through, as Wine's does, the stored pixels,
// which still shows the colour path keeps channels, size and alpha intact.
#include <windows.h>
#include <wincodec.h>

#include "wic_test.h"

namespace {

// Whether this system's IWICColorTransform converts: one pixel through the swapping profile. A
// step that fails is a failure of the test's own.
bool system_transform_converts() {
    HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool converts = false;
    IWICImagingFactory* factory = nullptr;
    IWICBitmap* bitmap = nullptr;
    IWICColorContext *swap = nullptr, *srgb = nullptr;
    IWICColorTransform* transform = nullptr;
    BYTE pixel[4] = {20, 60, 200, 255}, converted[4] = {};  // B, G, R, A
    std::wstring profile;
    for (char c : fixture_path("swap.icc")) profile += (wchar_t)c;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   (void**)&factory)) &&
        SUCCEEDED(factory->CreateBitmapFromMemory(1, 1, GUID_WICPixelFormat32bppBGRA, 4, 4, pixel, &bitmap)) &&
        SUCCEEDED(factory->CreateColorContext(&swap)) && SUCCEEDED(swap->InitializeFromFilename(profile.c_str())) &&
        SUCCEEDED(factory->CreateColorContext(&srgb)) && SUCCEEDED(srgb->InitializeFromExifColorSpace(1)) &&
        SUCCEEDED(factory->CreateColorTransformer(&transform)) &&
        SUCCEEDED(transform->Initialize(bitmap, swap, srgb, GUID_WICPixelFormat32bppBGRA)) &&
        SUCCEEDED(transform->CopyPixels(nullptr, 4, 4, converted)))
        converts = converted[2] < 100 && converted[1] > 150;
    else
        ADD_FAILURE() << "the colour transform could not be tried on one pixel";
    IUnknown* held[] = {transform, srgb, swap, bitmap, factory};
    for (IUnknown* p : held)
        if (p) p->Release();
    if (SUCCEEDED(apartment)) CoUninitialize();
    return converts;
}

TEST(WicColour, EmbeddedProfilesGoThroughTheColourTransform) {
    const bool converts = system_transform_converts();
    std::cout << "this system's colour transform " << (converts ? "converts" : "passes pixels through unchanged") << "\n";
    struct Row {
        const char* file;
        const char* ext;
        const char* stored;
        const char* in_srgb;
        int tolerance;              // the JPEG reference was coded once more
        bool contexts_everywhere;   // Wine's JPEG decoder reports no colour contexts
    } rows[] = {
        {"profile.png", "png", "profile.png.ref.pam", "profile.png.srgb.pam", 1, true},
        {"profile.tif", "tif", "profile.tif.ref.pam", "profile.tif.srgb.pam", 1, true},
        {"profile.jpg", "jpg", "profile.jpg.ref.ppm", "profile.jpg.srgb.ppm", 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        DecodeResult result;
        std::string printed = printed_by([&] { result = wic_decode(row.ext, fixture(row.file)); });
        ASSERT_EQ(result.code, 0);
        ASSERT_EQ(result.frames.size(), 1u);
        EXPECT_TRUE(picture_near(result.frames[0], result.width, result.height,
                                 reference(converts ? row.in_srgb : row.stored), row.tolerance));
        if (row.contexts_everywhere) {
            EXPECT_NE(printed.find("colour transform to sRGB"), std::string::npos) << printed;
        }
    }
}

// Without an embedded profile nothing goes through the transform.
TEST(WicColour, PicturesWithoutAProfileAreLeftAlone) {
    std::string printed = printed_by([] { EXPECT_EQ(wic_decode("jpg", fixture("baseline.jpg")).code, 0); });
    EXPECT_EQ(printed.find("colour transform"), std::string::npos) << printed;
}

}  // namespace
