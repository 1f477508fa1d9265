// HTTP/1.1 requests and responses as messages of the TCP message transport.
//
// The Graph and Gmail services speak HTTPS over the system's own TLS
// connections: a service derives its request class from `xHTTP::eMsgClient`,
// fills method, path, parameters and header fields, and hands it to the
// transport, whose encoder (`xHTTP::eMsgEncoderClient`) writes the request
// text and keeps the request in a window until its response arrives. The
// response is parsed into the same object, which then comes back as the
// received message:
//
//   class eMsgGetMe : public xHTTP::eMsgClient {
//    public:
//     eMsgGetMe() : xHTTP::eMsgClient(M_GET_ME) {}
//     const char* GetName() const override { return "M_GET_ME"; }
//   };
//   eReferencedHolder<eMsgGetMe> msg = MakeReferenced<eMsgGetMe>();
//   msg->header->host = "graph.example";
//   msg->header->info->uri = "v1.0/me";
//   msg->AddHeader("Authorization", "Bearer " + token);
//   ... the transport encodes it; later Decode() has filled it:
//   if (msg->header->info->status == xHTTP::HS_OK) Parse(msg->content);
//
// Decoding is incremental and bounded: the response bytes are offered again
// and again as more of them arrive, and each call looks only at the bytes it
// has not seen (so 10 MB arriving one byte at a time costs linear time). The
// chunked body is walked chunk by chunk, so a "0\r\n\r\n" inside chunk data
// does not end it. Header block, Content-Length and decoded body are capped by
// the settings "zvk_http_headerSizeMax" (64 KiB) and "zvk_http_contentSizeMax"
// (64 MiB); a response beyond a cap is invalid (result 1, a warning).
// Interim answers (100 Continue and the other 1xx but 101) are read past to
// the final answer. A final answer with neither Content-Length nor chunked
// coding has an empty body, unless it says "Connection: close": then its
// body runs to the end of the stream, which the transport reports
// (SetInputEnded, eMsgEncoderClient::DecodeAtEnd).
//
// An answer the encoder refuses (not valid, over a cap, or longer than the
// transport can buffer) fails its request: the request hears
// OnAnswerRefused, the connection is closed, and the session finds the
// request through TakeRefused when it hears of the close, so that it can
// report the failure at once instead of waiting for a deadline.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "transport_tcp/tcp_crypto_channel.h"
#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "zvk_base/enum_names.h"
#include "zvk_base/referenced.h"
#include "zvk_base/set.h"
#include "zvk_base/thread_annotations.h"

namespace IO {
class eStream;
}

namespace xHTTP {

// "zvk_http_headerSizeMax" (bytes, 65536): the longest header block of a
// response (status line and fields), chunk-size line and trailer block.
extern eSet<int> g_headerSizeMax;
// "zvk_http_contentSizeMax" (bytes, 67108864): the largest body of a
// response, by Content-Length or by the sum of its chunks.
extern eSet<int> g_contentSizeMax;

// Fixed texts.
extern const std::string g_chunkedTerminator;  // "0\r\n\r\n"
extern const std::string g_headerEnd;          // "\r\n\r\n"
extern const std::string g_lineEnd;            // "\r\n"
extern const std::string g_versionPrefix;      // "HTTP/"

enum eMethod : int { DELETE = 0, GET = 1, HEAD = 2, MERGE = 3, POST = 4, PUT = 5, PATCH = 6 };
enum eVersion : int { VERSION_NONE = -1, VERSION_1_0 = 0, VERSION_1_1 = 1 };
enum eStatus : int {
  HS_OK = 200,
  HS_ACCEPTED = 202,
  HS_CLIENT_BAD_REQUEST = 400,
  HS_CLIENT_UNAUTHORIZED = 401,
  HS_CLIENT_FORBIDDEN = 403,
  HS_CLIENT_FILEDIR_NOT_FOUND = 404,
  HS_CLIENT_VERB_NOT_ALLOWED = 405,
  HS_CLIENT_MIMETYPE_NOT_ACCEPTED = 406,
  HS_CLIENT_PROXY_AUTHENTICATION_REQUIRED = 407,
  HS_CLIENT_PRECONDITION_SET_FAILED = 412,
  HS_CLIENT_REQUEST_ENTITY_TOO_LARGE = 413,
  HS_CLIENT_REQUEST_URL_TOO_LARGE = 414,
  HS_CLIENT_MEDIATYPE_UNSUPPORTED = 415,
  HS_CLIENT_REQUESTED_RANGE_NOT_SATISFIABLE = 416,
  HS_CLIENT_EXPECTATION_FAILED = 417,
  HS_CLIENT_LOCKED_ERROR = 423,
  HS_SERVER_INTERNAL_SERVER_ERROR = 500,
  HS_SERVER_HEADER_VALUES_NOT_IMPLEMENTED = 501,
  HS_SERVER_GATEWAY_BAD = 502,
  HS_SERVER_SERVICE_UNAVAILABLE = 503,
  HS_SERVER_GATEWAY_TIMEOUT = 504,
  HS_SERVER_HTTP_VERSION_NOT_SUPPORTED = 505,
};

// Table lookups both ways: the name of a value (null when it has none) and
// the value of a name (-1 when it is missing).
const char* MethodName(int value);
int MethodValue(const std::string& name);
const char* VersionName(int value);
int VersionValue(const std::string& name);
const char* StatusName(int value);
int StatusValue(const std::string& name);

// One header field or parameter.
class ePair {
 public:
  ePair() = default;
  ePair(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
  virtual ~ePair() = default;

  std::string name;
  std::string value;
};

// Header fields or parameters in order, keyed by name without regard to
// letter case; adding a pair replaces the pair of the same name, so a name
// occurs once and the newest pair stands last.
class ePairs {
 public:
  // Takes ownership.
  void Add(ePair* pair);
  void Add(const std::string& name, const std::string& value) { Add(new ePair(name, value)); }
  // The pair named `name` (any case), or null.
  ePair* Find(const std::string& name) const;
  // Removes the pair named `name`; false when there is none.
  bool RemoveByKey(const std::string& name);
  void Clear() { items_.clear(); }
  size_t Count() const { return items_.size(); }
  const ePair& At(size_t i) const { return *items_[i]; }

