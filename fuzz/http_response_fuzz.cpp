// links: http
//
// Received bytes through the HTTP response decoder. The first input byte
// sets the case: bit 0 asks for a HEAD request (the response has no body),
// bit 1 lowers the header and content caps to small values taken from the
// second and third byte (so the cap checks are reached); the fourth byte
// seeds the slice sizes. The rest is the received text.
//
// The text is decoded whole and again arriving in slices (1 byte, or sizes
// of 1 to 64 bytes drawn from the seed), each call seeing the text so far,
// as the transport offers it. Both ways must agree: the same result, and for
// a decoded response the same consumed count, status line, header fields and
// body (drawn slice sizes hand each prefix over in a buffer of its own
// size, so a read past the received bytes is caught). A decoded response
// never claims more bytes than it was given, decodes the same from exactly
// the bytes it claimed, and a second decode of the same text gives the same
// answer. Finally the text is
// cut by the message encoder as a stream of pipelined responses to three
// waiting requests, each cut within the unread bytes, the stream ending
// after the last byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "http/http_msg.h"
#include "zvk_io/stream_memory.h"
#include "zvk_base/error.h"

namespace {

fuzz_support::QuietConsole g_sink;

class eFuzzRequest : public xHTTP::eMsgClient {
 public:
  eFuzzRequest() : xHTTP::eMsgClient(1) {}
  const char* GetName() const override { return "M_FUZZ"; }
};

struct eOutcome {
  int result = xHTTP::DECODE_MORE;
  uint32_t consumed = 0;
};

eReferencedHolder<eFuzzRequest> NewRequest(bool head) {
  eReferencedHolder<eFuzzRequest> r = MakeReferenced<eFuzzRequest>();
  r->header->host = "fuzz.example";
  r->header->info->operation = head ? xHTTP::HEAD : xHTTP::GET;
  r->content = "before";
  return r;
}

// Feeds the growing prefix of `text` until the decoder stops asking for
// more; `seed` 0 means one byte at a time. With drawn slice sizes each
// prefix is a copy of its own exact size, so that a read past the bytes
// received so far is caught by the address sanitizer.
eOutcome DecodeInSlices(eFuzzRequest& r, std::string_view text, uint32_t seed) {
  eOutcome out;
  uint32_t state = seed * 2654435761u + 1;
  size_t have = 0;
  while (have < text.size()) {
    size_t step = 1;
    if (seed != 0) {
      state = state * 1103515245u + 12345u;
      step = 1 + (state >> 16) % 64;
    }
    have = std::min(text.size(), have + step);
    if (seed != 0) {
      const std::unique_ptr<char[]> copy(new char[have]);
      std::memcpy(copy.get(), text.data(), have);
      out.result = r.Decode(std::string_view(copy.get(), have), out.consumed);
    } else {
      out.result = r.Decode(text.substr(0, have), out.consumed);
    }
    if (out.result != xHTTP::DECODE_MORE) {
      FUZZ_CHECK(out.result == xHTTP::DECODE_INVALID || out.consumed <= have);
      break;
    }
  }
  return out;
}

bool SameResponse(const eFuzzRequest& a, const eFuzzRequest& b) {
  const xHTTP::eHeaderInfoBase& x = *a.header->info;
  const xHTTP::eHeaderInfoBase& y = *b.header->info;
  if (x.status != y.status || x.description != y.description || x.version != y.version) {
    return false;
  }
  if (a.content != b.content || a.header->pairs.Count() != b.header->pairs.Count()) return false;
  for (size_t i = 0; i < a.header->pairs.Count(); ++i) {
    const xHTTP::ePair& p = a.header->pairs.At(i);
    const xHTTP::ePair& q = b.header->pairs.At(i);
    if (p.name != q.name || p.value != q.value) return false;
  }
  return true;
}

// The transport's use: the unread bytes go to the encoder, which cuts one
// response at a time for the oldest waiting request.
void CutStream(std::string_view text, bool head) {
  xHTTP::eMsgEncoderClient encoder;
  IO::eMemoryStream_t out(256);
  for (int i = 0; i < 3; ++i) FUZZ_CHECK(encoder.Encode(NewRequest(head).get(), out));
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  uint32_t offset = 0;
  const uint32_t n = static_cast<uint32_t>(text.size());
  while (offset < n && encoder.GetWaitingCount() > 0) {
    uint32_t consumed = 0;
    xTCP::eMsg* msg = nullptr;
    const size_t waiting = encoder.GetWaitingCount();
    if (!encoder.Decode(bytes + offset, n - offset, consumed, msg)) {
      FUZZ_CHECK(msg == nullptr && encoder.GetWaitingCount() == waiting - 1);
      continue;
    }
    if (msg == nullptr) {
      FUZZ_CHECK(encoder.GetWaitingCount() == waiting);
      break;
    }
    FUZZ_CHECK(consumed <= n - offset && encoder.GetWaitingCount() == waiting - 1);
    FUZZ_CHECK(dynamic_cast<eFuzzRequest*>(msg) != nullptr);
    msg->Release();
    // A bodiless response to HEAD may be as short as its header; every cut
    // takes at least the status line's end.
    FUZZ_CHECK(consumed >= 4);
    offset += consumed;
  }
  if (offset < n && encoder.GetWaitingCount() > 0) {
    // The stream ends here: a response delimited by the close completes
    // with every byte left, any other is cut short and handed out not.
    uint32_t consumed = 0;
    xTCP::eMsg* msg = nullptr;
    if (encoder.DecodeAtEnd(bytes + offset, n - offset, consumed, msg) && msg != nullptr) {
      FUZZ_CHECK(consumed >= 4 && consumed <= n - offset);
      msg->Release();
    }
  }
  eReferencedHolder<xHTTP::eMsgClient> refused = AdoptRef(encoder.TakeRefused());
  encoder.Reset();
  FUZZ_CHECK(encoder.GetWaitingCount() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xConsole::SetOutputInterface(&g_sink);
  if (size < 4) return 0;
  const bool head = (data[0] & 1) != 0;
  const bool small_caps = (data[0] & 2) != 0;
  const int header_default = xHTTP::g_headerSizeMax.Value();
  const int content_default = xHTTP::g_contentSizeMax.Value();
  if (small_caps) {
    xHTTP::g_headerSizeMax.Set(16 + data[1]);
    xHTTP::g_contentSizeMax.Set(1 + data[2]);
  }
  const uint32_t seed = data[3];
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);

  auto whole = NewRequest(head);
  eOutcome all;
  all.result = whole->Decode(text, all.consumed);
  FUZZ_CHECK(all.result >= xHTTP::DECODE_DONE && all.result <= xHTTP::DECODE_MORE);
  if (all.result == xHTTP::DECODE_DONE) {
    FUZZ_CHECK(all.consumed <= text.size());
    FUZZ_CHECK(whole->content.size() <= all.consumed || head);
    if (head) FUZZ_CHECK(whole->content == "before");
    // Asked again, the same text gives the same response.
    auto again = NewRequest(head);
    eOutcome first;
    first.result = again->Decode(text, first.consumed);
    eOutcome second;
    second.result = again->Decode(text, second.consumed);
    FUZZ_CHECK(second.result == xHTTP::DECODE_DONE && second.consumed == all.consumed);
    FUZZ_CHECK(SameResponse(*whole, *again));
    // The response alone, without what follows it, decodes the same.
    auto exact = NewRequest(head);
    eOutcome cut;
    cut.result = exact->Decode(text.substr(0, all.consumed), cut.consumed);
    FUZZ_CHECK(cut.result == xHTTP::DECODE_DONE && cut.consumed == all.consumed);
    FUZZ_CHECK(SameResponse(*whole, *exact));
  }

  for (uint32_t s : {0u, seed + 1}) {
    auto sliced = NewRequest(head);
    const eOutcome part = DecodeInSlices(*sliced, text, s);
    if (part.result != all.result) {
      std::fprintf(stderr, "whole %d (consumed %u), in slices (seed %u) %d (consumed %u)\n",
                   all.result, all.consumed, s, part.result, part.consumed);
    }
    FUZZ_CHECK(part.result == all.result);
    if (all.result == xHTTP::DECODE_DONE) {
      FUZZ_CHECK(part.consumed == all.consumed);
      FUZZ_CHECK(SameResponse(*whole, *sliced));
    }
  }

  CutStream(text, head);
  xHTTP::g_headerSizeMax.Set(header_default);
  xHTTP::g_contentSizeMax.Set(content_default);
  return 0;
}
