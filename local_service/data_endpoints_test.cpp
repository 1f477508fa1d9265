// The data gateway and the crash collector of the local service, driven by
// the data-gateway and crash-report clients in this process over loopback
// TLS: payloads go up in chunks and come back the same, sessions the main
// service did not give are refused, chunk faults get their answers, and a
// crash report survives a restart of the service in the middle of its
// upload.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/auth_hash.h"
#include "local_service/client_recorder.h"
#include "crash_gatherer/crash_gatherer.h"
#include "zvk_crypto/cryptopp_cipher.h"
#include "dg/dg_client.h"
#include "local_service/local_service.h"
#include "testing/setting_scope.h"
#include "testing/temp_dir.h"
#include "zvk_base/thread.h"
#include "zvk_base/thread_breaker.h"

namespace xLocalService {
namespace {

using xTransportClientDG::eResourceDownloadStartResult;
using xTransportClientDG::eResourcePutAckResult;
using xTransportClientDG::eResourceUploadStartResult;
using xTransportClientDG::eSessionDG;

constexpr const char* kLogin = "jo@example.org";
constexpr const char* kDevice = "device-1";

// One chunk through a session key's coder, as a transfer seals its chunks.
std::string Seal(bool encrypt, const std::string& key, const std::string& input) {
  xCrypt::eCipherCoder coder(encrypt, xCrypt::kAES, xCrypt::kECB, key.data(),
                             static_cast<unsigned>(key.size()), nullptr, 0);
  std::string out(coder.GetOutputSize(static_cast<unsigned>(input.size())), '\0');
  out.resize(coder.Process(out.data(), static_cast<unsigned>(out.size()), input.data(),
                           static_cast<unsigned>(input.size())));
  return out;
}

std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return data;
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777u) : 0u;
}

// A transfer's client end as the service client runs it: the start message
// with the key text, then chunks one at a time once both the start
// acknowledgement and the channel are there. `script`, when set, replaces
// the chunk sending of an upload: it runs once when the upload is ready.
class eTransfer : public xTransportClientDG::eProcessorDG {
 public:
  eTransfer(bool upload, int32_t sessionId, std::string keyText, std::string sessionKey,
            std::string data)
      : upload_(upload),
        id_(sessionId),
        key_text_(std::move(keyText)),
        key_(std::move(sessionKey)),
        data_(std::move(data)) {}

  void OnSessionConnected(eSessionDG* s) override {
    ++connections;
    ready_ = false;
    scripting_ = false;
    sequence_ = 0;
    const uint32_t from = static_cast<uint32_t>(upload_ ? offset : received.size());
    const bool sent = upload_ ? s->SendResourceUploadStart(id_, from)
                              : s->SendResourceDownloadStart(id_, from);
    if (sent) s->SetKeyText(key_text_);
  }
  void OnSessionDisconnected(eSessionDG*) override { ++disconnections; }
  void OnSessionCryptoEstablished(eSessionDG* s) override {
    ++channels;
    if (ready_) Ready(s);
  }
  void OnResourceUploadStartAck(eSessionDG* s, int32_t, uint32_t size,
                                eResourceUploadStartResult result) override {
    ++start_acks;
    upload_result = result;
    start_size = size;
    if (result != eResourceUploadStartResult::SUCCESS) return;
    offset = size;
    ready_ = true;
    if (s->IsCryptoChannelUp()) Ready(s);
  }
  void OnResourceDownloadStartAck(eSessionDG*, int32_t, uint32_t size,
                                  eResourceDownloadStartResult result) override {
    ++start_acks;
    download_result = result;
    start_size = size;
  }
  void OnResourcePutAck(eSessionDG* s, int32_t, uint32_t seq,
                        eResourcePutAckResult result) override {
    acks.emplace_back(seq, result);
    if (scripting_ || result != eResourcePutAckResult::SUCCESS || seq != sequence_) return;
    offset += in_flight_;
    Next(s);
  }
  void OnResourcePutCompleteAck(eSessionDG*, int32_t) override { done = true; }
  // Download: each chunk opened with the session key and acknowledged.
  void OnResourcePut(eSessionDG* s, int32_t, uint32_t seq, const std::string& payload) override {
    sequences.push_back(seq);
    const std::string plain = Seal(false, key_, payload);
    chunk_sizes.push_back(plain.size());
    received += plain;
    EXPECT_TRUE(s->SendResourcePutAck(id_, seq, eResourcePutAckResult::SUCCESS));
  }
  void OnResourcePutComplete(eSessionDG* s, int32_t) override {
    if (received.size() == data_.size()) done = s->SendResourcePutCompleteAck(id_);
  }

