// The two pipelines, which qmvcrypt runs on the source it has opened: EncryptStream writes a
// sealed header and the source's bytes XORed with the password's keystream; DecryptStream writes
// a container's payload back in plain form. Both go in chunks of 262,140 bytes and report progress
// after every chunk. EncryptFile and DecryptFile run the same pipelines from paths and a password,
// for the tests and benchmarks that make and read containers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "container/drm_header.h"
#include "container/keystream.h"
#include "container/result_codes.h"
#include "platform/files.h"

namespace qmv {

class RotationRandom;

// 262,140 bytes (0x3FFFC, not 262,144) is the tool's own chunk. The progress line is redrawn, and
// Escape takes effect, once per chunk: the number of progress calls and the texts they show
// follow from this size, so it stays what it always was. The output bytes do not depend on it.
inline constexpr std::size_t kChunkSize = 262140;

// Called after every chunk with the payload bytes done and the total; the total is -1 when the
// source's size is not known before its end (a pipe). 0 goes on, anything else stops the
// pipeline after this chunk with kAbort. An empty callback never stops it.
using ProgressCallback = std::function<std::int32_t(std::int64_t done, std::int64_t total)>;

// Why a pipeline gave kFail, for its caller to explain to the user.
struct PipelineFailure {
    enum class Step {
        kNone,
        kNoMemory,        // the chunk buffer or the cryption buffer could not be had
        kOpenSource,      // path is the source
        kReadSource,      // a read failed (error set), or the source ended early (error 0)
        kCreateTarget,    // path is the target: it cannot be created or put in place
        kTargetIsSource,  // the target is the source file itself, by whatever path or link
        kWriteTarget,     // a write or the closing of the target failed (a full disk)
    };
    Step step = Step::kNone;
    std::string path;
    int error = 0;  // the system's error code; 0 when no system call failed
};

// What a pipeline does with an existing file of the target's name. Either way the output is
// written under a name of its own beside the target and takes the target's name only once the
// run has succeeded; a failed or aborted run leaves a file there as it was.
enum class TargetRule {
    kReplace,    // the complete output replaces it (never the source itself)
    kCreateNew,  // leaves it alone: the target cannot be created, also when one appears meanwhile
};

// The files of one pipeline run. The source is open and stands where its payload starts (a pipe
// cannot be rewound: the caller has read whatever comes before the payload). The target is
// opened by the pipeline under target_rule, or given open in target_file (standard output),
// target_path then only naming it. A device, a FIFO or a terminal under target_path is written
// directly, as are target_file's.
struct PipelineFiles {
    platform::File* source = nullptr;
    std::string source_path;
    std::string target_path;
    TargetRule target_rule = TargetRule::kReplace;
    platform::File* target_file = nullptr;
};

// Writes header and then the whole source, enciphered with keys (the password's key tables), to
// the target. A source of unknown size (a pipe) is read once, to its end. Returns kOk, kAbort, or
// kFail with failure filled in (when given); no keys count as memory that could not be had. After
// an abort or a failure no output stands under the target's name, except what was written to a
// target that is written directly.
PipelineResult EncryptStream(PipelineFiles& files, const DRMHeader& header,
                             const CryptionBuffer* keys, const ProgressCallback& progress,
                             PipelineFailure* failure = nullptr);

// Writes the rest of the source, the payload of a container whose header has been read from it,
// deciphered with keys to the target. Same results as EncryptStream.
PipelineResult DecryptStream(PipelineFiles& files, const CryptionBuffer* keys,
                             const ProgressCallback& progress, PipelineFailure* failure = nullptr);

// EncryptStream of the file at source to a target replaced at target, with the key tables of
// password drawn from random. kFail without a header.
PipelineResult EncryptFile(const std::string& source, const std::string& target,
                           const std::string& password, const DRMHeader* header,
                           RotationRandom& random, const ProgressCallback& progress,
                           PipelineFailure* failure = nullptr);

// Writes the payload of the container source, deciphered, to target. The header is skipped, not
// checked: ReadDRMHeader verifies it first. A source shorter than the header gives kFail and
// creates no target.
PipelineResult DecryptFile(const std::string& source, const std::string& target,
                           const std::string& password, RotationRandom& random,
                           const ProgressCallback& progress, PipelineFailure* failure = nullptr);

}  // namespace qmv
