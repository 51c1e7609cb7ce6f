#include "container/file_pipeline.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "container/diagnostics.h"
#include "container/keystream.h"
#include "platform/files.h"

namespace qmv {
namespace {

std::string OpenFailedLine(std::string_view procedure, const std::string& path,
                           std::string_view access) {
    return std::string(procedure) + ": open file '" + path + "' for " + std::string(access) +
           " access failed (" + std::to_string(platform::LastErrorCode()) + ")";
}

// Opens target for writing unless it is the open source itself (by any path or link), and only
// then empties it: the source is never truncated.
platform::File OpenTarget(const std::string& target, const platform::File& source) {
    platform::File file = platform::File::OpenForWriting(target);
    if (!file.IsOpen() || file.IsSameFile(source) || !file.Truncate()) {
        return {};
    }
    return file;
}

// The shared body of both pipelines. With a header the run encrypts: the header is written
// first and the whole source is payload. Without one it decrypts: the source's first
// kHeaderSize bytes are skipped and the rest is payload.
HRESULT RunPipeline(std::string_view procedure, const std::string& source_path,
                    const std::string& target_path, const std::string& password,
                    const DRMHeader* header, const ProgressCallback& progress) {
    ZeroedBytes chunk = AllocateZeroedBytes(kChunkSize);
    if (!chunk) {
        return E_FAIL;
    }
    std::optional<CryptionBuffer> keys = BuildCryptionBuffer(password);
    if (!keys) {
        LogError(std::string(procedure) + ": generating cryption buffer failed, out of memory");
        return E_FAIL;
    }
    platform::File source = platform::File::OpenForReading(source_path);
    if (!source.IsOpen()) {
        LogError(OpenFailedLine(procedure, source_path, "read"));
        return E_FAIL;
    }
    const std::int64_t skipped = header != nullptr ? 0 : static_cast<std::int64_t>(kHeaderSize);
    const std::int64_t source_size = source.Size();
    const std::int64_t total = source_size - skipped;
    if (source_size < 0 || total < 0) {
        return E_FAIL;
    }
    platform::File target = OpenTarget(target_path, source);
    if (!target.IsOpen()) {
        LogError(OpenFailedLine(procedure, target_path, "write"));
        return E_FAIL;
    }
    if (header != nullptr ? !target.Write(header->bytes.data(), kHeaderSize)
                          : !source.Seek(skipped)) {
        return E_FAIL;
    }

    // An empty payload still makes one pass, and so one progress call, with n = 0.
    std::int64_t done = 0;
    std::int32_t abort = 0;
    do {
        const auto n =
            static_cast<std::size_t>(std::min(total - done, static_cast<std::int64_t>(kChunkSize)));
        // A source that shrank or failed to read would leave the container short: a failure.
        if (source.Read(chunk.get(), n) != static_cast<std::int64_t>(n)) {
            return E_FAIL;
        }
        ApplyKeystream(chunk.get(), done, *keys, n);
        if (!target.Write(chunk.get(), n)) {
            return E_FAIL;
        }
        done += static_cast<std::int64_t>(n);
        if (progress) {
            abort = progress(done, total);
        }
    } while (done < total && abort == 0);

    if (!target.Close()) {
        return E_FAIL;
    }
    if (abort != 0) {
        LogWarning(std::string(procedure) + ": user aborted encryption");
        return E_ABORT;
    }
    return S_OK;
}

}  // namespace

HRESULT EncryptFile(const std::string& source, const std::string& target,
                    const std::string& password, const DRMHeader* header,
                    const ProgressCallback& progress) {
    if (header == nullptr) {
        return E_FAIL;
    }
    return RunPipeline("EncryptFile", source, target, password, header, progress);
}

HRESULT DecryptFile(const std::string& source, const std::string& target,
                    const std::string& password, const ProgressCallback& progress) {
    return RunPipeline("DecryptFile", source, target, password, nullptr, progress);
}

}  // namespace qmv
