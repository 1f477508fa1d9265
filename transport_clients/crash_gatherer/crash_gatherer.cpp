// The crash-report protocol: messages, registry, both ends.
#include "crash_gatherer/crash_gatherer.h"

#include <cstring>
#include <new>

#include "zvk_advanced/der.h"
#include "zvk_net/ssl_setup.h"
#include "transport_tcp/tcp_msg_registry.h"
#include "transport_tcp/tcp_ping_sender.h"
#include "zvk_base/text_functions.h"

namespace xTransportCrashGatherer {

// The periods and thread settings are passed on in the transports' constructors, the buffer sizes
// in Open and OpenAddresses, and the frame limit is read at each GetFrameSize call.
eSet<float> g_transportPingPeriod("transport_crash_gatherer_transportPingPeriod", 15.0f);
eSet<float> g_transportServerReconnectPeriod(
    "transport_crash_gatherer_transportServerReconnectPeriod", 15.0f);
// The two buffer sizes are named by direction of travel, not by end. The uploading end therefore
// passes this one first and the collector passes it second; keep that order when touching either
// Open.
eSet<int> g_transportBufferSizeForSendFromClientToServer(
    "transport_crash_gatherer_transportBufferSizeForSendFromClientToServer", 8192);
eSet<int> g_transportBufferSizeForSendFromServerToClient(
    "transport_crash_gatherer_transportBufferSizeForSendFromServerToClient", 8192);
// This period and the next one apply only to the uploading transport that has its own thread;
// eTransportServer takes neither.
eSet<int> g_transportServerThreadSleepPeriod(
    "transport_crash_gatherer_transportServerThreadSleepPeriod", 20);
eSet<float> g_transportServerThreadBouncePeriod(
    "transport_crash_gatherer_transportServerThreadBouncePeriod", 100.0f);
eSet<float> g_transportClientPingPeriod("transport_crash_gatherer_transportClientPingPeriod",
                                        15.0f);
// Zero or a negative value counts as 1, see the constructor of eTransportClient.
eSet<int> g_transportClientThreadsMaxCount(
    "transport_crash_gatherer_transportClientThreadsMaxCount", 10);
eSet<float> g_transportClientThreadsLoadToStartNew(
    "transport_crash_gatherer_transportClientThreadsLoadToStartNew", 1.0f);
eSet<int> g_transportClientThreadMaxSize("transport_crash_gatherer_transportClientThreadMaxSize",
                                         10);
eSet<int> g_transportClientThreadSleepPeriod(
    "transport_crash_gatherer_transportClientThreadSleepPeriod", 20);
eSet<float> g_transportClientThreadBouncePeriod(
    "transport_crash_gatherer_transportClientThreadBouncePeriod", 100.0f);
// In bytes, 2 MiB by default; zero or a negative value turns this limit off. A chunk has to fit in
// it together with its ids and the encoding around them.
eSet<int> g_transportFrameSizeMax("transport_crash_gatherer_transportFrameSizeMax", 2097152);

namespace {

using eEntryOf = xDer::eMsgEntry<eMsgType>;
// MsgCreate finds a class through these entries, so a new message type needs one here besides its
// class. The type and the class must belong together: New and the DispatchMessage methods cast by
// type alone, without a check at run time.
eEntryOf s_start(M_CRASH_UPLOAD_START, &eMsgCrashUploadStart::Create);
eEntryOf s_start_ack(M_CRASH_UPLOAD_START_ACK, &eMsgCrashUploadStartAck::Create);
eEntryOf s_chunk(M_CRASH_UPLOAD_CHUNK, &eMsgCrashUploadChunk::Create);
eEntryOf s_chunk_ack(M_CRASH_UPLOAD_CHUNK_ACK, &eMsgCrashUploadChunkAck::Create);
eEntryOf s_finish(M_CRASH_UPLOAD_FINISH, &eMsgCrashUploadFinish::Create);
eEntryOf s_finish_ack(M_CRASH_UPLOAD_FINISH_ACK, &eMsgCrashUploadFinishAck::Create);

// Adds one field to a log line, for example ", requestId/5". The leading comma assumes that the
// base class has already written the start of the line.
void Append(std::string& text, const char* name, const std::string& value) {
  text += ", ";
  text += name;
  text += '/';
  text += value;
}

// A text up to its first zero byte, as a C string prints.
std::string UpToZero(const std::string& text) { return std::string(text.c_str()); }

// Upload ids are 64 bits wide on the wire, while request and chunk ids are written as 32 bits.
void WriteId(IO::eStream& stream, int64_t value, uint32_t tag) {
  xDer::eInt64(value, tag).Encode(stream);
}

void WriteText(IO::eStream& stream, const std::string& value, uint32_t tag) {
  xDer::eString(value, tag).Encode(stream);
}

// Decodes into a temporary and swaps it in only on kDone, so any other result leaves the target as
// it was. The result goes back unchanged for the caller to act on.
int ReadText(std::string& target, const uint8_t* data, uint32_t available, uint32_t& consumed) {
  xDer::eString value;
  const int result = value.Decode(data, available, consumed);
  if (result == xDer::kDone) target.swap(value.value);
  return result;
}

// Chunk ids are stored signed but logged as unsigned: -1 prints as 4294967295.
std::string Unsigned(int32_t v) { return std::to_string(static_cast<uint32_t>(v)); }

}  // namespace

// Takes the cipher off for the duration of the write and puts it back afterwards, so the bytes are
// written with no cipher set and the message keeps the one it had. The message is changed in
// between, so no other thread may use it during the call.
std::string eMsg::Encode() {
  xCrypt::eECIES* cipher = GetCipher();
  SetCipher(nullptr);
  std::string bytes = WriteToString();
  SetCipher(cipher);
  return bytes;
}

// ---- start

xDer::eMsg* eMsgCrashUploadStart::Create() { return new (std::nothrow) eMsgCrashUploadStart; }
// Of the negative request ids only -1 is refused. The module type needs the check because
// ReadField stores whatever number arrived. The version is required, while moduleInfo and
// systemInfo may be empty.
bool eMsgCrashUploadStart::IsValid() const {
  return requestId != -1 && xBase::IsValidEnum(moduleType) && !moduleVersion.empty();
}
void eMsgCrashUploadStart::GetLogText(std::string& text) const {
  xDer::eMsg::GetLogText(text);
  Append(text, "requestId", std::to_string(requestId));
  Append(text, "moduleType", xBase::EnumName(moduleType));
  // The texts may hold zero bytes, and the log gets only the part before the first one. The
  // message itself keeps the full text.
  Append(text, "moduleVersion", UpToZero(moduleVersion));
  Append(text, "moduleInfo", UpToZero(moduleInfo));
  Append(text, "systemInfo", UpToZero(systemInfo));
}
// The tag numbers are the wire format and must match the cases in ReadField below. Renumbering
// one, or reusing it for another type, breaks the exchange with a peer built with the old numbers.
void eMsgCrashUploadStart::WriteFields(IO::eStream& stream) {
  xDer::eInt32(requestId, 0).Encode(stream);
  xDer::eInt32(static_cast<int32_t>(moduleType), 1).Encode(stream);
  WriteText(stream, moduleVersion, 2);
  WriteText(stream, moduleInfo, 3);
  WriteText(stream, systemInfo, 4);
}
// Decodes the one field that the header announces, chosen by tag and not by position. A tag
// outside 0 to 4 is an error and is not skipped, so a field added at the sending end needs a case
// here first.
int eMsgCrashUploadStart::ReadField(const xDer::eValue& header, const uint8_t* data,
                                    uint32_t available, uint32_t& consumed, uint32_t) {
  switch (header.GetTag()) {
    case 0: return xDer::DecodeInto<xDer::eInt32>(requestId, data, available, consumed);
    // The number goes into the enum without a range check here; IsValid does that check.
    case 1: return xDer::DecodeInto<xDer::eInt32>(moduleType, data, available, consumed);
    case 2: return ReadText(moduleVersion, data, available, consumed);
    case 3: return ReadText(moduleInfo, data, available, consumed);
    case 4: return ReadText(systemInfo, data, available, consumed);
    default: return xDer::kError;
  }
}

xDer::eMsg* eMsgCrashUploadStartAck::Create() { return new (std::nothrow) eMsgCrashUploadStartAck; }
// This answer links the two kinds of id: requestId repeats the one from the start message, and
// uploadId is the one that the chunk and finish messages carry from then on.
void eMsgCrashUploadStartAck::GetLogText(std::string& text) const {
  xDer::eMsg::GetLogText(text);
  Append(text, "requestId", std::to_string(requestId));
  Append(text, "uploadId", std::to_string(uploadId));
}
// Tag 0 is the request id here, as in the start message. In the chunk and finish messages tag 0 is
// the upload id.
void eMsgCrashUploadStartAck::WriteFields(IO::eStream& stream) {
  xDer::eInt32(requestId, 0).Encode(stream);
  WriteId(stream, uploadId, 1);
}
int eMsgCrashUploadStartAck::ReadField(const xDer::eValue& header, const uint8_t* data,
                                       uint32_t available, uint32_t& consumed, uint32_t) {
  switch (header.GetTag()) {
    case 0: return xDer::DecodeInto<xDer::eInt32>(requestId, data, available, consumed);
    case 1: return xDer::DecodeInto<xDer::eInt64>(uploadId, data, available, consumed);
    default: return xDer::kError;
  }
}

// ---- chunks

xDer::eMsg* eMsgCrashUploadChunk::Create() { return new (std::nothrow) eMsgCrashUploadChunk; }
void eMsgCrashUploadChunk::GetLogText(std::string& text) const {
  xDer::eMsg::GetLogText(text);
  Append(text, "uploadId", std::to_string(uploadId));
  Append(text, "chunkId", Unsigned(chunkId));
  // Logs the size and not the content, so a large chunk adds only a few characters to the log.
  Append(text, "chunkData", std::to_string(chunkData.size()));
}
// The chunk travels as a string value with its own length, so its size is not sent as a separate
// field.
void eMsgCrashUploadChunk::WriteFields(IO::eStream& stream) {
  WriteId(stream, uploadId, 0);
  xDer::eInt32(chunkId, 1).Encode(stream);
  WriteText(stream, chunkData, 2);
}
int eMsgCrashUploadChunk::ReadField(const xDer::eValue& header, const uint8_t* data,
                                    uint32_t available, uint32_t& consumed, uint32_t) {
  switch (header.GetTag()) {
    case 0: return xDer::DecodeInto<xDer::eInt64>(uploadId, data, available, consumed);
    case 1: return xDer::DecodeInto<xDer::eInt32>(chunkId, data, available, consumed);
    case 2: return ReadText(chunkData, data, available, consumed);
    default: return xDer::kError;
  }
}

xDer::eMsg* eMsgCrashUploadChunkAck::Create() { return new (std::nothrow) eMsgCrashUploadChunkAck; }
// An acknowledgement names both ids, so the sender can tell which chunk of which upload it
// answers.
void eMsgCrashUploadChunkAck::GetLogText(std::string& text) const {
  xDer::eMsg::GetLogText(text);
  Append(text, "uploadId", std::to_string(uploadId));
  Append(text, "chunkId", Unsigned(chunkId));
}
void eMsgCrashUploadChunkAck::WriteFields(IO::eStream& stream) {
  WriteId(stream, uploadId, 0);
  xDer::eInt32(chunkId, 1).Encode(stream);
}
// Tags 0 and 1 mean the same as in the chunk message; the data field has no counterpart here, so
// tag 2 is an error.
int eMsgCrashUploadChunkAck::ReadField(const xDer::eValue& header, const uint8_t* data,
                                       uint32_t available, uint32_t& consumed, uint32_t) {
  switch (header.GetTag()) {
    case 0: return xDer::DecodeInto<xDer::eInt64>(uploadId, data, available, consumed);
    case 1: return xDer::DecodeInto<xDer::eInt32>(chunkId, data, available, consumed);
    default: return xDer::kError;
  }
}

// ---- finish

void eMsgCrashUploadFinishBase::GetLogText(std::string& text) const {
  xDer::eMsg::GetLogText(text);
  Append(text, "uploadId", std::to_string(uploadId));
}
// The finish message and its acknowledgement share this one-field body, so only the message type
// tells them apart. A field added here appears in both.
void eMsgCrashUploadFinishBase::WriteFields(IO::eStream& stream) { WriteId(stream, uploadId, 0); }
int eMsgCrashUploadFinishBase::ReadField(const xDer::eValue& header, const uint8_t* data,
                                         uint32_t available, uint32_t& consumed, uint32_t) {
  if (header.GetTag() == 0) return xDer::DecodeInto<xDer::eInt64>(uploadId, data, available, consumed);
  return xDer::kError;
}
xDer::eMsg* eMsgCrashUploadFinish::Create() { return new (std::nothrow) eMsgCrashUploadFinish; }
xDer::eMsg* eMsgCrashUploadFinishAck::Create() {
  return new (std::nothrow) eMsgCrashUploadFinishAck;
}

// ---- registry and framing

xDer::eMsg* MsgCreate(int32_t type) {
  // Without this check the cast below would turn -1 into 4294967295 and look that up. Callers have
  // to handle the null.
  if (type < 0) return nullptr;
  return eEntryOf::Create(static_cast<uint32_t>(type));
}

xDer::eMsg* eMsgEncoder::CreateProtocolMsg(uint32_t type) {
  // Types are unsigned on the wire but signed in MsgCreate. 0x80000000 and above do not fit in an
  // int32_t, so they are refused before the cast.
  if (type > 0x7FFFFFFFu) return nullptr;
  return MsgCreate(static_cast<int32_t>(type));
}

// Adds the protocol's own limit to the base class's framing. Only a result of 1 is compared with
// the limit; other results pass through unchanged. With the default, a total of 2097152 is
// accepted and 2097153 gives -1.
int eMsgEncoder::GetFrameSize(const uint8_t* data, uint32_t available, uint32_t& total) {
  const int result = xDer::eMsgEncoder::GetFrameSize(data, available, total);
  const int cap = g_transportFrameSizeMax;
  // The test for a positive cap comes before the cast, because a negative setting would otherwise
  // become a huge unsigned limit.
  if (result == 1 && cap > 0 && total > static_cast<uint32_t>(cap)) return -1;
  return result;
}

namespace {

// Makes a message through the registry and casts it without a check, so M must be the class
// registered for the type. A null from MsgCreate stays null through the cast, which is why the
// senders test for it.
template <class M>
M* New(eMsgType type) {
  return static_cast<M*>(MsgCreate(type));
}

using xTransport::ForEachProcessorOf;


}  // namespace

// ---- client end

void eSessionServer::ForEachServerProcessor(const std::function<void(eProcessorServer*)>& call) {
  // Reaches only the registry's processors of type eProcessorServer; the events and
  // acknowledgements of this session all go out through here.
  ForEachProcessorOf<eProcessorServer>(GetRegistry(), call);
}

void eSessionServer::OnConnected() {
  ForEachServerProcessor([this](eProcessorServer* p) { p->OnSessionConnected(this); });
}

// The processors are told first, while the session has not yet gone through the base class's own
// handling of the disconnect.
void eSessionServer::OnDisconnected() {
  ForEachServerProcessor([this](eProcessorServer* p) { p->OnSessionDisconnected(this); });
  xTransport::eSession::OnDisconnected();
}

// Handles the three acknowledgements a collector sends and leaves other types to the base class.
// The type decides the cast, so it relies on the pairs registered at the top. The lambdas refer to
// locals, so they must have run by the time each case returns.
void eSessionServer::DispatchMessage(xTCP::eMsg* msg) {
  switch (msg->GetType()) {
    case M_CRASH_UPLOAD_START_ACK: {
      auto* m = static_cast<eMsgCrashUploadStartAck*>(msg);
      ForEachServerProcessor(
          [&](eProcessorServer* p) { p->OnCrashUploadStartAck(this, m->requestId, m->uploadId); });
      return;
    }
    case M_CRASH_UPLOAD_CHUNK_ACK: {
      auto* m = static_cast<eMsgCrashUploadChunkAck*>(msg);
      ForEachServerProcessor(
          [&](eProcessorServer* p) { p->OnCrashUploadChunkAck(this, m->uploadId, m->chunkId); });
      return;
    }
    case M_CRASH_UPLOAD_FINISH_ACK: {
      const int64_t id = static_cast<eMsgCrashUploadFinishAck*>(msg)->uploadId;
      ForEachServerProcessor([&](eProcessorServer* p) { p->OnCrashUploadFinishAck(this, id); });
      return;
    }
    default:
      xTransport::eSession::DispatchMessage(msg);
  }
}

// Opens an upload. The caller picks requestId and recognizes the answer by it in
// OnCrashUploadStartAck, so uploads that overlap need different ids. For IsValid to hold, the id
// must not be -1 and the version must not be empty.
bool eSessionServer::SendCrashUploadStart(int32_t requestId, xBase::eModuleType moduleType,
                                          const std::string& moduleVersion,
                                          const std::string& moduleInfo,
                                          const std::string& systemInfo) {
  auto* msg = New<eMsgCrashUploadStart>(M_CRASH_UPLOAD_START);
  if (msg == nullptr) return false;
  msg->requestId = requestId;
  msg->moduleType = moduleType;
  msg->moduleVersion = moduleVersion;
  msg->moduleInfo = moduleInfo;
  msg->systemInfo = systemInfo;
  // The message is handed over here and not touched or deleted afterwards; the result is what
  // SendCreated reports.
  return xTCP::SendCreated(*this, msg);
}

// uploadId is the one received in OnCrashUploadStartAck, so chunks can only follow that answer.
// The data is copied into the message. If the encoded frame exceeds g_transportFrameSizeMax at the
// receiving end, GetFrameSize there returns -1.
bool eSessionServer::SendCrashUploadChunk(int64_t uploadId, int32_t chunkId,
                                          const std::string& chunkData) {
  auto* msg = New<eMsgCrashUploadChunk>(M_CRASH_UPLOAD_CHUNK);
  if (msg == nullptr) return false;
  msg->uploadId = uploadId;
  msg->chunkId = chunkId;
  msg->chunkData = chunkData;
  return xTCP::SendCreated(*this, msg);
}

// Carries no chunk count or checksum, only the upload id. The collector's answer arrives in
// OnCrashUploadFinishAck with the same kind of id.
bool eSessionServer::SendCrashUploadFinish(int64_t uploadId) {
  auto* msg = New<eMsgCrashUploadFinish>(M_CRASH_UPLOAD_FINISH);
  if (msg == nullptr) return false;
  msg->uploadId = uploadId;
  return xTCP::SendCreated(*this, msg);
}

// The variant that gets no thread settings. It passes the reconnect setting twice when it builds
// the period, while the variant with a thread passes the plain number to its base class.
eTransportServer::eTransportServer(eThreadPool* threadPool, eThreadBreaker* threadBreaker)
    : xTransport::eClient("TRANSPORT_CRASH_GATHERER", -1, threadPool, threadBreaker,
                          xTCP::eReconnectPeriod(g_transportServerReconnectPeriod,
                                                 g_transportServerReconnectPeriod, 0),
                          g_transportPingPeriod, false) {}

// Closes while this class is still whole. Once its destructor has ended, virtual calls no longer
// reach the Create methods below.
eTransportServer::~eTransportServer() { Close(); }

// An empty list is refused before the base class is called, so a transport that is already open is
// not affected by it.
bool eTransportServer::OpenAddresses(const eStrings& addresses,
                                     const std::string& secondaryAddress) {
  if (addresses.empty()) return false;
  return xTransport::eClient::OpenAddresses(addresses, secondaryAddress,
                                            g_transportBufferSizeForSendFromClientToServer,
                                            g_transportBufferSizeForSendFromServerToClient);
}

bool eTransportServer::Open(const std::string& address, const std::string& secondaryAddress) {
  if (address.empty()) return false;
  return xTransport::eClient::Open(address, secondaryAddress,
                                   g_transportBufferSizeForSendFromClientToServer,
                                   g_transportBufferSizeForSendFromServerToClient);
}

// Null when there is no session, or when the session is of another class, so callers test the
// result before sending.
eSessionServer* eTransportServer::GetSessionServer() const {
  return dynamic_cast<eSessionServer*>(GetSession());
}

// This and the next three methods plug the protocol into the general transport: the encoder that
// knows the crash messages, the session that dispatches them, the version check and the ping. Each
// call makes a new object.
xTCP::eMsgEncoder* eTransportServer::CreateEncoder() { return new eMsgEncoder; }
xTCP::eSession* eTransportServer::CreateSession(xTCP::eMsgProcessor* processor) {
  return new eSessionServer(GetRegistry(), GetId(), processor);
}
xTCP::eVersionChecker* eTransportServer::CreateVersionChecker(xTCP::eMsgProcessor*) {
  return new eVersionChecker;
}
xTCP::ePingSender* eTransportServer::CreatePingSender(xTCP::eMsgProcessor*) {
  return new xDer::ePingSender(GetPingPeriod());
}

eTransportServerWithThread::eTransportServerWithThread(eThreadPool* threadPool)
    : xTransport::eClientWithThread("TRANSPORT_CRASH_GATHERER", -1,
                                    g_transportServerThreadSleepPeriod,
                                    g_transportServerThreadBouncePeriod, threadPool,
                                    g_transportServerReconnectPeriod, g_transportPingPeriod) {}

// Closes here for the same reason as in eTransportServer, and with a thread involved it matters
// more: the thread may still call the virtual methods until Close has ended.
eTransportServerWithThread::~eTransportServerWithThread() { Close(); }

// Unlike eTransportServer, this variant hands its SSL setup to the base class explicitly, so the
// setup has to be in place before the call.
bool eTransportServerWithThread::OpenAddresses(const eStrings& addresses,
                                               const std::string& secondaryAddress) {
  if (addresses.empty()) return false;
  return xTransport::eClientWithThread::OpenAddresses(
      addresses, secondaryAddress, GetSSLSetup(), g_transportBufferSizeForSendFromClientToServer,
      g_transportBufferSizeForSendFromServerToClient);
}

// Wraps the address in a list of one, so both ways of opening share the call above. An empty
// address is refused first, because a list holding an empty text would pass the check for an empty
// list.
bool eTransportServerWithThread::Open(const std::string& address,
                                      const std::string& secondaryAddress) {
  if (address.empty()) return false;
  eStrings addresses;
  addresses.Add(address);
  return OpenAddresses(addresses, secondaryAddress);
}

// The same rule as in eTransportServer: null without a session of this class.
eSessionServer* eTransportServerWithThread::GetSessionServer() const {
  return dynamic_cast<eSessionServer*>(GetSession());
}

// The same set of objects as eTransportServer makes. The two classes have different bases, so a
// change to the protocol's parts has to be made in both.
xTCP::eMsgEncoder* eTransportServerWithThread::CreateEncoder() { return new eMsgEncoder; }
xTCP::eSession* eTransportServerWithThread::CreateSession(xTCP::eMsgProcessor* processor) {
  return new eSessionServer(GetRegistry(), GetId(), processor);
}
xTCP::eVersionChecker* eTransportServerWithThread::CreateVersionChecker(xTCP::eMsgProcessor*) {
  return new eVersionChecker;
}
xTCP::ePingSender* eTransportServerWithThread::CreatePingSender(xTCP::eMsgProcessor*) {
  return new xDer::ePingSender(GetPingPeriod());
}

// ---- collector end

void eSessionClient::ForEachClientProcessor(const std::function<void(eProcessorClient*)>& call) {
  // The collector's counterpart of ForEachServerProcessor: it selects eProcessorClient, so a
  // processor written for the uploading end hears nothing from this session.
  ForEachProcessorOf<eProcessorClient>(GetRegistry(), call);
}

void eSessionClient::OnConnected() {
  ForEachClientProcessor([this](eProcessorClient* p) { p->OnSessionConnected(this); });
}

// As at the uploading end, the processors hear of the disconnect before the base class deals with
// it.
void eSessionClient::OnDisconnected() {
  ForEachClientProcessor([this](eProcessorClient* p) { p->OnSessionDisconnected(this); });
  xTransport::eSession::OnDisconnected();
}

// Takes the three requests of an upload in the order start, chunks, finish, but does not check
// that order or whether an upload id is known. That is left to the processors, which also send the
// acknowledgements.
void eSessionClient::DispatchMessage(xTCP::eMsg* msg) {
  switch (msg->GetType()) {
    case M_CRASH_UPLOAD_START: {
      auto* m = static_cast<eMsgCrashUploadStart*>(msg);
      // The processors get references to these copies, which last until the loop is over. A
      // processor that needs a text later has to keep its own copy.
      const std::string version = m->moduleVersion, info = m->moduleInfo, system = m->systemInfo;
      ForEachClientProcessor([&](eProcessorClient* p) {
        p->OnCrashUploadStart(this, m->requestId, m->moduleType, version, info, system);
      });
      return;
    }
    case M_CRASH_UPLOAD_CHUNK: {
      auto* m = static_cast<eMsgCrashUploadChunk*>(msg);
      // One copy serves all processors of the loop; as above, it ends with this case.
      const std::string data = m->chunkData;
      ForEachClientProcessor(
          [&](eProcessorClient* p) { p->OnCrashUploadChunk(this, m->uploadId, m->chunkId, data); });
      return;
    }
    case M_CRASH_UPLOAD_FINISH: {
      const int64_t id = static_cast<eMsgCrashUploadFinish*>(msg)->uploadId;
      ForEachClientProcessor([&](eProcessorClient* p) { p->OnCrashUploadFinish(this, id); });
      return;
    }
    default:
      xTransport::eSession::DispatchMessage(msg);
  }
}

// Answers a start message: requestId must be the one received, since the uploader matches by it,
// and uploadId is the number it is to put in its chunks and finish message.
bool eSessionClient::SendCrashUploadStartAck(int32_t requestId, int64_t uploadId) {
  auto* msg = New<eMsgCrashUploadStartAck>(M_CRASH_UPLOAD_START_ACK);
  if (msg == nullptr) return false;
  msg->requestId = requestId;
  msg->uploadId = uploadId;
  return xTCP::SendCreated(*this, msg);
}

// Both ids are passed back as they came in OnCrashUploadChunk.
bool eSessionClient::SendCrashUploadChunkAck(int64_t uploadId, int32_t chunkId) {
  auto* msg = New<eMsgCrashUploadChunkAck>(M_CRASH_UPLOAD_CHUNK_ACK);
  if (msg == nullptr) return false;
  msg->uploadId = uploadId;
  msg->chunkId = chunkId;
  return xTCP::SendCreated(*this, msg);
}

// Last message of an upload; the uploading end passes the id to its processors as
// OnCrashUploadFinishAck.
bool eSessionClient::SendCrashUploadFinishAck(int64_t uploadId) {
  auto* msg = New<eMsgCrashUploadFinishAck>(M_CRASH_UPLOAD_FINISH_ACK);
  if (msg == nullptr) return false;
  msg->uploadId = uploadId;
  return xTCP::SendCreated(*this, msg);
}

// A lastId of 0 stands for no limit of the caller's own and becomes 2147483647, the largest int. A
// thread count of zero or less becomes 1, because a cast of -5 to unsigned would ask for
// 4294967291 threads.
eTransportClient::eTransportClient(eThreadPool* threadPool, int lastId)
    : xTransport::eServerWithThread(
          "TRANSPORT_CLIENT", -1,
          static_cast<unsigned>(g_transportClientThreadsMaxCount > 0
                                    ? g_transportClientThreadsMaxCount.Value()
                                    : 1),
          g_transportClientThreadsLoadToStartNew, g_transportClientThreadMaxSize,
          g_transportClientThreadSleepPeriod, g_transportClientThreadBouncePeriod, threadPool,
          g_transportClientPingPeriod, false, 1, lastId == 0 ? 2147483647 : lastId) {}

// Closes before this class's part is gone, since the server's threads may need the Create methods
// until then.
eTransportClient::~eTransportClient() { Close(); }

// The buffer sizes are in the opposite order to the uploading end, because what this end sends is
// the server-to-client direction.
bool eTransportClient::Open(const std::string& address) {
  return xTransport::eServerWithThread::Open(address,
                                             g_transportBufferSizeForSendFromServerToClient,
                                             g_transportBufferSizeForSendFromClientToServer);
}

// Computed from the current SSL setup at each call and not stored, so the value follows a change
// of the setup.
std::string eTransportClient::GetPinSha256() const {
  return xNet::ServerPinSha256(GetSSLSetup());
}

xTCP::eMsgEncoder* eTransportClient::CreateEncoder() { return new eMsgEncoder; }
// The session gets the id of its connection, whereas the uploading end, with a single session,
// passes the transport's own id.
xTCP::eSession* eTransportClient::CreateSession(int connectionId, xTCP::eMsgProcessor* processor) {
  return new eSessionClient(GetRegistry(), connectionId, processor);
}
xTCP::eVersionChecker* eTransportClient::CreateVersionChecker(xTCP::eMsgProcessor*) {
  return new eVersionChecker;
}
// Uses the ping period given to the constructor from g_transportClientPingPeriod, a setting
// separate from the uploading end's g_transportPingPeriod.
xTCP::ePingSender* eTransportClient::CreatePingSender(xTCP::eMsgProcessor*) {
  return new xDer::ePingSender(GetPingPeriod());
}

}  // namespace xTransportCrashGatherer
