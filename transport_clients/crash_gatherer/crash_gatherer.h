// The crash-report protocol (version 1): a client announces the upload of a
// crash report, the collector answers with an upload id, the client sends
// the file in chunks numbered from 0, each acknowledged before the next, and
// finishes the upload.
//
// Messages are APPLICATION-class DER elements tagged by their type, with
// CONTEXT-class fields [0]..[4], always all written (an empty text as a
// field of length 0), read in any order; an unknown field fails the decode.
// No message travels in a crypto channel: TLS alone protects the connection.
//
// Client end:
//   xTransportCrashGatherer::eTransportServer transport(&pool, &breaker);
//   transport.ProcessorRegister(sender);          // an eProcessorServer
//   transport.Open(collectorAddress, "");
//   // sender->OnSessionConnected: SendCrashUploadStart(...)
//   // OnCrashUploadStartAck: keep uploadId; SendCrashUploadChunk(uploadId, 0, ...)
//   // OnCrashUploadChunkAck: next chunk or SendCrashUploadFinish
//   while (...) { transport.Update(); breaker.Sleep(); }
//
// eTransportServerWithThread is the same client run by a thread of its own
// (named "TRANSPORT_CRASH_GATHERER", sleep and bounce periods from
// "transport_crash_gatherer_transportServerThreadSleepPeriod" and
// "..._transportServerThreadBouncePeriod"): Open starts the thread, which
// runs the updates, so the processor hears everything on it; Close stops and
// joins it before the connection closes.
//
// Collector end: eTransportClient (a TLS server with a self-signed
// certificate), its eSessionClient and the eProcessorClient interface.
//
// After a broken connection the transport reconnects; the user then sends
// again the message whose answer it waited for (start, the same chunk, or
// finish).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/protocol_enums.h"
#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_version_checker.h"
#include "transport/transport_client.h"
#include "transport/transport_server.h"
#include "transport/transport_session.h"
#include "zvk_base/set.h"

class eThreadBreaker;
class eThreadPool;

namespace xTransportCrashGatherer {

enum eMsgType : int32_t {
  M_CRASH_UPLOAD_START = 0,
  M_CRASH_UPLOAD_START_ACK = 1,
  M_CRASH_UPLOAD_CHUNK = 2,
  M_CRASH_UPLOAD_CHUNK_ACK = 3,
  M_CRASH_UPLOAD_FINISH = 4,
  M_CRASH_UPLOAD_FINISH_ACK = 5,
};

inline constexpr int32_t kProtocolVersion = 1;

// ---- settings ("transport_crash_gatherer_" keys)
extern eSet<float> g_transportPingPeriod;                              // 15.0
extern eSet<float> g_transportServerReconnectPeriod;                   // 15.0, fixed
extern eSet<int> g_transportBufferSizeForSendFromClientToServer;       // 8192
extern eSet<int> g_transportBufferSizeForSendFromServerToClient;       // 8192
extern eSet<int> g_transportServerThreadSleepPeriod;                   // 20
extern eSet<float> g_transportServerThreadBouncePeriod;                // 100.0
extern eSet<float> g_transportClientPingPeriod;                        // 15.0
extern eSet<int> g_transportClientThreadsMaxCount;                     // 10
extern eSet<float> g_transportClientThreadsLoadToStartNew;             // 1.0
extern eSet<int> g_transportClientThreadMaxSize;                       // 10
extern eSet<int> g_transportClientThreadSleepPeriod;                   // 20
extern eSet<float> g_transportClientThreadBouncePeriod;                // 100.0
// Largest frame either end accepts: a chunk of 1 MiB with room (2 MiB).
extern eSet<int> g_transportFrameSizeMax;

// ---- messages

class eMsg : public xDer::eMsg {
 public:
  explicit eMsg(int32_t type) : xDer::eMsg(type) {}
  // The bytes without channel encryption.
  std::string Encode();
};

// M_CRASH_UPLOAD_START (0).
class eMsgCrashUploadStart final : public eMsg {
 public:
  eMsgCrashUploadStart() : eMsg(M_CRASH_UPLOAD_START) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_CRASH_UPLOAD_START"; }
  bool IsValid() const override;
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  int32_t requestId = -1;
  xBase::eModuleType moduleType = xBase::InvalidEnum<xBase::eModuleType>();
  std::string moduleVersion;
  std::string moduleInfo;
  std::string systemInfo;
};

// M_CRASH_UPLOAD_START_ACK (1).
class eMsgCrashUploadStartAck final : public eMsg {
 public:
  eMsgCrashUploadStartAck() : eMsg(M_CRASH_UPLOAD_START_ACK) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_CRASH_UPLOAD_START_ACK"; }
  bool IsValid() const override { return requestId != -1 && uploadId != -1; }
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  int32_t requestId = -1;
  int64_t uploadId = -1;
};

// M_CRASH_UPLOAD_CHUNK (2): the log shows the chunk's byte count only.
class eMsgCrashUploadChunk final : public eMsg {
 public:
  eMsgCrashUploadChunk() : eMsg(M_CRASH_UPLOAD_CHUNK) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_CRASH_UPLOAD_CHUNK"; }
  bool IsValid() const override { return uploadId != -1 && chunkId != -1 && !chunkData.empty(); }
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  int64_t uploadId = -1;
  int32_t chunkId = -1;
  std::string chunkData;
};

// M_CRASH_UPLOAD_CHUNK_ACK (3).
class eMsgCrashUploadChunkAck final : public eMsg {
 public:
  eMsgCrashUploadChunkAck() : eMsg(M_CRASH_UPLOAD_CHUNK_ACK) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_CRASH_UPLOAD_CHUNK_ACK"; }
  bool IsValid() const override { return uploadId != -1 && chunkId != -1; }
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  int64_t uploadId = -1;
  int32_t chunkId = -1;
};

// M_CRASH_UPLOAD_FINISH (4) and M_CRASH_UPLOAD_FINISH_ACK (5).
class eMsgCrashUploadFinishBase : public eMsg {
 public:
  using eMsg::eMsg;
  bool IsValid() const override { return uploadId != -1; }
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  void WriteFields(IO::eStream& stream) override;
  int ReadField(const xDer::eValue& header, const uint8_t* data, uint32_t available,
                uint32_t& consumed, uint32_t total) override;

