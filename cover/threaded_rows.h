// Decoding a picture's rows on a thread of its own while the calling thread takes them in, so
// that a decoder and the scaling that consumes its rows work at the same time.
#pragma once

#include <cstddef>

#include "cover/cover_image.h"

namespace qmv {

// The rows of source, each row_bytes long, sent from a second thread: source decodes there into
// a small ring of rows, and the sink takes them on the calling thread in the same order, with the
// same bytes, as it would from source itself. Without a second thread or memory for the ring,
// source sends its rows to the sink directly.
class DecodingThreadRows final : public CoverRowSource {
public:
    DecodingThreadRows(CoverRowSource* source, std::size_t row_bytes)
        : source_(source), row_bytes_(row_bytes) {}
    void SendRows(CoverRowSink* sink) override;

private:
    CoverRowSource* source_;
    std::size_t row_bytes_;
};

}  // namespace qmv
