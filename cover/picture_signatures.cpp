#include "cover/picture_signatures.h"

#include <algorithm>
#include <array>

namespace qmv {

bool HasPngSignature(FileBytes head) {
    static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                               '\r', '\n', 0x1A, '\n'};
    return head.size() >= kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), head.begin());
}

bool HasJpegSignature(FileBytes head) {
    return head.size() > 2 && head[0] == 0xFF && head[1] == 0xD8;
}

bool HasTiffSignature(FileBytes head) {
    if (head.size() < 4) {
        return false;
    }
    if (head[0] == 'I' && head[1] == 'I') {
        return head[3] == 0 && (head[2] == 42 || head[2] == 43);
    }
    if (head[0] == 'M' && head[1] == 'M') {
        return head[2] == 0 && (head[3] == 42 || head[3] == 43);
    }
    return false;
}

bool IsRefusedTiffCompression(std::uint16_t compression) {
    constexpr std::uint16_t kOldJpegCompression = 6;
    constexpr std::uint16_t kOldDeflateCompression = 32946;
    return compression == kOldJpegCompression || compression == kOldDeflateCompression;
}

}  // namespace qmv
