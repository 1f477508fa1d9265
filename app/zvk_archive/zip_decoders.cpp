// Stored, deflate, bzip2, LZMA and XZ decoders over zlib, libbz2 and liblzma.
#include "zvk_archive/internal/zip_decoders.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "zvk_archive/internal/zip_helpers.h"
#include "zvk_base/format.h"

namespace xArchive {

namespace {

// Largest dictionary and decoder memory that an LZMA or XZ entry may ask for.
constexpr uint64_t kMaxLzmaMemory = 256ull << 20;

// Caps a size for the 32-bit counters of zlib and libbz2.
unsigned int Cap32(size_t size) {
  // A plain cast would turn a size of exactly 4 GiB into 0; capped, it gives 4294967295. The rest
  // is not lost, because Feed advances the input by what was consumed and the caller still holds
  // what remains.
  return static_cast<unsigned int>(std::min<size_t>(size, UINT_MAX));
}

class eStoreDecoder : public eEntryDecoder {
 public:
  eStatus Feed(const uint8_t*& in, size_t& in_size, bool finish, uint8_t* out, size_t out_size,
               size_t& produced) override {
    // The smaller side limits the copy: with 10 bytes of input and room for 4, it copies 4, leaves
    // 6 in in_size and returns kMore.
    produced = std::min(in_size, out_size);
    memcpy(out, in, produced);
    in += produced;
    in_size -= produced;
    // The finish flag alone does not end the entry, since a full output buffer can leave input
    // behind. An empty entry ends at once with produced at 0.
    return finish && in_size == 0 ? kEnd : kMore;
  }
};

class eDeflateDecoder : public eEntryDecoder {
 public:
  // Negative window bits select raw deflate, without the zlib header and checksum, which is how
  // zip stores it.
  eDeflateDecoder() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~eDeflateDecoder() override {
    // inflateEnd may run only on a stream that was set up, so a failed start skips it.
    if (ok_) inflateEnd(&stream_);
  }
  bool ok() const { return ok_; }

  eStatus Feed(const uint8_t*& in, size_t& in_size, bool finish, uint8_t* out, size_t out_size,
               size_t& produced) override {
    // zlib declares the input pointer non-const, but inflate only reads through it.
    stream_.next_in = const_cast<Bytef*>(in);
    stream_.avail_in = Cap32(in_size);
    stream_.next_out = out;
    stream_.avail_out = Cap32(out_size);
    // The counts as handed over are kept because Cap32 may have made them smaller than in_size and
    // out_size. The differences after the call are what was really consumed and produced.
    const unsigned int given_in = stream_.avail_in;
    const unsigned int given_out = stream_.avail_out;
    const int ret = inflate(&stream_, Z_NO_FLUSH);
    const size_t consumed = given_in - stream_.avail_in;
    in += consumed;
    in_size -= consumed;
    produced = given_out - stream_.avail_out;
    // The counters are updated before the result is looked at, so the last bytes are reported
    // together with kEnd.
    if (ret == Z_STREAM_END) return kEnd;
    if (ret == Z_OK) return kMore;
    // Z_BUF_ERROR means that no progress was possible, which more input or more room can cure. It
    // is final only when the input is finished, used up and gave no output; otherwise a cut-off
    // entry would keep returning kMore.
    if (ret == Z_BUF_ERROR && !(finish && in_size == 0 && produced == 0)) return kMore;
    reason_ = ret == Z_BUF_ERROR ? "deflate data ends early" : "deflate data error";
    memory_error_ = ret == Z_MEM_ERROR;
    return kError;
  }

 private:
  // inflateInit2 reads the allocator and input fields, so they must start as zero; null allocators
  // select zlib's own.
  z_stream stream_{};
  bool ok_ = false;
};

class eBzip2Decoder : public eEntryDecoder {
 public:
  // The two zeros ask for no diagnostic output and for the faster decoder rather than the one that
  // saves memory.
  eBzip2Decoder() { ok_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK; }
  ~eBzip2Decoder() override {
    if (ok_) BZ2_bzDecompressEnd(&stream_);
  }
  bool ok() const { return ok_; }

