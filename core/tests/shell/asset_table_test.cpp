/*
 * Looks up compressed assets by exact key, getting the caller's own array element or null, then
 * decompresses them on request into text that is kept or an error naming the asset.
 */
#include "shell/asset_table.h"

#include <gtest/gtest.h>

namespace vantrel::shell {
namespace {

// "hello" compressed with brotli (quality 11): the bytes the build step would embed.
constexpr char kHelloBrotli[] = "\x0f\x02\x80\x68\x65\x6c\x6c\x6f\x03";

TEST(AssetTableTest, LooksUpByExactKeyWithTheRootAsTheStartPage) {
  // The 5 is the size of the decompressed text; the 9 is the length of the compressed bytes,
  // without the literal's closing NUL.
  const Asset assets[] = {{"/index.html", "text/html; charset=utf-8", 5, {kHelloBrotli, 9}},
                          {"/assets/app.js", "text/javascript; charset=utf-8", 5, {kHelloBrotli, 9}}};
  AssetTable table(assets);
  EXPECT_EQ(table.find("/"), &assets[0]);
  EXPECT_EQ(table.find(""), &assets[0]);
  EXPECT_EQ(table.find("/assets/app.js"), &assets[1]);
  for (const char* absent : {"/INDEX.html", "index.html", "/assets/app.js/", "/assets/../index.html", "/x"}) {
    EXPECT_EQ(table.find(absent), nullptr) << absent;
  }
  auto bytes = table.bytes(assets[1]);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(**bytes, "hello");
  EXPECT_EQ(table.bytes(assets[1])->get(), bytes->get()) << "decompressed once, then kept";
}

TEST(AssetTableTest, CorruptOrMisSizedAssetsAreErrors) {
  // The first entry does not decompress. The other two give the 5 bytes of "hello" but declare 9
  // and 3, so a size that is wrong either way is an error.
  const Asset assets[] = {{"/bad.js", "text/javascript", 5, {"garbage!", 8}},
                          {"/short.js", "text/javascript", 9, {kHelloBrotli, 9}},
                          {"/long.js", "text/javascript", 3, {kHelloBrotli, 9}}};
  AssetTable table(assets);
  for (const Asset& asset : assets) {
    auto bytes = table.bytes(asset);
    ASSERT_FALSE(bytes.has_value()) << asset.key;
    EXPECT_EQ(bytes.error(), "the embedded asset " + std::string(asset.key) + " is corrupt");
  }
}

}  // namespace
}  // namespace vantrel::shell
