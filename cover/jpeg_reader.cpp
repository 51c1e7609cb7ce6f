// JPEG pictures through libjpeg, which reads the file as it decodes. Colour and grey images
// come out as red, green and blue; four-component (CMYK and YCCK) images are converted here. The
// orientation in a file's EXIF data (what cameras and phones write instead of turning the
// pixels) is applied after decoding, so that the cover shows the picture as it is meant to be seen.
//
// libjpeg ends the process on an error unless its error_exit hook returns elsewhere: the hook
// below prints the message in libjpeg's own form and jumps back to the setjmp of the function
// that called into the library. Those functions hold no object with a destructor.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <vector>

// After the standard headers: jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include "cover/image_format_reader.h"
#include "cover/picture_bytes.h"
#include "cover/picture_orientation.h"
#include "cover/picture_signatures.h"
#include "platform/shared_library.h"

namespace qmv {
namespace {

// The functions of the library that this reader calls.
#define QMV_JPEG_FUNCTIONS(FUNCTION)      \
    FUNCTION(jpeg_calc_output_dimensions) \
    FUNCTION(jpeg_CreateDecompress)       \
    FUNCTION(jpeg_destroy_decompress)     \
    FUNCTION(jpeg_has_multiple_scans)     \
    FUNCTION(jpeg_read_header)            \
    FUNCTION(jpeg_read_scanlines)         \
    FUNCTION(jpeg_resync_to_restart)      \
    FUNCTION(jpeg_save_markers)           \
    FUNCTION(jpeg_start_decompress)       \
    FUNCTION(jpeg_std_error)
QMV_LIBRARY_FUNCTIONS(JpegFunctions, QMV_JPEG_FUNCTIONS);

// Loaded when the first picture of the format is read; null when the library cannot be had.
const JpegFunctions* Jpeg() {
    return platform::LoadFunctionsOnce<JpegFunctions>(QMV_LIBJPEG_SONAME);
}

// Progressive files with ever more scans could keep the decoder busy without end; real pictures
// have a few dozen at most.
constexpr int kMaxScans = 500;
// Memory libjpeg may take for its own buffers; files that need more (the whole-image
// coefficients of progressive files) are refused by the recognition test before it is taken.
constexpr auto kMaxDecoderMemory = static_cast<long>(kMaxCoverWorkingBytes);
constexpr unsigned kExifMarker = JPEG_APP0 + 1;

struct ErrorHook {
    jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is a pointer to the hook
    std::jmp_buf jump;
};

void ReturnOnError(j_common_ptr info) {
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<ErrorHook*>(info->err)->jump, 1);
}

void LimitScans(j_common_ptr info) {
    if (info->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        std::longjmp(reinterpret_cast<ErrorHook*>(info->err)->jump, 1);
    }
}

// libjpeg's source manager over the picture's stream.
struct StreamSource {
    jpeg_source_mgr manager;  // first, so libjpeg's pointer to it is a pointer to the source
    PictureStream* stream;
};

// What a file that ends early is given: an end-of-image marker, so that libjpeg warns and keeps
// the rows it has.
constexpr JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};

void StartSource(j_decompress_ptr /*info*/) {}

boolean FillSource(j_decompress_ptr info) {
    auto* source = reinterpret_cast<StreamSource*>(info->src);
    FileBytes next = source->stream->Next();
    if (next.empty()) {
        WARNMS(info, JWRN_JPEG_EOF);
        next = kEndOfImage;
    }
    source->manager.next_input_byte = next.data();
    source->manager.bytes_in_buffer = next.size();
    return TRUE;
}

