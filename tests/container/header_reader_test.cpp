#include "container/header_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "container/header_seal.h"
#include "container/rotation_random.h"
#include "platform/clock.h"
#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

using testing::WriteWholeFile;

class HeaderReaderTest : public ::testing::Test {
protected:
    // A sealed container of the header for C:\media\test.avi and a short payload.
    std::vector<std::uint8_t> Container(const std::string& password) {
        auto header = AllocateDRMHeader();
        RotationRandom random;
        InitDRMHeader(header.get(), "C:\\media\\test.avi", platform::SystemClock(), random);
        SetHeaderTitle(header.get(), "Title");
        SetHeaderReservedWords(header.get());
        HeaderSeal(header.get(), password);
        std::vector<std::uint8_t> bytes(header->bytes.begin(), header->bytes.end());
        bytes.insert(bytes.end(), {1, 2, 3, 4});
        return bytes;
    }

    DRMStatus Read(const std::vector<std::uint8_t>& bytes, const std::string& password) {
        WriteWholeFile(dir_ / "file", bytes);
        record_ = AllocateDRMHeader();  // fresh and zero, as a run has it
        return ReadDRMHeader(dir_ / "file", record_.get(), password);
    }

    testing::ScratchDir dir_;
    ZeroedPtr<DRMHeader> record_ = AllocateDRMHeader();
};

TEST_F(HeaderReaderTest, PasswordAndFileDecideTheStatus) {
    const std::vector<std::uint8_t> sealed = Container("secret");
    EXPECT_EQ(Read(sealed, "secret"), DRM_OK);
    EXPECT_EQ(GetHeaderFileName(record_.get()), "test.avi");
    EXPECT_EQ(Read(sealed, "Secret"), DRM_ERROR_INVALIDPASSWORD);
    EXPECT_EQ(Read(sealed, ""), DRM_ERROR_INVALIDPASSWORD);
    EXPECT_EQ(Read(Container(""), ""), DRM_OK);

    std::vector<std::uint8_t> other_payload = sealed;
    other_payload.back() ^= 0xFF;
    other_payload.resize(other_payload.size() + 100, 7);
    EXPECT_EQ(Read(other_payload, "secret"), DRM_OK);

    const std::vector<std::uint8_t> riff = {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'A', 'V', 'I', ' '};
    EXPECT_EQ(Read(riff, "secret"), DRM_ERROR_INVALDHEADER);
    EXPECT_EQ(Read({'X', 'M'}, "secret"), DRM_ERROR_INVALDHEADER);
    EXPECT_EQ(Read({}, "secret"), DRM_ERROR_INVALDHEADER);
    // The magic alone: the seal is compared over the partly zero record.
    std::vector<std::uint8_t> cut(sealed.begin(), sealed.begin() + 1000);
    EXPECT_EQ(Read(cut, "secret"), DRM_ERROR_INVALIDPASSWORD);
}

