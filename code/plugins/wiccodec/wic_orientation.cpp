// The EXIF orientation of a frame: for JPEG and TIFF read from the file's own structure by the
// shared EXIF reader (exact, and safe on cut files, where some decoders' metadata readers are
// not), for every other format asked of the frame's metadata query reader as the photo property
// (HEIF, WebP, camera raw and JPEG XR decoders answer it). Only reads; never turns pixels.
#include "exif.h"
#include "wiccodec.h"

int wic_orientation_of_frame(WicSession* session, IWICBitmapFrameDecode* frame) {
    if (IsEqualGUID(session->container, GUID_ContainerFormatJpeg))
        return exif_orientation_of_jpeg(session->data, (size_t)session->size);
    if (IsEqualGUID(session->container, GUID_ContainerFormatTiff))
        return exif_orientation_of_tiff(session->data, (size_t)session->size);
    ComRef<IWICMetadataQueryReader> reader;
    uint32_t value = 0;
    if (FAILED(frame->GetMetadataQueryReader(reader.out())) ||
        !wic_query_number(reader.p, L"System.Photo.Orientation", &value))
        return ORIENT_NONE;
    return value >= 1 && value <= 8 ? (int)value : ORIENT_NONE;
}
