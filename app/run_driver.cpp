#include "app/run_driver.h"

#include <cmath>
#include <utility>

#include "app/console.h"
#include "container/file_pipeline.h"
#include "container/header_reader.h"
#include "container/header_seal.h"
#include "cover/cover_step.h"
#include "media/media_probe.h"
#include "platform/files.h"
#include "platform/path_parts.h"

namespace qmv {
namespace {

constexpr const char* kHelpText[] = {
    "QMV container file encryptor/decryptor (Version 1.1)",
    "====================================================",
    "No source file declared",
    "Parameters:",
    "/HELP             - shows this help text",
    "/DECRYPT          - decrypt the declared file (default is encrypt)",
    "/OUT              - output file",
    "/PASSWORD         - password used to encrypt/decrypt file",
    "/HINT             - hint for the password (only encryption)",
    "/TITLE            - title (only encryption)",
    "/ALBUM            - album (only encryption)",
    "/INTERPRETER      - interpreter (only encryption)",
    "/COMMENT          - comment (only encryption)",
    "/LENGTH           - length (only encryption)",
    "/COVER            - cover file (only encryption)",
    "Example:",
};

int ShowHelp() {
    for (const char* line : kHelpText) {
        PrintLine(line);
    }
    PrintLine("test.avi /PASSWORD " + Quoted("m4ngos"));
    PrintLine("");
    return kExitSuccess;
}

// Seconds rounded to whole seconds, an exact half to the even neighbour; 0 for a measurement
// that gives no usable number.
std::int64_t RoundSeconds(double seconds) {
    const double rounded = std::nearbyint(seconds);
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 9.2e18) {
        return 0;
    }
    return static_cast<std::int64_t>(rounded);
}

// Runs pipeline with the keyboard watched for Escape, then ends the run by its result: the
// empty line and the success or failure line with their exit codes, or nothing more after an
// abort (the console progress has printed "Aborted...").
template <typename Pipeline>
int RunPipeline(const Pipeline& pipeline, const std::string& output_path,
                const std::string& failure) {
    HRESULT result;
    {
        KeyboardSession keyboard;
        result = pipeline();
    }
    if (result == E_ABORT) {
        return kExitAborted;
    }
    PrintLine("");
    if (result != S_OK) {
        PrintLine(failure);
        return kExitFailed;
    }
    PrintLine(Quoted(output_path) + " sucessfully created.");
    return kExitSuccess;
}

// With "TAGS": the texts the command line leaves empty are taken from the media's tags.
void TakeMediaTags(CommandOptions& options, const MediaTags& tags) {
    for (auto [text, tag] :
         {std::pair{&options.Title, &tags.title}, std::pair{&options.Album, &tags.album},
          std::pair{&options.Interpreter, &tags.artist},
          std::pair{&options.Comment, &tags.comment}}) {
        if (text->empty()) {
            *text = *tag;
        }
    }
}

int EncryptRun(CommandOptions& options, DRMHeader* header) {
    if (header == nullptr) {
        return kExitNoMemory;
    }
    InitDRMHeader(header, options.SourcePath);
    // The media file is opened once, for its length and, with "TAGS", for its tags.
    const bool measure = options.Length <= 0;
    const MediaProbe media = ProbeMedia(options.SourcePath, measure, options.Tags);
    if (options.Tags) {
        TakeMediaTags(options, media.tags);
    }
    SetHeaderTitle(header, options.Title);
    SetHeaderAlbum(header, options.Album);
    SetHeaderInterpreter(header, options.Interpreter);
    SetHeaderComment(header, options.Comment);
    if (measure) {
        options.Length = RoundSeconds(media.seconds);
    }
    SetHeaderMediaLength(header, options.Length);
    if (!options.CoverPath.empty()) {
        if (SetHeaderCover(header, options.CoverPath) == CoverOutcome::kNotLoaded) {
            PrintLine("WARN: Cannot load cover file " + Quoted(options.CoverPath));
        }
    } else if (options.Tags && !media.tags.picture.empty() &&
               SetHeaderCoverFromMemory(header, media.tags.picture) == CoverOutcome::kNotLoaded) {
        // The media file stands where the cover file would: the same warning, naming it.
        PrintLine("WARN: Cannot load cover file " + Quoted(options.SourcePath));
    }
    SetHeaderReservedWords(header);
    HeaderSeal(header, options.Password);

    return RunPipeline(
        [&] {
            return EncryptFile(options.SourcePath, options.OutputPath, options.Password, header,
                               ConsoleProgress);
        },
        options.OutputPath, "ERROR: failed to encrypt file " + Quoted(options.SourcePath));
}

int DecryptRun(CommandOptions& options, DRMHeader* header) {
    const std::string source = Quoted(options.SourcePath);
    switch (ReadDRMHeader(options.SourcePath, header, options.Password)) {
        case DRM_OK:
            break;
        case DRM_ERROR_INVALIDFILE:
            PrintLine("ERROR: file " + source + " is invalid.");
            return kExitFailed;
        case DRM_ERROR_INVALDHEADER:
            PrintLine("ERROR: file " + source + " has an invalid header.");
            return kExitFailed;
        case DRM_ERROR_INVALIDPASSWORD:
            PrintLine("ERROR: password is invalid for file " + source + ".");
            return kExitWrongPassword;
        case DRM_ERROR_FAIL:
            PrintLine("ERROR: failed to decrypt file " + source + ".");
            return kExitFailed;
    }
    if (TrimSpaces(options.OutputPath).empty()) {
        // Only the stored name's last component counts: the output stays beside the container.
        options.OutputPath = platform::DirectoryPart(options.SourcePath) +
                             platform::FilePart(GetHeaderFileName(header));
    }
    return RunPipeline(
        [&] {
            return DecryptFile(options.SourcePath, options.OutputPath, options.Password,
                               ConsoleProgress);
        },
        options.OutputPath, "ERROR: failed to decrypt file " + source);
}

}  // namespace

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

int RunQmvCrypt(CommandOptions& options) {
    if (TrimSpaces(options.SourcePath).empty()) {
        return ShowHelp();
    }
    if (platform::QueryFileSize(options.SourcePath) < 0) {
        PrintLine("ERROR: File " + Quoted(options.SourcePath) + " cannot be found.");
        return kExitSourceMissing;
    }
    if (!options.Decrypt && TrimSpaces(options.Password).empty() && !options.AllowNoPassword) {
        PrintLine("ERROR: Password cannot be emtpy");
        return kExitEmptyPassword;
    }
    PrintLine("");
    ZeroedPtr<DRMHeader> header = AllocateDRMHeader();
    return options.Decrypt ? DecryptRun(options, header.get()) : EncryptRun(options, header.get());
}

}  // namespace qmv