// A container whose file ends inside its header is told apart from a wrong password by the
// bytes the read gave, whatever the password.
TEST_F(HeaderReaderTest, AHeaderCutShortIsToldFromAWrongPassword) {
    const std::vector<std::uint8_t> sealed = Container("secret");
    struct {
        std::size_t size;
        const char* password;
        DRMStatus status;
        bool cut_short;
    } const cases[] = {
        {sealed.size(), "secret", DRM_OK, false},
        {sealed.size(), "wrong", DRM_ERROR_INVALIDPASSWORD, false},
        {kHeaderSize, "wrong", DRM_ERROR_INVALIDPASSWORD, false},
        {kHeaderSize - 1, "secret", DRM_ERROR_INVALIDPASSWORD, true},
        {1000, "wrong", DRM_ERROR_INVALIDPASSWORD, true},
        {4, "secret", DRM_ERROR_INVALIDPASSWORD, true},
        {3, "secret", DRM_ERROR_INVALDHEADER, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        WriteWholeFile(dir_ / "file", {sealed.begin(), sealed.begin() + c.size});
        record_ = AllocateDRMHeader();  // fresh and zero, as a run has it
        platform::File file = platform::File::OpenForReading(dir_ / "file");
        std::int64_t bytes_read = -2;
        const DRMStatus status = ReadDRMHeader(file, record_.get(), c.password, &bytes_read);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(bytes_read, static_cast<std::int64_t>(std::min(c.size, kHeaderSize)));
        EXPECT_EQ(IsHeaderCutShort(status, bytes_read), c.cut_short);
    }
    // A file that cannot be opened gives no bytes, and is not cut short but invalid.
    platform::File missing = platform::File::OpenForReading(dir_ / "missing");
    std::int64_t bytes_read = 0;
    EXPECT_EQ(ReadDRMHeader(missing, record_.get(), "secret", &bytes_read), DRM_ERROR_INVALIDFILE);
    EXPECT_EQ(bytes_read, -1);
}

// The one table of single-byte damage: every byte of the fields and the start of the cover, then
// every 97th byte to the end, the seal's own bytes included, each changed in one bit or in all
// eight (in turn). A damaged magic is no container; any other change breaks the seal.
TEST_F(HeaderReaderTest, EverySingleByteChangeIsCaught) {
    const std::vector<std::uint8_t> sealed = Container("secret");
    ASSERT_EQ(Read(sealed, "secret"), DRM_OK);
    auto header = AllocateDRMHeader();
    ASSERT_TRUE(header);
    std::vector<std::size_t> offsets;
    for (std::size_t offset = 0; offset < kHeaderSize; offset += offset < 21000 ? 1 : 97) {
        offsets.push_back(offset);
    }
    offsets.insert(offsets.end(), {kSealOffset - 1, kSealOffset, kSealOffset + 3});
    for (std::size_t offset : offsets) {
        const std::uint8_t change = offset % 2 == 0 ? 0x01 : 0xFF;
        std::copy_n(sealed.begin(), kHeaderSize, header->bytes.begin());
        header->bytes[offset] ^= change;
        ASSERT_EQ(CheckDRMHeader(*header, "secret"),
                  offset < 4 ? DRM_ERROR_INVALDHEADER : DRM_ERROR_INVALIDPASSWORD)
            << offset;
    }
    // Read from a file, as a decrypt run reads it: the same statuses.
    for (std::size_t offset : {std::size_t{2}, kFileIdOffset, kSealOffset + 2}) {
        std::vector<std::uint8_t> damaged = sealed;
        damaged[offset] ^= 0x20;
        EXPECT_EQ(Read(damaged, "secret"),
                  offset < 4 ? DRM_ERROR_INVALDHEADER : DRM_ERROR_INVALIDPASSWORD)
            << offset;
    }
}

TEST_F(HeaderReaderTest, MissingFileAndMissingRecord) {
    EXPECT_EQ(ReadDRMHeader(dir_ / "missing.qmv", record_.get(), "pw"), DRM_ERROR_INVALIDFILE);
    EXPECT_TRUE(
        std::all_of(record_->bytes.begin(), record_->bytes.end(), [](auto b) { return b == 0; }));
    EXPECT_EQ(ReadDRMHeader(dir_.path().string(), record_.get(), "pw"), DRM_ERROR_INVALIDFILE);
    WriteWholeFile(dir_ / "file", Container("pw"));
    EXPECT_EQ(ReadDRMHeader(dir_ / "file", nullptr, "pw"), DRM_ERROR_FAIL);
}

// What matters of the names is that each outcome a reader can really give is told apart from the
// others and from a value that is no status.
TEST_F(HeaderReaderTest, EveryOutcomeOfTheReaderHasAName) {
    const std::vector<std::uint8_t> sealed = Container("pw");
    WriteWholeFile(dir_ / "sealed", sealed);
    WriteWholeFile(dir_ / "riff", {'R', 'I', 'F', 'F'});
    const DRMStatus outcomes[] = {
        ReadDRMHeader(dir_ / "sealed", record_.get(), "pw"),
        ReadDRMHeader(dir_ / "missing", record_.get(), "pw"),
        ReadDRMHeader(dir_ / "riff", record_.get(), "pw"),
        ReadDRMHeader(dir_ / "sealed", record_.get(), "other"),
        ReadDRMHeader(dir_ / "sealed", nullptr, "pw"),
    };
    std::set<std::string> names;
    for (DRMStatus status : outcomes) {
        names.insert(GetDRMStatusName(status));
    }
    EXPECT_EQ(names.size(), std::size(outcomes));
    EXPECT_EQ(names.count("UNKNOWN!"), 0u);
    EXPECT_STREQ(GetDRMStatusName(1), "UNKNOWN!");
    EXPECT_STREQ(GetDRMStatusName(-5), "UNKNOWN!");
}

TEST(HeaderFileNameTest, ReadsUpToTheZeroUnitWithinTheField) {
    auto header = AllocateDRMHeader();
    ASSERT_TRUE(header);
    EXPECT_EQ(GetHeaderFileName(header.get()), "");
    EXPECT_EQ(GetHeaderFileName(nullptr), "");

    const std::u16string stored = u"caf\u00E9\xD800x";  // an unpaired surrogate
    for (std::size_t i = 0; i < stored.size(); ++i) {
        StoreLE16(&header->bytes[kFileNameOffset + 2 * i], stored[i]);
    }
    EXPECT_EQ(GetHeaderFileName(header.get()), "caf\xC3\xA9\xEF\xBF\xBDx");

    // A name with no zero unit stops at the end of its 260 units, not in the title behind it.
    for (std::size_t i = 0; i < kFileNameUnits; ++i) {
        StoreLE16(&header->bytes[kFileNameOffset + 2 * i], u'n');
    }
    StoreLE16(&header->bytes[kTitleOffset], u'T');
    EXPECT_EQ(GetHeaderFileName(header.get()), std::string(kFileNameUnits, 'n'));
}

}  // namespace
}  // namespace qmv
