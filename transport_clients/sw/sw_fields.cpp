// The one writer, reader and log writer of every field list.
#include "sw/sw_fields.h"

#include <climits>
#include <utility>

#include "zvk_advanced/der.h"
#include "zvk_io/stream.h"

namespace xTransportClientSW {

eFieldVisitor::~eFieldVisitor() = default;

// The empty defaults let a visitor override just the kinds it handles. Numbering is done in the
// call operators, so ignored fields still count and later numbers stay right.
void eFieldVisitor::OnInt32(const eFieldInfo&, int32_t&) {}
void eFieldVisitor::OnEnum(const eFieldInfo&, const eEnumRef&) {}
void eFieldVisitor::OnTime(const eFieldInfo&, uint64_t&) {}
void eFieldVisitor::OnSize(const eFieldInfo&, uint32_t&) {}
void eFieldVisitor::OnBool(const eFieldInfo&, bool&) {}
void eFieldVisitor::OnString(const eFieldInfo&, std::string&) {}
void eFieldVisitor::OnRecord(const eFieldInfo&, xDer::eASNTranslator&) {}

namespace xFields {

namespace {

// Visitors only read the fields when the list is const; the walk itself
// needs a mutable list.
iFieldList& Mutable(const iFieldList& list) { return const_cast<iFieldList&>(list); }

uint32_t Tag(const eFieldInfo& field) { return static_cast<uint32_t>(field.number); }

class eWriter : public eFieldVisitor {
 public:
  explicit eWriter(IO::eStream& stream) : stream_(stream) {}

 protected:
  void OnInt32(const eFieldInfo& f, int32_t& v) override { xDer::eInt32(v, Tag(f)).Encode(stream_); }
  void OnEnum(const eFieldInfo& f, const eEnumRef& v) override {
    xDer::eInt32(v.Get(), Tag(f)).Encode(stream_);
  }
  void OnTime(const eFieldInfo& f, uint64_t& v) override {
    // The cast keeps all 64 bits, and eReader::OnTime casts them back.
    xDer::eInt64(static_cast<int64_t>(v), Tag(f)).Encode(stream_);
  }
  void OnSize(const eFieldInfo& f, uint32_t& v) override {
    // Widening through uint64_t fills with zeros, so 4294967295 is passed on as that number and
    // not as -1.
    xDer::eInt64(static_cast<int64_t>(uint64_t{v}), Tag(f)).Encode(stream_);
  }
  void OnBool(const eFieldInfo& f, bool& v) override { xDer::eBool(v, Tag(f)).Encode(stream_); }
  void OnString(const eFieldInfo& f, std::string& v) override {
    // The eString layout, without copying the text into a value object.
    const uint32_t length = v.size() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v.size());
    // Identifier, length and bytes must go out in this order. The length written and the bytes
    // written come from the same variable, so they agree; an empty text is still written, as an
    // element of length 0.
    xDer::EncodeIdentifier(stream_, xDer::CONTEXT, true, Tag(f));
    xDer::EncodeLength(stream_, length);
    if (length != 0) stream_.Write(v.data(), length);
  }
  void OnRecord(const eFieldInfo& f, xDer::eASNTranslator& v) override {
    // The tag must be set before Write, because the record codes its own header.
    v.SetClassId(f.number);
    v.Write(stream_);
  }

 private:
  IO::eStream& stream_;
};

// Only records need this pass: the other kinds are given their tag at the moment they are encoded.
class eTagger : public eFieldVisitor {
 protected:
  void OnRecord(const eFieldInfo& f, xDer::eASNTranslator& v) override { v.SetClassId(f.number); }
};

// Decodes one element per walk. For tag 2, fields 0 and 1 decline, field 2 decodes and the rest
// are skipped. It keeps references to the header and to consumed, so it must not outlive the
// ReadField call.
class eReader : public eFieldVisitor {
 public:
  eReader(const xDer::eValue& header, const uint8_t* data, uint32_t available, uint32_t& consumed,
          uint32_t total)
      : header_(header), data_(data), available_(available), consumed_(consumed), total_(total) {}

  int GetResult() const { return result_; }

 protected:
  void OnInt32(const eFieldInfo& f, int32_t& v) override {
    if (!Mine(f)) return;
    xDer::eInt32 value;
    // The member is assigned only after a complete decode; otherwise it keeps its value and the
    // caller sees the codec's result.
    if (Decode(value)) v = value.value;
  }
  void OnEnum(const eFieldInfo& f, const eEnumRef& v) override {
    if (!Mine(f)) return;
    // Read as a plain int32, unchecked: the validity rules test the value.
    xDer::eInt32 value;
    if (Decode(value)) v.Set(value.value);
  }
  void OnTime(const eFieldInfo& f, uint64_t& v) override {
    if (!Mine(f)) return;
    xDer::eInt64 value;
    if (Decode(value)) v = static_cast<uint64_t>(value.value);
  }
  void OnSize(const eFieldInfo& f, uint32_t& v) override {
    if (!Mine(f)) return;
    xDer::eInt64 value;  // a longer INTEGER keeps its low 32 bits
    // For example, 4294967301 (2^32 + 5) is stored as 5.
    if (Decode(value)) v = static_cast<uint32_t>(static_cast<uint64_t>(value.value));
  }
  void OnBool(const eFieldInfo& f, bool& v) override {
    if (!Mine(f)) return;
    xDer::eBool value;
    if (Decode(value)) v = value.value;
  }
  void OnString(const eFieldInfo& f, std::string& v) override {
    if (!Mine(f)) return;
    xDer::eString value;
    if (Decode(value)) {
      // The old text may be a secret, and the move may free or hand away its buffer, so it is
      // overwritten first.
      Wipe(v);
      v = std::move(value.value);
    }
  }
  void OnRecord(const eFieldInfo& f, xDer::eASNTranslator& v) override {
    if (!Mine(f)) return;
    // A record decodes itself in place, without a temporary value, and its result is passed on
    // unchanged.
    result_ = v.Read(data_, available_, consumed_, total_);
  }