  std::function<void(eSessionDG*, eTransfer*)> script;
  int connections = 0, disconnections = 0, channels = 0, start_acks = 0;
  eResourceUploadStartResult upload_result = xBase::InvalidEnum<eResourceUploadStartResult>();
  eResourceDownloadStartResult download_result =
      xBase::InvalidEnum<eResourceDownloadStartResult>();
  uint32_t start_size = 0;
  uint64_t offset = 0;
  std::vector<std::pair<uint32_t, eResourcePutAckResult>> acks;
  std::vector<uint32_t> sequences;
  std::vector<size_t> chunk_sizes;
  std::string received;
  bool done = false;

  const std::string& Key() const { return key_; }

 private:
  void Ready(eSessionDG* s) {
    ready_ = false;
    if (script) {
      // Once, on the first connection; its answers are only recorded.
      auto run = std::move(script);
      script = nullptr;
      scripting_ = true;
      run(s, this);
      return;
    }
    Next(s);
  }
  void Next(eSessionDG* s) {
    if (offset >= data_.size()) {
      EXPECT_TRUE(s->SendResourcePutComplete(id_));
      return;
    }
    in_flight_ = static_cast<uint32_t>(std::min<uint64_t>(65536, data_.size() - offset));
    ++sequence_;
    const std::string chunk = data_.substr(offset, in_flight_);
    EXPECT_TRUE(s->SendResourcePut(id_, sequence_, Seal(true, key_, chunk), 0));
  }

  bool upload_;
  int32_t id_;
  std::string key_text_;
  std::string key_;
  std::string data_;
  bool ready_ = false;
  bool scripting_ = false;
  uint32_t sequence_ = 0;
  uint32_t in_flight_ = 0;
};

class DataGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service_ = std::make_unique<eLocalService>(options_);
    ASSERT_TRUE(service_->Start());
    eLocalStore& store = service_->GetStore();
    ASSERT_TRUE(store.AddUser(kLogin, "+15550100200"));
    ASSERT_EQ(store.Register(kLogin, kDevice, "laptop", 1).result,
              xBase::eRegisterResult::SUCCESS);
    approve_hash_ = xBase::MakeHash64(store.GetApprovalCode(kLogin), kLogin);
    xBase::eAntiBruteForceResultInfo verdict;
    std::string key_text;
    ASSERT_TRUE(store.ApproveCode(kLogin, kDevice, approve_hash_, verdict, key_text));
    manager_.SetPinSha256(service_->GetGatewayPin());
  }
  void TearDown() override {
    for (auto& open : open_) {
      open.first->ProcessorUnregister(open.second.get());
      static_cast<void>(manager_.TransportRelease(open.first));
    }
    manager_.CloseAll();
    service_.reset();
    pool_.StopAll();
  }

  std::string NewResource(uint32_t size) {
    eResourceRecord created;
    EXPECT_EQ(service_->GetStore().CreateResource(kLogin, size, {xBase::eAddressee(kLogin, 0)},
                                                  created),
              xBase::eResourceCreateResult::SUCCESS);
    return created.link;
  }
  eGatewaySession UploadSession(const std::string& link) {
    eGatewaySession session;
    EXPECT_EQ(service_->GetStore().CreateUploadSession(kLogin, kDevice, link,
                                                       service_->GetGatewayAddress(), session),
              xBase::eResourceUploadSessionCreateResult::SUCCESS);
    return session;
  }
  eGatewaySession DownloadSession(const std::string& link) {
    eGatewaySession session;
    EXPECT_EQ(service_->GetStore().CreateDownloadSession(kLogin, kDevice, link,
                                                         service_->GetGatewayAddress(), session),
              xBase::eResourceDownloadSessionCreateResult::SUCCESS);
    return session;
  }
  // A transfer of `data` on a transport of its own (released at tear-down).
  eTransfer* Start(bool upload, const eGatewaySession& session, const std::string& data,
                   int32_t sessionId = -1) {
    auto transfer =
        MakeReferenced<eTransfer>(upload, sessionId == -1 ? session.id : sessionId,
                                  xBase::MakeHash64(approve_hash_, session.key), session.key, data);
    xTransportClientDG::eTransportDG* transport =
        manager_.TransportGet(service_->GetGatewayAddress(), "", -1);
    EXPECT_NE(transport, nullptr);
    if (transport == nullptr) return nullptr;
    transport->ProcessorRegister(transfer.get());
    open_.emplace_back(transport, transfer);
    return transfer.get();
  }
  bool Pump(const std::function<bool()>& done) {
    return StepUntil(done, [this] {
      manager_.Update();
      breaker_.Sleep();
    });
  }

  zvk_testing::SettingScope<float> reconnect_{
      "transport_client_dg_transportDGServerReconnectPeriod", 0.2f};
  eLocalServiceOptions options_;
  std::unique_ptr<eLocalService> service_;
  std::string approve_hash_;
  eThreadPool pool_{16};
  eThreadBreaker breaker_{5, 1.0f};
  xTransportClientDG::eTransportsManagerDG manager_{&pool_, &breaker_};
  std::vector<std::pair<xTransportClientDG::eTransportDG*, eReferencedHolder<eTransfer>>> open_;
};

