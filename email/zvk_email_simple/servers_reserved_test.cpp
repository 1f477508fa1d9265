// The table of well-known mail servers: its shape and its first-match
// lookup.
#include "zvk_email_simple/internal/servers_reserved.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace xEmailSimple {
namespace {

TEST(ServersReserved, RowsHaveTheirKindsPortsAndEncryptions) {
  const eServersReservedHolder table;
  using Combination = std::pair<unsigned, int>;  // port, encryption
  std::map<Combination, int> incoming;
  for (const eServerReserved& row : table.incoming) {
    EXPECT_EQ(row.kind, kIncoming) << row.domain;
    EXPECT_FALSE(row.name.empty() || row.host.empty() || row.domain.empty()) << row.domain;
    ++incoming[{row.port, static_cast<int>(row.encryption)}];
  }
  std::map<Combination, int> outgoing;
  for (const eServerReserved& row : table.outgoing) {
    EXPECT_EQ(row.kind, kOutgoing) << row.domain;
    EXPECT_FALSE(row.name.empty() || row.host.empty() || row.domain.empty()) << row.domain;
    ++outgoing[{row.port, static_cast<int>(row.encryption)}];
  }
  // No row logs in without TLS: plain ports are used with STARTTLS.
  EXPECT_EQ(table.incoming.size(), 30u);
  EXPECT_EQ(incoming, (std::map<Combination, int>{{{993, 1}, 27}, {{143, 2}, 3}}));
  EXPECT_EQ(table.outgoing.size(), 40u);
  EXPECT_EQ(outgoing, (std::map<Combination, int>{{{465, 1}, 23},
                                                   {{587, 2}, 12},
                                                   {{587, 1}, 2},
                                                   {{25, 2}, 2},
                                                   {{2525, 1}, 1}}));
}

TEST(ServersReserved, LookupTakesTheFirstExactMatch) {
  const eServersReservedHolder table;
  struct Case {
    const char* domain;
    int32_t kind;
    const char* host;  // nullptr: no row
    unsigned port;
    xEmail::eEncryption encryption;
  };
  const Case cases[] = {
      {"gmail.com", kIncoming, "imap.gmail.com", 993, xEmail::ENCRYPTION_TLS},
      // Twice in outgoing (465, then 587): the first row wins.
      {"gmail.com", kOutgoing, "smtp.gmail.com", 465, xEmail::ENCRYPTION_TLS},
      {"web.de", kOutgoing, "smtp.web.de", 465, xEmail::ENCRYPTION_TLS},
      // Several domains of one provider.
      {"hotmail.com", kOutgoing, "smtp-mail.outlook.com", 587, xEmail::ENCRYPTION_STARTTLS},
      {"me.com", kIncoming, "imap.mail.me.com", 993, xEmail::ENCRYPTION_TLS},
      {"posteo.de", kIncoming, "posteo.de", 143, xEmail::ENCRYPTION_STARTTLS},
      {"comcast.net", kOutgoing, "smtp.comcast.net", 25, xEmail::ENCRYPTION_STARTTLS},
      {"smtp2go.com", kOutgoing, "mail.smtp2go.com", 2525, xEmail::ENCRYPTION_TLS},
      // Only in one list.
      {"office365.com", kOutgoing, "smtp.office365.com", 587, xEmail::ENCRYPTION_STARTTLS},
      {"office365.com", kIncoming, nullptr, 0, xEmail::ENCRYPTION_TLS},
      // Byte for byte: no case folding, no sub-domains, no partial match.
      {"GMAIL.com", kIncoming, nullptr, 0, xEmail::ENCRYPTION_TLS},
      {"mail.gmail.com", kIncoming, nullptr, 0, xEmail::ENCRYPTION_TLS},
      {"gmail.co", kIncoming, nullptr, 0, xEmail::ENCRYPTION_TLS},
      {"gmail.com ", kOutgoing, nullptr, 0, xEmail::ENCRYPTION_TLS},
      {"", kOutgoing, nullptr, 0, xEmail::ENCRYPTION_TLS},
      {"example.org", kIncoming, nullptr, 0, xEmail::ENCRYPTION_TLS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.domain) + (c.kind == kOutgoing ? " smtp" : " imap"));
    const eServerReserved* row = table.Find(c.domain, c.kind);
    if (c.host == nullptr) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->host, c.host);
    EXPECT_EQ(row->port, c.port);
    EXPECT_EQ(row->encryption, c.encryption);
    EXPECT_EQ(row->kind, c.kind);
  }
}

TEST(ServersReserved, EveryDomainIsFoundAtItsFirstRow) {
  const eServersReservedHolder table;
  for (const auto* list : {&table.incoming, &table.outgoing}) {
    std::set<std::string> seen;
    for (const eServerReserved& row : *list) {
      const eServerReserved* found = table.Find(row.domain, row.kind);
      ASSERT_NE(found, nullptr) << row.domain;
      if (seen.insert(row.domain).second) {
        EXPECT_EQ(found, &row) << row.domain;
      } else {
        EXPECT_NE(found, &row) << row.domain;  // an earlier row shadows it
      }
    }
  }
}

}  // namespace
}  // namespace xEmailSimple
