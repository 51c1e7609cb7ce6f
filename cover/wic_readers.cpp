// PNG, JPEG and TIFF pictures through the Windows Imaging Component (WIC), which Windows has in
// place of the picture libraries. Each file is recognised by the same first bytes as elsewhere;
// the decoder of its format reads it from the picture's bytes (in memory or the open file)
// through a stream, and its frame is converted to 32-bit BGRA row by row. The orientation of TIFF
// files and of JPEG files' EXIF data is read and applied here, as WIC decoders may leave it out.
#include <cstring>
#include <memory>

#include "common/byte_order.h"
#include "cover/image_format_reader.h"
#include "cover/picture_bytes.h"
#include "cover/picture_orientation.h"
#include "cover/picture_signatures.h"
#include "cover/tiff_directory.h"
#include "cover/wic.h"

namespace qmv {
namespace {

// The picture's bytes as a read-only COM stream, for the decoders. It belongs to the reader,
// which outlives the decoder that holds references to it: the count is kept as COM asks, but the
// stream is never freed through it. COM interfaces have no destructor (an object is freed through
// Release, never through a pointer to its interface), which the warning for a base class without
// a virtual one cannot know.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class PictureBytesStream final : public IStream {
public:
    explicit PictureBytesStream(const PictureBytes& bytes) : bytes_(bytes) {}
    PictureBytesStream(const PictureBytesStream&) = delete;
    PictureBytesStream& operator=(const PictureBytesStream&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (id == IID_IUnknown || id == IID_ISequentialStream || id == IID_IStream) {
            *object = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    HRESULT STDMETHODCALLTYPE Read(void* out, ULONG count, ULONG* read) override {
        const std::int64_t got =
            position_ < bytes_.Size() ? bytes_.ReadAt(out, count, position_) : 0;
        if (read != nullptr) {
            *read = got > 0 ? static_cast<ULONG>(got) : 0;
        }
        if (got < 0) {
            return STG_E_READFAULT;
        }
        position_ += static_cast<std::uint64_t>(got);
        return static_cast<ULONG>(got) == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                   ULARGE_INTEGER* new_position) override {
        std::int64_t base = 0;
        if (origin == STREAM_SEEK_CUR) {
            base = static_cast<std::int64_t>(position_);
        } else if (origin == STREAM_SEEK_END) {
            base = static_cast<std::int64_t>(bytes_.Size());
        } else if (origin != STREAM_SEEK_SET) {
            return STG_E_INVALIDFUNCTION;
        }
        // Both are within a file of at most kMaxCoverFileBytes or a move of a 64-bit size.
        if (move.QuadPart < -base) {
            return STG_E_INVALIDFUNCTION;
        }
        position_ = static_cast<std::uint64_t>(base + move.QuadPart);
        if (new_position != nullptr) {
            new_position->QuadPart = position_;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* status, DWORD /*flags*/) override {
        if (status == nullptr) {
            return STG_E_INVALIDPOINTER;
        }
        *status = {};
        status->type = STGTY_STREAM;
        status->cbSize.QuadPart = bytes_.Size();
        status->grfMode = STGM_READ;
        return S_OK;
    }
    // The bytes are only ever read.
    HRESULT STDMETHODCALLTYPE Write(const void* /*data*/, ULONG /*count*/,
                                    ULONG* /*written*/) override {
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER /*size*/) override {
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* /*target*/, ULARGE_INTEGER /*count*/,
                                     ULARGE_INTEGER* /*read*/,
                                     ULARGE_INTEGER* /*written*/) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD /*flags*/) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER /*offset*/, ULARGE_INTEGER /*count*/,
                                         DWORD /*type*/) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER /*offset*/, ULARGE_INTEGER /*count*/,
                                           DWORD /*type*/) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override {
        if (copy != nullptr) {
            *copy = nullptr;
        }
        return E_NOTIMPL;
    }

private:
    const PictureBytes& bytes_;
    std::uint64_t position_ = 0;
    ULONG references_ = 1;
};
#pragma GCC diagnostic pop

// What a file's header tells before any decoder sees it: the picture's size as stored, the depth
// it is held at (24 or 32; 0 for a file that is not read) and the orientation value to apply to
// the decoded raster.
struct HeaderFacts {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int depth = 0;
    int orientation = kTopLeft;
};

// PNG: the size from the header chunk, which comes first; alpha, as the readers elsewhere give it,
// when the colour type has an alpha channel (4, 6) or a transparency chunk comes before the image
// data.
HeaderFacts PngHeader(const PictureBytes& file) {
    std::uint8_t header[8 + 8 + 13];
    if (file.ReadAt(header, sizeof header, 0) != sizeof header ||
        std::memcmp(header + 12, "IHDR", 4) != 0) {
        return {};
    }
    HeaderFacts facts{LoadBE32(header + 16), LoadBE32(header + 20), 24, kTopLeft};
    const std::uint8_t colour_type = header[25];
    if (colour_type == 4 || colour_type == 6) {
        facts.depth = 32;
        return facts;
    }
    // Each chunk: its data's length, its type, the data, a 4-byte check.
    std::uint64_t chunk = 8;
    std::uint8_t start[8];
    while (file.ReadAt(start, sizeof start, chunk) == sizeof start) {
        if (std::memcmp(start + 4, "tRNS", 4) == 0) {
            facts.depth = 32;
            break;
        }
        if (std::memcmp(start + 4, "IDAT", 4) == 0) {
            break;
        }
        chunk += 12 + std::uint64_t{LoadBE32(start)};
    }
    return facts;
}

// JPEG: the segments before the first scan give the size (the frame header) and the orientation
// (the EXIF data of the first APP1 segment); none without a frame header.
HeaderFacts JpegHeader(const PictureBytes& file) {
    constexpr std::uint8_t kApp1 = 0xE1;
    constexpr std::uint8_t kStartOfScan = 0xDA;
    constexpr std::uint8_t kEndOfImage = 0xD9;
    HeaderFacts facts;
    bool seen_app1 = false;
    PictureStream stream(file, 2);
    std::uint8_t byte = 0;
    while (stream.Read(&byte, 1) == 1 && byte == 0xFF) {
        do {  // fill bytes before the marker
            if (stream.Read(&byte, 1) != 1) {
                return facts;
            }
        } while (byte == 0xFF);
        if (byte == kStartOfScan || byte == kEndOfImage) {
            break;
        }
        if (byte == 0x01 || (byte >= 0xD0 && byte <= 0xD7)) {
            continue;  // markers without a segment
        }
        const std::uint8_t marker = byte;
        std::uint8_t length_bytes[2];
        if (stream.Read(length_bytes, 2) != 2 || LoadBE16(length_bytes) < 2) {
            break;
        }
        const std::size_t length = LoadBE16(length_bytes) - 2U;
        std::uint8_t segment[0xFFFF];
        if (stream.Read(segment, length) != length) {
            break;
        }
        // Frame headers: C0 to CF but for C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding conditions); precision, height, width.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC && length >= 5) {
            facts.height = LoadBE16(segment + 1);
            facts.width = LoadBE16(segment + 3);
            facts.depth = 24;
        } else if (marker == kApp1 && !seen_app1) {
            seen_app1 = true;
            facts.orientation = ExifOrientation(FileBytes(segment, length));
        }
    }
    return facts;
}