TEST_F(DataGatewayTest, UploadInChunksThenDownloadGivesTheSameBytes) {
  // The main service hands out this gateway when no other was configured.
  EXPECT_EQ(service_->GetMainServiceProcessor().GatewayAddress(), service_->GetGatewayAddress());

  const std::string data = Pattern(2 * 65536 + 1000);
  const std::string link = NewResource(static_cast<uint32_t>(data.size()));
  eTransfer* up = Start(true, UploadSession(link), data);
  ASSERT_NE(up, nullptr);
  ASSERT_TRUE(Pump([&] { return up->done; }));
  EXPECT_EQ(up->upload_result, eResourceUploadStartResult::SUCCESS);
  EXPECT_EQ(up->start_size, 0u);
  ASSERT_EQ(up->acks.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(up->acks[i], std::make_pair(i + 1, eResourcePutAckResult::SUCCESS));
  }
  EXPECT_TRUE(service_->GetStore().FindResource(link)->uploaded);
  EXPECT_EQ(service_->GetGatewayProcessor().GetUploadsCompleted(), 1);

  // The payload is a private file of a private folder, holding the plain
  // (session-opened) bytes.
  eContentStore& content = service_->GetContentStore();
  EXPECT_EQ(ModeOf(content.GetFolder()), 0700u);
  EXPECT_EQ(ModeOf(content.PathOf(link)), 0600u);
  std::string stored;
  ASSERT_TRUE(ReadWholeFile(content.PathOf(link), stored));
  EXPECT_EQ(stored, data);

  // A download session has its own key; the chunks come in 65536-byte
  // pieces, sealed with it.
  eTransfer* down = Start(false, DownloadSession(link), data);
  ASSERT_NE(down, nullptr);
  ASSERT_TRUE(Pump([&] { return down->done; }));
  EXPECT_EQ(down->download_result, eResourceDownloadStartResult::SUCCESS);
  EXPECT_EQ(down->sequences, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(down->chunk_sizes, (std::vector<size_t>{65536, 65536, 1000}));
  EXPECT_TRUE(down->received == data);
  EXPECT_TRUE(Pump([&] { return service_->GetGatewayProcessor().GetDownloadsCompleted() == 1; }));
}


TEST_F(DataGatewayTest, SessionsTheMainServiceDidNotGiveAreRefused) {
  const std::string data = "payload";
  const std::string link = NewResource(static_cast<uint32_t>(data.size()));
  const eGatewaySession upload = UploadSession(link);
  ASSERT_TRUE(service_->GetStore().MarkUploaded(link));
  const eGatewaySession download = DownloadSession(link);
  eGatewaySession forgotten = UploadSession(link);
  ASSERT_TRUE(service_->GetStore().EndGatewaySession(forgotten.id, kLogin));
  struct eCase {
    const char* what;
    bool upload;
    eGatewaySession session;
    int32_t sessionId;
  };
  const eCase cases[] = {
      {"an id never handed out", true, upload, 4242},
      {"a download session used to upload", true, download, -1},
      {"an upload session used to download", false, upload, -1},
      {"a session the client released", true, forgotten, -1},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.what);
    eTransfer* t = Start(c.upload, c.session, data, c.sessionId);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(Pump([&] { return t->start_acks == 1; }));
    if (c.upload) {
      EXPECT_EQ(t->upload_result, eResourceUploadStartResult::SESSION_NOT_FOUND);
    } else {
      EXPECT_EQ(t->download_result, eResourceDownloadStartResult::SESSION_NOT_FOUND);
    }
    EXPECT_EQ(t->channels, 0);
  }
  EXPECT_EQ(service_->GetContentStore().SizeOf(link), 0u);
}

