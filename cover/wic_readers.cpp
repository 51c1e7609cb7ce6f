// PNG, JPEG and TIFF pictures through the Windows Imaging Component (WIC), which Windows has in
// place of the picture libraries. Each file is recognised by the same first bytes as elsewhere;
// the decoder of its format reads it from the picture's bytes (in memory or the open file)
// through a stream, and its frame is converted to 32-bit BGRA row by row. The orientation of TIFF
// files and of JPEG files' EXIF data is read and applied here, as WIC decoders may leave it out.
// Before a decoder sees a file, its header is read for the memory the decoder would take beside
// the picture (coefficients, strips or tiles, texts), and a file that asks for more than the
// readers elsewhere allow is refused as they refuse it.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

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

    // Reads go through a buffered stream from the position on, started again after a seek
    // elsewhere: WIC's PNG decoder reads a chunk's EXIF data a byte at a time, and a file read
    // for each byte made a 1 MiB chunk take 40 seconds under wine.
    HRESULT STDMETHODCALLTYPE Read(void* out, ULONG count, ULONG* read) override {
        if (!buffered_ || buffered_to_ != position_) {
            buffered_.reset();
            buffered_.emplace(bytes_, position_);
        }
        const std::size_t got = buffered_->Read(out, count);
        position_ += got;
        buffered_to_ = position_;
        if (read != nullptr) {
            *read = static_cast<ULONG>(got);
        }
        // A read that stops short of both the count and the end failed.
        if (got < count && position_ < bytes_.Size()) {
            return STG_E_READFAULT;
        }
        return got == count ? S_OK : S_FALSE;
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
    std::optional<PictureStream> buffered_;
    std::uint64_t buffered_to_ = 0;  // where the buffered stream stands
    ULONG references_ = 1;
};
#pragma GCC diagnostic pop

// What a file's header tells before any decoder sees it: the picture's size as stored, the depth
// it is held at (24 or 32; 0 for a file that is not read), the orientation value to apply to the
// decoded raster, and the memory its decoder would take for its own buffers beside the picture.
struct HeaderFacts {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int depth = 0;
    int orientation = kTopLeft;
    std::uint64_t working_bytes = 0;
};

// The bytes of a compressed text once inflated, from the stream's position through compressed
// bytes of it; counted no further than past most. What inflated before a fault in the data counts.
std::uint64_t InflatedBytes(PictureStream* stream, std::uint64_t compressed, std::uint64_t most) {
    struct Inflater {
        z_stream z{};
        bool started = inflateInit(&z) == Z_OK;
        ~Inflater() {
            if (started) {
                inflateEnd(&z);
            }
        }
    } inflater;
    z_stream& z = inflater.z;
    constexpr std::size_t kPiece = 64 * 1024;
    std::vector<std::uint8_t> in(kPiece);
    std::vector<std::uint8_t> out(kPiece);
    std::uint64_t total = 0;
    while (inflater.started && total <= most) {
        if (z.avail_in == 0) {
            const std::size_t got = stream->Read(
                in.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(compressed, in.size())));
            if (got == 0) {
                break;
            }
            compressed -= got;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(got);
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&z, Z_NO_FLUSH);
        total += out.size() - z.avail_out;
        if (status != Z_OK && !(status == Z_BUF_ERROR && z.avail_in == 0)) {
            break;
        }
    }
    return total;
}

// The memory a PNG decoder takes for a text chunk (tEXt, zTXt, iTXt) of length bytes, the stream
// standing at the start of its data: the chunk's bytes, and its text, inflated when the chunk
// holds it compressed (counted no further than past most).
std::uint64_t PngTextBytes(PictureStream* stream, const std::uint8_t* type, std::uint64_t length,
                           std::uint64_t most) {
    std::uint64_t left = length;
    const auto next_byte = [&](std::uint8_t* byte) {
        if (left == 0 || stream->Read(byte, 1) != 1) {
            return false;
        }
        --left;
        return true;
    };
    const auto past_zero = [&] {
        std::uint8_t byte = 1;
        while (byte != 0) {
            if (!next_byte(&byte)) {
                return false;
            }
        }
        return true;
    };
    // zTXt: keyword, zero, compression method, the text compressed. iTXt: keyword, zero,
    // compression flag and method, language tag, zero, translated keyword, zero, the text,
    // compressed when the flag is set.
    bool compressed = std::memcmp(type, "zTXt", 4) == 0;
    std::uint8_t flag = 0;
    std::uint8_t method = 0;
    if (compressed && (!past_zero() || !next_byte(&method))) {
        return length;
    }
    if (std::memcmp(type, "iTXt", 4) == 0) {
        if (!past_zero() || !next_byte(&flag) || !next_byte(&method) || !past_zero() ||
            !past_zero()) {
            return length;
        }
        compressed = flag != 0;
    }
    return length + (compressed ? InflatedBytes(stream, left, most) : length);
}

