#include "app/run_driver.h"

#include <cmath>
#include <functional>
#include <optional>
#include <utility>

#include "app/console.h"
#include "common/safe_text.h"
#include "common/zeroed_memory.h"
#include "container/file_pipeline.h"
#include "container/header_reader.h"
#include "container/header_seal.h"
#include "container/keystream.h"
#include "container/rotation_random.h"
#include "cover/cover_step.h"
#include "media/media_probe.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/path_parts.h"
#include "platform/signals.h"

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

// The help text is all that such a run gives: when it cannot be written (a full device, a
// closed output), the run has failed.
int ShowHelp() {
    for (const char* line : kHelpText) {
        PrintLine(line);
    }
    PrintLine("test.avi /PASSWORD " + Quoted("m4ngos"));
    PrintLine("");
    return ConsoleWriteError() == 0 ? kExitSuccess : kExitFailed;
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

// Why a pipeline failed, in the words of the usual "tool: cannot ..." line.
std::string FailureReason(const PipelineFailure& failure) {
    const std::string path = Quoted(failure.path);
    const std::string system = platform::ErrorText(failure.error);
    using Step = PipelineFailure::Step;
    switch (failure.step) {
        case Step::kNone:
            break;
        case Step::kNoMemory:
            return "out of memory";
        case Step::kOpenSource:
            return "cannot open " + path + ": " + system;
        case Step::kReadSource:
            return "cannot read " + path + ": " +
                   (failure.error != 0 ? system : "it ended before its expected size");
        case Step::kCreateTarget:
            return "cannot create " + path + ": " + system;
        case Step::kTargetIsSource:
            return "cannot create " + path + ": it is the source file itself";
        case Step::kWriteTarget:
            return "cannot write " + path + ": " + system;
    }
    return {};
}

// The pipeline's files: the open source and the output path, or standard output for "-" (the
// console lines have moved to standard error then).
PipelineFiles FilesOfRun(const CommandOptions& options, platform::File& source,
                         platform::File& standard_output) {
    PipelineFiles files{&source, options.SourcePath, options.OutputPath};
    if (options.OutputPath == kStandardOutputPath) {
        standard_output = platform::File::StandardOutput();
        files.target_file = &standard_output;
    }
    return files;
}

// Runs pipeline with the keyboard watched for Escape, then ends the run by its result: the
// empty line and the success or failure line with their exit codes (a failure's reason goes to
// standard error), or nothing more after an abort (the console progress has printed
// "Aborted...").
int FinishRun(const std::function<PipelineResult(PipelineFailure*)>& pipeline,
              const std::string& output_path, const std::string& failure_line) {
    PipelineFailure failure;
    PipelineResult result;
    {
        KeyboardSession keyboard;
        result = pipeline(&failure);
    }
    if (result == PipelineResult::kAbort) {
        return kExitAborted;
    }
    PrintLine("");
    if (result != PipelineResult::kOk) {
        // The output's reader has gone (a player quit, `head` has what it wanted): the run ends
        // as other filters do, by the broken-pipe signal and without an error line.
        if (failure.step == PipelineFailure::Step::kWriteTarget &&
            platform::IsBrokenPipe(failure.error)) {
            platform::EndAsBrokenPipe();
        }
        PrintLine(failure_line);
        const std::string reason = FailureReason(failure);
        if (!reason.empty()) {
            PrintDiagnostic("qmvcrypt: " + reason);
        }
        return kExitFailed;
    }
    // "sucessfully" (sic): the line is the tool's own, byte for byte, and scripts match it.
    PrintLine(Quoted(output_path) + " sucessfully created.");
    return kExitSuccess;
}

// The key tables of the run's password. They are all the pipeline needs, so the password is
// wiped here, as soon as the seal or its check and the tables are made.
std::optional<CryptionBuffer> KeysOfPassword(CommandOptions& options, RotationRandom& random) {
    std::optional<CryptionBuffer> keys = BuildCryptionBuffer(options.Password, random);
    WipeString(options.Password);
    return keys;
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

int EncryptRun(CommandOptions& options, DRMHeader* header, platform::Clock& clock,
               RotationRandom& random) {
    // A header record that could not be had ends the encrypt run here, with 14 and no line. The
    // decrypt run hands it on to ReadDRMHeader, whose DRM_ERROR_FAIL gives the failure line and
    // 1006. Both are the tool's own answers, which scripts test for, so each run keeps its own.
    if (header == nullptr) {
        return kExitNoMemory;
    }
    // The source is opened once: a pipe gives its bytes only once, to the pipeline.
    platform::File source = platform::File::OpenForReading(options.SourcePath);
    InitDRMHeader(header, options.SourcePath, clock, random);
    // The media file is looked at once, for its length and, with "TAGS", for its tags. A source
    // that can be read only once (a pipe) is not looked at: it stores the length 0 unless
    // "LENGTH" gives one.
    const bool measure = options.Length <= 0;
    const MediaProbe media =
        ProbeMedia(options.SourcePath, {.length = measure, .tags = options.Tags});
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
    } else if (options.Tags && !media.tags.pictures.empty() &&
               SetHeaderCoverFromMemory(header, media.tags.pictures) == CoverOutcome::kNotLoaded) {
        // The media file stands where the cover file would: the same warning, naming it.
        PrintLine("WARN: Cannot load cover file " + Quoted(options.SourcePath));
    }
    SetHeaderReservedWords(header);
    HeaderSeal(header, options.Password);
    const std::optional<CryptionBuffer> keys = KeysOfPassword(options, random);

    platform::File standard_output;
    PipelineFiles files = FilesOfRun(options, source, standard_output);
    return FinishRun(
        [&](PipelineFailure* failure) {
            return EncryptStream(files, *header, keys ? &*keys : nullptr, ConsoleProgress, failure);
        },
        options.OutputPath, "ERROR: failed to encrypt file " + Quoted(options.SourcePath));
}

int DecryptRun(CommandOptions& options, DRMHeader* header, RotationRandom& random) {
    const std::string source_name = Quoted(options.SourcePath);
    // The container is opened once: its header and then its payload are read from the same
    // file, which is what lets a pipe be decrypted.
    platform::File source = platform::File::OpenForReading(options.SourcePath);
    std::int64_t header_bytes = -1;
    const DRMStatus status = ReadDRMHeader(source, header, options.Password, &header_bytes);
    switch (status) {
        case DRM_OK:
            break;
        case DRM_ERROR_INVALIDFILE:
            PrintLine("ERROR: file " + source_name + " is invalid.");
            return kExitFailed;
        case DRM_ERROR_INVALDHEADER:
            PrintLine("ERROR: file " + source_name + " has an invalid header.");
            return kExitFailed;
        case DRM_ERROR_INVALIDPASSWORD:
            PrintLine("ERROR: password is invalid for file " + source_name + ".");
            if (IsHeaderCutShort(status, header_bytes)) {
                PrintDiagnostic("qmvcrypt: " + source_name + " " +
                                std::string(HeaderStatusText(status, header_bytes)));
            }
            return kExitWrongPassword;
        case DRM_ERROR_FAIL:
            PrintLine("ERROR: failed to decrypt file " + source_name + ".");
            return kExitFailed;
    }
    const std::optional<CryptionBuffer> keys = KeysOfPassword(options, random);
    platform::File standard_output;
    PipelineFiles files = FilesOfRun(options, source, standard_output);
    if (TrimSpaces(options.OutputPath).empty()) {
        // The stored name was chosen by whoever made the container. Only its last component
        // counts, so the output stays beside the container; its control characters are
        // replaced, so none reaches the terminal or the file name; it is made a name of a file
        // in that folder on this system (on Windows not a drive, a stream or a device); and an
        // existing file of that name is never replaced (an explicit "OUT" replaces it).
        const std::string stored_name = platform::FilePart(GetHeaderFileName(header));
        options.OutputPath = platform::DirectoryPart(options.SourcePath) +
                             platform::LocalFileName(ReplaceControlCharacters(stored_name, '_'));
        files.target_path = options.OutputPath;
        files.target_rule = TargetRule::kCreateNew;
        // A directory is left to the pipeline, which cannot create it: the usual failure line.
        if (platform::QueryFileSize(options.OutputPath) != platform::kPathIsFolder &&
            platform::PathExists(options.OutputPath)) {
            PrintLine("ERROR: file " + Quoted(options.OutputPath) + " already exists.");
            return kExitFailed;
        }
    }
    return FinishRun(
        [&](PipelineFailure* failure) {
            return DecryptStream(files, keys ? &*keys : nullptr, ConsoleProgress, failure);
        },
        options.OutputPath, "ERROR: failed to decrypt file " + source_name);
}

// After a failed run, names each option word that was read as a source file, unless a file of
// that name exists: a misspelled keyword otherwise shows only as a file that cannot be found.
void NameUnknownOptions(const CommandOptions& options) {
    if (TrimSpaces(options.SourcePath).empty()) {
        return;  // the help text was shown: no source was read
    }
    for (const std::string& word : options.UnknownOptions) {
        if (platform::PathExists(word)) {
            continue;
        }
        std::string hint = "qmvcrypt: " + Quoted(word) + " is not an option, so it was read as ";
        hint += word == options.SourcePath ? "the source file"
                                           : "a source file; the last one, " +
                                                 Quoted(options.SourcePath) + ", is the source";
        PrintDiagnostic(hint);
    }
}

// The terminal asks twice for the password that makes a container, once for one that opens it.
PasswordPrompts PromptsFor(const CommandOptions& options) {
    return options.Decrypt ? PasswordPrompts::kOnce : PasswordPrompts::kTwice;
}

int Run(CommandOptions& options) {
    if (TrimSpaces(options.SourcePath).empty()) {
        return ShowHelp();
    }
    // With the output on standard output, every console line of the run goes to standard error.
    if (options.OutputPath == kStandardOutputPath) {
        MoveConsoleToStandardError();
    }
    if (const std::int64_t size = platform::QueryFileSize(options.SourcePath); size < 0) {
        PrintLine("ERROR: File " + Quoted(options.SourcePath) + " cannot be found.");
        if (size == platform::kPathIsFolder) {
            PrintDiagnostic("qmvcrypt: " + Quoted(options.SourcePath) + " is a folder, not a file");
        }
        return kExitSourceMissing;
    }
    // The default output lies beside the source, which for a pipe or a device is no place for it
    // (/dev/stdin would give /dev/stdinqmv): such a source needs "OUT".
    if (!options.OutputGiven && !platform::IsRegularFile(options.SourcePath)) {
        PrintDiagnostic("qmvcrypt: " + Quoted(options.SourcePath) +
                        " is not a regular file: give /OUT to name the output");
        return kExitFailed;
    }
    if (const PasswordStatus status = TakePassword(options.PasswordFrom, options.PasswordFile,
                                                   PromptsFor(options), options.Password);
        status != PasswordStatus::kRead) {
        PrintLine("ERROR: " + PasswordFailureText(status, options.PasswordFile));
        return status == PasswordStatus::kMismatch ? kExitEmptyPassword : kExitPasswordUnreadable;
    }
    // "emtpy" (sic): the line is the tool's own, byte for byte, and scripts match it.
    if (!options.Decrypt && TrimSpaces(options.Password).empty() && !options.AllowNoPassword) {
        PrintLine("ERROR: Password cannot be emtpy");
        return kExitEmptyPassword;
    }
    PrintLine("");
    ZeroedPtr<DRMHeader> header = AllocateDRMHeader();
    // The run's one clock and one generator: the header's identifier and the key tables draw
    // from the same generator, each seeding it right before its draws.
    platform::Clock& clock = platform::SystemClock();
    RotationRandom random(platform::CurrentThreadId() ^ clock.TickCount());
    return options.Decrypt ? DecryptRun(options, header.get(), random)
                           : EncryptRun(options, header.get(), clock, random);
}

}  // namespace

// Appended piece by piece: GCC 12's optimizer warns of an overlapping copy (-Wrestrict) that
// cannot happen in "\"" + std::string(text), which inserts at the front of the new string.
std::string Quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

int RunQmvCrypt(CommandOptions& options) {
    const int exit_code = Run(options);
    if (exit_code != kExitSuccess && exit_code != kExitAborted) {
        NameUnknownOptions(options);
    }
    // The run's exit code stays that of its outcome; only the help text fails with its output.
    if (const int error = ConsoleWriteError(); error != 0) {
        PrintDiagnostic("qmvcrypt: cannot write to standard output: " + platform::ErrorText(error));
    }
    return exit_code;
}

}  // namespace qmv
