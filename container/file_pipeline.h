// The two pipelines: EncryptFile writes a sealed header and the source's bytes XORed with the
// password's keystream; DecryptFile writes a container's payload back in plain form. Both go in
// chunks of 262,140 bytes and report progress after every chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "container/drm_header.h"
#include "container/result_codes.h"

namespace qmv {

inline constexpr std::size_t kChunkSize = 262140;

// Called after every chunk with the payload bytes done and the total; 0 goes on, anything else
// stops the pipeline after this chunk with E_ABORT. An empty callback never stops it.
using ProgressCallback = std::function<std::int32_t(std::int64_t done, std::int64_t total)>;

// Writes header and then the enciphered source to target. Returns S_OK, E_ABORT, or E_FAIL when a
// buffer, a file or any read or write fails (a target that is the source itself included). The
// target keeps what was written before an abort or a failure.
HRESULT EncryptFile(const std::string& source, const std::string& target,
                    const std::string& password, const DRMHeader* header,
                    const ProgressCallback& progress);

// Writes the payload of the container source, deciphered, to target. The header is skipped, not
// checked: ReadDRMHeader verifies it first. Same results as EncryptFile; a source shorter than
// the header gives E_FAIL and creates no target.
HRESULT DecryptFile(const std::string& source, const std::string& target,
                    const std::string& password, const ProgressCallback& progress);

}  // namespace qmv
