/*
 * Builds a MediaTags from the stream headers and dictionaries that opening the session has already
 * filled, without reading packets. One pass over the streams collects the picture bytes and picks
 * the stream whose tags serve as fallback; the pictures are then ordered and the four texts looked
 * up. Texts and pictures are copied out of FFmpeg's memory, so the result does not depend on the
 * session staying open.
 */
#include "media/media_tags.h"

#include <algorithm>
#include <string_view>

namespace qmv {
namespace {

// FFmpeg represents an empty dictionary as a null pointer, so tags may be null. A missing key and
// an empty value both give an empty string.
std::string TagText(const MediaFunctions& av, const AVDictionary* tags, const char* key) {
    // Keys match in any case: Vorbis comments write TITLE, FFmpeg's own names are title.
    const AVDictionaryEntry* entry = av.av_dict_get(tags, key, nullptr, 0);
    return entry != nullptr && entry->value != nullptr ? std::string(entry->value) : std::string();
}

std::vector<std::uint8_t> PictureOf(const MediaFunctions& av, const AVStream& stream) {
    if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0 && stream.attached_pic.size > 0 &&
        stream.attached_pic.data != nullptr) {
        // Two pointers in braces pick the vector's range constructor, which copies the bytes
        // between them.
        return {stream.attached_pic.data, stream.attached_pic.data + stream.attached_pic.size};
    }
    const AVCodecParameters& codec = *stream.codecpar;
    const std::string mime = TagText(av, stream.metadata, "mimetype");
    // Attachments can be other things, such as fonts, so the MIME type decides; the attached
    // file's bytes are in extradata.
    if (codec.codec_type == AVMEDIA_TYPE_ATTACHMENT &&
        std::string_view(mime).starts_with("image/") && codec.extradata_size > 0 &&
        codec.extradata != nullptr) {
        return {codec.extradata, codec.extradata + codec.extradata_size};
    }
    return {};
}

// FFmpeg names the kind of an ID3 or FLAC picture in its stream's comment; the front cover is
// picture type 3.
bool IsFrontCover(const MediaFunctions& av, const AVStream& stream) {
    return TagText(av, stream.metadata, "comment") == "Cover (front)";
}

}  // namespace

MediaTags ReadMediaTags(MediaSession& session) {
    const MediaFunctions& av = session.Av();
    const AVFormatContext& format = session.Format();

    const AVDictionary* stream_tags = nullptr;
    MediaTags tags;
    struct Picture {
        bool front = false;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Picture> pictures;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        const AVStream& stream = *format.streams[i];
        const bool attached = (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        const AVMediaType type = stream.codecpar->codec_type;
        // Cover art is typed as video too; without the attached check, a cover listed first would
        // supply the fallback tags.
        if (stream_tags == nullptr && !attached &&
            (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO)) {
            stream_tags = stream.metadata;
        }
        Picture picture{IsFrontCover(av, stream), PictureOf(av, stream)};
        if (!picture.bytes.empty()) {
            pictures.push_back(std::move(picture));
        }
    }
    // The stable form keeps file order within each group: back, front A, other, front B becomes
    // front A, front B, back, other.
    std::stable_partition(pictures.begin(), pictures.end(),
                          [](const Picture& picture) { return picture.front; });
    for (Picture& picture : pictures) {
        tags.pictures.push_back(std::move(picture.bytes));
    }

    struct Field {
        const char* key;
        std::string MediaTags::*text;
    };
    constexpr Field kFields[] = {{"title", &MediaTags::title},
                                 {"album", &MediaTags::album},
                                 {"artist", &MediaTags::artist},
                                 {"comment", &MediaTags::comment}};
    for (const Field& field : kFields) {
        std::string text = TagText(av, format.metadata, field.key);
        // The fallback is per field: a container with only a title keeps it and can still take its
        // artist from the stream.
        if (text.empty()) {
            text = TagText(av, stream_tags, field.key);
        }
        tags.*field.text = std::move(text);
    }
    return tags;
}

}  // namespace qmv