  eStatus Feed(const uint8_t*& in, size_t& in_size, bool finish, uint8_t* out, size_t out_size,
               size_t& produced) override {
    stream_.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in));
    stream_.avail_in = Cap32(in_size);
    stream_.next_out = reinterpret_cast<char*>(out);
    stream_.avail_out = Cap32(out_size);
    const unsigned int given_in = stream_.avail_in;
    const unsigned int given_out = stream_.avail_out;
    const int ret = BZ2_bzDecompress(&stream_);
    const size_t consumed = given_in - stream_.avail_in;
    in += consumed;
    in_size -= consumed;
    produced = given_out - stream_.avail_out;
    if (ret == BZ_STREAM_END) return kEnd;
    if (ret == BZ_OK) {
      // libbz2 answers BZ_OK even when it got nowhere, so the end of truncated data has to be
      // recognised here: no input left, none to come and nothing produced.
      if (finish && in_size == 0 && produced == 0) {
        reason_ = "bzip2 data ends early";
        return kError;
      }
      return kMore;
    }
    reason_ = "bzip2 data error";
    memory_error_ = ret == BZ_MEM_ERROR;
    return kError;
  }

 private:
  bz_stream stream_{};
  bool ok_ = false;
};

// One class serves both formats: InitLzma or InitXz must succeed first, and after that Feed drives
// the same lzma_stream for either.
class eLzmaDecoder : public eEntryDecoder {
 public:
  ~eLzmaDecoder() override {
    lzma_end(&stream_);
    // lzma_properties_decode allocates the options with malloc, as it gets no allocator. For XZ
    // the pointer is still null, and free accepts that.
    free(filters_[0].options);
  }

