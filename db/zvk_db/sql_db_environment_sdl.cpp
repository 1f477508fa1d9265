// Database environments as SDL field blocks.
#include "zvk_db/internal/sql_db_environment_sdl.h"

#include <cstdint>

#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_net/secret_string.h"
#include "zvk_io/system_w.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"

namespace xDB {

namespace {

// Reads a quoted string into `out` when one comes next.
bool ReadText(eSDLReader& reader, std::string& out) {
  if (!reader.PeekIs(LEX_STRING)) return false;
  out = reader.ReadString();
  return true;
}

// Reads a quoted string into a masked secret, wiping the plain copy.
template <class Setter>
bool ReadSecret(eSDLReader& reader, Setter set) {
  if (!reader.PeekIs(LEX_STRING)) return false;
  std::string plain = reader.ReadString();
  set(plain);
  xNet::SecureClear(plain);
  return true;
}

void BeginField(eSDLWriter& writer, const char* name) {
  writer << SDLBlockStart;
  writer.Stream().WriteRaw(name, 0);
}

void EndField(eSDLWriter& writer) { writer << SDLBlockEnd << SDLNewLine; }

void WriteTextField(eSDLWriter& writer, const char* name, const std::string& value) {
  BeginField(writer, name);
  writer.Stream().WriteString(value);
  EndField(writer);
}

// A secret goes only into a private target; elsewhere its block is left out.
void WriteSecretField(const eSQLDBEnvironment& environment, eSDLWriter& writer, const char* name,
                      std::string plain) {
  if (!writer.IsPrivate()) {
    environment.ReportError(
        format("%1% not written: the SDL target is a file other users may read; "
               "write environments into a private file") %
        name);
    xNet::SecureClear(plain);
    return;
  }
  WriteTextField(writer, name, plain);
  xNet::SecureClear(plain);
}

// Restores the calling thread's error mode when it goes out of scope.
class eModeScope {
 public:
  explicit eModeScope(int mode) { xError::PushMode(mode); }
  ~eModeScope() { xError::PopMode(); }
  eModeScope(const eModeScope&) = delete;
  eModeScope& operator=(const eModeScope&) = delete;
};

}  // namespace

void ReadEnvironment(eSQLDBEnvironment& environment, eSDLReader& reader) {
  while (reader.PeekIs(LEX_BLOCK_START)) {
    reader.ExpectBlockStart();
    const std::string name = reader.ReadIdentifier(true);
    if (!ReadEnvironmentField(environment, name, reader)) {
      environment.ReportError("undefined block ident: \"" + name + "\"");
      reader.SkipBlock(true);
    }
    reader.ExpectBlockEnd();
  }
}

bool ReadEnvironmentField(eSQLDBEnvironment& environment, const std::string& name,
                          eSDLReader& reader) {
  if (auto* sqlite = dynamic_cast<eSQLiteEnvironment*>(&environment)) {
    std::string value;
    if (name == "path") {
      if (!ReadText(reader, value)) return false;
      sqlite->SetPath(value);
      return true;
    }
    if (name == "name") {
      if (!ReadText(reader, value)) return false;
      sqlite->SetName(value);
      return true;
    }
    return false;
  }
  if (auto* odbc = dynamic_cast<eODBCEnvironment*>(&environment)) {
    if (name == "connection_string") {
      return ReadSecret(reader, [&](const std::string& plain) { odbc->SetConnectionString(plain); });
    }
    return false;
  }
  if (auto* mysql = dynamic_cast<eDBEnvironment*>(&environment)) {
    std::string value;
    if (name == "login") {
      if (!ReadText(reader, value)) return false;
      mysql->SetLogin(value);
      return true;
    }
    if (name == "password") {
      return ReadSecret(reader, [&](const std::string& plain) { mysql->SetPassword(plain); });
    }
    if (name == "database") {
      if (!ReadText(reader, value)) return false;
      mysql->SetDatabase(value);
      return true;
    }
    if (name == "ip") {
      if (!ReadText(reader, value)) return false;
      mysql->SetAddress(value);
      return true;
    }
    if (name == "port") {
      if (!reader.PeekIs(LEX_INT32)) return false;
      // Peek at the value first: a port outside 16 bits would wrap into
      // another port, so it counts as a value of the wrong kind.
      reader.NextToken();
      const int32_t port = reader.Token().int32_value;
      if (port < 0 || port > 65535) {
        reader.UngetToken();
        return false;
      }
      mysql->SetPort(static_cast<uint16_t>(port));
      return true;
    }
    return false;
  }
  return false;
}

void WriteEnvironment(const eSQLDBEnvironment& environment, eSDLWriter& writer) {
  if (auto* sqlite = dynamic_cast<const eSQLiteEnvironment*>(&environment)) {
    WriteTextField(writer, "path", sqlite->GetPath());
    WriteTextField(writer, "name", sqlite->GetName());
  } else if (auto* odbc = dynamic_cast<const eODBCEnvironment*>(&environment)) {
    WriteSecretField(environment, writer, "connection_string", odbc->GetConnectionString());
  } else if (auto* mysql = dynamic_cast<const eDBEnvironment*>(&environment)) {
    WriteTextField(writer, "login", mysql->GetLogin());
    WriteSecretField(environment, writer, "password", mysql->GetPassword());
    WriteTextField(writer, "database", mysql->GetDatabase());
    WriteTextField(writer, "ip", mysql->GetAddress());
    BeginField(writer, "port");
    writer.Stream().WriteInt32(mysql->GetPort());
    EndField(writer);
  }
}

bool SaveEnvironmentFile(const eSQLDBEnvironment& environment, const eFileName& path,
                         const std::string& signature) {
  std::string message;
  {
    eModeScope mode(xError::MODE_CUSTOM);
    try {
      eSDLWriter writer(path, nullptr, eSDLWriter::kPrivateFile);
      writer << SDLBlockStart;
      writer.Stream().WriteRaw(signature, 0);
      writer << SDLNewLine;
      WriteEnvironment(environment, writer);
      writer << SDLBlockEnd << SDLNewLine;
      writer.Close();
      return true;
    } catch (const xError::eCustom& error) {
      message = error.Message();
    }
  }
  environment.ReportError(format("cannot write %1%: %2%") % path.GetText() % message);
  return false;
}

bool LoadEnvironmentFile(eSQLDBEnvironment& environment, const eFileName& path,
                         const std::string& signature) {
  std::string message;
  const bool ok = SDLTryRead(
      [&] {
        eSDLReader reader(path, signature.c_str());
        ReadEnvironment(environment, reader);
        reader.Close();
      },
      &message);
  if (!ok) environment.ReportError(format("cannot read %1%: %2%") % path.GetText() % message);
  return ok;
}

}  // namespace xDB
