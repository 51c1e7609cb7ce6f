/*
 * Builds key material from a password, checks a container's header against it and deciphers
 * payload bytes in the caller's buffer. Open has to succeed before ReadAt returns data, since it
 * stores the file, keys and payload size that ReadAt uses. ReadAt changes none of that state, and
 * the keys are held as shared const data, so several readers can use one set.
 */
#include "container/random_access_reader.h"

#include <algorithm>
#include <utility>

#include "container/password_digest.h"
#include "container/rotation_random.h"

namespace qmv {

std::shared_ptr<const PasswordKeys> BuildPasswordKeys(std::string_view password,
                                                      RotationRandom& random) {
    std::optional<CryptionBuffer> tables = BuildCryptionBuffer(password, random);
    if (!tables) {
        return nullptr;
    }
    auto keys = std::make_shared<PasswordKeys>();
    keys->check = PasswordCheck(password);
    keys->tables = std::move(*tables);
    return keys;
}

DRMStatus RandomAccessReader::Open(const std::string& path,
                                   std::shared_ptr<const PasswordKeys> keys) {
    *this = RandomAccessReader();
    auto header = AllocateDRMHeader();
    if (!keys || !header) {
        return DRM_ERROR_FAIL;
    }
    platform::File file = platform::File::OpenForReading(path);
    if (!file.IsOpen()) {
        return DRM_ERROR_INVALIDFILE;
    }
    const std::int64_t size = file.Size();
    // A header cut short is checked as the zero-filled record it leaves, like the header reader
    // does, and so in practice fails the seal.
    if (size < 0 || file.ReadAt(header->bytes.data(), kHeaderSize, 0) < 0) {
        return DRM_ERROR_INVALIDFILE;
    }
    if (const DRMStatus status = CheckDRMHeader(*header, keys->check); status != DRM_OK) {
        return status;
    }
    // Members are set only once the header has passed, so every earlier return leaves the reader
    // closed by the reset at the top.
    file_ = std::move(file);
    keys_ = std::move(keys);
    // A file shorter than the header would give a negative size; it counts as an empty payload.
    payload_size_ = std::max<std::int64_t>(size - static_cast<std::int64_t>(kHeaderSize), 0);
    fields_ = ParseHeaderFields(*header);
    return DRM_OK;
}

DRMStatus RandomAccessReader::Open(const std::string& path, std::string_view password) {
    RotationRandom random;
    std::shared_ptr<const PasswordKeys> keys = BuildPasswordKeys(password, random);
    if (!keys) {
        *this = RandomAccessReader();
        return DRM_ERROR_FAIL;
    }
    return Open(path, std::move(keys));
}

std::int64_t RandomAccessReader::ReadAt(void* data, std::size_t count,
                                        std::int64_t position) const {
    if (!IsOpen() || position < 0) {
        return -1;
    }
    if (position >= payload_size_) {
        return 0;
    }
    // Clamps to what is left: with a payload of 100 bytes, position 90 and count 64, wanted is 10.
    // The checks above keep the difference positive, so the unsigned cast cannot wrap.
    const auto wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(payload_size_ - position)));
    const std::int64_t got =
        file_.ReadAt(data, wanted, static_cast<std::int64_t>(kHeaderSize) + position);
    // The keystream takes the payload position, not the file offset, and covers only the bytes
    // read; a got of -1 cast to size_t would be a huge length.
    if (got > 0) {
        ApplyKeystream(static_cast<std::uint8_t*>(data), position, keys_->tables,
                       static_cast<std::size_t>(got));
    }
    return got;
}

}  // namespace qmv