// PNG: the size from the header chunk, which comes first; alpha, as the readers elsewhere give it,
// when the colour type has an alpha channel (4, 6) or a transparency chunk comes before the image
// data. WIC's decoder takes every text chunk before the image data whole, its text inflated, and
// so the other chunks of any length that it knows: a suggested palette (sPLT) as entries of ten
// bytes made from six beside the chunk and a copy (about 4.5 times the chunk under wine), EXIF
// data, a calibration and a scale (eXIf, pCAL, sCAL) beside a copy (about twice). Those count as
// its working memory.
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
    }
    // Each chunk: its data's length, its type, the data, a 4-byte check.
    std::uint64_t chunk = 8;
    std::uint8_t start[8];
    while (facts.working_bytes <= kMaxCoverWorkingBytes &&
           file.ReadAt(start, sizeof start, static_cast<std::int64_t>(chunk)) == sizeof start) {
        const std::uint8_t* type = start + 4;
        const std::uint64_t length = LoadBE32(start);
        if (std::memcmp(type, "IDAT", 4) == 0) {
            break;
        }
        if (std::memcmp(type, "tRNS", 4) == 0) {
            facts.depth = 32;
        } else if (std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
                   std::memcmp(type, "iTXt", 4) == 0) {
            PictureStream data(file, chunk + 8);
            facts.working_bytes +=
                PngTextBytes(&data, type, length, kMaxCoverWorkingBytes - facts.working_bytes);
        } else if (std::memcmp(type, "sPLT", 4) == 0) {
            facts.working_bytes += 5 * length;
        } else if (std::memcmp(type, "eXIf", 4) == 0 || std::memcmp(type, "pCAL", 4) == 0 ||
                   std::memcmp(type, "sCAL", 4) == 0) {
            facts.working_bytes += 2 * length;
        }
        chunk += 12 + length;
    }
    return facts;
}

// JPEG: the segments before the first scan give the size (the frame header), the orientation
// (the EXIF data of the first APP1 segment) and whether the decoder keeps the coefficients of the
// whole picture: it does for a progressive frame, and for a frame whose first scan holds fewer
// components than the frame, as the others follow in scans of their own. None without a frame
// header.
HeaderFacts JpegHeader(const PictureBytes& file) {
    constexpr std::uint8_t kApp1 = 0xE1;
    constexpr std::uint8_t kStartOfScan = 0xDA;
    constexpr std::uint8_t kEndOfImage = 0xD9;
    HeaderFacts facts;
    bool seen_app1 = false;
    bool progressive = false;
    std::vector<JpegSampling> components;
    PictureStream stream(file, 2);
    std::uint8_t byte = 0;
    while (stream.Read(&byte, 1) == 1 && byte == 0xFF) {
        do {  // fill bytes before the marker
            if (stream.Read(&byte, 1) != 1) {
                return facts;
            }
        } while (byte == 0xFF);
        if (byte == kEndOfImage) {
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
        // coding conditions); precision, height, width, the number of components, then three
        // bytes for each: its identifier, its sampling factors (horizontal in the high four
        // bits), its quantisation table. The progressive ones are C2, C6, CA and CE.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC && length >= 5) {
            facts.height = LoadBE16(segment + 1);
            facts.width = LoadBE16(segment + 3);
            facts.depth = 24;
            progressive = (marker & 0x03) == 0x02;
            components.clear();
            const std::size_t count = length >= 6 ? segment[5] : 0;
            for (std::size_t c = 0; c < count && 6 + 3 * c + 3 <= length; ++c) {
                const std::uint8_t factors = segment[6 + 3 * c + 1];
                components.push_back({factors >> 4, factors & 0x0F});
            }
        } else if (marker == kStartOfScan) {
            // The number of components in the first scan comes first.
            if (progressive || (length >= 1 && segment[0] < components.size())) {
                facts.working_bytes =
                    JpegCoefficientBytes(static_cast<std::uint32_t>(facts.width),
                                         static_cast<std::uint32_t>(facts.height), components);
            }
            break;
        } else if (marker == kApp1 && !seen_app1) {
            seen_app1 = true;
            facts.orientation = ExifOrientation(FileBytes(segment, length));
        }
    }
    return facts;
}

// TIFF: the size, orientation and the buffer for one strip or tile from the first directory;
// always with alpha. Files in the old compressions are not read.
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
    return {*width, *height, 32, TiffOrientation(file), FirstDirectoryReadBuffer(file).value_or(0)};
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
        // A file whose decoder would take more than the working memory allowed for its own
        // buffers is refused before a decoder sees it, as the readers elsewhere refuse it.
        const HeaderFacts facts = format_.read_header(file_);
        if (facts.depth == 0 || facts.working_bytes > kMaxCoverWorkingBytes) {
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
        const platform::ComPtr<IWICImagingFactory> factory = MakeWicFactory();
        if (!factory ||
            FAILED(factory->CreateDecoder(*format_.container, nullptr,
                                          decoder_.ReleaseAndGetAddressOf())) ||
            FAILED(decoder_->Initialize(&stream_, WICDecodeMetadataCacheOnDemand)) ||
            FAILED(decoder_->GetFrame(0, frame_.ReleaseAndGetAddressOf())) ||
            FAILED(factory->CreateFormatConverter(bgra_.ReleaseAndGetAddressOf())) ||
            FAILED(bgra_->Initialize(frame_.Get(), *format_.bgra, WICBitmapDitherTypeNone, nullptr,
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
        if (!platform::JoinCom()) {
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
    platform::ComPtr<IWICBitmapDecoder> decoder_;
    platform::ComPtr<IWICBitmapFrameDecode> frame_;
    platform::ComPtr<IWICFormatConverter> bgra_;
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