  int64_t uploadId = -1;
};
class eMsgCrashUploadFinish final : public eMsgCrashUploadFinishBase {
 public:
  eMsgCrashUploadFinish() : eMsgCrashUploadFinishBase(M_CRASH_UPLOAD_FINISH) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_CRASH_UPLOAD_FINISH"; }
};
class eMsgCrashUploadFinishAck final : public eMsgCrashUploadFinishBase {
 public:
  eMsgCrashUploadFinishAck() : eMsgCrashUploadFinishBase(M_CRASH_UPLOAD_FINISH_ACK) {}
  static xDer::eMsg* Create();
  const char* GetName() const override { return "M_CRASH_UPLOAD_FINISH_ACK"; }
};

// A new message of the type (one reference), or null.
xDer::eMsg* MsgCreate(int32_t type);

class eVersionChecker : public xDer::eVersionChecker {
 public:
  int32_t GetVersion() const override { return kProtocolVersion; }
};

// System messages and the six types; frames above the cap setting refused.
class eMsgEncoder : public xDer::eMsgEncoder {
 public:
  xDer::eMsg* CreateProtocolMsg(uint32_t type) override;
  int GetFrameSize(const uint8_t* data, uint32_t available, uint32_t& total) override;
};

// ---- client end

class eSessionServer;

class eProcessorServer : public xTransport::eProcessorSingle {
 public:
  virtual void OnSessionConnected(eSessionServer*) {}
  virtual void OnSessionDisconnected(eSessionServer*) {}
  virtual void OnCrashUploadStartAck(eSessionServer*, int32_t /*requestId*/, int64_t /*uploadId*/) {}
  virtual void OnCrashUploadChunkAck(eSessionServer*, int64_t /*uploadId*/, int32_t /*chunkId*/) {}
  virtual void OnCrashUploadFinishAck(eSessionServer*, int64_t /*uploadId*/) {}
};

class eSessionServer : public xTransport::eSession {
 public:
  using xTransport::eSession::eSession;
  void OnConnected() override;
  void OnDisconnected() override;
  void DispatchMessage(xTCP::eMsg* msg) override;

  [[nodiscard]] bool SendCrashUploadStart(int32_t requestId, xBase::eModuleType moduleType,
                                          const std::string& moduleVersion,
                                          const std::string& moduleInfo,
                                          const std::string& systemInfo);
  [[nodiscard]] bool SendCrashUploadChunk(int64_t uploadId, int32_t chunkId,
                                          const std::string& chunkData);
  [[nodiscard]] bool SendCrashUploadFinish(int64_t uploadId);

  void ForEachServerProcessor(const std::function<void(eProcessorServer*)>& call);
};

// The connection to the collector ("TRANSPORT_CRASH_GATHERER").
class eTransportServer : public xTransport::eClient {
 public:
  eTransportServer(eThreadPool* threadPool, eThreadBreaker* threadBreaker);
  ~eTransportServer() override;

