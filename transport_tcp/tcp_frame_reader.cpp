// Decoding a backlog of frames from one copy.
#include "transport_tcp/tcp_frame_reader.h"

#include <algorithm>

namespace xTCP {

namespace {

// The copy of a step's frames is kept between steps; one that grew far
// beyond its use is given back.
constexpr size_t kKeepFramesCopy = 1024 * 1024;

}  // namespace

eFrameReader::eFrameReader(eSocketBufferIncome& buffer, eMsgEncoder& encoder, int max_frames,
                           uint32_t frame_cap)
    : buffer_(buffer), encoder_(encoder), max_frames_(max_frames), frame_cap_(frame_cap) {}

eFrameReader::~eFrameReader() { Commit(); }

void eFrameReader::Scan() {
  scanned_ = true;
  stream_ = encoder_.DecodesStream();
  if (stream_) {
    // The encoder finds the ends itself: it sees every unread byte, kept in
    // a copy that grows by the bytes that arrive.
    copied_ = buffer_.MirrorStored();
    return;
  }
  buffer_.mirrored_ = 0;
  const uint32_t stored = buffer_.GetStored();
  const uint32_t min_header = encoder_.GetMinHeaderSize();
  const uint32_t max_header = std::max<uint32_t>(encoder_.GetMaxHeaderSize(), 1);
  uint8_t header[32];
  const uint32_t header_room = std::min<uint32_t>(max_header, sizeof header);
  uint32_t offset = 0;
  int frames = 0;
  while (frames < max_frames_) {
    const uint32_t left = stored - offset;
    if (left <= min_header) break;
    const uint32_t n = std::min(left, header_room);
    if (!buffer_.Peek(header, n, offset)) break;
    uint32_t total = 0;
    const int result = encoder_.GetFrameSize(header, n, total);
    if (result < 0) {
      bad_header_ = true;
      break;
    }
    if (result == 0) break;
    // Looked at before the frame is complete: a frame above the cap is
    // never waited for.
    if (frame_cap_ != 0 && total > frame_cap_) {
      held_back_ = total;
      break;
    }
    if (total == 0 || total > left) break;
    offset += total;
    ++frames;
  }
  std::vector<uint8_t>& copy = buffer_.frames_;
  if (copy.capacity() > kKeepFramesCopy && offset < copy.capacity() / 4) {
    std::vector<uint8_t>().swap(copy);
  }
  if (offset != 0) {
    if (copy.size() < offset) copy.resize(offset);
    if (!buffer_.Peek(copy.data(), offset, 0)) offset = 0;
  }
  copied_ = offset;
}

bool eFrameReader::Next(eMsg*& msg) {
  msg = nullptr;
  if (failed_) return false;
  if (committed_) return true;
  if (!scanned_) Scan();
  if (consumed_ < copied_) {
    uint32_t used = 0;
    const uint8_t* data = buffer_.frames_.data() + consumed_;
    eMsg* decoded = nullptr;
    if (!encoder_.Decode(data, copied_ - consumed_, used, decoded)) {
      failed_ = true;
      return false;
    }
    eReferencedHolder<eMsg> held = AdoptRef(decoded);
    if (stream_ && held == nullptr && used == 0) return true;  // the rest is still arriving
    if (held == nullptr || used == 0) {
      // A frame whose header announced its length in full decodes or fails.
      failed_ = true;
      return false;
    }
    msg = held.release();  // the caller's reference
    consumed_ += used;
    ++decoded_;
    return true;
  }
  if (bad_header_) {
    // The frame after the decoded ones has a header that can never start a
    // frame (reported when it was read).
    failed_ = true;
    return false;
  }
  return true;
}

bool eFrameReader::NextAtEnd(eMsg*& msg) {
  msg = nullptr;
  if (failed_) return false;
  if (committed_ || !stream_) return true;
  copied_ = buffer_.MirrorStored();
  if (consumed_ >= copied_) return true;
  uint32_t used = 0;
  eMsg* decoded = nullptr;
  if (!encoder_.DecodeAtEnd(buffer_.frames_.data() + consumed_, copied_ - consumed_, used, decoded)) {
    failed_ = true;
    return false;
  }
  eReferencedHolder<eMsg> held = AdoptRef(decoded);
  if (held == nullptr || used == 0) return true;
  msg = held.release();  // the caller's reference
  consumed_ += used;
  ++decoded_;
  return true;
}

void eFrameReader::Commit() {
  if (committed_) return;
  committed_ = true;
  if (failed_ || consumed_ == 0) return;
  if (stream_) {
    static_cast<void>(buffer_.SkipMirrored(consumed_));  // the bytes were stored when copied
  } else {
    buffer_.Skip(consumed_);
  }
}

}  // namespace xTCP