// TIFF: the size and orientation from the first directory; always with alpha. Files in the old
// compressions are not read.
HeaderFacts TiffHeader(const PictureBytes& file) {
    constexpr std::uint16_t kWidthTag = 256;
    constexpr std::uint16_t kHeightTag = 257;
    constexpr std::uint16_t kCompressionTag = 259;
    constexpr std::uint16_t kNoCompression = 1;
    const std::optional<std::uint32_t> width = FirstDirectoryNumber(file, kWidthTag);
    const std::optional<std::uint32_t> height = FirstDirectoryNumber(file, kHeightTag);
    if (!width || !height ||
        IsRefusedTiffCompression(
            FirstDirectoryShort(file, kCompressionTag).value_or(kNoCompression))) {
        return {};
    }
    return {*width, *height, 32, TiffOrientation(file)};
}

// What sets one format apart: how its files begin, what its header tells, the decoder WIC has for
// it, and the form of BGRA its pixels are converted to.
struct WicFormat {
    bool (*has_signature)(FileBytes head);
    HeaderFacts (*read_header)(const PictureBytes& file);
    const GUID* container;
    const GUID* bgra;  // 32-bit BGRA, with colours multiplied by alpha or not
};

constexpr WicFormat kPng = {HasPngSignature, PngHeader, &GUID_ContainerFormatPng,
                            &GUID_WICPixelFormat32bppBGRA};
constexpr WicFormat kJpeg = {HasJpegSignature, JpegHeader, &GUID_ContainerFormatJpeg,
                             &GUID_WICPixelFormat32bppBGRA};