  // LZMA: a 4-byte header (version, property size 5), 5 property bytes,
  // then raw LZMA1 data that the entry's size ends (an end marker may come).
  bool InitLzma(const uint8_t* header, uint64_t size) {
    // The property size is a little-endian 16-bit number, so 5 is stored as the bytes 5 and 0.
    if (header[2] != 5 || header[3] != 0) {
      reason_ = "unexpected LZMA property size";
      return false;
    }
    filters_[0].id = LZMA_FILTER_LZMA1;
    // The 5 bytes after the 4-byte header hold one byte of packed literal and position settings
    // and a 32-bit dictionary size.
    if (lzma_properties_decode(&filters_[0], nullptr, header + 4, 5) != LZMA_OK) {
      reason_ = "invalid LZMA properties";
      return false;
    }
    auto* options = static_cast<lzma_options_lzma*>(filters_[0].options);
    // No match reaches further back than the output's length, so a smaller
    // dictionary decodes the same data; the cap keeps a forged header from
    // claiming gigabytes.
    const uint64_t needed = std::max<uint64_t>(size, LZMA_DICT_SIZE_MIN);
    // A header claiming 1 GiB for a 1 MiB entry gets a 1 MiB dictionary. A 10-byte entry still
    // gets LZMA_DICT_SIZE_MIN, below which liblzma refuses to start.
    options->dict_size = static_cast<uint32_t>(
        std::max<uint64_t>(std::min<uint64_t>({options->dict_size, needed, kMaxLzmaMemory}),
                           LZMA_DICT_SIZE_MIN));
    // The extended filter takes the uncompressed size through its options, so the decoder can stop
    // there without an end marker.
    filters_[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // The 64-bit size travels in two halves: 5 GiB is 0x140000000, which gives low 0x40000000 and
    // high 1.
    options->ext_size_low = static_cast<uint32_t>(size);
    options->ext_size_high = static_cast<uint32_t>(size >> 32);
    return Started(lzma_raw_decoder(&stream_, filters_));
  }

  // XZ: a whole .xz stream.
  bool InitXz() { return Started(lzma_stream_decoder(&stream_, kMaxLzmaMemory, 0)); }

  eStatus Feed(const uint8_t*& in, size_t& in_size, bool finish, uint8_t* out, size_t out_size,
               size_t& produced) override {
    stream_.next_in = in;
    // The liblzma counters are size_t, so no cap is needed here, unlike in the other two decoders.
    stream_.avail_in = in_size;
    stream_.next_out = out;
    stream_.avail_out = out_size;
    // LZMA_FINISH says that no input follows this block. When liblzma can make no progress in
    // repeated calls it returns LZMA_BUF_ERROR, so truncated data ends up as kError below.
    const lzma_ret ret = lzma_code(&stream_, finish ? LZMA_FINISH : LZMA_RUN);
    in = stream_.next_in;
    in_size = stream_.avail_in;
    produced = out_size - stream_.avail_out;
    if (ret == LZMA_STREAM_END) return kEnd;
    if (ret == LZMA_OK) return kMore;
    reason_ = format("LZMA data error (%1%)") % static_cast<int>(ret);
    // An XZ stream that needs more than kMaxLzmaMemory reports LZMA_MEMLIMIT_ERROR, which counts
    // as a memory problem and not as damaged data.
    memory_error_ = ret == LZMA_MEM_ERROR || ret == LZMA_MEMLIMIT_ERROR;
    return kError;
  }

 private:
  bool Started(lzma_ret ret) {
    if (ret == LZMA_OK) return true;
    reason_ = format("cannot start the LZMA decoder (%1%)") % static_cast<int>(ret);
    memory_error_ = ret == LZMA_MEM_ERROR;
    return false;
  }

  lzma_stream stream_ = LZMA_STREAM_INIT;
  // The second element stays LZMA_VLI_UNKNOWN because liblzma reads the filter array up to that
  // terminator.
  lzma_filter filters_[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
};

}  // namespace

// The 9 bytes are the 4-byte LZMA header and its 5 property bytes; InitLzma indexes them without a
// length check, so the caller must supply them all.
size_t DecoderHeaderSize(int method) { return method == kMethodLzma ? 9 : 0; }

// This list must agree with the switch in MakeEntryDecoder: a method named here but not handled
// there would end in "not supported".
bool HasOwnDecoder(int method) {
  return method == kMethodStore || method == kMethodDeflate || method == kMethodBzip2 ||
         method == kMethodLzma || method == kMethodXz;
}

// The header is read for LZMA alone, and the size matters only there too. On failure the result is
// null and `reason` is filled; on success `reason` is left as it was.
std::unique_ptr<eEntryDecoder> MakeEntryDecoder(int method, uint64_t size, const uint8_t* header,
                                                std::string& reason) {
  switch (method) {
    case kMethodStore:
      return std::make_unique<eStoreDecoder>();
    case kMethodDeflate: {
      auto decoder = std::make_unique<eDeflateDecoder>();
      if (decoder->ok()) return decoder;
      reason = "cannot start the deflate decoder";
      return nullptr;
    }
    case kMethodBzip2: {
      auto decoder = std::make_unique<eBzip2Decoder>();
      if (decoder->ok()) return decoder;
      reason = "cannot start the bzip2 decoder";
      return nullptr;
    }
    case kMethodLzma:
    case kMethodXz: {
      auto decoder = std::make_unique<eLzmaDecoder>();
      const bool ok = method == kMethodLzma ? decoder->InitLzma(header, size) : decoder->InitXz();
      if (ok) return decoder;
      // The text is copied out before the return destroys the decoder that holds it.
      reason = decoder->reason();
      return nullptr;
    }
    default:
      reason = format("compression method %1% is not supported") % method;
      return nullptr;
  }
}

}  // namespace xArchive