// Chunks that break the rules of an upload, each with what the gateway does
// with it, sent in one go inside the channel; then an early completion.
TEST_F(DataGatewayTest, ChunkFaultsAreAnsweredAndTheUploadResumesFromWhatIsHeld) {
  const std::string link = NewResource(10);
  const eGatewaySession session = UploadSession(link);
  const std::string key = session.key;
  struct eCase {
    const char* what;
    int32_t sessionId;
    uint32_t sequence;
    std::string payload;
  };
  const std::vector<eCase> cases = {
      {"another session id: ignored", session.id + 1, 1, Seal(true, key, "abc")},
      {"not the chunk that is due", session.id, 2, Seal(true, key, "abc")},
      {"does not open with the session key", session.id, 1, std::string(20, 'x')},
      {"goes past the resource's size", session.id, 1, Seal(true, key, std::string(11, 'y'))},
      {"the chunk that is due", session.id, 1, Seal(true, key, "abcd")},
  };
  const std::vector<std::pair<uint32_t, eResourcePutAckResult>> answers = {
      {2, eResourcePutAckResult::CONNECTION_BROKEN},
      {1, eResourcePutAckResult::SERVICE_TEMPORARY_NOT_VALID},
      {1, eResourcePutAckResult::SERVICE_TEMPORARY_NOT_VALID},
      {1, eResourcePutAckResult::SUCCESS},
  };
  eTransfer* t = Start(true, session, "0123456789");
  ASSERT_NE(t, nullptr);
  t->script = [&](eSessionDG* s, eTransfer*) {
    for (const eCase& c : cases) {
      EXPECT_TRUE(s->SendResourcePut(c.sessionId, c.sequence, c.payload, 0)) << c.what;
    }
    // Complete with 4 of 10 bytes held: the gateway closes the connection.
    EXPECT_TRUE(s->SendResourcePutComplete(session.id));
  };
  ASSERT_TRUE(Pump([&] { return t->disconnections >= 1; }));
  EXPECT_EQ(t->acks, answers);
  EXPECT_FALSE(t->done);
  EXPECT_EQ(service_->GetContentStore().SizeOf(link), 4u);
  EXPECT_FALSE(service_->GetStore().FindResource(link)->uploaded);

  // The transport connects again; the start's answer is the resume point,
  // and the rest of the payload completes the upload.
  ASSERT_TRUE(Pump([&] { return t->done; }));
  EXPECT_EQ(t->connections, 2);
  EXPECT_EQ(t->start_size, 4u);
  std::string stored;
  ASSERT_TRUE(ReadWholeFile(service_->GetContentStore().PathOf(link), stored));
  EXPECT_EQ(stored, "abcd456789");
  EXPECT_TRUE(service_->GetStore().FindResource(link)->uploaded);
}