// TIFF colours come multiplied by alpha, as a TIFF file with associated alpha stores them and as
// the TIFF readers elsewhere give every file with alpha.
constexpr WicFormat kTiff = {HasTiffSignature, TiffHeader, &GUID_ContainerFormatTiff,
                             &GUID_WICPixelFormat32bppPBGRA};

class WicReader final : public ImageFormatReader, CoverRowSource {
public:
    WicReader(const PictureBytes& file, const WicFormat& format)
        : file_(file), format_(format), stream_(file) {}

    bool Recognise(FileBytes head, PictureFormat* format) override {
        if (!format_.has_signature(head)) {
            return false;
        }
        const HeaderFacts facts = format_.read_header(file_);
        if (facts.depth == 0) {
            return false;
        }
        format->width = facts.width;
        format->height = facts.height;
        format->depth = facts.depth;
        // A picture beyond the limits is refused before a decoder sees the file, which it might
        // take whole into memory while it opens it.
        if (!CoverImageFits(facts.width, facts.height, facts.depth)) {
            return true;
        }
        IWICImagingFactory* factory = ThisThreadFactory();
        if (factory == nullptr ||
            FAILED(factory->CreateDecoder(*format_.container, nullptr, decoder_.Put())) ||
            FAILED(decoder_->Initialize(&stream_, WICDecodeMetadataCacheOnDemand)) ||
            FAILED(decoder_->GetFrame(0, frame_.Put())) ||
            FAILED(factory->CreateFormatConverter(bgra_.Put())) ||
            FAILED(bgra_->Initialize(frame_.get(), *format_.bgra, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeCustom)) ||
            FAILED(bgra_->GetSize(&width_, &height_))) {
            return false;
        }
        depth_ = facts.depth;
        orientation_ = facts.orientation;
        format->width = width_;
        format->height = height_;
        return true;
    }

    void Decode(CoverImage* picture) override {
        PictureRowSink rows(picture);
        SendRows(&rows);
        OrientCoverImage(picture, orientation_);
    }

    // Only a picture seen as stored comes row by row.
    CoverRowSource* RowSource() override { return orientation_ == kTopLeft ? this : nullptr; }

    // Converts the frame one row at a time; a row the decoder cannot give ends the picture, and
    // the rows below it stay black.
    void SendRows(CoverRowSink* rows) override {
        // COM on this thread, which may be the decoding thread rather than the one that made
        // the decoder.
        if (ThisThreadFactory() == nullptr) {
            return;
        }
        const UINT stride = width_ * 4;
        ZeroedBytes bgra = AllocateZeroedBytes(stride);
        if (!bgra) {
            return;
        }
        for (UINT y = 0; y < height_; ++y) {
            const WICRect row_area = {0, static_cast<INT>(y), static_cast<INT>(width_), 1};
            if (FAILED(bgra_->CopyPixels(&row_area, stride, stride, bgra.get()))) {
                return;
            }
            std::uint8_t* const row = rows->RowBuffer();
            const std::uint8_t* from = bgra.get();
            std::uint8_t* to = row;
            const std::size_t bytes = static_cast<std::size_t>(depth_ / 8);
            for (UINT x = 0; x < width_; ++x, from += 4, to += bytes) {
                to[0] = from[2];
                to[1] = from[1];
                to[2] = from[0];
                if (bytes == 4) {
                    to[3] = from[3];
                }
            }
            rows->AddRow(row);
        }
    }

private:
    const PictureBytes& file_;
    const WicFormat& format_;
    // Declared before the objects that hold references to it, so that it goes last.
    PictureBytesStream stream_;
    ComRef<IWICBitmapDecoder> decoder_;
    ComRef<IWICBitmapFrameDecode> frame_;
    ComRef<IWICFormatConverter> bgra_;
    UINT width_ = 0;
    UINT height_ = 0;
    int depth_ = 0;
    int orientation_ = kTopLeft;
};

}  // namespace

std::unique_ptr<ImageFormatReader> MakePngReader(const PictureBytes& file) {
    return std::make_unique<WicReader>(file, kPng);
}

std::unique_ptr<ImageFormatReader> MakeJpegReader(const PictureBytes& file) {
    return std::make_unique<WicReader>(file, kJpeg);
}

std::unique_ptr<ImageFormatReader> MakeTiffReader(const PictureBytes& file) {
    return std::make_unique<WicReader>(file, kTiff);
}

}  // namespace qmv
