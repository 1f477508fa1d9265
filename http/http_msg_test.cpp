/*
 * Checks request text, response decoding, the encoder's window of waiting requests, URL parsing
 * and the name tables, all in memory with no connection. NewRequest builds the request and Head
 * the start of a response; Decode then reads the response into that same request object. Decode
 * progress lives in the request, so a run over a new text starts with a new request. The encoder
 * tests instead carry one encoder, one `consumed` and one `msg` through all their steps, so those
 * steps depend on their order. Settings are lowered through SettingScope where a limit is under
 * test, which keeps the test data small.
 */
#include "http/http_msg.h"

#include <gtest/gtest.h>

#include <string>

#include "zvk_io/stream_memory.h"
#include "testing/setting_scope.h"

namespace xHTTP {
namespace {

class eTestRequest : public eMsgClient {
 public:
  eTestRequest() : eMsgClient(7) {}
  const char* GetName() const override { return "M_TEST"; }
};

// The uri is given without its leading "/", which FirstLine adds: "v1/items" becomes "/v1/items".
// A caller that needs the object after the encoder has dropped it must keep the returned holder.
eReferencedHolder<eTestRequest> NewRequest(eMethod method = GET) {
  eReferencedHolder<eTestRequest> r = MakeReferenced<eTestRequest>();
  r->header->host = "mail.example";
  r->header->info->operation = method;
  r->header->info->uri = "v1/items";
  return r;
}

TEST(HttpRequestText, GetWithParametersHostLastNoLength) {
  auto r = NewRequest();
  r->header->info->uriParams.Add("a", "1");
  r->header->info->uriParams.Add("b", "x y");
  // Host comes from `header->host` alone: this pair must neither replace it nor add a second Host
  // line. The lower-case name checks that letter case does not get round that.
  r->AddHeader("host", "elsewhere");
  r->AddHeader("Accept", "application/json");
  r->AddHeader("X-Empty", "");
  // Fields are written as "name:value" with no space after the colon. A space in a parameter
  // becomes "%20", not "+", and an empty body yields no Content-Length line.
  EXPECT_EQ(r->Text(),
            "GET /v1/items?a=1&b=x%20y HTTP/1.1\r\nAccept:application/json\r\nHost:mail.example"
            "\r\n\r\n");
}

// A field that would end its line never reaches the request text.
TEST(HttpRequestText, FieldsThatWouldEndTheirLineAreLeftOut) {
  auto r = NewRequest();
  r->AddHeader("Authorization", "Bearer ya29.token\r\nX-Injected: 1");
  r->AddHeader("X-Lf", "a\nb");
  // The length 3 is needed: built from the bare literal, the string would stop at the NUL and hold
  // just "a", so nothing would be tested.
  r->AddHeader("X-Nul", std::string("a\0b", 3));
  r->AddHeader("X-Name\r\nX-Injected", "1");
  r->AddHeader("X-Colon: 1\r\nX", "1");
  // A tab does not end a line, so it passes through unchanged; refusing every control character
  // would break this case.
  r->AddHeader("Accept", "application/json\twith a tab");
  EXPECT_EQ(r->Text(),
            "GET /v1/items HTTP/1.1\r\nAccept:application/json\twith a tab\r\n"
            "Host:mail.example\r\n\r\n");
}

TEST(HttpRequestText, PostSendsParametersAsBody) {
  auto r = NewRequest(POST);
  r->header->info->uriParams.Add("grant_type", "code");
  r->header->info->uriParams.Add("x", "a&b");
  // The length counts the encoded body: "grant_type=code" is 15 bytes, "&" is 1 and "x=a%26b" is
  // 7, together 23. The "&" inside the value must be encoded, or the receiver would see a third
  // parameter. The request line carries no "?" part, so the parameters are sent once.
  EXPECT_EQ(r->Text(),
            "POST /v1/items HTTP/1.1\r\nHost:mail.example\r\nContent-Length:23\r\n\r\n"
            "grant_type=code&x=a%26b");
}

// Decodes `wire` in one piece and byte by byte; both must give the same.
struct eDecodeCase {
  const char* name;
  std::string wire;
  // An eDecodeResult: 0 done, 1 invalid, 2 more bytes needed. The three fields below are compared
  // for result 0 only; in the other rows their values are not read.
  int result;
  std::string content;
  uint32_t consumed;
  int status;
};

// Each field in `fields` must bring its own "\r\n", since the one added here is the empty line
// that ends the header block.
std::string Head(const std::string& fields) { return "HTTP/1.1 200 OK\r\n" + fields + "\r\n"; }

TEST(HttpResponseDecode, Table) {
  const std::string chunked = Head("Transfer-Encoding: chunked\r\n");
  // Chunked counts include all framing. "5 + 3" is 3+5+2 bytes, then 3+3+2, then 5 for the last
  // chunk: 23. Sizes are hexadecimal, so "A" is 10 bytes and the "10" of the incomplete chunk asks
  // for 16. The huge size has 18 hex digits, more than 64 bits hold, and must be refused rather
  // than wrap to a small number. In "not ended by CRLF" the size 2 takes "he", and "ll" stands
  // where the line end belongs.
  const eDecodeCase cases[] = {
      {"content length", Head("Content-Length: 5\r\n") + "hello", 0, "hello",
       static_cast<uint32_t>(Head("Content-Length: 5\r\n").size() + 5), 200},
      {"content length lower case, extra bytes left", Head("content-length: 2\r\n") + "hiXX", 0,
       "hi", static_cast<uint32_t>(Head("content-length: 2\r\n").size() + 2), 200},
      {"no length: empty body", Head("Server: x\r\n") + "ignored", 0, "",
       static_cast<uint32_t>(Head("Server: x\r\n").size()), 200},
      {"no header fields at all", "HTTP/1.1 204 No Content\r\n\r\n", 0, "", 27, 204},
      {"chunked 5 + 3", chunked + "5\r\nhello\r\n3\r\nabc\r\n0\r\n\r\n", 0, "helloabc",
       static_cast<uint32_t>(chunked.size() + 23), 200},
      {"chunked upper hex, extension, trailer", chunked + "A;x=1\r\n0123456789\r\n0\r\nT: v\r\n\r\n", 0,
       "0123456789", static_cast<uint32_t>(chunked.size() + 30), 200},
      {"terminator inside chunk data", chunked + "7\r\n0\r\n\r\nab\r\n0\r\n\r\n", 0, "0\r\n\r\nab",
       static_cast<uint32_t>(chunked.size() + 17), 200},
      {"Chunked with capital C is not chunked", Head("Transfer-Encoding: Chunked\r\n") + "5\r\nhello", 0,
       "", static_cast<uint32_t>(Head("Transfer-Encoding: Chunked\r\n").size()), 200},
      {"terminator missing", chunked + "5\r\nhello\r\n", 2, "", 0, 200},
      {"chunk incomplete", chunked + "10\r\nabc", 2, "", 0, 200},
      {"length not all here", Head("Content-Length: 5\r\n") + "hel", 2, "", 0, 200},
      {"header incomplete", "HTTP/1.1 200 OK\r\nServer: x\r\n", 2, "", 0, 200},
      {"bad chunk size", chunked + "zz\r\nhello\r\n0\r\n\r\n", 1, "", 0, 200},
      {"chunk size with 0x", chunked + "0x5\r\nhello\r\n0\r\n\r\n", 1, "", 0, 200},
      {"chunk data not ended by CRLF", chunked + "2\r\nhello\r\n0\r\n\r\n", 1, "", 0, 200},
      {"huge chunk size", chunked + "ffffffffffffffffff\r\n", 1, "", 0, 200},
      {"bad content length", Head("Content-Length: 5x\r\n") + "hello", 1, "", 0, 200},
      {"content length over cap", Head("Content-Length: 99999999999\r\n"), 1, "", 0, 200},
      {"no reason phrase", "HTTP/1.1 200\r\nA: b\r\n\r\n", 1, "", 0, 200},
      {"not HTTP", "SMTP/1.1 200 OK\r\nA: b\r\n\r\n", 1, "", 0, 200},
      {"header without colon", Head("Broken\r\n"), 1, "", 0, 200},
      {"header with empty value", Head("Name:\r\n"), 1, "", 0, 200},
      {"status not a number", "HTTP/1.1 2x0 OK\r\nA: b\r\n\r\n", 1, "", 0, 200},
      // Interim answers come before the final one and are read past.
      {"100 Continue, then the answer",
       "HTTP/1.1 100 Continue\r\n\r\n" + Head("Content-Length: 2\r\n") + "ok", 0, "ok",
       static_cast<uint32_t>(25 + Head("Content-Length: 2\r\n").size() + 2), 200},
      {"two interim answers with fields",
       "HTTP/1.1 100 Continue\r\nA: 1\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: x\r\n\r\n" +
           Head("Content-Length: 1\r\n") + "z",
       0, "z", static_cast<uint32_t>(31 + 37 + Head("Content-Length: 1\r\n").size() + 1), 200},
      {"interim answer alone", "HTTP/1.1 100 Continue\r\n\r\n", 2, "", 0, 200},
      {"unasked protocol switch", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n", 1, "", 0, 200},
      // Without a length, a close-delimited body waits for the end of the
      // stream; 204 and 304 never have a body.
      {"close-delimited body waits for the close", Head("Connection: close\r\n") + "abc", 2, "", 0, 200},
      {"204 with Connection: close has no body", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n",
       0, "", 46, 204},
  };
  for (const eDecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool bytewise : {false, true}) {
      SCOPED_TRACE(bytewise ? "byte by byte" : "whole");
      // A new request for each run, because a used one still holds the content and header of the
      // run before.
      auto r = NewRequest();
      uint32_t consumed = 0;
      int result = 2;
      if (bytewise) {
        // Each prefix extends the one before, as Decode requires to go on where it stopped. The
        // loop ends at the first result other than 2, so a complete answer is found at its last
        // byte, before any extra bytes are offered.
        for (size_t n = 1; n <= c.wire.size() && result == 2; ++n) {
          result = r->Decode(std::string_view(c.wire).substr(0, n), consumed);
        }
      } else {
        result = r->Decode(c.wire, consumed);
      }
      EXPECT_EQ(result, c.result);
      if (c.result == 0) {
        EXPECT_EQ(r->content, c.content);
        EXPECT_EQ(consumed, c.consumed);
        EXPECT_EQ(r->header->info->status, c.status);
      }
    }
  }
}

TEST(HttpResponseDecode, SplitArrivalsAndHead) {
  auto r = NewRequest();
  uint32_t consumed = 0;
  // "X-Id" and "x-id" are one name, so the later value replaces the earlier: two pairs remain,
  // Content-Length and the id with value "2".
  const std::string head = Head("Content-Length: 5\r\nX-Id: 1\r\nx-id: 2\r\n");
  EXPECT_EQ(r->Decode(head + "abc", consumed), 2);
  // The text is a new temporary string, and the one from the previous call is gone. Progress
  // between calls must therefore be kept as offsets, never as pointers or views into the text.
  EXPECT_EQ(r->Decode(head + "abcde", consumed), 0);
  EXPECT_EQ(r->content, "abcde");
  EXPECT_EQ(r->header->pairs.Count(), 2u);
  EXPECT_EQ(r->header->pairs.Find("X-ID")->value, "2");
  EXPECT_EQ(r->header->info->description, "OK");

  // The answer to a HEAD request gives the length of a body that is not sent. Decoding must end at
  // the header block, or it would wait for 100 bytes that never come, and it leaves `content`
  // untouched.
  auto head_request = NewRequest(HEAD);
  head_request->content = "kept";
  EXPECT_EQ(head_request->Decode(Head("Content-Length: 100\r\n"), consumed), 0);
  EXPECT_EQ(consumed, Head("Content-Length: 100\r\n").size());
  EXPECT_EQ(head_request->content, "kept");
}

TEST(HttpResponseDecode, CapsAreSettings) {
  zvk_testing::SettingScope<int> header_cap("zvk_http_headerSizeMax", 64);
  zvk_testing::SettingScope<int> content_cap("zvk_http_contentSizeMax", 8);
  uint32_t consumed = 0;
  // 17 + 100 bytes with no header end in sight are already past the cap of 64, so the answer is
  // refused at once instead of asking for more.
  EXPECT_EQ(NewRequest()->Decode("HTTP/1.1 200 OK\r\n" + std::string(100, 'a'), consumed), 1);
  EXPECT_EQ(NewRequest()->Decode(Head("Content-Length: 9\r\n") + "123456789", consumed), 1);
  // The sum counts, not the single chunk: 5 + 5 is 10, over the cap of 8. The second size line is
  // enough to refuse, before any of its data is here.
  EXPECT_EQ(NewRequest()->Decode(Head("Transfer-Encoding: chunked\r\n") + "5\r\n12345\r\n5\r\n", consumed), 1);
  // The caps are inclusive: exactly 8 bytes are accepted.
  EXPECT_EQ(NewRequest()->Decode(Head("Content-Length: 8\r\n") + "12345678", consumed), 0);
}

// Found by fuzzing: a chunk-size line exactly as long as the cap decoded
// whole, but failed when the text so far ended in its line end's "\r". Each
// limit, at the cap and one past it, must give one answer however the bytes
// arrive.
TEST(HttpResponseDecode, LimitsHoldAlikeWholeAndInSlices) {
  const size_t cap = 64;
  zvk_testing::SettingScope<int> header_cap("zvk_http_headerSizeMax", static_cast<int>(cap));
  // This header block is 43 bytes without its final empty line, so it stays under the cap of 64
  // and the chunked cases fail or pass by their own limit.
  const std::string chunked = Head("Transfer-Encoding: chunked\r\n");
  // A size line of `n` characters with the value 1.
  auto size_line = [](size_t n) { return std::string(n - 1, '0') + "1\r\n"; };
  // Trailer fields making a block of `n` bytes (its final empty line not
  // counted).
  auto trailer = [](size_t n) { return "T: " + std::string(n - 5, 'v') + "\r\n"; };
  // A header block of `n` bytes.
  auto header = [](size_t n) {
    // `start` is 20 bytes, so n = 64 adds 44 filler bytes. The closing "\r\n\r\n" is not part of
    // the counted block.
    const std::string start = "HTTP/1.1 200 OK\r\nX: ";
    return start + std::string(n - start.size(), 'h') + "\r\n\r\n";
  };
  // For the cap of 64, the size line is 63 zeros and a "1", so the chunk still holds one byte, the
  // "x". The four short trailer lines are 20 bytes each, every one under the cap but 80 together,
  // which shows that the limit is on the whole block.
  struct eCase {
    const char* name;
    std::string wire;
    int result;
  } cases[] = {
      {"size line at the cap", chunked + size_line(cap) + "x\r\n0\r\n\r\n", 0},
      {"size line past the cap", chunked + size_line(cap + 1) + "x\r\n0\r\n\r\n", 1},
      {"trailer block at the cap", chunked + "0\r\n" + trailer(cap) + "\r\n", 0},
      {"trailer block past the cap", chunked + "0\r\n" + trailer(cap + 1) + "\r\n", 1},
      {"many short trailer lines past the cap",
       chunked + "0\r\n" + trailer(20) + trailer(20) + trailer(20) + trailer(20) + "\r\n", 1},
      {"header block at the cap", header(cap), 0},
      {"header block past the cap", header(cap + 1), 1},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Slices of 1 put a cut between every "\r" and its "\n", where a limit check can count a byte
    // of the line end by mistake. Slices of 7 let one call see the end of one element and the
    // start of the next.
    for (size_t slice : {c.wire.size(), size_t{1}, size_t{7}}) {
      SCOPED_TRACE("slices of " + std::to_string(slice));
      auto r = NewRequest();
      uint32_t consumed = 0;
      int result = 2;
      for (size_t n = std::min(slice, c.wire.size()); result == 2; n = std::min(n + slice, c.wire.size())) {
        result = r->Decode(std::string_view(c.wire).substr(0, n), consumed);
        // Without this break a result that stays 2 would loop forever, since `n` is held at the
        // full size.
        if (n == c.wire.size()) break;
      }
      EXPECT_EQ(result, c.result);
      if (result == 0) {
        EXPECT_EQ(consumed, c.wire.size());
      }
    }
  }
}

// A body delimited by the close is complete when the stream has ended, and
// only then; its size is capped like any other body.
TEST(HttpResponseDecode, CloseDelimitedBodyRunsToTheEndOfTheStream) {
  // Connection is read as a comma-separated list without regard to letter case, so "Close" counts
  // as its second entry. The coding name "chunked", by contrast, is matched exactly, as the table
  // above shows.
  const std::string head = Head("Connection: keep-alive, Close\r\n");
  auto r = NewRequest();
  uint32_t consumed = 0;
  EXPECT_EQ(r->Decode(head + "part", consumed), 2);
  EXPECT_EQ(r->Decode(head + "part and rest", consumed), 2);
  // This call completes nothing by itself: the same bytes must be offered to Decode once more,
  // which then returns 0.
  r->SetInputEnded();
  EXPECT_EQ(r->Decode(head + "part and rest", consumed), 0);
  EXPECT_EQ(r->content, "part and rest");
  EXPECT_EQ(consumed, head.size() + 13);

  // Set only now, because the 13-byte body above would be over this cap. The 9 bytes below are
  // refused without waiting for the close.
  zvk_testing::SettingScope<int> content_cap("zvk_http_contentSizeMax", 8);
  EXPECT_EQ(NewRequest()->Decode(head + "123456789", consumed), 1);
}

// The encoder's view: an answer it refuses is kept for the session, one it
// can never finish in the receive buffer is refused, and at the end of the
// stream a close-delimited answer is handed out while a cut-short one is not.
TEST(HttpEncoder, RefusedAnswersAreKeptAndTheStreamEndCompletesACloseDelimitedOne) {
  eMsgEncoderClient encoder;
  IO::eMemoryStream_t out(256);
  uint32_t consumed = 0;
  xTCP::eMsg* msg = nullptr;
  // The pointer leads into the caller's string, so pass a named string that outlives the decode
  // call, not a temporary.
  auto bytes = [](const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); };
  auto size = [](const std::string& text) { return static_cast<uint32_t>(text.size()); };

