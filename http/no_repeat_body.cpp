#include "http/internal/no_repeat_body.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace xTransportCurl::xHttp {

size_t eNoRepeatBody::OnRead(char* buffer, size_t size, size_t count, void* target) {
  eNoRepeatBody* self = static_cast<eNoRepeatBody*>(target);
  if (self->body_ == nullptr) return 0;
  const std::string& body = *self->body_;
  const size_t n = std::min(size * count, body.size() - std::min(self->offset_, body.size()));
  if (n == 0) return 0;
  std::memcpy(buffer, body.data() + self->offset_, n);
  self->offset_ += n;
  self->awaiting_answer_ = true;
  return n;
}

// libcurl rewinds the body only to send it again: after an answer that did
// not take it that is allowed; with body bytes out and no answer (the
// connection closed first) the request may have been carried out, and the
// second sending is refused, which fails the transfer.
int eNoRepeatBody::OnSeek(void* target, curl_off_t offset, int origin) {
  eNoRepeatBody* self = static_cast<eNoRepeatBody*>(target);
  if (self->awaiting_answer_) {
    self->repeat_refused_ = true;
    return CURL_SEEKFUNC_FAIL;
  }
  const size_t size = self->body_ == nullptr ? 0 : self->body_->size();
  if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > size) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  self->offset_ = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

}  // namespace xTransportCurl::xHttp
