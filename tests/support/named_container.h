// A container made for a test: its header stores a chosen file name, and it is sealed and its
// payload enciphered for the password "pw", as qmvcrypt would have made it from that file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_order.h"
#include "container/drm_header.h"
#include "container/header_seal.h"
#include "container/keystream.h"
#include "container/rotation_random.h"
#include "platform/clock.h"

namespace qmv::testing {

// The container's bytes: the header storing name as its FileName, then payload enciphered; empty
// when memory for the header or the keys cannot be had.
inline std::vector<std::uint8_t> ContainerNamed(const std::u16string& name,
                                                std::string_view payload = {}) {
    auto header = AllocateDRMHeader();
    if (!header) {
        return {};
    }
    RotationRandom random;
    InitDRMHeader(header.get(), "x.avi", platform::SystemClock(), random);
    for (std::size_t i = 0; i < kFileNameUnits; ++i) {
        StoreLE16(&header->bytes[kFileNameOffset + 2 * i], i < name.size() ? name[i] : 0);
    }
    SetHeaderReservedWords(header.get());
    HeaderSeal(header.get(), "pw");
    const auto keys = BuildCryptionBuffer("pw", random);
    if (!keys) {
        return {};
    }
    std::vector<std::uint8_t> container(header->bytes.begin(), header->bytes.end());
    container.insert(container.end(), payload.begin(), payload.end());
    ApplyKeystream(container.data() + kHeaderSize, 0, *keys, payload.size());
    return container;
}

}  // namespace qmv::testing