  // Parses the header lines after the first line ("name: value" joined by
  // "\r\n"). False for a line without ":" or with an empty name or value.
  [[nodiscard]] bool Parse(std::string_view block);
  // "name=value&..." with both sides percent-encoded.
  std::string ParamText() const;
  // "(name:value),(name:value)".
  std::string LogText() const;

 private:
  std::vector<std::unique_ptr<ePair>> items_;
};

// The information of the first line.
class eHeaderInfoBase {
 public:
  virtual ~eHeaderInfoBase() = default;
  virtual std::string FirstLine() const = 0;
  [[nodiscard]] virtual bool ParseFirstLine(const std::string& line) = 0;
  std::string LogText() const;

  eMethod operation = GET;
  std::string uri;  // the path without its leading "/"
  ePairs uriParams;
  int status = HS_OK;
  std::string description;
  int version = VERSION_1_1;
};

// A request line out, a status line in.
class eHeaderInfoClient : public eHeaderInfoBase {
 public:
  // "GET /path?a=1 HTTP/1.1"
  std::string FirstLine() const override;
  // "HTTP/1.1 200 OK": false without "HTTP/", without the space after the
  // version or after the code, or with a code that is not a number.
  [[nodiscard]] bool ParseFirstLine(const std::string& line) override;
};

class eHeaderBase {
 public:
  explicit eHeaderBase(eHeaderInfoBase* created_info) : info(created_info) {}
  virtual ~eHeaderBase() = default;
  eHeaderBase(const eHeaderBase&) = delete;
  eHeaderBase& operator=(const eHeaderBase&) = delete;

  // The header text for a body of `content_length` bytes (no final empty
  // line): first line, the fields, then Host, then Content-Length when the
  // length is not 0.
  std::string Text(size_t content_length) const;
  std::string LogText() const;

  std::string host;
  std::unique_ptr<eHeaderInfoBase> info;
  ePairs pairs;
};

class eHeaderClient : public eHeaderBase {
 public:
  eHeaderClient() : eHeaderBase(new eHeaderInfoClient) {}
};

// Results of Decode.
enum eDecodeResult : int { DECODE_DONE = 0, DECODE_INVALID = 1, DECODE_MORE = 2 };

class eMsgBase : public xTCP::eMsg {
 public:
  eMsgBase(int32_t type, eHeaderBase* created_header);
  ~eMsgBase() override;

  // "type/%1%, http/%2%" with the name and LogText.
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  std::string ToString() const;
  // "[header/%1%, content/[%2%]]".
  std::string LogText() const;

  // The whole message text.
  virtual std::string Text();
  // Writes Text into the stream from its start and rewinds it.
  void EncodeTo(IO::eStream& stream);

