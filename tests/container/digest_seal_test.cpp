#include <gtest/gtest.h>

#include "common/byte_order.h"
#include "container/header_seal.h"
#include "container/password_digest.h"

namespace qmv {
namespace {

TEST(PasswordDigestTest, IsLowerCaseHexOfMd5) {
    EXPECT_EQ(PasswordDigest(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(PasswordDigest("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(PasswordDigest(std::string_view("a\0b", 3)), PasswordDigest(std::string("a\0b", 3)));
}

TEST(PasswordDigestTest, CheckValuesDigestTheDigestText) {
    EXPECT_EQ(PasswordCheck("abc"), 0xCED99936u);
    EXPECT_EQ(PasswordCheck(""), 0xE2A98BA2u);
}

TEST(HeaderSealTest, SealIsBodyCrcXorPasswordCheck) {
    auto header = AllocateDRMHeader();
    ASSERT_TRUE(header);
    HeaderSeal(header.get(), "abc");
    EXPECT_EQ(LoadLE32(&header->bytes[kSealOffset]), 0x32533F00u ^ 0xCED99936u);

    // The old seal is not covered: sealing again, or for another password, replaces it whole.
    HeaderSeal(header.get(), "abc");
    EXPECT_EQ(LoadLE32(&header->bytes[kSealOffset]), 0x32533F00u ^ 0xCED99936u);
    HeaderSeal(header.get(), "");
    EXPECT_EQ(LoadLE32(&header->bytes[kSealOffset]), 0x32533F00u ^ 0xE2A98BA2u);

    HeaderSeal(nullptr, "abc");  // no header: nothing happens
}

// Damage to the covered bytes is tested in one table with the header reader; here only what the
// seal leaves out.
TEST(HeaderSealTest, TheSealWordItselfIsNotCovered) {
    auto header = AllocateDRMHeader();
    ASSERT_TRUE(header);
    const std::uint32_t clean = HeaderSealValue(*header, "pw");
    header->bytes[kSealOffset] = 0xAA;
    header->bytes[kSealOffset + 3] = 0x55;
    EXPECT_EQ(HeaderSealValue(*header, "pw"), clean);
}

}  // namespace
}  // namespace qmv
