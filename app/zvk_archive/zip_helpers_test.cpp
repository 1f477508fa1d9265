#include "zvk_archive/internal/zip_helpers.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "zvk_archive/internal/zip_decoders.h"
#include "zvk_archive/internal/zip_test_support.h"

namespace {

using xArchive::eEntryDecoder;

TEST(ZipHelpers, SplitEntryPath) {
  using Parts = std::vector<std::string>;
  struct Case {
    const char* name;
    bool ok;
    Parts parts;
    bool directory;
  } const cases[] = {
      {"a.txt", true, {"a.txt"}, false},
      {"a/b/c.txt", true, {"a", "b", "c.txt"}, false},
      {"a/b/", true, {"a", "b"}, true},
      {"a\\b\\c.txt", true, {"a", "b", "c.txt"}, false},
      {"./a//b/./c", true, {"a", "b", "c"}, false},
      {"./", true, {}, true},
      {"a..b/..c/d..", true, {"a..b", "..c", "d.."}, false},
      {"", false, {}, false},
      {"/etc/passwd", false, {}, false},
      {"\\windows\\x", false, {}, false},
      {"C:\\x", false, {}, false},
      {"c:x", false, {}, false},
      {"..", false, {}, false},
      {"../x", false, {}, false},
      {"a/../b", false, {}, false},
      {"a\\..\\b", false, {}, false},
      {"a/..", false, {}, false},
  };
  for (const Case& c : cases) {
    xArchive::eEntryPath path;
    EXPECT_EQ(xArchive::SplitEntryPath(c.name, path), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(path.parts, c.parts) << c.name;
    EXPECT_EQ(path.is_directory, c.directory) << c.name;
  }
}

TEST(ZipHelpers, LinkTargetsStayInside) {
  using Parts = std::vector<std::string>;
  struct Case {
    Parts link;
    std::string target;
    bool inside;
  } const cases[] = {
      {{"l"}, "file", true},
      {{"l"}, "a/b/c", true},
      {{"l"}, ".", true},
      {{"l"}, "./a", true},
      {{"l"}, "..", false},
      {{"l"}, "../x", false},
      {{"d", "l"}, "../x", true},
      {{"d", "l"}, "../../x", false},
      {{"d", "e", "l"}, "../../x/y", true},
      {{"l"}, "a/../b", false},   // ".." after a name could climb through a link
      {{"d", "l"}, "x/..", false},
      {{"l"}, "/etc", false},
      {{"l"}, "\\x", false},
      {{"l"}, "", false},
      {{"l"}, std::string("a\0b", 3), false},  // no NUL in a link target
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xArchive::IsLinkTargetInside(c.link, c.target), c.inside) << c.target;
  }
  EXPECT_FALSE(xArchive::IsLinkTargetInside({"l"}, std::string("a\0/../..", 8)));
}

TEST(ZipHelpers, LibzipErrorsMapToResultCodes) {
  EXPECT_EQ(xArchive::FromLibzipError(ZIP_ER_OK), xArchive::MZ_OK);
  EXPECT_EQ(xArchive::FromLibzipError(ZIP_ER_WRONGPASSWD), xArchive::MZ_DATA_ERROR);
  EXPECT_EQ(xArchive::FromLibzipError(ZIP_ER_NOPASSWD), xArchive::MZ_DATA_ERROR);
  EXPECT_EQ(xArchive::FromLibzipError(ZIP_ER_CRC), xArchive::MZ_CRC_ERROR);
  EXPECT_EQ(xArchive::FromLibzipError(ZIP_ER_NOZIP), xArchive::MZ_FORMAT_ERROR);
  EXPECT_EQ(xArchive::FromLibzipError(ZIP_ER_MULTIDISK), xArchive::MZ_SUPPORT_ERROR);
  EXPECT_EQ(xArchive::FromLibzipError(ZIP_ER_EXISTS), xArchive::MZ_EXIST_ERROR);
  EXPECT_EQ(xArchive::FromLibzipError(ZIP_ER_OPEN), xArchive::MZ_OPEN_ERROR);
  EXPECT_EQ(xArchive::FromLibzipError(9999), xArchive::MZ_INTERNAL_ERROR);
  EXPECT_FALSE(xArchive::LibzipErrorText(ZIP_ER_CRC).empty());
}

// Decodes `data` whole with the method's decoder; the status of the end.
struct Decoded {
  bool ok;
  std::string output;
  std::string reason;
};
Decoded Decode(int method, uint64_t size, const std::string& data) {
  std::string reason;
  const size_t header = xArchive::DecoderHeaderSize(method);
  if (data.size() < header) return {false, "", "short header"};
  auto decoder = xArchive::MakeEntryDecoder(
      method, size, reinterpret_cast<const uint8_t*>(data.data()), reason);
  if (!decoder) return {false, "", reason};
  const uint8_t* in = reinterpret_cast<const uint8_t*>(data.data()) + header;
  size_t available = data.size() - header;
  std::string output;
  for (int round = 0; round < 10000; ++round) {
    uint8_t out[4096];
    size_t produced = 0;
    const auto status = decoder->Feed(in, available, true, out, sizeof(out), produced);
    output.append(reinterpret_cast<char*>(out), produced);
    if (status == eEntryDecoder::kEnd) return {true, output, ""};
    if (status == eEntryDecoder::kError) return {false, output, decoder->reason()};
    if (available == 0 && produced == 0) return {false, output, "no progress"};
  }
  return {false, output, "endless"};
}

std::string RawDeflate(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string Xz(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  size_t position = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr,
                          reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                          reinterpret_cast<uint8_t*>(out.data()), &position, out.size());
  out.resize(position);
  return out;
}

// The zip form of LZMA: version, property size, properties, raw LZMA1.
std::string ZipLzma(const std::string& data) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint8_t properties[5];
  lzma_properties_encode(&filters[0], properties);
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) return std::string();
  std::string out(data.size() + data.size() / 2 + 1024, '\0');
  stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
  stream.avail_in = data.size();
  stream.next_out = reinterpret_cast<uint8_t*>(out.data());
  stream.avail_out = out.size();
  while (lzma_code(&stream, LZMA_FINISH) == LZMA_OK) {
  }
  out.resize(stream.total_out);
  lzma_end(&stream);
  return std::string("\x10\x02\x05\x00", 4) + std::string(reinterpret_cast<char*>(properties), 5) +
         out;
}

