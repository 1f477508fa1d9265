// DER records: writing through a scratch body stream, reading field by field
// within the record's own end.

#include "zvk_advanced/der_record.h"

#include <climits>
#include <cstring>

#include "zvk_io/stream_memory.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/set.h"

namespace xDer {

namespace {

// Writes and reads DER records by a fixed sequence into which derived classes hook their fields.
// Writing runs PrepareWrite and WriteFields into a scratch body, because the header in front needs
// the finished length. Reading goes from ReadFrom, which learns the record's size from its header,
// through Read to ReadBody, which hands each field to ReadField; nested records enter Read again
// from there. A per-thread depth counter shared by those nested calls stops input that nests too
// deeply. Results tell malformed input (kError) from input that is merely incomplete (kNeedMore).
eSet<int> s_maxDepth("zvk_der_maxDepth", 64);
// Applies to arrays that have no limit of their own.
eSet<int> s_maxArrayItems("zvk_der_maxArrayItems", 1000000);

// Nesting depth of the records being read on this thread.
thread_local int t_read_depth = 0;

// Counts one level for as long as it lives, so every way out of Read gives the level back. It
// cannot be copied, as a copy would count down without having counted up. The current record is
// included: with a maximum of 64, the 65th nested record is too deep.
class eDepthScope {
 public:
  eDepthScope() { ++t_read_depth; }
  ~eDepthScope() { --t_read_depth; }
  eDepthScope(const eDepthScope&) = delete;
  eDepthScope& operator=(const eDepthScope&) = delete;
  bool TooDeep() const { return t_read_depth > MaxDepth(); }
};

// The header of a record's own element, by class type; false (after the
// warning) for a class type that cannot be written or read.
bool MakeRecordHeader(int class_type, int class_id, uint32_t length, eValue& header) {
  // Only the low 16 bits of the id reach the tag: 70000 becomes 4464, and -1 becomes 65535.
  const uint32_t tag = static_cast<uint32_t>(class_id) & 0xFFFF;
  switch (class_type) {
    case UNIVERSAL: header = eUniversalArrayValue(tag, length); return true;
    case APPLICATION: header = eSequenceValue(tag, length); return true;
    case CONTEXT: header = eContextSequenceValue(tag, length); return true;
  }
  xConsole::WarningS(__FILE__, __LINE__,
                     format("ASN Translator, invalid class type: class_t/%1%") % class_type);
  return false;
}

}  // namespace

int MaxDepth() { return s_maxDepth.Value(); }
int MaxArrayItems() { return s_maxArrayItems.Value(); }

bool IsClassTypePresent(int class_type) {
  // INT_MAX is what ClassTypeValue returns for an unknown name, so it must not pass as a class
  // type.
  return class_type != INT_MAX &&
         xEnumWithNames::eDef<eClassType>::Get().Find(class_type) != nullptr;
}

const char* ClassTypeName(int class_type) {
  return xEnumWithNames::Name(xEnumWithNames::eDef<eClassType>::Get(), class_type);
}

int ClassTypeValue(const std::string& name) {
  for (const auto& entry : xEnumWithNames::eDef<eClassType>::Get().Entries()) {
    if (name == entry.name) return entry.value;
  }
  return INT_MAX;
}

bool IsClassTypeNamePresent(const std::string& name) { return ClassTypeValue(name) != INT_MAX; }

// ---- eASNTranslator -------------------------------------------------------

eASNTranslator::eASNTranslator(int class_id, int class_type)
    : class_id_(class_id), class_type_(class_type) {}

eASNTranslator::~eASNTranslator() = default;

// Nothing at all is written when the body is too long or the class type is invalid; an empty body
// gives a header alone.
void eASNTranslator::Write(IO::eStream& stream) {
  IO::eMemoryStream_t body(256);
  WriteBody(body);
  if (body.GetSize() > UINT32_MAX) {
    xConsole::Warning(__FILE__, __LINE__, "ASN Translator, body longer than 32 bits");
    return;
  }
  const uint32_t length = static_cast<uint32_t>(body.GetSize());
  if (!WriteHeader(stream, length)) return;
  if (length != 0) stream.Write(body.GetBuffer(), length);
}

bool eASNTranslator::WriteHeader(IO::eStream& stream, uint32_t length) const {
  eValue header;
  if (!MakeRecordHeader(class_type_, class_id_, length, header)) return false;
  header.Encode(stream);
  return true;
}

// Expects data at the record's own header and total as the size of header plus content. With total
// 10 and 7 bytes available the answer is kNeedMore, before anything is decoded. The caller's
// consumed is set only on success.
int eASNTranslator::Read(const uint8_t* data, uint32_t available, uint32_t& consumed,
                         uint32_t total) {
  if (total > available) return kNeedMore;
  eValue header;
  if (!MakeRecordHeader(class_type_, class_id_, 0, header)) return kError;
  // The element is exactly `total` bytes, all present: a header or field
  // that needs more than that is malformed, not incomplete.
  uint32_t header_length = 0;
  int result = header.Decode(data, total, header_length);
  if (result == kNeedMore) return kError;
  if (result != kDone) return result;
  // The size announced by the caller and the one in the header must agree, or the fields would be
  // read against a wrong end.
  if (header.GetTotalLength() != total) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("DER record of %1% bytes announced as %2%") %
                           header.GetTotalLength() % total);
    return kError;
  }
  // Lives until Read returns, so records read inside ReadBody count on top of this one.
  eDepthScope depth;
  if (depth.TooDeep()) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("DER records nested deeper than %1% refused") % MaxDepth());
    return kError;
  }
  uint32_t position = header_length;
  result = ReadBody(data, total, position, total);
  if (result == kDone) consumed = position;
  return result;
}