// A chunk that is not the last is acknowledged once the channel has checked
// it, before it is opened and stored; one that then does not open fails the
// upload all the same: nothing of it is stored, the chunk after it is
// refused, and the next connection resumes from what is held.
TEST_F(DataGatewayTest, AnAcknowledgedChunkThatDoesNotOpenFailsTheUploadAtTheNextChunk) {
  std::string data(2 * 65536 + 10, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  const std::string link = NewResource(static_cast<uint32_t>(data.size()));
  const eGatewaySession session = UploadSession(link);
  const std::string key = session.key;
  eTransfer* t = Start(true, session, data);
  ASSERT_NE(t, nullptr);
  t->script = [&](eSessionDG* s, eTransfer*) {
    EXPECT_TRUE(s->SendResourcePut(session.id, 1, Seal(true, key, data.substr(0, 65536)), 0));
    // Whole 17-byte units that do not open with the session key.
    EXPECT_TRUE(s->SendResourcePut(session.id, 2, std::string(17 * 4096, 'x'), 0));
    EXPECT_TRUE(s->SendResourcePut(session.id, 3, Seal(true, key, data.substr(131072)), 0));
    // Complete with one chunk of three held: the gateway closes the connection.
    EXPECT_TRUE(s->SendResourcePutComplete(session.id));
  };
  ASSERT_TRUE(Pump([&] { return t->disconnections >= 1; }));
  const std::vector<std::pair<uint32_t, eResourcePutAckResult>> answers = {
      {1, eResourcePutAckResult::SUCCESS},
      {2, eResourcePutAckResult::SUCCESS},
      {3, eResourcePutAckResult::SERVICE_TEMPORARY_NOT_VALID},
  };
  EXPECT_EQ(t->acks, answers);
  EXPECT_EQ(service_->GetContentStore().SizeOf(link), 65536u);
  EXPECT_FALSE(service_->GetStore().FindResource(link)->uploaded);

  ASSERT_TRUE(Pump([&] { return t->done; }));
  EXPECT_EQ(t->start_size, 65536u);
  std::string stored;
  ASSERT_TRUE(ReadWholeFile(service_->GetContentStore().PathOf(link), stored));
  EXPECT_TRUE(stored == data);
  EXPECT_TRUE(service_->GetStore().FindResource(link)->uploaded);
}

// A client that sends chunks in the clear: its session treats no type as
// one for the channel.
class eClearSession : public eSessionDG {
 public:
  using eSessionDG::eSessionDG;
  int GetCryptedTypeFirst() const override { return -1; }
};
class eClearTransport : public xTransportClientDG::eTransportDG {
 public:
  using eTransportDG::eTransportDG;
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override {
    return new eClearSession(GetRegistry(), GetId(), processor);
  }
};
class eClearManager : public xTransportClientDG::eTransportsManagerDG {
 public:
  using eTransportsManagerDG::eTransportsManagerDG;
  xTCP::eClientMulti* CreateClientObject(const std::string& name, int id, eThreadBreaker* breaker,
                                         const xTCP::eReconnectPeriod& period,
                                         float pingPeriod) override {
    return new eClearTransport(name, id, this, breaker, period, pingPeriod);
  }
};

// Sends its start and, at once, a chunk in the clear.
class eEarlyChunk : public xTransportClientDG::eProcessorDG {
 public:
  explicit eEarlyChunk(int32_t id) : id_(id) {}
  void OnSessionConnected(eSessionDG* s) override {
    ++connections;
    if (connections > 1) return;
    EXPECT_TRUE(s->SendResourceUploadStart(id_, 0));
    EXPECT_TRUE(s->SendResourcePut(id_, 1, "chunk in the clear", 0));
  }
  void OnSessionDisconnected(eSessionDG*) override { ++disconnections; }
  void OnResourcePutAck(eSessionDG*, int32_t, uint32_t, eResourcePutAckResult) override { ++acks; }
  int connections = 0, disconnections = 0, acks = 0;

 private:
  int32_t id_;
};

TEST_F(DataGatewayTest, AChunkBeforeTheChannelClosesTheConnection) {
  const std::string link = NewResource(100);
  const eGatewaySession session = UploadSession(link);
  eClearManager manager(&pool_, &breaker_);
  manager.SetPinSha256(service_->GetGatewayPin());
  const auto early = MakeReferenced<eEarlyChunk>(session.id);
  xTransportClientDG::eTransportDG* transport =
      manager.TransportGet(service_->GetGatewayAddress(), "", -1);
  ASSERT_NE(transport, nullptr);
  transport->ProcessorRegister(early.get());
  EXPECT_TRUE(StepUntil([&] { return early->disconnections >= 1; }, [&] {
    manager.Update();
    breaker_.Sleep();
  }));
  EXPECT_EQ(early->acks, 0);
  EXPECT_EQ(service_->GetContentStore().SizeOf(link), 0u);
  transport->ProcessorUnregister(early.get());
  EXPECT_TRUE(manager.TransportRelease(transport));
  manager.CloseAll();
}


// ---------------------------------------------------------------- collector

using xTransportCrashGatherer::eSessionServer;

const xBase::eModuleType kModule = static_cast<xBase::eModuleType>(105);

// Sends a report as the crash reporter does: start, chunks from 0 each after
// the previous one's acknowledgement, finish; after a reconnection it sends
// again what it waited for. `before_chunk` runs before each first send of a
// chunk; `after_start` once the upload id is known, before chunk 0.
class eReportSender : public xTransportCrashGatherer::eProcessorServer {
 public:
  explicit eReportSender(std::vector<std::string> chunks)
      : chunks_(std::move(chunks)), sends(chunks_.size(), 0) {}

  void OnSessionConnected(eSessionServer* s) override {
    ++connections;
    if (upload_id == -1) {
      EXPECT_TRUE(s->SendCrashUploadStart(7, kModule, "1.2.3", "info\nline",
                                          std::string("sys\0info", 8)));
    } else if (next_ < chunks_.size()) {
      SendChunk(s);
    } else {
      EXPECT_TRUE(s->SendCrashUploadFinish(upload_id));
    }
  }
  void OnCrashUploadStartAck(eSessionServer* s, int32_t requestId, int64_t uploadId) override {
    if (requestId != 7 || upload_id != -1) return;
    upload_id = uploadId;
    if (after_start) after_start(s, uploadId);
    Advance(s);
  }
  void OnCrashUploadChunkAck(eSessionServer* s, int64_t uploadId, int32_t chunkId) override {
    acks.push_back(chunkId);
    if (uploadId != upload_id || static_cast<size_t>(chunkId) != next_) return;
    if (resend_once == chunkId) {
      // As if this acknowledgement had been lost: the same chunk again.
      resend_once = -1;
      SendChunk(s);
      return;
    }
    ++next_;
    Advance(s);
  }
  void OnCrashUploadFinishAck(eSessionServer*, int64_t uploadId) override {
    done = uploadId == upload_id;
  }

  std::function<void(size_t)> before_chunk;
  std::function<void(eSessionServer*, int64_t)> after_start;
  int32_t resend_once = -1;
  int64_t upload_id = -1;
  int connections = 0;
  std::vector<int32_t> acks;
  bool done = false;

 private:
  void Advance(eSessionServer* s) {
    if (next_ == chunks_.size()) {
      EXPECT_TRUE(s->SendCrashUploadFinish(upload_id));
      return;
    }
    if (sends[next_] == 0 && before_chunk) before_chunk(next_);
    SendChunk(s);
  }
  void SendChunk(eSessionServer* s) {
    ++sends[next_];
    const auto chunk = static_cast<int32_t>(next_);
    static_cast<void>(s->SendCrashUploadChunk(upload_id, chunk, chunks_[next_]));
  }

  std::vector<std::string> chunks_;
  size_t next_ = 0;

 public:
  std::vector<int> sends;  // send attempts per chunk
};

class CrashCollectorTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (transport_) {
      transport_->Close();
      if (sender_ != nullptr) transport_->ProcessorUnregister(sender_.get());
    }
    transport_.reset();
    sender_ = nullptr;
    service_.reset();
    pool_.StopAll();
  }
  void StartService() {
    service_ = std::make_unique<eLocalService>(options_);
    ASSERT_TRUE(service_->Start());
  }
  // The sender (its creator's reference passes to the fixture) on a
  // transport to the collector; `pin` empty: not pinned.
  void Connect(eReportSender* sender, const std::string& pin) {
    sender_ = AdoptRef(sender);
    transport_ = std::make_unique<xTransportCrashGatherer::eTransportServer>(&pool_, &breaker_);
    if (!pin.empty()) transport_->SetPinSha256(pin);
    transport_->ProcessorRegister(sender_.get());
    ASSERT_TRUE(transport_->Open(service_->GetCrashCollectorAddress(), ""));
  }
  bool Pump(const std::function<bool()>& done) {
    return StepUntil(done, [this] {
      transport_->Update();
      breaker_.Sleep();
    });
  }

  zvk_testing::SettingScope<float> reconnect_{
      "transport_crash_gatherer_transportServerReconnectPeriod", 0.2f};
  zvk_testing::TempDir dir_;
  eLocalServiceOptions options_;
  std::unique_ptr<eLocalService> service_;
  eThreadPool pool_{16};
  eThreadBreaker breaker_{5, 1.0f};
  std::unique_ptr<xTransportCrashGatherer::eTransportServer> transport_;
  eReferencedHolder<eReportSender> sender_;
};