  auto bad = NewRequest();
  ASSERT_TRUE(encoder.Encode(bad.get(), out));
  const std::string garbage = "HTTP/1.1 2x0 OK\r\n\r\n";
  EXPECT_FALSE(encoder.Decode(bytes(garbage), size(garbage), consumed, msg));
  // TakeRefused hands over a reference, which AdoptRef takes on; a plain pointer here would leak
  // it.
  eReferencedHolder<eMsgClient> refused = AdoptRef(encoder.TakeRefused());
  EXPECT_EQ(refused.get(), bad.get());
  EXPECT_EQ(AdoptRef(encoder.TakeRefused()), nullptr) << "taken once";

  // Incomplete while the bytes fill the transport's receive buffer.
  zvk_testing::SettingScope<int> frame_max("zvk_transport_tcp_msgFrameSizeMax", 1024);
  zvk_testing::SettingScope<int> buffered_max("zvk_transport_tcp_receiveBufferedMax", 4096);
  auto endless = NewRequest();
  ASSERT_TRUE(encoder.Encode(endless.get(), out));
  // The chunk announces 65535 bytes, which can never fit a receive buffer of 4096. The whole text
  // is 47 + 6 + 4096 = 4149 bytes.
  const std::string chunked = Head("Transfer-Encoding: chunked\r\n") + "ffff\r\n" + std::string(4096, 'x');
  // 4000 bytes leave room in the buffer, so the answer is merely incomplete: true with no message.
  // The next call offers 4149, the buffer counts as full, and the same answer is refused.
  EXPECT_TRUE(encoder.Decode(bytes(chunked), 4000, consumed, msg));
  EXPECT_EQ(msg, nullptr);
  EXPECT_FALSE(encoder.Decode(bytes(chunked), size(chunked), consumed, msg));
  EXPECT_EQ(AdoptRef(encoder.TakeRefused()).get(), endless.get());
  EXPECT_EQ(encoder.GetWaitingCount(), 0u);