  void ProcessorRegister(xTransport::eProcessorBase* processor) { Register(processor); }
  void ProcessorUnregister(xTransport::eProcessorBase* processor) { Unregister(processor); }
  void SetPinSha256(const std::string& pin) { MutableSSLSetup().pin_sha256 = pin; }

  // Opens with the protocol's buffer sizes; false for an unusable TLS
  // set-up or an empty address list.
  [[nodiscard]] bool OpenAddresses(const eStrings& addresses, const std::string& secondaryAddress);
  [[nodiscard]] bool Open(const std::string& address, const std::string& secondaryAddress);
  using xTransport::eClient::Open;
  using xTransport::eClient::OpenAddresses;

  eSessionServer* GetSessionServer() const;

  xTCP::eMsgEncoder* CreateEncoder() override;
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override;
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor* processor) override;
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor* processor) override;
};

// The connection to the collector on a thread of its own: the same
// connection parts and buffer sizes as eTransportServer.
class eTransportServerWithThread : public xTransport::eClientWithThread {
 public:
  explicit eTransportServerWithThread(eThreadPool* threadPool);
  ~eTransportServerWithThread() override;

  void ProcessorRegister(xTransport::eProcessorBase* processor) { Register(processor); }
  void ProcessorUnregister(xTransport::eProcessorBase* processor) { Unregister(processor); }
  void SetPinSha256(const std::string& pin) { MutableSSLSetup().pin_sha256 = pin; }

  // Opens with the protocol's buffer sizes and starts the thread; false for
  // an unusable TLS set-up or an empty address list.
  [[nodiscard]] bool OpenAddresses(const eStrings& addresses, const std::string& secondaryAddress);
  [[nodiscard]] bool Open(const std::string& address, const std::string& secondaryAddress);
  using xTransport::eClientWithThread::Open;
  using xTransport::eClientWithThread::OpenAddresses;

  eSessionServer* GetSessionServer() const;

  xTCP::eMsgEncoder* CreateEncoder() override;
  xTCP::eSession* CreateSession(xTCP::eMsgProcessor* processor) override;
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor* processor) override;
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor* processor) override;
};

// ---- collector end

class eSessionClient;

class eProcessorClient : public xTransport::eProcessorMultiple {
 public:
  virtual void OnSessionConnected(eSessionClient*) {}
  virtual void OnSessionDisconnected(eSessionClient*) {}
  virtual void OnCrashUploadStart(eSessionClient*, int32_t /*requestId*/, xBase::eModuleType,
                                  const std::string& /*moduleVersion*/,
                                  const std::string& /*moduleInfo*/,
                                  const std::string& /*systemInfo*/) {}
  virtual void OnCrashUploadChunk(eSessionClient*, int64_t /*uploadId*/, int32_t /*chunkId*/,
                                  const std::string& /*chunkData*/) {}
  virtual void OnCrashUploadFinish(eSessionClient*, int64_t /*uploadId*/) {}
};

class eSessionClient : public xTransport::eSession {
 public:
  using xTransport::eSession::eSession;
  void OnConnected() override;
  void OnDisconnected() override;
  void DispatchMessage(xTCP::eMsg* msg) override;

  [[nodiscard]] bool SendCrashUploadStartAck(int32_t requestId, int64_t uploadId);
  [[nodiscard]] bool SendCrashUploadChunkAck(int64_t uploadId, int32_t chunkId);
  [[nodiscard]] bool SendCrashUploadFinishAck(int64_t uploadId);

  void ForEachClientProcessor(const std::function<void(eProcessorClient*)>& call);
};

// The collector's listener ("TRANSPORT_CLIENT"); session ids 1 up to
// `lastId` (0: 2147483647).
class eTransportClient : public xTransport::eServerWithThread {
 public:
  eTransportClient(eThreadPool* threadPool, int lastId);
  ~eTransportClient() override;

  void ProcessorRegister(xTransport::eProcessorBase* processor) { Register(processor); }
  void ProcessorUnregister(xTransport::eProcessorBase* processor) { Unregister(processor); }

  [[nodiscard]] bool Open(const std::string& address);
  using xTransport::eServerWithThread::Open;
  std::string GetPinSha256() const;

  xTCP::eMsgEncoder* CreateEncoder() override;
  xTCP::eSession* CreateSession(int connectionId, xTCP::eMsgProcessor* processor) override;
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor* processor) override;
  xTCP::ePingSender* CreatePingSender(xTCP::eMsgProcessor* processor) override;
};

}  // namespace xTransportCrashGatherer