TEST_F(CrashCollectorTest, AReportLandsInTheStoreOnceWithFaultyChunksLeftOut) {
  options_.maxCrashReportSize = 4000;
  ASSERT_NO_FATAL_FAILURE(StartService());
  const std::vector<std::string> chunks = {std::string("ab\0cd", 5), Pattern(3000), "z"};
  auto* sender = new eReportSender(chunks);
  // Messages the collector leaves unanswered, sent before chunk 0.
  sender->after_start = [](eSessionServer* s, int64_t id) {
    EXPECT_TRUE(s->SendCrashUploadChunk(id, 5, "skips chunks 0 to 4"));
    EXPECT_TRUE(s->SendCrashUploadChunk(id + 1000, 0, "an upload never started"));
    EXPECT_TRUE(s->SendCrashUploadChunk(id, 0, std::string(4001, 'c')));  // past the cap
  };
  sender->resend_once = 1;
  ASSERT_NO_FATAL_FAILURE(Connect(sender, service_->GetCrashCollectorPin()));
  ASSERT_TRUE(Pump([&] { return sender->done; }));
  // The resent chunk 1 is acknowledged again; nothing else was answered.
  EXPECT_EQ(sender->acks, (std::vector<int32_t>{0, 1, 1, 2}));

  eCrashCollector& collector = service_->GetCrashCollector();
  EXPECT_EQ(collector.GetChunksStored(), 3);
  EXPECT_EQ(collector.GetChunksResent(), 1);
  std::string report;
  ASSERT_TRUE(collector.ReadReport(sender->upload_id, report));
  EXPECT_TRUE(report == chunks[0] + chunks[1] + chunks[2]);
  eCrashReportInfo info;
  ASSERT_TRUE(collector.ReadReportInfo(sender->upload_id, info));
  EXPECT_EQ(info.moduleType, 105);
  EXPECT_EQ(info.moduleVersion, "1.2.3");
  EXPECT_EQ(info.moduleInfo, "info\nline");
  EXPECT_EQ(info.systemInfo, std::string("sys\0info", 8));
  const std::string folder = collector.GetFolder();
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder + "/" + std::to_string(sender->upload_id) + ".report"), 0600u);
  EXPECT_EQ(ModeOf(folder + "/" + std::to_string(sender->upload_id) + ".part"), 0u);  // joined
}

