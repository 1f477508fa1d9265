// The body of a request that must not go out twice (sending a mail), handed
// to libcurl piece by piece.
//
// libcurl sends a request again on its own when a reused connection closes
// before any answer byte, and has no switch to stop that. A body it reads
// through these callbacks must be rewound before a second sending, and the
// rewind is refused when body bytes went out and no final answer came since:
// the server may have carried the request out. After an answer that did not
// take the request (the 401 of an NTLM step) the rewind is allowed, so the
// request goes out whole on the next leg.
//
//   eNoRepeatBody body(&request.body);
//   curl_easy_setopt(easy, CURLOPT_READFUNCTION, eNoRepeatBody::OnRead);
//   curl_easy_setopt(easy, CURLOPT_READDATA, &body);
//   curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, eNoRepeatBody::OnSeek);
//   curl_easy_setopt(easy, CURLOPT_SEEKDATA, &body);
//   ... header callback, on each status line: body.OnStatus(code);
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace xTransportCurl::xHttp {

class eNoRepeatBody {
 public:
  eNoRepeatBody() = default;
  explicit eNoRepeatBody(const std::string* body) : body_(body) {}

  // A status line with `code` arrived: a final one (not 1xx) answers what
  // was sent.
  void OnStatus(uint64_t code) {
    if (code >= 200) awaiting_answer_ = false;
  }
  // A second sending was refused (the transfer failed for that reason).
  bool RepeatRefused() const { return repeat_refused_; }

  // CURLOPT_READFUNCTION with an eNoRepeatBody as its data.
  static size_t OnRead(char* buffer, size_t size, size_t count, void* target);
  // CURLOPT_SEEKFUNCTION with an eNoRepeatBody as its data.
  static int OnSeek(void* target, curl_off_t offset, int origin);

 private:
  const std::string* body_ = nullptr;
  // The next byte to hand out; whether body bytes went out with no final
  // answer since; whether a second sending was refused.
  size_t offset_ = 0;
  bool awaiting_answer_ = false;
  bool repeat_refused_ = false;
};

}  // namespace xTransportCurl::xHttp
