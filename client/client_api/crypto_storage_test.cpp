// The crypto storage of a client: contents copied into the encrypted store
// and back, in whole and partial chunks, on a real client folder with the
// storage's worker threads.
#include "client_api/internal/crypto_storage.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/resource_link.h"
#include "client_api/internal/client_impl_test_support.h"
#include "client_api/internal/resource_control.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"
#include "zvk_base/to_string.h"

namespace xClientAPI {
namespace {

std::string Bytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
  return bytes;
}

// A complete link text with the given number.
std::string LinkText(int64_t number) {
  xBase::eLink link;
  link.serviceName = "svc";
  link.number1 = number;
  link.number2 = 1000 + static_cast<uint64_t>(number);
  link.SetDateTime(1700000000);
  return link.ToString();
}

using zvk_testing::ReadFile;

class CryptoStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(client_.StepUntilState(xRD::READY_TO_ENTER)); }

  eResourceControlImpl& Control() {
    return dynamic_cast<eResourceControlImpl&>(client_->GetResourceControl());
  }

  // Runs one copy between `buffer` (or `path`) and the record's file.
  int Copy(eResourceImpl& record, xCFS::eRefRawBuffer* buffer, const std::string& path,
           const std::string& key, bool read_from_storage) {
    auto op = MakeReferenced<eResourceOperationLocalStorage>(
        *client_, Control().GetCryptoStorage(), record, buffer, eFileNameW(ToStringW(path)), key,
        read_from_storage);
    op->Start();
    EXPECT_TRUE(zvk_testing::PumpUntil([&] { return op->IsFinished(); }, [&] {
      client_.Step();
      op->Update();
    }));
    op->Stop();
    return op->GetResult();
  }

  zvk_testing::TempDir dir_;
  client_api_test::ManualClient client_{dir_.Path("c") + "/"};
};

// Each size is written from a buffer and read back twice: into memory, and
// into a file that was longer before (it is left holding the content only).
// The stored file is as long as the content and is not the content.
TEST_F(CryptoStorageTest, ContentsRoundTripThroughTheEncryptedFile) {
  const std::string key(32, 'k');
  const size_t sizes[] = {1, 65535, 65536, 65537, 3 * 65536 + 17};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    eResourceImpl& record = *Control().GetResources().GetOrCreateByLink(
        xRD::eLink(LinkText(static_cast<int64_t>(size))));
    record.size = static_cast<uint32_t>(size);
    const std::string content = Bytes(size, static_cast<unsigned>(size));
    auto source = MakeReferenced<xCFS::eRefRawBuffer>(static_cast<uint32_t>(size));
    std::copy(content.begin(), content.end(), source->GetData());
    ASSERT_EQ(Copy(record, source.get(), "", key, false), 0);
    EXPECT_TRUE(record.IsCached);

    const std::string stored = ReadFile(dir_.Path("c") + "/" + eResourcesImpl::FileName(record));
    EXPECT_EQ(stored.size(), size);
    EXPECT_NE(stored, content);

    auto memory = MakeReferenced<xCFS::eRefRawBuffer>(1);
    ASSERT_EQ(Copy(record, memory.get(), "", key, true), 0);
    ASSERT_EQ(memory->GetSize(), size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory->GetData()), size), content);

    const std::string target = dir_.Path("target.bin");
    { std::ofstream(target, std::ios::binary) << std::string(size + 70000, 'x'); }
    ASSERT_EQ(Copy(record, nullptr, target, key, true), 0);
    EXPECT_EQ(ReadFile(target), content);
  }
}

// The file carries no check value: another key reads wrong bytes without an
// error. A key of the wrong length opens no stream (1); a missing source
// file (3) and a missing stored file for a read (1) fail the copy.
TEST_F(CryptoStorageTest, WrongKeysAndMissingFiles) {
  eResourceImpl& record = *Control().GetResources().GetOrCreateByLink(xRD::eLink(LinkText(1)));
  record.size = 1000;
  const std::string content = Bytes(1000, 5);
  auto source = MakeReferenced<xCFS::eRefRawBuffer>(1000);
  std::copy(content.begin(), content.end(), source->GetData());
  ASSERT_EQ(Copy(record, source.get(), "", std::string(32, 'a'), false), 0);

  auto other = MakeReferenced<xCFS::eRefRawBuffer>(1000);
  ASSERT_EQ(Copy(record, other.get(), "", std::string(32, 'b'), true), 0);
  EXPECT_NE(std::string(reinterpret_cast<const char*>(other->GetData()), 1000), content);

  EXPECT_EQ(Copy(record, other.get(), "", std::string(31, 'a'), true), 1);
  EXPECT_EQ(Copy(record, nullptr, dir_.Path("missing.bin"), std::string(32, 'a'), false), 3);

  eResourceImpl& unstored = *Control().GetResources().GetOrCreateByLink(xRD::eLink(LinkText(2)));
  unstored.size = 10;
  EXPECT_EQ(Copy(unstored, other.get(), "", std::string(32, 'a'), true), 1);

  // A stored file cut short under reads queued ahead fails the copy with
  // the stream error (2), into memory and into a file.
  eResourceImpl& cut = *Control().GetResources().GetOrCreateByLink(xRD::eLink(LinkText(3)));
  cut.size = 5 * 65536;
  auto large = MakeReferenced<xCFS::eRefRawBuffer>(cut.size);
  ASSERT_EQ(Copy(cut, large.get(), "", std::string(32, 'a'), false), 0);
  const std::string stored = dir_.Path("c") + "/" + eResourcesImpl::FileName(cut);
  ASSERT_EQ(::truncate(stored.c_str(), 2 * 65536 + 100), 0);
  EXPECT_EQ(Copy(cut, large.get(), "", std::string(32, 'a'), true), 2);
  EXPECT_EQ(Copy(cut, nullptr, dir_.Path("cut.bin"), std::string(32, 'a'), true), 2);
}

}  // namespace
}  // namespace xClientAPI