std::string eASNTranslator::ToString() const {
  return format("[asn.t: class_id/%1%, class_t/%2%]") % static_cast<unsigned>(class_id_) %
         class_type_;
}

// Checks the class type only; a derived class with rules for its fields has to add them.
bool eASNTranslator::IsValid() const { return IsClassTypePresent(class_type_); }

void eASNTranslator::PrepareWrite() {}

void eASNTranslator::WriteFields(IO::eStream& stream) {}

// PrepareWrite comes first because it may set identifiers that WriteFields then encodes. The
// stream is left at its start, with the body in it.
void eASNTranslator::WriteBody(IO::eStream& stream) {
  PrepareWrite();
  WriteFields(stream);
  stream.Seek(0);
}

// Both position and end count from data, and position moves only past fields that were read whole.
// For example, with end and available at 10, a field at 7 that claims 6 bytes would reach 13,
// which is kError; with end at 20 the same field gives kNeedMore.
int eASNTranslator::ReadBody(const uint8_t* data, uint32_t available, uint32_t& position,
                             uint32_t end) {
  // Fields are decoded within the record: never past `end`. When the whole
  // record is present, a field that wants more bytes is malformed.
  const uint32_t bound = end < available ? end : available;
  const int short_result = end <= available ? kError : kNeedMore;
  while (position < bound) {
    eValue header;
    uint32_t header_length = 0;
    int result = header.Decode(data + position, bound - position, header_length);
    if (result == kNeedMore) return short_result;
    if (result != kDone) return result;
    const uint64_t field_total = header.GetTotalLength();
    // The sum is made in 64 bits, so a huge announced length cannot wrap around and seem to fit.
    // It also makes the narrowing below lossless.
    if (position + field_total > bound) {
      if (short_result == kError) {
        xConsole::WarningS(__FILE__, __LINE__,
                           format("DER field %1% runs past its record's end") % header.GetTag());
      }
      return short_result;
    }
    const uint32_t size = static_cast<uint32_t>(field_total);
    uint32_t consumed = 0;
    result = ReadField(header, data + position, size, consumed, size);
    if (result == kNeedMore) return short_result;
    if (result != kDone) return result;
    // A field must be used up exactly; leftover bytes would otherwise be skipped unnoticed.
    if (consumed != size) return kError;
    position += size;
  }
  return position < end ? kNeedMore : kDone;
}

// Refuses every field, so a class that does not override this reads only an empty record.
int eASNTranslator::ReadField(const eValue& header, const uint8_t* data, uint32_t available,
                              uint32_t& consumed, uint32_t total) {
  return kError;
}

std::string eASNTranslator::WriteToString() {
  IO::eMemoryStream_t out(256);
  Write(out);
  return out.ToStdString();
}

// Reads one record from the front of a buffer that may hold more. If 100 bytes are given and the
// header announces 40 in total, 40 are read and consumed becomes 40, where the next record starts.
// It stays untouched unless the result is kDone.
int eASNTranslator::ReadFrom(const void* bytes, size_t n, uint32_t* consumed) {
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  const uint32_t available = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
  eValue header;
  uint32_t header_length = 0;
  int result = header.Decode(data, available, header_length);
  if (result != kDone) return result;
  // Past this check the total fits in 32 bits, which the cast below relies on.
  if (header.GetTotalLength() > available) return kNeedMore;
  uint32_t used = 0;
  result = Read(data, available, used, static_cast<uint32_t>(header.GetTotalLength()));
  if (result == kDone && consumed != nullptr) *consumed = used;
  return result;
}

}  // namespace xDer
