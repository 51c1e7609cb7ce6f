#include "container/header_reader.h"

#include <gtest/gtest.h>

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

TEST_F(HeaderReaderTest, EverySingleByteChangeIsCaught) {
    const std::vector<std::uint8_t> sealed = Container("secret");
    const std::size_t offsets[] = {0,     1,     2,     3,      4,      8,
                                   12,    20,    540,   12731,  12732,  12800,
                                   12812, 20820, 20828, 282971, 282972, 282975};
    for (std::size_t offset : offsets) {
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

TEST(DRMStatusNameTest, NamesEveryCode) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "DRM_OK"},
        {-1, "DRM_ERROR_INVALIDFILE"},
        {-2, "DRM_ERROR_INVALDHEADER"},
        {-3, "DRM_ERROR_INVALIDPASSWORD"},
        {-4, "DRM_ERROR_FAIL"},
        {1, "UNKNOWN!"},
        {-5, "UNKNOWN!"},
    };
    for (const auto& [status, name] : cases) {
        EXPECT_STREQ(GetDRMStatusName(status), name);
    }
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