TEST(ZipDecoders, DecodeWholeAndFailOnCutOrDamagedData) {
  const std::string data = zvk_archive_testing::Compressible(100000, 4);
  struct Case {
    const char* name;
    int method;
    std::string encoded;
  } const cases[] = {
      {"store", xArchive::kMethodStore, data},
      {"deflate", xArchive::kMethodDeflate, RawDeflate(data)},
      {"xz", xArchive::kMethodXz, Xz(data)},
      {"lzma", xArchive::kMethodLzma, ZipLzma(data)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded whole = Decode(c.method, data.size(), c.encoded);
    EXPECT_TRUE(whole.ok) << whole.reason;
    EXPECT_EQ(whole.output, data);
    if (c.method == xArchive::kMethodStore) continue;
    const Decoded cut = Decode(c.method, data.size(), c.encoded.substr(0, c.encoded.size() / 2));
    EXPECT_FALSE(cut.ok && cut.output == data) << "a cut stream never passes as whole";
    std::string damaged = c.encoded;
    for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 40; ++i) damaged[i] ^= 0x5a;
    const Decoded bad = Decode(c.method, data.size(), damaged);
    EXPECT_FALSE(bad.ok && bad.output == data);
  }
  std::string reason;
  EXPECT_EQ(xArchive::MakeEntryDecoder(98, 10, nullptr, reason), nullptr);
  EXPECT_NE(reason.find("98"), std::string::npos);
  // An LZMA header with a wrong property size is refused.
  const std::string bad_header("\x10\x02\x07\x00\x5d\x00\x00\x10\x00", 9);
  EXPECT_EQ(xArchive::MakeEntryDecoder(xArchive::kMethodLzma, 10,
                                       reinterpret_cast<const uint8_t*>(bad_header.data()), reason),
            nullptr);
}

TEST(ZipHelpers, EmptyArchiveIsTheEndRecordAlone) {
  const std::string bytes = xArchive::EmptyArchiveBytes();
  ASSERT_EQ(bytes.size(), 22u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x05\x06", 4));
  EXPECT_EQ(bytes.find_first_not_of('\0', 4), std::string::npos);
}

}  // namespace
