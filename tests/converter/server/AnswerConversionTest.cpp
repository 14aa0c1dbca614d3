// The response thread's conversion of what was fetched: plain text to
// hypertext, and ready-made handheld databases recognised by signature.
#include <gtest/gtest.h>

#include <cstring>

#include "converter/server/AnswerConversion.h"
#include "converter/server/FetchEngine.h"
#include "converter/server/ServerSettings.h"

namespace quon {
namespace {

using K = ServerContentKind;

// A zero-filled chunk with the 8-byte type and creator at offset 60 and firstOffset big-endian at
// 78..81; for example, 100 gives the bytes 00 00 00 64.
std::vector<std::uint8_t> DatabaseHeader(std::size_t size, const char* typeCreator, std::uint32_t firstOffset) {
  std::vector<std::uint8_t> chunk(size, 0);
  std::memcpy(chunk.data() + 60, typeCreator, 8);
  chunk[78] = static_cast<std::uint8_t>(firstOffset >> 24);
  chunk[79] = static_cast<std::uint8_t>(firstOffset >> 16);
  chunk[80] = static_cast<std::uint8_t>(firstOffset >> 8);
  chunk[81] = static_cast<std::uint8_t>(firstOffset);
  return chunk;
}

TEST(AnswerConversionTest, SignaturesNameReadyMadeDatabases) {
  EXPECT_EQ(DatabaseKindBySignature(DatabaseHeader(86, "vIMGView", 0)), std::nullopt);  // too short to look at
  EXPECT_EQ(DatabaseKindBySignature(DatabaseHeader(87, "vIMGView", 0)), K::kImageDatabase);
  EXPECT_EQ(DatabaseKindBySignature(DatabaseHeader(200, "WebAView", 0)), K::kWebArchive);
  EXPECT_EQ(DatabaseKindBySignature(DatabaseHeader(200, "TEXtREAd", 0)), std::nullopt);

  // The video signature also needs "Quon Video" at firstOffset + 1, here bytes 101..110; at length
  // 120, 100 + 20 is no longer below the length, so the chunk is not named.
  auto video = DatabaseHeader(200, "NVidView", 100);
  std::memcpy(video.data() + 101, "Quon Video", 10);
  EXPECT_EQ(DatabaseKindBySignature(video), K::kVideo);
  video.resize(120);  // offset + 20 no longer below the length
  EXPECT_EQ(DatabaseKindBySignature(video), std::nullopt);
  // Offsets that would wrap in 32 bits read nothing outside the chunk.
  for (const std::uint32_t offset : {0xFFFFFFF0u, 0x7FFFFFF0u, 0xFFFFFFFFu}) {
    // These web-archive headers are named without their offset being read.
    EXPECT_EQ(DatabaseKindBySignature(DatabaseHeader(100, "WebAView", offset)), K::kWebArchive);
  }
}

// An 86-byte chunk stays kNone and 90 bytes is enough; a PDF whose bytes carry an image signature
// becomes an image database, hypertext is never renamed, and a failed status leaves the kind
// alone; the output is unchanged in every case.
TEST(AnswerConversionTest, ResponseConversionByKind) {
  ServerSettings settings;
  Settings_setConverterDefaults(settings);
  struct Case {
    K kind;
    int status;
    std::vector<std::uint8_t> output;
    K expect;
  } cases[] = {
      {K::kNone, 200, DatabaseHeader(86, "WebAView", 0), K::kNone},
      {K::kNone, 200, DatabaseHeader(90, "WebAView", 0), K::kWebArchive},
      {K::kPdf, 200, DatabaseHeader(90, "vIMGView", 0), K::kImageDatabase},
      {K::kPdf, 200, std::vector<std::uint8_t>(100, 'x'), K::kPdf},
      {K::kHypertext, 200, DatabaseHeader(90, "vIMGView", 0), K::kHypertext},
      {K::kNone, -404, DatabaseHeader(90, "vIMGView", 0), K::kNone},
  };
  for (auto& c : cases) {
    ServerRequest r;
    r.contentKind = c.kind;
    r.status = c.status;
    r.output = c.output;
    ConvertForAnswer(r, settings);
    EXPECT_EQ(r.contentKind, c.expect);
    EXPECT_EQ(r.output, c.output);
  }

  // UTF-8 plain text becomes a hypertext record in which the two-byte é is stored as the single
  // byte 0xE9, followed by a NUL.
  ServerRequest text;
  text.contentKind = K::kPlainText;
  text.status = 200;
  text.contentType = "text/plain; charset=utf-8";
  const std::string words = "caf\xC3\xA9 menu";
  text.output.assign(words.begin(), words.end());
  ConvertForAnswer(text, settings);
  EXPECT_EQ(text.contentKind, K::kHypertext);
  const std::string record(text.output.begin(), text.output.end());
  EXPECT_NE(record.find(std::string("caf\xE9 menu") + '\0'), std::string::npos);  // Windows-1252 in the record
}

}  // namespace
}  // namespace quon
