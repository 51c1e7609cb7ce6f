// Inside the cover library: the interface that every picture format's reader implements, and the
// one way a reader is made and used. Each reader reads its file piece by piece as it decodes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "cover/cover_image.h"
#include "cover/picture_bytes.h"

namespace qmv {

// What a reader's recognition test reports: the size of the picture and the depth (24 or 32) at
// which it will be held.
struct PictureFormat {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int depth = 0;
};

// A reader for one picture file format, made on the file's bytes. Recognise looks at the file's
// first bytes (and what else it needs) and, when it is in the reader's format, reports the
// picture's format; Decode then fills a black picture of that format as far as the file allows. A
// reader that can also give the picture row by row while it decodes, from the top as the picture is
// seen, offers that through RowSource after Recognise, so that the picture can be scaled without
// being held whole. The destructor releases what all of them kept.
class ImageFormatReader {
public:
    virtual ~ImageFormatReader() = default;
    virtual bool Recognise(FileBytes head, PictureFormat* format) = 0;
    virtual void Decode(CoverImage* picture) = 0;
    // The rows as they decode, or none when this file's picture can only be had whole. Either
    // the rows or Decode is used, once.
    virtual CoverRowSource* RowSource() { return nullptr; }
};

// Puts rows into a picture, from the top; after the last row it starts again at the top, for
// decoders that go over the picture more than once (interlaced files). A row given out for the
// second time holds what the first time left in it.
class PictureRowSink final : public CoverRowSink {
public:
    explicit PictureRowSink(CoverImage* picture) : picture_(picture) {}
    std::uint8_t* RowBuffer() override { return picture_->Row(next_); }
    void AddRow(const std::uint8_t* /*row*/) override { next_ = (next_ + 1) % picture_->height; }

private:
    CoverImage* picture_;
    int next_ = 0;
};

// The size a picture is wanted at: width 0 for the picture as it is, else a copy scaled to width
// by height as ScaledCoverImage scales it, rows_made being told as its rows are made.
struct WantedSize {
    int width = 0;
    int height = 0;
    ScaledRowsMade rows_made;
};

// The outcome of trying one format: whether the file is in it, whether the picture loaded (it is
// within the limits and memory for it could be had), and the picture at the wanted size (none
// when it did not load, or when memory for scaling it could not be had).
struct ReadResult {
    bool recognised = false;
    bool loaded = false;
    std::optional<CoverImage> picture;
};

// Makes the reader of one format on a file's bytes, which outlive the reader.
using ImageFormatReaderMaker = std::unique_ptr<ImageFormatReader> (*)(const PictureBytes& file);

// The readers of the picture formats, one maker each, in the order the loader tries them.
std::unique_ptr<ImageFormatReader> MakeBitmapReader(const PictureBytes& file);
std::unique_ptr<ImageFormatReader> MakeIconReader(const PictureBytes& file);
std::unique_ptr<ImageFormatReader> MakePngReader(const PictureBytes& file);
std::unique_ptr<ImageFormatReader> MakeJpegReader(const PictureBytes& file);
std::unique_ptr<ImageFormatReader> MakeJpeg2000Reader(const PictureBytes& file);
std::unique_ptr<ImageFormatReader> MakeTiffReader(const PictureBytes& file);
std::unique_ptr<ImageFormatReader> MakeTgaReader(const PictureBytes& file);

// The reader of the bitmap that an icon holds as one of its images: no file header, and colour
// rows stacked on a transparency mask in one bitmap of double height. Its picture is a 32-bit one
// whose alpha comes from the mask (or from the image's own alpha at 32 bits).
std::unique_ptr<ImageFormatReader> MakeIconBitmapReader(const PictureBytes& file);

// Makes the reader that make makes on file, runs its recognition test on the file's first bytes
// and, when it accepts, decodes the picture at the wanted size: row by row straight into the
// scaling when the reader gives rows, else whole and then scaled.
ReadResult ReadAs(ImageFormatReaderMaker make, const PictureBytes& file,
                  const WantedSize& size = {});

}  // namespace qmv
