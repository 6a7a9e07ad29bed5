/*
 * Checks siphash13 against fixed 64-bit digests for empty input, a plain name, and inputs holding
 * bytes with the high bit set.
 */
#include "support/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel::support {
namespace {

TEST(SipHash13, KnownDigests) {
  EXPECT_EQ(siphash13(""), 0xd1fba762150c532cULL);
  EXPECT_EQ(siphash13("StringLiteral"), 0x3c049037094f4d48ULL);
  EXPECT_EQ(siphash13(std::string("\"a\" numeric") + '\xFF'), 10303692402198018067ULL);
  EXPECT_EQ(siphash13("\xFF"), 3476900567878811119ULL);
}

}  // namespace
}  // namespace quorvel::support