void SkipSource(j_decompress_ptr info, long count) {
    jpeg_source_mgr* source = info->src;
    if (count <= 0) {
        return;
    }
    while (static_cast<unsigned long>(count) > source->bytes_in_buffer) {
        count -= static_cast<long>(source->bytes_in_buffer);
        FillSource(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void EndSource(j_decompress_ptr /*info*/) {}

bool IsFourComponent(J_COLOR_SPACE space) {
    return space == JCS_CMYK || space == JCS_YCCK;
}

// The memory libjpeg takes for whole-image coefficient arrays: files of several scans
// (progressive ones above all) keep every coefficient of the picture until the last scan.
std::uint64_t CoefficientBytes(jpeg_decompress_struct* info) {
    if (!Jpeg()->jpeg_has_multiple_scans(info)) {
        return 0;
    }
    std::vector<JpegSampling> components;
    for (int c = 0; c < info->num_components; ++c) {
        components.push_back({info->comp_info[c].h_samp_factor, info->comp_info[c].v_samp_factor});
    }
    return JpegCoefficientBytes(info->image_width, info->image_height, components);
}

// The orientation of the EXIF data in the first APP1 segment that libjpeg saved; 1 when there is
// none.
int SavedExifOrientation(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr;
         marker = marker->next) {
        if (marker->marker == kExifMarker) {
            return ExifOrientation(FileBytes(marker->data, marker->data_length));
        }
    }
    return kTopLeft;
}

bool ReadJpegHeader(jpeg_decompress_struct* info, ErrorHook* hook, jpeg_progress_mgr* progress,
                    StreamSource* source) {
    if (setjmp(hook->jump) != 0) {
        return false;
    }
    // jpeg_create_decompress, through the looked-up function: clears everything but the error
    // manager.
    Jpeg()->jpeg_CreateDecompress(info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    info->mem->max_memory_to_use = kMaxDecoderMemory;
    info->progress = progress;
    source->manager = {
        nullptr, 0, StartSource, FillSource, SkipSource, Jpeg()->jpeg_resync_to_restart, EndSource};
    info->src = &source->manager;
    Jpeg()->jpeg_save_markers(info, kExifMarker, 0xFFFF);
    if (Jpeg()->jpeg_read_header(info, TRUE) != JPEG_HEADER_OK ||
        CoefficientBytes(info) > kMaxCoverWorkingBytes) {
        return false;
    }
    info->out_color_space = IsFourComponent(info->jpeg_color_space) ? JCS_CMYK : JCS_RGB;
    Jpeg()->jpeg_calc_output_dimensions(info);
    return true;
}

// Turns a row of CMYK samples into red, green and blue. Adobe's files store the inks inverted.
void ConvertCmykRow(const JSAMPLE* cmyk, std::uint8_t* rgb, int width, bool inverted) {
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const unsigned k = inverted ? cmyk[3] : 255U - cmyk[3];
        for (int i = 0; i < 3; ++i) {
            const unsigned ink = inverted ? cmyk[i] : 255U - cmyk[i];
            rgb[i] = static_cast<std::uint8_t>((ink * k + 127) / 255);
        }
    }
}

// Starts decompressing. A file of several scans is read to its end here, the markers between
// its scans included; a file of one scan is read no further than its scan's start. False when
// libjpeg reports an error.
bool StartJpeg(jpeg_decompress_struct* info, ErrorHook* hook) {
    if (setjmp(hook->jump) != 0) {
        return false;
    }
    Jpeg()->jpeg_start_decompress(info);
    return true;
}

void ReadScanlines(jpeg_decompress_struct* info, CoverRowSink* rows, JSAMPLE* cmyk_row) {
    while (info->output_scanline < info->output_height) {
        std::uint8_t* row = rows->RowBuffer();
        JSAMPROW target = cmyk_row != nullptr ? cmyk_row : row;
        if (Jpeg()->jpeg_read_scanlines(info, &target, 1) != 1) {
            break;
        }
        if (cmyk_row != nullptr) {
            ConvertCmykRow(cmyk_row, row, static_cast<int>(info->output_width),
                           info->saw_Adobe_marker != 0);
        }
        rows->AddRow(row);
    }
}

bool ReadJpegPixels(jpeg_decompress_struct* info, ErrorHook* hook, CoverRowSink* rows,
                    JSAMPLE* cmyk_row) {
    if (setjmp(hook->jump) != 0) {
        return false;
    }
    ReadScanlines(info, rows, cmyk_row);
    return true;
}

class JpegReader final : public ImageFormatReader, CoverRowSource {
public:
    explicit JpegReader(const PictureBytes& file) : stream_(file) {}
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    ~JpegReader() override {
        if (loaded_) {
            Jpeg()->jpeg_destroy_decompress(&info_);
        }
    }

    bool Recognise(FileBytes head, PictureFormat* format) override {
        if (!HasJpegSignature(head) || Jpeg() == nullptr) {
            return false;
        }
        loaded_ = true;
        info_.err = Jpeg()->jpeg_std_error(&hook_.manager);
        hook_.manager.error_exit = ReturnOnError;
        progress_.progress_monitor = LimitScans;
        if (!ReadJpegHeader(&info_, &hook_, &progress_, &source_)) {
            return false;
        }
        format->width = info_.output_width;
        format->height = info_.output_height;
        format->depth = 24;
        return true;
    }

    void Decode(CoverImage* picture) override {
        PictureRowSink rows(picture);
        SendRows(&rows);
        OrientCoverImage(picture, SavedExifOrientation(info_));
    }

    // Only a picture seen as stored comes row by row. The orientation is taken from the markers
    // read once decompressing has started, which for a file of several scans are all of them:
    // the same markers that Decode finds after the last row.
    CoverRowSource* RowSource() override {
        return Start() && SavedExifOrientation(info_) == kTopLeft ? this : nullptr;
    }

    void SendRows(CoverRowSink* rows) override {
        if (!Start()) {
            return;
        }
        ZeroedBytes cmyk_row;
        if (info_.out_color_space == JCS_CMYK) {
            cmyk_row = AllocateZeroedBytes(static_cast<std::size_t>(info_.output_width) * 4);
            if (!cmyk_row) {
                return;
            }
        }
        ReadJpegPixels(&info_, &hook_, rows, cmyk_row.get());
    }

private:
    // Starts decompressing once; false when that failed, and the picture stays black.
    bool Start() {
        if (start_ == StartState::kNotYet) {
            start_ = StartJpeg(&info_, &hook_) ? StartState::kStarted : StartState::kFailed;
        }
        return start_ == StartState::kStarted;
    }

    enum class StartState { kNotYet, kStarted, kFailed };
    StartState start_ = StartState::kNotYet;
    jpeg_decompress_struct info_{};
    ErrorHook hook_{};
    jpeg_progress_mgr progress_{};
    PictureStream stream_;
    StreamSource source_{{}, &stream_};
    bool loaded_ = false;  // libjpeg is loaded: the structure is libjpeg's to free
};

}  // namespace

std::unique_ptr<ImageFormatReader> MakeJpegReader(const PictureBytes& file) {
    return std::make_unique<JpegReader>(file);
}

}  // namespace qmv