 private:
  // True for the field of the element's tag; the walk ends there.
  bool Mine(const eFieldInfo& f) {
    if (Tag(f) != header_.GetTag()) return false;
    // Stopping before the decode ensures that no later field can replace result_.
    Stop();
    return true;
  }
  bool Decode(xDer::eValue& value) {
    result_ = value.Decode(data_, available_, consumed_);
    return result_ == xDer::kDone;
  }

  const xDer::eValue& header_;
  const uint8_t* data_;
  uint32_t available_;
  uint32_t& consumed_;
  uint32_t total_;
  int result_ = xDer::kError;  // no field of that number
};

class eLogWriter : public eFieldVisitor {
 public:
  eLogWriter(std::string& text, bool leading) : text_(text), leading_(leading) {}

 protected:
  void OnInt32(const eFieldInfo& f, int32_t& v) override { Put(f, std::to_string(v)); }
  void OnEnum(const eFieldInfo& f, const eEnumRef& v) override { Put(f, v.Name()); }
  void OnTime(const eFieldInfo& f, uint64_t& v) override {
    Put(f, std::to_string(static_cast<unsigned long long>(v)));
  }
  void OnSize(const eFieldInfo& f, uint32_t& v) override { Put(f, std::to_string(v)); }
  void OnBool(const eFieldInfo& f, bool& v) override { Put(f, v ? "1" : "0"); }
  void OnString(const eFieldInfo& f, std::string& v) override {
    // Tested before the value is used, so a key or hash reaches the log only as 0 or 1.
    if (f.Has(kFieldPresence)) {
      Put(f, v.empty() ? "0" : "1");
    } else {
      Put(f, v);
    }
  }
  void OnRecord(const eFieldInfo& f, xDer::eASNTranslator& v) override { Put(f, v.ToString()); }

 private:
  // Joined directly, never through a pattern: a value may hold "%1%".
  void Put(const eFieldInfo& f, const std::string& value) {
    // Only field 0 can go without the separator. With leading_ false, a first field requestId of 7
    // gives "requestId/7", otherwise ", requestId/7".
    if (f.number > 0 || leading_) text_ += ", ";
    text_ += f.name;
    text_ += '/';
    // If a field has both flags, the quotes win over the brackets.
    const char* open = f.Has(kFieldQuoted) ? "\"" : f.Has(kFieldBracketed) ? "(" : "";
    const char* close = f.Has(kFieldQuoted) ? "\"" : f.Has(kFieldBracketed) ? ")" : "";
    text_ += open;
    text_ += value;
    text_ += close;
  }

  std::string& text_;
  bool leading_;
};

class eWiper : public eFieldVisitor {
 protected:
  void OnString(const eFieldInfo& f, std::string& v) override {
    // Has is true when at least one of the given bits is set, so either flag is enough.
    if (f.Has(kFieldPresence | kFieldSealed)) Wipe(v);
  }
};

}  // namespace

void Write(iFieldList& list, IO::eStream& stream) {
  eWriter writer(stream);
  list.VisitFields(writer);
}

void PrepareWrite(iFieldList& list) {
  eTagger tagger;
  list.VisitFields(tagger);
}

int ReadField(iFieldList& list, const xDer::eValue& header, const uint8_t* data,
              uint32_t available, uint32_t& consumed, uint32_t total) {
  // Each element needs a new reader, because the field numbering starts at 0 with the visitor.
  // When no field matches, consumed is left untouched.
  eReader reader(header, data, available, consumed, total);
  list.VisitFields(reader);
  return reader.GetResult();
}

void AppendText(const iFieldList& list, std::string& text, bool leading_separator) {
  eLogWriter writer(text, leading_separator);
  Mutable(list).VisitFields(writer);
}

void WipeSecrets(iFieldList& list) {
  eWiper wiper;
  list.VisitFields(wiper);
}

int Count(const iFieldList& list) {
  // The base visitor is enough here: its operations do nothing, but each field still raises the
  // count.
  eFieldVisitor counter;
  Mutable(list).VisitFields(counter);
  return counter.GetCount();
}

void Wipe(std::string& text) {
  // Writes through a volatile pointer may not be dropped by the compiler, even if the text is
  // never read again. The size does not change: a 5-byte text becomes five zero bytes, not an
  // empty string.
  volatile char* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
}

}  // namespace xFields

}  // namespace xTransportClientSW