TEST_F(CrashCollectorTest, ARestartMidUploadMakesTheSameChunkComeAgain) {
  options_.dataFolder = dir_.Path("data");
  ASSERT_NO_FATAL_FAILURE(StartService());
  // The restarted service listens where the first one did.
  options_.crashCollectorAddress = service_->GetCrashCollectorAddress();
  const std::vector<std::string> chunks = {"first chunk ", "second chunk ", "third"};
  auto* sender = new eReportSender(chunks);
  bool restarted = false;
  sender->before_chunk = [&](size_t chunk) {
    if (chunk != 1 || restarted) return;
    restarted = true;
    service_.reset();
    service_ = std::make_unique<eLocalService>(options_);
    EXPECT_TRUE(service_->Start());
  };
  // Each start of the service makes its own certificate: not pinned here.
  ASSERT_NO_FATAL_FAILURE(Connect(sender, ""));
  ASSERT_TRUE(Pump([&] { return sender->done; }));
  EXPECT_TRUE(restarted);
  EXPECT_GE(sender->connections, 2);
  EXPECT_GE(sender->sends[1], 2);  // before the restart, and again after it
  EXPECT_EQ(sender->sends[0], 1);
  EXPECT_EQ(sender->sends[2], 1);
  std::string report;
  ASSERT_TRUE(service_->GetCrashCollector().ReadReport(sender->upload_id, report));
  EXPECT_EQ(report, "first chunk second chunk third");
  EXPECT_EQ(service_->GetCrashCollector().GetChunksStored(), 2);  // after the restart

  // Upload ids go on from those the folder holds.
  auto* second = new eReportSender({"another"});
  const int64_t first_id = sender->upload_id;
  transport_->Close();
  transport_->ProcessorUnregister(sender_.get());
  sender_ = nullptr;
  ASSERT_NO_FATAL_FAILURE(Connect(second, ""));
  ASSERT_TRUE(Pump([&] { return second->done; }));
  EXPECT_GT(second->upload_id, first_id);
}

}  // namespace
}  // namespace xLocalService