  // Parses the response held in `text`: DECODE_DONE with `consumed` set,
  // DECODE_INVALID, or DECODE_MORE. A call whose text extends the text of the
  // previous call goes on where that call stopped; a shorter text starts over.
  [[nodiscard]] int Decode(std::string_view text, uint32_t& consumed);
  // What the client encoder calls; a service's message overrides it to read
  // its answer once Decode has parsed it.
  [[nodiscard]] virtual int DecodeFrom(const uint8_t* data, uint32_t length, uint32_t& consumed);
  // Forgets the progress of an unfinished decode.
  void ResetDecode();
  // The peer closed the stream cleanly after the bytes decoded so far: a
  // body that runs to the close is complete with them.
  void SetInputEnded();
  // The encoder refused the answer to this request (not valid, over a cap,
  // or longer than the receive buffer); a service's message records its
  // failure.
  virtual void OnAnswerRefused() {}
  // True while part of an answer has arrived but not all of it.
  bool HasPartialAnswer() const;

  std::unique_ptr<eHeaderBase> header;
  std::string content;

 private:
  struct eDecodeState;
  int DecodeHeader(std::string_view text);
  int DecodeBody(std::string_view text, uint32_t& consumed);
  int DecodeChunks(std::string_view text, uint32_t& consumed);
  int Invalid(const std::string& why);

  std::unique_ptr<eDecodeState> state_;
};

class eMsgClient : public eMsgBase {
 public:
  explicit eMsgClient(int32_t type);

  // Adds or replaces a header field; nothing for an empty value, nor (after
  // a warning that names the field but shows no value) for a name or value
  // with CR, LF or NUL, or a name with a colon.
  void AddHeader(const std::string& name, const std::string& value);
  // A POST without content sends its parameters as a form body.
  std::string Text() override;
};

// Frames requests out and cuts their responses from the received bytes, in
// sending order: each encoded request waits in the window until its
// response has been decoded into it.
class eMsgEncoderClient : public xTCP::eMsgEncoder {
 public:
  eMsgEncoderClient();
  ~eMsgEncoderClient() override;

  // Releases every waiting request.
  void Reset() override;
  // False for a message that is not an eMsgClient.
  bool Encode(xTCP::eMsg* msg, IO::eStream& stream) override;
  // False for bytes while no request waits and for an invalid response (the
  // request is dropped from the window).
  // A response still incomplete while the bytes fill the transport's
  // receive buffer ("zvk_transport_tcp_receiveBufferedMax") is invalid: the
  // transport would read no more, and the connection would hang.
  bool Decode(const uint8_t* data, uint32_t available, uint32_t& consumed,
              xTCP::eMsg*& msg) override;
  using xTCP::eMsgEncoder::Decode;
  // At the clean end of the stream: completes a response whose body runs to
  // the close; nothing (true, no message) for one that is still incomplete.
  bool DecodeAtEnd(const uint8_t* data, uint32_t available, uint32_t& consumed,
                   xTCP::eMsg*& msg) override;
  // The request whose response was refused last (captured for the caller),
  // or null; the encoder forgets it.
  eMsgClient* TakeRefused();
  // When the oldest waiting request has part of its response: that request
  // (captured for the caller), taken out of the window; else null. For the
  // session that hears of a connection that ended in the middle of an
  // answer.
  eMsgClient* TakeCutShort();
  // An HTTP response announces no length in its first bytes: always 0 (not
  // known from the header alone); Decode over the unread bytes finds the end.
  int GetFrameSize(const uint8_t* data, uint32_t available, uint32_t& total) override;
  // So the transport offers Decode every unread byte.
  bool DecodesStream() const override { return true; }
  uint32_t GetMinHeaderSize() const override { return 10; }
  uint32_t GetMaxHeaderSize() const override { return 10; }

  size_t GetWaitingCount() const { return window_.GetCount(); }

 private:
  bool DecodeFront(const uint8_t* data, uint32_t available, bool at_end, uint32_t& consumed,
                   xTCP::eMsg*& msg);

  xTCP::eMsgWindow window_;
  eCriticalSection refused_lock_;
  eReferencedHolder<eMsgClient> refused_ GUARDED_BY(refused_lock_);
};

// A server address from a URL text.
class eAddress {
 public:
  eAddress() = default;
  explicit eAddress(const std::string& url);
  virtual ~eAddress() = default;
  // "host:port".
  std::string ToString() const;

  std::string host;
  std::string path;
  uint16_t port = 80;
};

}  // namespace xHTTP
