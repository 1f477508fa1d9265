// The SDL form of the TLS set-up and its key settings.
#include <cstdint>
#include <string>

#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_net/ssl_setup.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xNet {

namespace {

// The outcome of one field block's value.
enum class eField { kRead, kUnknown };

// A 32-bit integer, when one comes next.
bool ReadInt(eSDLReader& reader, int32_t& value) {
  if (!reader.PeekIs(LEX_INT32)) return false;
  value = reader.ReadInt32();
  return true;
}

bool ReadFlag(eSDLReader& reader, bool& value) {
  int32_t number = 0;
  if (!ReadInt(reader, number)) return false;
  value = number != 0;
  return true;
}

bool ReadText(eSDLReader& reader, std::string& value) {
  if (!reader.PeekIs(LEX_STRING)) return false;
  value = reader.ReadString();
  return true;
}

// Reads a quoted string into a masked secret; the plain copy is wiped.
bool ReadSecret(eSDLReader& reader, eSecretStringBase<std::string>& secret) {
  if (!reader.PeekIs(LEX_STRING)) return false;
  std::string plain = reader.ReadString();
  secret.Set(plain);
  SecureClear(plain);
  return true;
}

// Runs the field blocks of one record: for each "{ident ...}", `field`
// reads the value of a known identifier (true) or declines (false: an
// unknown identifier or a value of the wrong kind). A declined block, or a
// block with more after its value, is warned about and skipped to its "}".
template <class Field>
void ReadBlocks(eSDLReader& reader, const char* owner, int line, Field field) {
  while (reader.PeekIs(LEX_BLOCK_START)) {
    reader.ExpectBlockStart();
    std::string name;
    bool read = false;
    if (reader.PeekIs(LEX_IDENTIFIER)) {
      name = reader.ReadIdentifier(true);
      read = field(name);
    }
    if (!read || !reader.PeekIs(LEX_BLOCK_END)) {
      xConsole::WarningS(__FILE__, line, format("[%1%] undefined block ident: %2%") % owner % name);
      reader.SkipBlock(true);
    }
    reader.ExpectBlockEnd();
  }
}

void BeginField(eSDLWriter& writer, const char* name) {
  writer << SDLBlockStart;
  writer.Stream().WriteRaw(name, 0);
}

void EndField(eSDLWriter& writer) { writer << SDLBlockEnd << SDLNewLine; }

void WriteIntField(eSDLWriter& writer, const char* name, int32_t value) {
  BeginField(writer, name);
  writer.Stream().WriteInt32(value);
  EndField(writer);
}

void WriteTextField(eSDLWriter& writer, const char* name, const std::string& value) {
  BeginField(writer, name);
  writer.Stream().WriteString(value);
  EndField(writer);
}

void WriteSecretField(eSDLWriter& writer, const char* name,
                      const eSecretStringBase<std::string>& secret) {
  std::string plain = secret.Get();
  WriteTextField(writer, name, plain);
  SecureClear(plain);
}

// Key data and pass phrases go only into text that a cipher encodes.
bool MayWrite(const eSSLSettings& settings, eSDLWriter& writer, const char* owner) {
  if (!settings.HoldsSecrets() || writer.IsEncoding()) return true;
  xConsole::WarningS(__FILE__, __LINE__,
                     format("[%1%] not written: key data and pass phrases are written only "
                            "through an SDL writer with a cipher") %
                         owner);
  return false;
}

}  // namespace

void eSSLSettings::ReadSDL(eSDLReader& reader) {
  ReadBlocks(reader, "SSLSettings", __LINE__, [&](const std::string& name) {
    if (name == "key_source") {
      int32_t value = 0;
      if (!ReadInt(reader, value)) return false;
      key_source = value;
      return true;
    }
    if (name == "key_data") return ReadSecret(reader, key_data);
    if (name == "need_certificate") return ReadFlag(reader, need_certificate);
    if (name == "password") return ReadSecret(reader, password);
    return false;
  });
}

bool eSSLSettings::WriteSDL(eSDLWriter& writer) const {
  if (!MayWrite(*this, writer, "SSLSettings")) return false;
  WriteIntField(writer, "key_source", key_source);
  WriteSecretField(writer, "key_data", key_data);
  WriteIntField(writer, "need_certificate", need_certificate ? 1 : 0);
  WriteSecretField(writer, "password", password);
  return true;
}

void eSSLSetupInfo::ReadSDL(eSDLReader& reader) {
  ReadBlocks(reader, "SSLSetupInfo", __LINE__, [&](const std::string& name) {
    if (name == "on") return ReadFlag(reader, on);
    if (name == "settings") {
      settings.ReadSDL(reader);
      return true;
    }
    if (name == "method") {
      int32_t value = 0;
      if (!ReadInt(reader, value)) return false;
      method = value;
      return true;
    }
    if (name == "strong_ciphers_only") return ReadFlag(reader, strong_ciphers_only);
    if (name == "server_name") return ReadText(reader, server_name);
    if (name == "ca_file") return ReadText(reader, ca_file);
    if (name == "pin_sha256") return ReadText(reader, pin_sha256);
    return false;
  });
}

bool eSSLSetupInfo::WriteSDL(eSDLWriter& writer) const {
  if (!MayWrite(settings, writer, "SSLSetupInfo")) return false;
  WriteIntField(writer, "on", on ? 1 : 0);
  BeginField(writer, "settings");
  writer << SDLNewLine;
  settings.WriteSDL(writer);
  EndField(writer);
  WriteIntField(writer, "method", method);
  WriteIntField(writer, "strong_ciphers_only", strong_ciphers_only ? 1 : 0);
  if (!server_name.empty()) WriteTextField(writer, "server_name", server_name);
  if (!ca_file.empty()) WriteTextField(writer, "ca_file", ca_file);
  if (!pin_sha256.empty()) WriteTextField(writer, "pin_sha256", pin_sha256);
  return true;
}

}  // namespace xNet