  // At the end of the stream.
  auto to_close = NewRequest();
  auto cut_short = NewRequest();
  ASSERT_TRUE(encoder.Encode(to_close.get(), out));
  const std::string closing = Head("Connection: close\r\n") + "all of it";
  EXPECT_TRUE(encoder.Decode(bytes(closing), size(closing), consumed, msg));
  EXPECT_EQ(msg, nullptr);
  ASSERT_TRUE(encoder.DecodeAtEnd(bytes(closing), size(closing), consumed, msg));
  ASSERT_EQ(msg, to_close.get());
  // Gives back the reference that came with `msg`. The test's own holder keeps the object alive
  // for the checks that follow.
  msg->Release();
  EXPECT_EQ(to_close->content, "all of it");
  EXPECT_EQ(consumed, closing.size());
  ASSERT_TRUE(encoder.Encode(cut_short.get(), out));
  const std::string half = Head("Content-Length: 10\r\n") + "12345";
  // Only 5 of the 10 announced bytes are here. The end of the stream does not complete a body with
  // a stated length, so no message comes out, yet the call does not fail.
  ASSERT_TRUE(encoder.DecodeAtEnd(bytes(half), size(half), consumed, msg));
  EXPECT_EQ(msg, nullptr);
  EXPECT_EQ(AdoptRef(encoder.TakeRefused()), nullptr) << "cut short is not refused";
  // The cut-short request is still waiting in the window, and Reset releases it.
  encoder.Reset();
}

TEST(HttpEncoder, MatchesResponsesToRequestsInOrder) {
  eMsgEncoderClient encoder;
  IO::eMemoryStream_t out(256);
  uint32_t consumed = 0;
  xTCP::eMsg* msg = nullptr;
  // The array includes the literal's closing NUL, so the call passes one byte less than its size.
  // The response itself is well formed; it is refused because no request waits for it.
  const uint8_t stray[] = "HTTP/1.1 200 OK\r\n\r\n";
  EXPECT_FALSE(encoder.Decode(stray, sizeof stray - 1, consumed, msg));

  auto first = NewRequest();
  auto second = NewRequest();
  ASSERT_TRUE(encoder.Encode(first.get(), out));
  ASSERT_TRUE(encoder.Encode(second.get(), out));
  EXPECT_EQ(encoder.GetWaitingCount(), 2u);
  const std::string wire = Head("Content-Length: 1\r\n") + "1" + Head("Content-Length: 1\r\n") + "2";
  const auto* bytes = reinterpret_cast<const uint8_t*>(wire.data());
  // Ten bytes reach only as far as "HTTP/1.1 2", so the answer is incomplete, which is not an
  // error.
  ASSERT_TRUE(encoder.Decode(bytes, 10, consumed, msg));
  EXPECT_EQ(msg, nullptr);
  // Both answers are in the buffer, but one call hands out one message and consumes 39 bytes: 17 +
  // 19 + 2 of header and 1 of body. The caller must call again for the rest.
  ASSERT_TRUE(encoder.Decode(bytes, static_cast<uint32_t>(wire.size()), consumed, msg));
  ASSERT_EQ(msg, first.get());
  msg->Release();
  EXPECT_EQ(first->content, "1");
  // Copied because the next Decode overwrites `consumed`.
  const uint32_t offset = consumed;
  ASSERT_TRUE(encoder.Decode(bytes + offset, static_cast<uint32_t>(wire.size() - offset), consumed, msg));
  ASSERT_EQ(msg, second.get());
  msg->Release();
  EXPECT_EQ(second->content, "2");

  // An invalid response drops its request and reports an error.
  ASSERT_TRUE(encoder.Encode(first.get(), out));
  const std::string bad = "garbage\r\n\r\n";
  EXPECT_FALSE(encoder.Decode(reinterpret_cast<const uint8_t*>(bad.data()),
                              static_cast<uint32_t>(bad.size()), consumed, msg));
  EXPECT_EQ(encoder.GetWaitingCount(), 0u);
  ASSERT_TRUE(encoder.Encode(first.get(), out));
  encoder.Reset();
  EXPECT_EQ(encoder.GetWaitingCount(), 0u);
}

TEST(HttpAddress, FromUrl) {
  // With no port in the URL, "https" gives 443, while a text without a scheme gives 0, so the
  // caller has to choose one. A port above the 16-bit range is held at 65535; plain truncation
  // would turn 99999 into 34463. The path is stored without its leading "/", as `uri` expects it.
  struct eCase {
    const char* url;
    const char* host;
    const char* path;
    uint16_t port;
  } cases[] = {
      {"https://graph.example/v1.0/me", "graph.example", "v1.0/me", 443},
      {"http://host.example:8080", "host.example", "", 8080},
      {"bare.example", "bare.example", "", 0},
      {"http://h:99999", "h", "", 65535},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.url);
    eAddress a(c.url);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.path, c.path);
    EXPECT_EQ(a.port, c.port);
  }
  // The default of 80 belongs to an address built without a URL.
  EXPECT_EQ(eAddress().port, 80);
  EXPECT_EQ(eAddress("https://x.example").ToString(), "x.example:443");
}

TEST(HttpNames, TablesBothWays) {
  EXPECT_STREQ(MethodName(PATCH), "PATCH");
  EXPECT_EQ(MethodValue("MERGE"), 3);
  EXPECT_EQ(MethodValue("TRACE"), -1);
  // The name is that of the enumerator, not the reason phrase of a status line.
  EXPECT_STREQ(StatusName(423), "HS_CLIENT_LOCKED_ERROR");
  // A status outside the table, even a valid HTTP one, has a null name, so test the pointer before
  // printing it.
  EXPECT_EQ(StatusName(201), nullptr);
  // The text is the bare number without "HTTP/". 0 is a real value here, so compare with -1 to
  // detect a missing name.
  EXPECT_EQ(VersionValue("1.0"), 0);
}

}  // namespace
}  // namespace xHTTP
