// Socket buffers: growth in steps of 32 bytes, the periodic shrink, the
// stored-byte operations, the data-write handler, and transfers over real
// sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "zvk_net/mp_sockettcp.h"
#include "platform/counter.h"
#include "zvk_io/stream_memory.h"
#include "transport_tcp/tcp_settings.h"
#include "transport_tcp/tcp_socket_buffer.h"

namespace {

constexpr int64_t kSecond = 10'000'000;  // counter ticks

std::string Pattern(size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return s;
}

void Put(xTCP::eSocketBuffer& buffer, size_t n) {
  const std::string bytes = Pattern(n);
  ASSERT_TRUE(buffer.Write(bytes.data(), static_cast<uint32_t>(n)));
}

TEST(SocketBufferTest, GrowsToTwiceItsCapacityOrByTheShortfallInStepsOf32) {
  struct Case {
    uint32_t stored;  // before the write, into a fresh 64-byte buffer
    uint32_t write;
    uint32_t capacity;
  };
  const Case cases[] = {
      {0, 64, 64},      // fits exactly
      {0, 65, 128},     // short by 1: doubled
      {0, 128, 160},    // short by 64: 64 + 64 + 32 is more than double
      {0, 129, 160},
      {60, 10, 128},    // 4 free, short by 6
      {64, 1, 128},     // full
      {0, 4064, 4096},  // the shortfall step is larger than double
      {0, 4097, 4128},
  };
  for (const Case& c : cases) {
    xTCP::eSocketBufferIncome buffer;
    EXPECT_EQ(buffer.GetCapacity(), 64u);
    if (c.stored != 0) Put(buffer, c.stored);
    Put(buffer, c.write);
    EXPECT_EQ(buffer.GetCapacity(), c.capacity) << c.stored << " + " << c.write;
    EXPECT_EQ(buffer.GetStored(), c.stored + c.write);
    EXPECT_EQ(buffer.GetPeak(), c.stored + c.write);
  }
}

TEST(SocketBufferTest, AMessageArrivingInSmallPiecesGrowsTheBufferLogarithmicallyOften) {
  // 4 MiB in pieces of 1,000 bytes, as a slow peer delivers them: a buffer
  // that grew by the shortfall only copied itself once per piece (4,195
  // times, quadratic in the size).
  constexpr uint32_t kTotal = 4u << 20;
  const std::string piece = Pattern(1000);
  xTCP::eSocketBufferIncome buffer;
  uint32_t written = 0;
  while (written < kTotal) {
    const uint32_t n = std::min<uint32_t>(1000, kTotal - written);
    ASSERT_TRUE(buffer.Write(piece.data(), n));
    written += n;
  }
  EXPECT_EQ(buffer.GetStored(), kTotal);
  EXPECT_LE(buffer.GetGrowCount(), 20u);
  EXPECT_LE(buffer.GetCapacity(), 2 * kTotal);
  // The periodic check gives the room back once the message is gone.
  ASSERT_TRUE(buffer.Skip(kTotal));
  buffer.UpdateSize(1);
  buffer.UpdateSize(1 + 61LL * 10'000'000);
  EXPECT_EQ(buffer.GetCapacity(), 64u);
}

TEST(SocketBufferTest, GrowingKeepsTheBytesInOrderAcrossTheWrapPoint) {
  xTCP::eSocketBufferOutcome buffer;
  std::string expected;
  uint32_t dropped = 0;
  for (int i = 0; i < 40; ++i) {
    const std::string piece = Pattern(7 + i * 5, i);
    ASSERT_TRUE(buffer.Write(piece.data(), static_cast<uint32_t>(piece.size())));
    expected += piece;
    const uint32_t skip = static_cast<uint32_t>(piece.size() / 2 + 3);
    ASSERT_TRUE(buffer.Skip(skip));
    dropped += skip;
  }
  IO::eMemoryStream_t copy(8);
  ASSERT_TRUE(buffer.CopyTo(buffer.GetStored(), copy));
  EXPECT_EQ(copy.ToStdString(), expected.substr(dropped));
}

TEST(SocketBufferTest, ShrinksToThePeakOfThePreviousPeriod) {
  xTCP::eSocketBufferIncome buffer;
  Put(buffer, 4064);
  ASSERT_EQ(buffer.GetCapacity(), 4096u);
  ASSERT_TRUE(buffer.Skip(4064));
  const int64_t t0 = 1000 * kSecond;
  // The first check always runs: the peak of 4064 keeps the capacity.
  buffer.UpdateSize(t0);
  EXPECT_EQ(buffer.GetCapacity(), 4096u);
  EXPECT_EQ(buffer.GetPeak(), 0u);
  // At most 100 bytes held during the whole period.
  Put(buffer, 60);
  ASSERT_TRUE(buffer.Skip(20));
  Put(buffer, 60);
  ASSERT_EQ(buffer.GetStored(), 100u);
  buffer.UpdateSize(t0 + 59 * kSecond);  // not due yet
  EXPECT_EQ(buffer.GetCapacity(), 4096u);
  buffer.UpdateSize(t0 + 60 * kSecond);
  EXPECT_EQ(buffer.GetCapacity(), 100u);
  EXPECT_EQ(buffer.GetStored(), 100u);
  IO::eMemoryStream_t copy(8);
  ASSERT_TRUE(buffer.CopyTo(100, copy));
  EXPECT_EQ(copy.ToStdString(), Pattern(60).substr(20) + Pattern(60));
}

TEST(SocketBufferTest, ShrinkRuleCases) {
  struct Case {
    const char* what;
    uint32_t peak;    // largest fill during the period
    uint32_t stored;  // held at the check
    uint32_t capacity;
  };
  const Case cases[] = {
      {"peak 3500: 4096 < 3500 x 1.25, kept", 3500, 0, 4096},
      {"peak 3276: 4096 >= 4095, shrinks", 3276, 0, 3276},
      {"never below 64", 10, 0, 64},
      {"never below what it holds", 100, 100, 100},
      {"nothing held at all", 0, 0, 64},
  };
  for (const Case& c : cases) {
    xTCP::eSocketBufferIncome buffer;
    Put(buffer, 4064);
    ASSERT_TRUE(buffer.Skip(4064));
    buffer.UpdateSize(kSecond);
    Put(buffer, c.peak);
    ASSERT_TRUE(buffer.Skip(c.peak - c.stored));
    buffer.UpdateSize(kSecond + 60 * kSecond);
    EXPECT_EQ(buffer.GetCapacity(), c.capacity) << c.what;
    EXPECT_EQ(buffer.GetStored(), c.stored) << c.what;
    EXPECT_EQ(buffer.GetPeak(), c.stored) << c.what;
  }
}

TEST(SocketBufferTest, ThePeriodAndRatioSettingsAreReadAtEachCheck) {
  eSet<float>& period = xTCP::settings::g_socketBufferOutcomeUpdateSizePeriod;
  eSet<float>& ratio = xTCP::settings::g_socketBufferOutcomeUpdateSizeRatio;
  const float old_period = period.Value();
  const float old_ratio = ratio.Value();
  period.Set(2.0f);
  ratio.Set(4.0f);
  xTCP::eSocketBufferOutcome buffer;
  Put(buffer, 4064);
  ASSERT_TRUE(buffer.Skip(4064));
  buffer.UpdateSize(kSecond);
  Put(buffer, 1100);
  ASSERT_TRUE(buffer.Skip(1100));
  buffer.UpdateSize(kSecond + 2 * kSecond);  // 4096 < 1100 x 4: kept
  EXPECT_EQ(buffer.GetCapacity(), 4096u);
  Put(buffer, 1000);
  ASSERT_TRUE(buffer.Skip(1000));
  buffer.UpdateSize(kSecond + 3 * kSecond);  // not due: the next check is at 5 s
  EXPECT_EQ(buffer.GetCapacity(), 4096u);
  buffer.UpdateSize(kSecond + 4 * kSecond);  // 4096 >= 1000 x 4
  EXPECT_EQ(buffer.GetCapacity(), 1000u);
  period.Set(old_period);
  ratio.Set(old_ratio);
}

TEST(SocketBufferTest, StoredByteOperations) {
  xTCP::eSocketBufferIncome buffer;
  const std::string bytes = Pattern(50);
  ASSERT_TRUE(buffer.Write(bytes.data(), 50));
  // Copy: without consuming, the stream rewound; false when too few.
  IO::eMemoryStream_t copy(8);
  EXPECT_FALSE(buffer.CopyTo(51, copy));
  EXPECT_EQ(copy.GetSize(), 0u);
  ASSERT_TRUE(buffer.CopyTo(20, copy));
  EXPECT_EQ(copy.GetPosition(), 0u);
  EXPECT_EQ(copy.ToStdString(), bytes.substr(0, 20));
  EXPECT_EQ(buffer.GetStored(), 50u);
  char peek[10];
  ASSERT_TRUE(buffer.Peek(peek, 10, 40));
  EXPECT_EQ(std::string(peek, 10), bytes.substr(40));
  EXPECT_FALSE(buffer.Peek(peek, 10, 41));
  // Skip: nothing when fewer are stored.
  EXPECT_FALSE(buffer.Skip(51));
  EXPECT_EQ(buffer.GetStored(), 50u);
  ASSERT_TRUE(buffer.Skip(30));
  EXPECT_EQ(buffer.GetStored(), 20u);
  // Clear drops everything and the peak; Release frees the transfer buffer.
  buffer.SetTransferSize(4096);
  EXPECT_EQ(buffer.GetTransferSize(), 4096u);
  buffer.Clear();
  EXPECT_EQ(buffer.GetStored(), 0u);
  EXPECT_EQ(buffer.GetPeak(), 0u);
  EXPECT_EQ(buffer.GetTransferSize(), 4096u);
  Put(buffer, 10);
  buffer.Release();
  EXPECT_EQ(buffer.GetStored(), 0u);
  EXPECT_EQ(buffer.GetTransferSize(), 0u);
}

TEST(SocketBufferTest, TheOutcomeBufferTellsItsDataWriteHandler) {
  struct Handler : xTCP::eSocketBufferOutcome::eDataWriteHandler {
    void OnDataWrite() override { ++calls; }
    int calls = 0;
  };
  Handler handler;
  xTCP::eSocketBufferOutcome buffer;
  Put(buffer, 5);
  buffer.SetDataWriteHandler(&handler);
  Put(buffer, 5);
  Put(buffer, 100);
  EXPECT_EQ(handler.calls, 2);
  buffer.SetDataWriteHandler(nullptr);
  Put(buffer, 5);
  EXPECT_EQ(handler.calls, 2);
}

// A connected pair of sockets on 127.0.0.1.
class SocketPair {
 public:
  SocketPair() {
    EXPECT_TRUE(listener_.Listen(xNet::eAddress("127.0.0.1:0"), 4));
    EXPECT_TRUE(client.Connect(listener_.address, xNet::eAddress(), 0, 0));
    EXPECT_TRUE(listener_.AcceptInto(2'000'000, server));
    for (int i = 0; i < 2000 && client.state == xNet::CONNECTING; ++i) {
      client.UpdateConnect();
      if (client.state == xNet::CONNECTING) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(client.state, xNet::CONNECTED);
    EXPECT_EQ(server.state, xNet::CONNECTED);
  }
  ~SocketPair() {
    client.Close();
    server.Close();
    listener_.Close();
  }

  xNet::eTCPSocket client;
  xNet::eTCPSocket server;

 private:
  xNet::eTCPListenSocket listener_;
};

TEST(SocketBufferTest, SendAndReceiveOverLoopbackInTransferSizedCalls) {
  SocketPair pair;
  xTCP::eSocketBufferOutcome out;
  xTCP::eSocketBufferIncome in;
  out.SetSocket(&pair.client);
  in.SetSocket(&pair.server);
  out.SetTransferSize(1000);
  in.SetTransferSize(700);
  const std::string data = Pattern(200000, 5);
  ASSERT_TRUE(out.Write(data.data(), static_cast<uint32_t>(data.size())));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (in.GetStored() < data.size() && std::chrono::steady_clock::now() < deadline) {
    const uint32_t before = out.GetStored();
    const int sent = out.Send();
    ASSERT_GE(sent, 0);
    ASSERT_LE(sent, 1000);
    EXPECT_EQ(out.GetStored(), before - static_cast<uint32_t>(sent));
    const int received = in.Receive();
    ASSERT_GE(received, 0);
    ASSERT_LE(received, 700);
    if (sent == 0 && received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(in.GetStored(), data.size());
  EXPECT_EQ(out.GetStored(), 0u);
  IO::eMemoryStream_t copy(1024);
  ASSERT_TRUE(in.CopyTo(in.GetStored(), copy));
  EXPECT_TRUE(copy.ToStdString() == data);

  // A closed peer: nothing more arrives and the socket records the failure.
  pair.client.Close();
  for (int i = 0; i < 2000 && pair.server.state == xNet::CONNECTED; ++i) {
    EXPECT_EQ(in.Receive(), 0);
    if (pair.server.state == xNet::CONNECTED) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(pair.server.state, xNet::FAILED);
  EXPECT_EQ(in.Receive(), 0);
}

TEST(SocketBufferTest, SendsInOrderWhetherTheStoredBytesWrapOrNot) {
  // Small writes interleaved with sends keep the ring small, so the stored
  // bytes often run round its end (gathered before sending) and often lie in
  // one run (sent from the ring itself); the peer gets every byte in order.
  SocketPair pair;
  xTCP::eSocketBufferOutcome out;
  xTCP::eSocketBufferIncome in;
  out.SetSocket(&pair.client);
  in.SetSocket(&pair.server);
  out.SetTransferSize(90);
  in.SetTransferSize(4096);
  const std::string data = Pattern(100000, 9);
  size_t written = 0;
  size_t step = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (in.GetStored() < data.size() && std::chrono::steady_clock::now() < deadline) {
    if (written < data.size() && out.GetStored() < 150) {
      const size_t n = std::min<size_t>(data.size() - written, 23 + (step++ * 17) % 61);
      ASSERT_TRUE(out.Write(data.data() + written, static_cast<uint32_t>(n)));
      written += n;
    }
    const int sent = out.Send();
    ASSERT_GE(sent, 0);
    ASSERT_LE(sent, 90);
    const int received = in.Receive();
    ASSERT_GE(received, 0);
    if (sent == 0 && received == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_LE(out.GetCapacity(), 512u);
  ASSERT_EQ(in.GetStored(), data.size());
  IO::eMemoryStream_t copy(1024);
  ASSERT_TRUE(in.CopyTo(in.GetStored(), copy));
  EXPECT_TRUE(copy.ToStdString() == data);
}

TEST(SocketBufferTest, NoTransferWithoutAUsableSocket) {
  xTCP::eSocketBufferOutcome out;
  xTCP::eSocketBufferIncome in;
  out.SetTransferSize(100);
  in.SetTransferSize(100);
  Put(out, 10);
  EXPECT_EQ(out.Send(), 0);  // no socket
  EXPECT_EQ(in.Receive(), 0);
  xNet::eTCPSocket closed;
  out.SetSocket(&closed);
  in.SetSocket(&closed);
  EXPECT_EQ(out.Send(), 0);
  EXPECT_EQ(in.Receive(), 0);
  EXPECT_EQ(out.GetStored(), 10u);
}

}  // namespace
