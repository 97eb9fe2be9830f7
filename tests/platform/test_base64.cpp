/*
 * Checks the base64 encoder and decoder against known pairs, line wrapping and malformed input.
 * The optional second argument of base64encode is the line length; with it, each line, the last
 * included, ends in a line feed.
 */
#include <gtest/gtest.h>

#include "platform/base64.h"

using platform::base64decode;
using platform::base64encode;
using platform::base64error;

namespace {

std::vector<std::uint8_t> bytesof(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, PublishedVectorsBothWays) {
    const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                          {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                          {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, coded] : vectors) {
        EXPECT_EQ(base64encode(bytesof(plain)), coded);
        EXPECT_EQ(base64decode(coded), bytesof(plain));
    }
}

TEST(Base64, LinesEndWithLineFeeds) {
    EXPECT_EQ(base64encode(bytesof("foobar"), 4), "Zm9v\nYmFy\n");
    EXPECT_EQ(base64encode(bytesof("fooba"), 4), "Zm9v\nYmE=\n");
    // A width that is no multiple of 4 may split a group, even its padding: 8 characters become 6
    // and 2.
    EXPECT_EQ(base64encode(bytesof("foob"), 6), "Zm9vYg\n==\n");
    EXPECT_EQ(base64encode(bytesof(""), 4), "");
    EXPECT_EQ(base64decode("Zm\r\n9v\nYm\rE=\n"), bytesof("fooba"));
    EXPECT_EQ(base64decode("Zg=\n=\n"), bytesof("f"));

    std::vector<std::uint8_t> all(1000);
    // 7 is odd, so the low byte runs through all 256 values.
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7);
    EXPECT_EQ(base64decode(base64encode(all, 64)), all);
}

TEST(Base64, RefusesCharactersAndPadding) {
    // Covers foreign characters, missing or surplus padding, and data after padding.
    for (const char* bad : {"Zm9v YmFy", "Zm9-", "Zm9v\t", "Zg=", "Zg", "Zm9vY", "Z===", "====", "Zg==Zg==", "Zg=a",
                            "Zg===", "Zm9v\xc3\xa9"}) {
        EXPECT_THROW(base64decode(bad), base64error) << bad;
    }
}

}  // namespace
