#include "container/file_pipeline.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "container/chunk_read_ahead.h"
#include "container/keystream.h"

namespace qmv {
namespace {

using Step = PipelineFailure::Step;

// Records why the pipeline fails, when the caller asked to know, and gives kFail.
PipelineResult Fail(PipelineFailure* failure, Step step, const std::string& path, int error) {
    if (failure != nullptr) {
        *failure = {step, path, error};
    }
    return PipelineResult::kFail;
}

PipelineResult FailWithLastError(PipelineFailure* failure, Step step, const std::string& path) {
    return Fail(failure, step, path, platform::LastErrorCode());
}

// What a pipeline does before its chunk loop: the bytes the target gets ahead of the payload
// (the encrypt run's header; nothing when decrypting), and the source offset where the payload
// and so the reading start (0 when encrypting, behind the header when decrypting).
struct ChunkLoopSetUp {
    std::span<const std::uint8_t> written_first;
    std::int64_t payload_start = 0;
};

// The target as the pipeline writes it: standard output, or a device, a FIFO or a terminal that
// stands under the target's name, is written directly; a file (or a free name) is written as an
// unfinished file beside it, put under the name only once the run has succeeded, and otherwise
// removed, leaving a file there as it was.
struct Target {
    platform::File direct;
    platform::UnfinishedFile unfinished;
    platform::File* file = nullptr;
};

// Opens the target by its rule. What stands under the name under the replace rule is opened for
// writing, untouched, so that a file the run may not write is refused as before and a target that
// is the open source itself (by any path or link) is recognised: the source is never replaced.
PipelineResult OpenTarget(PipelineFiles& files, Target& target, PipelineFailure* failure) {
    if (files.target_file != nullptr) {
        target.file = files.target_file;
        if (target.file->IsSameFile(*files.source)) {
            return Fail(failure, Step::kTargetIsSource, files.target_path, 0);
        }
        return PipelineResult::kOk;
    }
    platform::File existing;
    if (files.target_rule == TargetRule::kReplace) {
        existing = platform::File::OpenExistingForWriting(files.target_path);
        if (!existing.IsOpen() && !platform::IsNoSuchFileError(existing.OpenError())) {
            return Fail(failure, Step::kCreateTarget, files.target_path, existing.OpenError());
        }
        if (existing.IsSameFile(*files.source)) {
            return Fail(failure, Step::kTargetIsSource, files.target_path, 0);
        }
        if (existing.IsOpen() && !existing.HasKnownSize()) {
            target.direct = std::move(existing);
            target.file = &target.direct;
            return PipelineResult::kOk;
        }
    }
    if (!target.unfinished.Create(files.target_path, existing.IsOpen() ? &existing : nullptr)) {
        return FailWithLastError(failure, Step::kCreateTarget, files.target_path);
    }
    target.file = &target.unfinished.file();
    return PipelineResult::kOk;
}

// Ends a target whose run has succeeded: a direct one is closed; an unfinished one is written out
// to its disk, closed and put under the target's name, in place of a file there only under the
// replace rule.
PipelineResult PutTargetInPlace(const PipelineFiles& files, Target& target,
                                PipelineFailure* failure) {
    if (!target.unfinished.IsCreated()) {
        return target.file->Close()
                   ? PipelineResult::kOk
                   : FailWithLastError(failure, Step::kWriteTarget, files.target_path);
    }
    if (!target.file->Sync() || !target.file->Close()) {
        return FailWithLastError(failure, Step::kWriteTarget, files.target_path);
    }
    if (!target.unfinished.PutInPlace(files.target_rule == TargetRule::kReplace)) {
        return FailWithLastError(failure, Step::kCreateTarget, files.target_path);
    }
    return PipelineResult::kOk;
}

// The chunk loop both pipelines share: read a chunk, apply the keystream at its payload
// position, write it, report progress. A source of known size is read for exactly its payload;
// one of unknown size (a pipe) until it ends, with the total reported as -1.
PipelineResult RunChunkLoop(const ChunkLoopSetUp& set_up, PipelineFiles& files,
                            const CryptionBuffer* keys, const ProgressCallback& progress,
                            PipelineFailure* failure) {
    ChunkReadAhead reading(kChunkSize);
    if (!reading.Allocate() || keys == nullptr) {
        return Fail(failure, Step::kNoMemory, {}, 0);
    }
    platform::File& source = *files.source;
    if (!source.IsOpen()) {
        return Fail(failure, Step::kOpenSource, files.source_path, source.OpenError());
    }
    std::int64_t total = -1;
    if (source.HasKnownSize()) {
        const std::int64_t source_size = source.Size();
        total = source_size - set_up.payload_start;
        // A container shorter than its header holds no payload to write: no target is made.
        if (source_size < 0 || total < 0) {
            return Fail(failure, Step::kReadSource, files.source_path, 0);
        }
        if (!source.Seek(set_up.payload_start)) {
            return FailWithLastError(failure, Step::kReadSource, files.source_path);
        }
    }
    Target opened;
    if (OpenTarget(files, opened, failure) != PipelineResult::kOk) {
        return PipelineResult::kFail;
    }
    platform::File& target = *opened.file;
    if (!target.Write(set_up.written_first.data(), set_up.written_first.size())) {
        return FailWithLastError(failure, Step::kWriteTarget, files.target_path);
    }

    // The source is read a few chunks ahead on a second thread while the chunk in hand is
    // enciphered and written. Every chunk is still checked, written and reported in order here,
    // and an abort writes nothing after the chunk in hand. An empty payload still makes one
    // pass, and so one progress call, with n = 0.
    reading.Start(source, total);
    std::int64_t done = 0;
    std::int32_t abort = 0;
    bool source_ended = false;
    do {
        const ReadChunk chunk = reading.Next();
        if (chunk.read < 0) {
            return Fail(failure, Step::kReadSource, files.source_path, chunk.error);
        }
        // A source of known size that shrank would leave the output short: a failure.
        if (total >= 0 && chunk.read != chunk.wanted) {
            return Fail(failure, Step::kReadSource, files.source_path, 0);
        }
        source_ended = chunk.read < chunk.wanted;
        const auto length = static_cast<std::size_t>(chunk.read);
        ApplyKeystream(chunk.bytes, done, *keys, length);
        if (!target.Write(chunk.bytes, length)) {
            return FailWithLastError(failure, Step::kWriteTarget, files.target_path);
        }
        done += chunk.read;
        if (progress) {
            abort = progress(done, total);
        }
    } while ((total < 0 ? !source_ended : done < total) && abort == 0);

    // After an abort an unfinished target goes with `opened`.
    return abort != 0 ? PipelineResult::kAbort : PutTargetInPlace(files, opened, failure);
}

}  // namespace

PipelineResult EncryptStream(PipelineFiles& files, const DRMHeader& header,
                             const CryptionBuffer* keys, const ProgressCallback& progress,
                             PipelineFailure* failure) {
    const ChunkLoopSetUp set_up{header.bytes, 0};
    return RunChunkLoop(set_up, files, keys, progress, failure);
}

PipelineResult DecryptStream(PipelineFiles& files, const CryptionBuffer* keys,
                             const ProgressCallback& progress, PipelineFailure* failure) {
    const ChunkLoopSetUp set_up{{}, static_cast<std::int64_t>(kHeaderSize)};
    return RunChunkLoop(set_up, files, keys, progress, failure);
}

PipelineResult EncryptFile(const std::string& source, const std::string& target,
                           const std::string& password, const DRMHeader* header,
                           RotationRandom& random, const ProgressCallback& progress,
                           PipelineFailure* failure) {
    if (header == nullptr) {
        return PipelineResult::kFail;
    }
    platform::File source_file = platform::File::OpenForReading(source);
    const std::optional<CryptionBuffer> keys = BuildCryptionBuffer(password, random);
    PipelineFiles files{&source_file, source, target};
    return EncryptStream(files, *header, keys ? &*keys : nullptr, progress, failure);
}

PipelineResult DecryptFile(const std::string& source, const std::string& target,
                           const std::string& password, RotationRandom& random,
                           const ProgressCallback& progress, PipelineFailure* failure) {
    platform::File source_file = platform::File::OpenForReading(source);
    // The header is passed over by reading it, which serves a pipe as well as a file.
    if (source_file.IsOpen() && !source_file.HasKnownSize()) {
        auto skipped = AllocateDRMHeader();
        if (!skipped) {
            return Fail(failure, Step::kNoMemory, {}, 0);
        }
        if (source_file.Read(skipped->bytes.data(), kHeaderSize) < 0) {
            return FailWithLastError(failure, Step::kReadSource, source);
        }
    }
    const std::optional<CryptionBuffer> keys = BuildCryptionBuffer(password, random);
    PipelineFiles files{&source_file, source, target};
    return DecryptStream(files, keys ? &*keys : nullptr, progress, failure);
}

}  // namespace qmv
