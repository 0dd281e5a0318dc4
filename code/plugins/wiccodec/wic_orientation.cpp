// The EXIF orientation of a frame: asked of the frame's metadata query reader (the photo
// property, which every decoder that reads EXIF answers, then the EXIF paths of JPEG and TIFF),
// and where the reader has none (decoders without metadata support), read from the file's own
// JPEG or TIFF structure by the shared EXIF reader. Only reads; never turns pixels.
#include "exif.h"
#include "wiccodec.h"

namespace {

constexpr const wchar_t* ORIENTATION_QUERIES[] = {
    L"System.Photo.Orientation",
    L"/app1/ifd/{ushort=274}",  // JPEG
    L"/ifd/{ushort=274}",       // TIFF
};

}  // namespace

int wic_orientation_of_frame(WicSession* session, IWICBitmapFrameDecode* frame) {
    ComRef<IWICMetadataQueryReader> reader;
    if (SUCCEEDED(frame->GetMetadataQueryReader(reader.out()))) {
        for (const wchar_t* query : ORIENTATION_QUERIES) {
            uint32_t value = 0;
            if (wic_query_number(reader.p, query, &value)) return value >= 1 && value <= 8 ? (int)value : ORIENT_NONE;
        }
    }
    if (IsEqualGUID(session->container, GUID_ContainerFormatJpeg))
        return exif_orientation_of_jpeg(session->data, (size_t)session->size);
    if (IsEqualGUID(session->container, GUID_ContainerFormatTiff))
        return exif_orientation_of_tiff(session->data, (size_t)session->size);
    return ORIENT_NONE;
}
