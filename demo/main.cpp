// A tour of what the client core does so far, run against real components:
// a settings file and the log channels in a fresh data folder, the crypto
// channel agreed by two producers, the framing of a system message, the
// local SQLite database driven through the queued "DB" thread, a TLS
// conversation of the service wire protocol on 127.0.0.1, one main-service
// message, a service client's entry against the local service, a resource
// passed between two service clients and recalled, two IMAP/SMTP accounts
// of the e-mail core on Dovecot and Postfix on loopback, and a cryptomail
// sent from one of them to the other and loaded there.
//
//   zvk_demo [data-folder]     (a temporary folder when none is given)
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "zvk_crypto/cryptopp_ecies.h"
#include "zvk_log/log.h"
#include "zvk_log/log_context.h"
#include "cryptomail_demo.h"
#include "email_demo.h"
#include "lobby_demo.h"
#include "local_service_demo.h"
#include "resource_demo.h"
#include "zvk_log/log_dst_file.h"
#include "zvk_db/sql_db_query.h"
#include "zvk_db/sqlite_wrap.h"
#include "zvk_io/stream_memory.h"
#include "transport_tcp/tcp_msg_encoder.h"
#include "transport_tcp/tcp_system_msgs.h"
#include "client_api/client_api_settings.h"
#include "transport_demo.h"
#include "zvk_base/error.h"
#include "zvk_base/events.h"
#include "zvk_base/format.h"
#include "zvk_base/hooks.h"
#include "zvk_base/set.h"
#include "zvk_base/set_loader.h"
#include "zvk_base/text_functions.h"

// The "main" channel is the service client library's (its eleven settings too).
eLog& g_demo_log = g_log_main;

