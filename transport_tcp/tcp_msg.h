// Message base classes of the TCP transport.
//
// `xTCP::eMsg` is what the transport knows of a message: its type number, its
// wire name, whether it may be sent, its log text and the log bits that
// decide whether the transport log shows it. `xDer::eMsg` adds the DER part:
// a message travels as one APPLICATION-class record whose tag is the message
// type and whose fields are CONTEXT-class values tagged by field number.
//
// A protocol message derives from xDer::eMsg, adds its fields, and implements
// GetName, WriteFields, ReadField and, when it has a rule, IsValid:
//
//   class eMsgHello : public xDer::eMsg {
//    public:
//     eMsgHello() : xDer::eMsg(M_HELLO) {}
//     static xDer::eMsg* Create() { return new eMsgHello; }
//     const char* GetName() const override { return "M_HELLO"; }
//     bool IsValid() const override { return !name.empty(); }
//     void GetLogText(std::string& text) const override {
//       xDer::eMsg::GetLogText(text);
//       text += format(", name/%1%") % name;
//     }
//     void WriteFields(IO::eStream& s) override { xDer::eString(name, 0).Encode(s); }
//     int ReadField(const xDer::eValue& h, const uint8_t* d, uint32_t n, uint32_t& consumed,
//                   uint32_t total) override {
//       if (h.GetTag() == 0) return xDer::DecodeInto<xDer::eString>(name, d, n, consumed);
//       return xDer::kError;  // an unknown field fails the whole decode
//     }
//     std::string name;
//   };
//
// Messages are reference counted: a factory or `new` gives the caller one
// reference; they are handed between threads by reference and deleted at the
// last Release.
#pragma once

#include <cstdint>
#include <string>

#include "zvk_advanced/der_record.h"
#include "zvk_base/referenced.h"

namespace xTCP {

class eMsg : public eReferenced {
 public:
  explicit eMsg(int32_t type) : type_(type) {}
  eMsg(const eMsg&) = delete;
  eMsg& operator=(const eMsg&) = delete;
  ~eMsg() override;

  // The message type number, fixed at construction.
  int32_t GetType() const { return type_; }

  // Log bits of the message (a mask, not an ordered level): 1 for ordinary
  // messages; the transport log writes a message when these bits share one
  // with the setting "zvk_transport_tcp_msgLogLevel".
  virtual int GetLogLevel() const { return 1; }
  // Appends the message's log text (name/value pairs) to `text`.
  virtual void GetLogText(std::string& text) const = 0;
  // True when the fields hold a message that may be sent (and, received,
  // may be accepted).
  virtual bool IsValid() const { return true; }
  // The wire name in capitals ("M_SYSTEM_PING").
  virtual const char* GetName() const = 0;

  // The log text as a new string.
  std::string GetLogText() const;

 private:
  const int32_t type_;
};

}  // namespace xTCP

namespace xDer {

// A message with its DER record part. The record is APPLICATION class with
// the message type as its tag; the encoder installs the channel cipher into
// it for the time of one encode or decode.
class eMsg : public xTCP::eMsg, public eASNTranslatorCrypted {
 public:
  explicit eMsg(int32_t type) : xTCP::eMsg(type), eASNTranslatorCrypted(type, APPLICATION) {}

  // "type/%1%" with the wire name; derived messages append their fields.
  void GetLogText(std::string& text) const override;
  using xTCP::eMsg::GetLogText;
  // One rule for both bases: the transport's validity test and the record's.
  bool IsValid() const override { return true; }
};

}  // namespace xDer
