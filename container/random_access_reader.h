// Random access to a container's payload: open it once with a password, then read deciphered
// bytes at any payload position, from any number of threads at once, without writing anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "container/drm_header.h"
#include "container/header_fields.h"
#include "container/keystream.h"
#include "container/result_codes.h"
#include "platform/files.h"

namespace qmv {

// What a password contributes to opening containers: the check value that the header seal mixes
// in, and the key tables. Both depend on the password alone, so one set serves every container
// that the password opens; the password itself is no longer needed once they are built.
struct PasswordKeys {
    std::uint32_t check = 0;
    CryptionBuffer tables;
};

// Builds the keys of password, drawing from random (a generator of the caller's own, so that
// several threads can build keys at once); null when memory runs out. The digests computed on the
// way are wiped before it returns.
std::shared_ptr<const PasswordKeys> BuildPasswordKeys(std::string_view password,
                                                      RotationRandom& random);

class RandomAccessReader {
public:
    RandomAccessReader() = default;
    RandomAccessReader(RandomAccessReader&&) noexcept = default;
    RandomAccessReader& operator=(RandomAccessReader&&) noexcept = default;
    RandomAccessReader(const RandomAccessReader&) = delete;
    RandomAccessReader& operator=(const RandomAccessReader&) = delete;

    // Opens the container at path and checks its header against keys: DRM_OK,
    // DRM_ERROR_INVALIDFILE when it cannot be opened or read, DRM_ERROR_INVALDHEADER without the
    // magic, DRM_ERROR_INVALIDPASSWORD when the seal does not match (a header cut short
    // included), DRM_ERROR_FAIL without keys or memory. Any other status leaves the reader closed.
    DRMStatus Open(const std::string& path, std::shared_ptr<const PasswordKeys> keys);
    // The same with keys built from password for this container alone.
    DRMStatus Open(const std::string& path, std::string_view password);

    bool IsOpen() const { return file_.IsOpen(); }
    // The payload's size as the container's size showed it when it was opened.
    std::int64_t PayloadSize() const { return payload_size_; }
    const HeaderFields& Fields() const { return fields_; }

    // Reads up to count deciphered payload bytes from payload position on into data: the number
    // read, fewer only at the end of the payload (0 at or behind it), -1 on a read error, a
    // negative position or a closed reader. Safe to call from several threads at once.
    std::int64_t ReadAt(void* data, std::size_t count, std::int64_t position) const;

private:
    platform::File file_;
    std::shared_ptr<const PasswordKeys> keys_;
    std::int64_t payload_size_ = 0;
    HeaderFields fields_;
};

}  // namespace qmv
