#include "zvk_email_simple/internal/servers_reserved.h"

#include <iterator>
#include <utility>

namespace xEmailSimple {

namespace {

struct eRow {
  const char* name;
  const char* host;
  const char* domain;
  uint16_t port;
  xEmail::eEncryption encryption;
};

}  // namespace

eServerReserved::eServerReserved(std::string row_name, std::string row_host,
                                 std::string row_domain, uint16_t row_port, int32_t row_kind,
                                 xEmail::eEncryption row_encryption)
    : name(std::move(row_name)),
      host(std::move(row_host)),
      domain(std::move(row_domain)),
      port(row_port),
      kind(row_kind),
      encryption(row_encryption) {}

eServersReservedHolder::eServersReservedHolder() {
  // The order decides which row a lookup finds.
  static const eRow kIncomingRows[] = {
      {"Gmail", "imap.gmail.com", "gmail.com", 993, xEmail::ENCRYPTION_TLS},
      {"Gmail", "imap.gmail.com", "googlemail.com", 993, xEmail::ENCRYPTION_TLS},
      {"Yahoo", "imap.mail.yahoo.com", "yahoo.com", 993, xEmail::ENCRYPTION_TLS},
      {"Yahoo", "imap.mail.yahoo.com", "ymail.com", 993, xEmail::ENCRYPTION_TLS},
      {"Outlook.com", "outlook.office365.com", "outlook.com", 993, xEmail::ENCRYPTION_TLS},
      {"Outlook.com", "outlook.office365.com", "hotmail.com", 993, xEmail::ENCRYPTION_TLS},
      {"Outlook.com", "outlook.office365.com", "live.com", 993, xEmail::ENCRYPTION_TLS},
      {"Outlook.com", "outlook.office365.com", "msn.com", 993, xEmail::ENCRYPTION_TLS},
      {"AOL", "imap.aol.com", "aol.com", 993, xEmail::ENCRYPTION_TLS},
      {"iCloud", "imap.mail.me.com", "icloud.com", 993, xEmail::ENCRYPTION_TLS},
      {"iCloud", "imap.mail.me.com", "me.com", 993, xEmail::ENCRYPTION_TLS},
      {"iCloud", "imap.mail.me.com", "mac.com", 993, xEmail::ENCRYPTION_TLS},
      {"GMX", "imap.gmx.com", "gmx.com", 993, xEmail::ENCRYPTION_TLS},
      {"GMX", "imap.gmx.net", "gmx.net", 993, xEmail::ENCRYPTION_TLS},
      {"GMX", "imap.gmx.net", "gmx.de", 993, xEmail::ENCRYPTION_TLS},
      {"WEB.DE", "imap.web.de", "web.de", 993, xEmail::ENCRYPTION_TLS},
      {"Mail.Ru", "imap.mail.ru", "mail.ru", 993, xEmail::ENCRYPTION_TLS},
      {"Mail.Ru", "imap.mail.ru", "inbox.ru", 993, xEmail::ENCRYPTION_TLS},
      {"Mail.Ru", "imap.mail.ru", "list.ru", 993, xEmail::ENCRYPTION_TLS},
      {"Mail.Ru", "imap.mail.ru", "bk.ru", 993, xEmail::ENCRYPTION_TLS},
      {"Yandex", "imap.yandex.ru", "yandex.ru", 993, xEmail::ENCRYPTION_TLS},
      {"Yandex", "imap.yandex.com", "yandex.com", 993, xEmail::ENCRYPTION_TLS},
      {"Zoho Mail", "imap.zoho.com", "zoho.com", 993, xEmail::ENCRYPTION_TLS},
      {"Fastmail", "imap.fastmail.com", "fastmail.com", 993, xEmail::ENCRYPTION_TLS},
      {"mail.com", "imap.mail.com", "mail.com", 993, xEmail::ENCRYPTION_TLS},
      {"Telekom", "secureimap.t-online.de", "t-online.de", 993, xEmail::ENCRYPTION_TLS},
      {"Rambler", "imap.rambler.ru", "rambler.ru", 993, xEmail::ENCRYPTION_TLS},
      // Port 143 servers offer STARTTLS; the log-in never goes in the clear.
      {"freenet", "mx.freenet.de", "freenet.de", 143, xEmail::ENCRYPTION_STARTTLS},
      {"Posteo", "posteo.de", "posteo.de", 143, xEmail::ENCRYPTION_STARTTLS},
      {"mailbox.org", "imap.mailbox.org", "mailbox.org", 143, xEmail::ENCRYPTION_STARTTLS},
  };
  static const eRow kOutgoingRows[] = {
      {"Gmail", "smtp.gmail.com", "gmail.com", 465, xEmail::ENCRYPTION_TLS},
      {"Gmail", "smtp.gmail.com", "googlemail.com", 465, xEmail::ENCRYPTION_TLS},
      {"Yahoo", "smtp.mail.yahoo.com", "yahoo.com", 465, xEmail::ENCRYPTION_TLS},
      {"Yahoo", "smtp.mail.yahoo.com", "ymail.com", 465, xEmail::ENCRYPTION_TLS},
      {"AOL", "smtp.aol.com", "aol.com", 465, xEmail::ENCRYPTION_TLS},
      {"Mail.Ru", "smtp.mail.ru", "mail.ru", 465, xEmail::ENCRYPTION_TLS},
      {"Mail.Ru", "smtp.mail.ru", "inbox.ru", 465, xEmail::ENCRYPTION_TLS},
      {"Mail.Ru", "smtp.mail.ru", "list.ru", 465, xEmail::ENCRYPTION_TLS},
      {"Mail.Ru", "smtp.mail.ru", "bk.ru", 465, xEmail::ENCRYPTION_TLS},
      {"Yandex", "smtp.yandex.ru", "yandex.ru", 465, xEmail::ENCRYPTION_TLS},
      {"Yandex", "smtp.yandex.com", "yandex.com", 465, xEmail::ENCRYPTION_TLS},
      {"Zoho Mail", "smtp.zoho.com", "zoho.com", 465, xEmail::ENCRYPTION_TLS},
      {"Fastmail", "smtp.fastmail.com", "fastmail.com", 465, xEmail::ENCRYPTION_TLS},
      {"GMX", "mail.gmx.com", "gmx.com", 465, xEmail::ENCRYPTION_TLS},
      {"GMX", "mail.gmx.net", "gmx.net", 465, xEmail::ENCRYPTION_TLS},
      {"GMX", "mail.gmx.net", "gmx.de", 465, xEmail::ENCRYPTION_TLS},
      {"WEB.DE", "smtp.web.de", "web.de", 465, xEmail::ENCRYPTION_TLS},
      {"Telekom", "securesmtp.t-online.de", "t-online.de", 465, xEmail::ENCRYPTION_TLS},
      {"Rambler", "smtp.rambler.ru", "rambler.ru", 465, xEmail::ENCRYPTION_TLS},
      {"mail.com", "smtp.mail.com", "mail.com", 465, xEmail::ENCRYPTION_TLS},
      {"Posteo", "posteo.de", "posteo.de", 465, xEmail::ENCRYPTION_TLS},
      {"mailbox.org", "smtp.mailbox.org", "mailbox.org", 465, xEmail::ENCRYPTION_TLS},
      {"freenet", "mx.freenet.de", "freenet.de", 465, xEmail::ENCRYPTION_TLS},
      {"Outlook.com", "smtp-mail.outlook.com", "outlook.com", 587, xEmail::ENCRYPTION_STARTTLS},
      {"Outlook.com", "smtp-mail.outlook.com", "hotmail.com", 587, xEmail::ENCRYPTION_STARTTLS},
      {"Outlook.com", "smtp-mail.outlook.com", "live.com", 587, xEmail::ENCRYPTION_STARTTLS},
      {"Outlook.com", "smtp-mail.outlook.com", "msn.com", 587, xEmail::ENCRYPTION_STARTTLS},
      {"iCloud", "smtp.mail.me.com", "icloud.com", 587, xEmail::ENCRYPTION_STARTTLS},
      {"iCloud", "smtp.mail.me.com", "me.com", 587, xEmail::ENCRYPTION_STARTTLS},
      {"iCloud", "smtp.mail.me.com", "mac.com", 587, xEmail::ENCRYPTION_STARTTLS},
      {"Gmail (STARTTLS)", "smtp.gmail.com", "gmail.com", 587, xEmail::ENCRYPTION_STARTTLS},
      {"Microsoft 365", "smtp.office365.com", "office365.com", 587, xEmail::ENCRYPTION_STARTTLS},
      {"WEB.DE (STARTTLS)", "smtp.web.de", "web.de", 587, xEmail::ENCRYPTION_STARTTLS},
      {"Yahoo (STARTTLS)", "smtp.mail.yahoo.com", "yahoo.com", 587, xEmail::ENCRYPTION_STARTTLS},
      {"AIM", "smtp.aol.com", "aim.com", 587, xEmail::ENCRYPTION_TLS},
      {"AT&T", "smtp.mail.att.net", "att.net", 587, xEmail::ENCRYPTION_TLS},
      // Ports 587 and 25 without TLS from the start: STARTTLS is required.
      {"Verizon", "smtp.verizon.net", "verizon.net", 587, xEmail::ENCRYPTION_STARTTLS},
      {"Comcast", "smtp.comcast.net", "comcast.net", 25, xEmail::ENCRYPTION_STARTTLS},
      {"Cox", "smtp.cox.net", "cox.net", 25, xEmail::ENCRYPTION_STARTTLS},
      {"SMTP2GO", "mail.smtp2go.com", "smtp2go.com", 2525, xEmail::ENCRYPTION_TLS},
  };
  incoming.reserve(std::size(kIncomingRows));
  for (const eRow& row : kIncomingRows) {
    incoming.emplace_back(row.name, row.host, row.domain, row.port, kIncoming, row.encryption);
  }
  outgoing.reserve(std::size(kOutgoingRows));
  for (const eRow& row : kOutgoingRows) {
    outgoing.emplace_back(row.name, row.host, row.domain, row.port, kOutgoing, row.encryption);
  }
}

const eServerReserved* eServersReservedHolder::Find(const std::string& domain,
                                                    int32_t kind) const {
  const std::vector<eServerReserved>& rows = kind == kOutgoing ? outgoing : incoming;
  for (const eServerReserved& row : rows) {
    if (row.domain == domain) return &row;
  }
  return nullptr;
}

}  // namespace xEmailSimple