namespace {

// Console output of the library goes to the "main" channel, as the service
// library does it.
class MainChannelSink : public xConsole::eOutputInterfaceBase {
 public:
  // Writes with the file destination only, which keeps the library's console text in the log and
  // out of the demo's own printed lines.
  void WriteToFile(const std::string& text, int) override { g_demo_log.Write(1, text, LOG_DST_FILE); }
  // Text meant for the view is dropped.
  void WriteToView(const std::string& text, int) override {}
};

// Gives two lowercase digits per byte with a space between bytes: 0x0a 0xff becomes "0a ff", and a
// size of 0 gives an empty string. The bytes are read as unsigned because a negative value would
// index outside the digits.
std::string Hex(const void* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

void Step(const char* title) { std::printf("\n== %s\n", title); }

// The order matters: the settings are written and loaded, the log code is told that they are
// loaded, the log context gets its destination and folder, and only then is the first line
// written.
bool SettingsAndLogs(const std::string& folder) {
  Step("settings file and log channels");
  const std::string set_file = folder + "/client_api_v1.set";
  FILE* f = std::fopen(set_file.c_str(), "w");
  if (!f) return false;
  // The text covers several cases for the loader: a comment, a plain number, an upper-case key
  // that is read below in lower case, a binary value (0b11 is 3) and a key whose name says that no
  // such setting exists.
  std::fputs("; demo settings\nlogs_on 1\nLOG_MAIN_DST 0b11\nzvk_transport_tcp_no_such_key 5\n", f);
  // Closing flushes the buffered text; without it the loader could read an empty file.
  std::fclose(f);

  eSetsLoader loader;
  loader.Load(set_file);
  std::printf("loaded %s: logs_on=%d log_main_dst=%u\n", set_file.c_str(),
              GetSetValue<bool>("logs_on") ? 1 : 0, GetSetValue<eBinary>("log_main_dst").value);

  cmLog_SetsLoaded loaded;
  loaded.Post();
  eLogContext::Get()->SetMain("client_api_", LOG_DST_FILE);
  eLogContext::Get()->SetSubContext(MakeReferenced<eLogSubContextFile>(folder + "/log/").get());
  g_demo_log.Write(1, format("demo started, data folder %1%") % folder);
  std::printf("log file: %s/log/client_api_main.log\n", folder.c_str());
  return true;
}

// Both producers start from the same secret, with 1 and 0 telling the two ends apart. Each makes
// its output, takes in the other's output and gets a channel from it; what one channel encrypts
// the other must decrypt.
bool CryptoChannel() {
  Step("crypto channel (ECIES producers on secp521r1, AES-256-CBC + HMAC-SHA3-512)");
  const std::string secret = "demo shared secret of both peers";
  xCrypt::eECIESAdvancedProducer initiator(secret, 1), responder(secret, 0);
  std::string out_i(initiator.GetOutputSize(), '\0'), out_r(responder.GetOutputSize(), '\0');
  if (initiator.GetOutput(out_i.data(), out_i.size()) != out_i.size() ||
      responder.GetOutput(out_r.data(), out_r.size()) != out_r.size()) {
    std::printf("producer output failed\n");
    return false;
  }
  std::printf("producer output: %zu bytes each way\n", out_i.size());

  std::unique_ptr<xCrypt::eECIES> channel_i, channel_r;
  // The outputs are crossed here: the initiator takes the responder's bytes and the other way
  // round.
  if (!initiator.ProcessPeerData(channel_i, out_r.data(), out_r.size()) ||
      !responder.ProcessPeerData(channel_r, out_i.data(), out_i.size())) {
    std::printf("channel agreement failed\n");
    return false;
  }
  const std::string message = "the body of a cryptomail resource";
  std::string sealed(channel_i->GetEncryptedSize(message.size()), '\0');
  // The buffer is allocated at the size announced for the plain length and then cut to the count
  // that Encrypt returns. Decryption below works the same way, so a count of 0 leaves opened empty
  // and the final comparison fails.
  sealed.resize(channel_i->Encrypt(sealed.data(), sealed.size(), message.data(), message.size()));
  std::string opened(channel_r->GetDecryptedSize(sealed.size()), '\0');
  opened.resize(channel_r->Decrypt(opened.data(), opened.size(), sealed.data(), sealed.size()));
  std::printf("%zu plain bytes -> %zu on the wire -> \"%s\"\n", message.size(), sealed.size(),
              opened.c_str());
  // Flips the lowest bit of the sixth byte. The length stays the same, so the refusal has to come
  // from the check of the content.
  sealed[5] ^= 1;
  std::string tampered(channel_r->GetDecryptedSize(sealed.size()), '\0');
  std::printf("one flipped bit: decrypt gives %u bytes (refused)\n",
              channel_r->Decrypt(tampered.data(), tampered.size(), sealed.data(), sealed.size()));
  return opened == message;
}

// An encoder that knows only the system messages.
class SystemOnlyEncoder : public xDer::eMsgEncoder {
 public:
  // Null for every type, as this encoder has no application messages. Framing makes its messages
  // with CreateSystemMsg and uses the encoder only to encode them.
  xDer::eMsg* CreateProtocolMsg(uint32_t) override { return nullptr; }
};

bool Framing() {
  Step("DER framing of system messages");
  const auto encoder = MakeReferenced<SystemOnlyEncoder>();
  for (int type : {xDer::M_SYSTEM_PROTOCOL_VERSION, xDer::M_SYSTEM_PING}) {
    const eReferencedHolder<xDer::eMsg> msg =
        AdoptRef(xDer::CreateSystemMsg(static_cast<xDer::eMsgSystemType>(type)));
    // Only the version message carries a field to fill in; for the ping the cast gives null and
    // the message is encoded as it was made.
    if (auto* version = dynamic_cast<xDer::eMsgSystemProtocolVersion*>(msg.get())) {
      version->version = 2;
    }
    IO::eMemoryStream stream;
    encoder->Encode(msg.get(), stream);
    std::printf("%-28s %s\n", msg->GetName(), Hex(stream.GetBuffer(), stream.GetSize()).c_str());
  }
  return true;
}

// A query whose SQL is fixed when it is made. Completion raises a flag, which the loop in Database
// polls.
class DemoQuery : public eDBQuery {
 public:
  explicit DemoQuery(std::string sql, bool transaction = false)
      : eDBQuery(0, nullptr, -1, -1, transaction), sql_(std::move(sql)) {}
  std::string BuildSQL() override { return sql_; }
  void OnComplete() override { done = true; }
  bool done = false;

 private:
  std::string sql_;
};

bool Database(const std::string& folder) {
  Step("local SQLite database through the queued \"DB\" thread");
  const auto db = MakeReferenced<eSQLiteWrap>(nullptr, nullptr, -1);
  bool ok = db->Open(eSQLiteEnvironment(folder, "client_with_mail.db"));
  // Queues one query and keeps updating the wrapper until it completes, for at most 20000 rounds
  // of at least 1 ms, so about 20 s or more. The query is returned even when time ran out, so a
  // caller that needs its rows must check for success.
  auto run = [&](const std::string& sql, bool transaction) {
    auto query = MakeReferenced<DemoQuery>(sql, transaction);
    db->Push(query.get());
    for (int i = 0; i < 20000 && !query->done; ++i) {
      db->Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return query;
  };
  if (ok) {
    // Without escaping, the apostrophe in O'Brien would end the SQL literal after the O.
    const std::string name = eSQLDBWrapper::EscapeString("O'Brien \"quoted\" \\ näme");
    run("CREATE TABLE IF NOT EXISTS email_accounts (id INTEGER PRIMARY KEY, name TEXT);", false);
    // Both inserts travel as one query in one transaction, so the table gets both rows or neither.
    run("INSERT INTO email_accounts (name) VALUES ('" + name + "');"
        "INSERT INTO email_accounts (name) VALUES ('second');", true);
    const auto select = run("SELECT id, name FROM email_accounts ORDER BY id;", false);
    // Success and a non-empty result list are both needed before the first result is taken. In a
    // folder used before, the table is kept and the rows add up: a second run lists four rows
    // instead of two.
    ok = select->IsSuccess() && !select->GetResults().empty();
    if (ok) {
      eDBResult* result = select->GetResults()[0];
      for (size_t i = 0; i < result->rows.size(); ++i) {
        eDBRow* row = result->rows[i];
        std::printf("row id=%lld name=%s\n", static_cast<long long>(row->Find("id")->GetValue()),
                    row->Find("name")->GetData().c_str());
      }
    }
    struct stat st {};
    stat((folder + "/client_with_mail.db").c_str(), &st);
    // The mask keeps the permission bits and drops the file type: a mode of 0100600 prints as 600.
    std::printf("database file mode %o\n", st.st_mode & 0777);
  }
  db->Close();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
    std::filesystem::create_directories(folder);
  } else {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/zvk_demo_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    folder = pattern;
  }
  std::printf("zvk client core demo, data folder %s\n", folder.c_str());

  MainChannelSink sink;
  // The library keeps using this local object, so it must be withdrawn before main returns.
  xConsole::SetOutputInterface(&sink);
  ApplicationStart();
  bool ok = SettingsAndLogs(folder);
  // The step stands to the left of && so that it runs even after an earlier failure; with ok
  // first, one failed step would skip all the later ones.
  ok = CryptoChannel() && ok;
  ok = Framing() && ok;
  ok = Database(folder) && ok;
  ok = zvk_demo::TransportStep() && ok;
  ok = zvk_demo::ServiceMessageStep() && ok;
  ok = zvk_demo::LocalServiceStep() && ok;
  ok = zvk_demo::LobbyStep(folder) && ok;
  ok = zvk_demo::ResourceStep(folder) && ok;
  ok = zvk_demo::EmailStep(folder) && ok;
  ok = zvk_demo::CryptomailStep(folder) && ok;
  ApplicationStop();
  // Withdrawn after ApplicationStop, so output during the stop still reaches the log, and before
  // the log context it writes through is finished.
  xConsole::SetOutputInterface(nullptr);
  eLogContext::Get()->Done();
  std::printf("\n%s\n", ok ? "demo finished" : "demo FAILED");
  return ok ? 0 : 1;
}
