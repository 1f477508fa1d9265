// Tests of IPv4 address parsing, printing and comparison.
#include "zvk_net/address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xNet {
namespace {

struct ParseCase {
  const char* text;
  // The broadcast rows use nullptr too, because their ip stays all ones, the same value as
  // INADDR_NONE.
  const char* ip;  // dotted quad expected, or nullptr for "no ip"
  uint16_t port;   // host order
  bool valid;
  bool broadcast;
};

TEST(AddressTest, ParseTable) {
  // "0x1F90" is 4096 + 3840 + 144 = 8080. The twenty-digit port cannot wrap round to a small
  // number, because the running value is capped at 65536 after each digit and the result then at
  // 65535.
  const ParseCase cases[] = {
      {"10.0.0.1:3001", "10.0.0.1", 3001, true, false},
      {"10.0.0.1", "10.0.0.1", 0, true, false},
      {":3001", nullptr, 3001, false, false},
      {"10.0.0.1:70000", "10.0.0.1", 65535, true, false},
      {"10.0.0.1:65535", "10.0.0.1", 65535, true, false},
      {"10.0.0.1:65536", "10.0.0.1", 65535, true, false},
      {"10.0.0.1:99999999999999999999", "10.0.0.1", 65535, true, false},
      {"10.0.0.1:0x1F90", "10.0.0.1", 8080, true, false},
      {"10.0.0.1:", "10.0.0.1", 0, true, false},
      {"10.0.0.1:80x", "10.0.0.1", 80, true, false},
      {"255.255.255.255:5", nullptr, 5, true, true},
      {"255.255.255.255", nullptr, 0, true, true},
      {"0.0.0.0:1", "0.0.0.0", 1, true, false},
      {"127.0.0.1:443:9", "127.0.0.1", 443, true, false},
      {"localhost:25", "127.0.0.1", 25, true, false},
      {"localhost.:25", "127.0.0.1", 25, true, false},  // the fully qualified form
      {"no-such-host.invalid:25", nullptr, 25, false, false},
      {"", nullptr, 0, false, false},
      {"1.2.3.4.5:7", nullptr, 7, false, false},
  };
  for (const ParseCase& c : cases) {
    // Names the row in a failure message, since the EXPECT checks carry on with the next row.
    SCOPED_TRACE(c.text);
    eAddress address(c.text);
    EXPECT_EQ(address.IsValid(), c.valid);
    EXPECT_EQ(address.isBroadcast, c.broadcast);
    // Checked for invalid rows as well: Parse stores the port before it looks at the host, so
    // ":3001" keeps 3001 without an ip.
    EXPECT_EQ(address.HostPort(), c.port);
    if (c.ip != nullptr) {
      // inet_addr returns network byte order, which is how ip is stored, so neither side is
      // converted.
      EXPECT_EQ(address.ip, inet_addr(c.ip));
      EXPECT_EQ(address.ToString(false), c.ip);
    } else {
      EXPECT_EQ(address.ip, INADDR_NONE);
    }
  }
}

TEST(AddressTest, ParseWithoutLookupLeavesNamesUnresolved) {
  eAddress address;
  // The text is not numeric and lookup is off, so ip stays INADDR_NONE, while the port has already
  // been stored.
  EXPECT_FALSE(address.Parse("localhost:25", false));
  EXPECT_EQ(address.HostPort(), 25);
  EXPECT_TRUE(address.Parse("127.0.0.1:25", false));
  // Parse starts from the empty address every time.
  EXPECT_FALSE(address.Parse("", false));
  // The previous successful parse left port 25 here, so 0 proves the reset and not just a default.
  EXPECT_EQ(address.port, 0);
}

TEST(AddressTest, ToStringForms) {
  // The false flag marks both numbers as host order, and the constructor converts them.
  const eAddress address(0x7F000001u, 80, false);
  EXPECT_EQ(address.ToString(false), "127.0.0.1");
  EXPECT_EQ(address.ToString(), "127.0.0.1:80");
  EXPECT_EQ(address.ToString(true, 8080), "127.0.0.1:8080");
  // An empty address prints like the broadcast one, so the text alone cannot tell them apart;
  // IsValid can.
  EXPECT_EQ(eAddress().ToString(), "255.255.255.255:0");
  EXPECT_EQ((format("to %1%, again %1%") % address).str(), "to 127.0.0.1:80, again 127.0.0.1:80");
  // A named object is needed here: each % fills it in place, and str() is read in a later
  // statement.
  format chained("%1% -> %2%");
  chained % address % address.WithPort(81);
  EXPECT_EQ(chained.str(), "127.0.0.1:80 -> 127.0.0.1:81");
}

TEST(AddressTest, ConstructionAndConversion) {
  const eAddress host(0x0A000001u, 3001, false);
  const eAddress net(htonl(0x0A000001u), htons(3001), true);
  EXPECT_EQ(host, net);
  EXPECT_EQ(host.WithPort(4000).HostPort(), 4000);
  EXPECT_NE(host.WithPort(4000), host);

  // Left uninitialised on purpose of the check: ToSockAddr clears the whole structure before
  // filling it.
  sockaddr_in sa;
  host.ToSockAddr(sa);
  EXPECT_EQ(sa.sin_family, AF_INET);
  EXPECT_EQ(sa.sin_port, htons(3001));
  EXPECT_EQ(eAddress::FromSockAddr(sa), host);
  EXPECT_EQ(eAddress(sa), host);
  EXPECT_FALSE(eAddress::FromSockAddr(sa).isBroadcast);

  // Only the ip changes; port 3001 from ToSockAddr remains, and the equality check below relies on
  // it.
  sa.sin_addr.s_addr = INADDR_NONE;
  const eAddress broadcast = eAddress::FromSockAddr(sa);
  EXPECT_TRUE(broadcast.isBroadcast);
  EXPECT_TRUE(broadcast.IsValid());
  // isBroadcast is not part of equality.
  eAddress none = eAddress().WithPort(3001);
  EXPECT_EQ(none, broadcast);
  EXPECT_FALSE(none.IsValid());
}

TEST(AddressTest, HelperFunctions) {
  std::string a, b;
  EXPECT_TRUE(SplitAt("x:y:z", a, b, ':'));
  EXPECT_EQ(a, "x");
  EXPECT_EQ(b, "y:z");
  // Reuses a and b, so the empty b below shows that the old "y:z" was cleared.
  EXPECT_FALSE(SplitAt("xyz", a, b, ':'));
  EXPECT_EQ(a, "xyz");
  EXPECT_EQ(b, "");

  EXPECT_EQ(ParsePort(""), 0);
  EXPECT_EQ(ParsePort("0"), 0);
  EXPECT_EQ(ParsePort("65535"), 65535);
  EXPECT_EQ(ParsePort("65536"), 65535);
  EXPECT_EQ(ParsePort("0xFFFF"), 65535);
  // The fifth hex digit takes 4096 to 65536, one past the largest port, which is then cut to
  // 65535.
  EXPECT_EQ(ParsePort("0x10000"), 65535);
  // The minus sign is not a digit, so reading stops at once with 0.
  EXPECT_EQ(ParsePort("-1"), 0);

  EXPECT_EQ(ResolveHost("10.0.0.1", true), inet_addr("10.0.0.1"));
  EXPECT_EQ(ResolveHost("10.0.0.1", false), 0x0A000001u);
  EXPECT_EQ(ResolveHost("localhost", false), 0x7F000001u);
  EXPECT_EQ(ResolveHost("no-such-host.invalid", true), INADDR_NONE);

  std::vector<eAddress> list;
  EXPECT_TRUE(AddUniqueAddress(list, eAddress("10.0.0.1:1")));
  EXPECT_FALSE(AddUniqueAddress(list, eAddress("10.0.0.1:1")));
  // Same ip but another port, so it counts as a different address.
  EXPECT_TRUE(AddUniqueAddress(list, eAddress("10.0.0.1:2")));
  EXPECT_EQ(list.size(), 2u);
}

// The form a connection names: an internationalised name's A-labels (what
// the resolver and the server's certificate hold) without a final dot,
// anything else as it is.
TEST(AddressTest, ConnectionsNameTheALabelForm) {
  // The UTF-8 literals are split after \xbc because a following "c" would be read as part of the
  // hex escape. Texts that are not host names give an empty AsciiHostName, and HostForConnection
  // then returns them unchanged.
  const struct {
    std::string host;
    std::string ascii;       // AsciiHostName
    std::string connection;  // HostForConnection
  } cases[] = {
      {"b\xc3\xbc" "cher.example", "xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"B\xc3\x9c" "CHER.Example.", "xn--bcher-kva.example.", "xn--bcher-kva.example"},
      {"mail_1.corp.example", "mail_1.corp.example", "mail_1.corp.example"},
      {"imap.example.com.", "imap.example.com.", "imap.example.com"},
      {"localhost.", "localhost.", "localhost"},
      {"xn--bcher-kva.example", "xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"127.0.0.1", "", "127.0.0.1"},
      {"[::1]", "", "[::1]"},
      {"0x7f000001", "", "0x7f000001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsciiHostName(c.host), c.ascii) << c.host;
    EXPECT_EQ(HostForConnection(c.host), c.connection) << c.host;
  }
}

// The one check of host names from outside: what a URL or a protocol line
// would read as something else than the host never passes.
TEST(AddressTest, HostNamesAndIpLiterals) {
  const std::string long_label(63, 'a');
  // Grows by 10 characters to exactly 250, so adding "test" makes 254, one over the limit of 253.
  // Its labels are short enough that only the total length can refuse it.
  std::string long_name;
  while (long_name.size() < 250) long_name += "abcdefghi.";
  const struct {
    std::string host;
    bool name;
    bool literal;
  } cases[] = {
      {"imap.example.test", true, false},
      {"IMAP-1.Example.TEST", true, false},
      {"localhost", true, false},
      {"xn--bcher-kva.test", true, false},
      {long_label + ".test", true, false},
      {"127.0.0.1", false, true},
      {"10.20.30.40", false, true},
      {"[::1]", false, true},
      {"[2001:db8::5]", false, true},
      {"", false, false},
      {std::string(64, 'a') + ".test", false, false},
      {long_name + "test", false, false},
      {"imap.evil.test#.example.test", false, false},
      {"127.0.0.1#.example.test", false, false},
      {"127.0.0.1/.example.test", false, false},
      {"evil.test/x.example.test", false, false},
      {"user@imap.example.test", false, false},
      {"imap.example.test@127.0.0.1", false, false},
      {"imap .example.test", false, false},
      {"imap.example.test ", false, false},
      {"imap\t.example.test", false, false},
      {"imap.example.test\r\nA1 LOGIN", false, false},
      {std::string("imap\0.example.test", 17), false, false},
      {"imap.example.test:993", false, false},
      {"imap%2eexample.test", false, false},
      {"imap.example.test?x", false, false},
      {"imap\\example.test", false, false},
      {"a..b", false, false},
      {".example.test", false, false},
      {"example.test.", true, false},
      {"imap.example.com.", true, false},
      {"example.test..", false, false},
      {".", false, false},
      {"-a.test", false, false},
      {"a-.test", false, false},
      {"a_b.test", true, false},
      {"mail_1.corp.example", true, false},
      {"_dmarc.example.test", true, false},
      {"\xc3\xa9.test", true, false},
      {"b\xc3\xbc" "cher.example", true, false},
      {"B\xc3\x9c" "CHER.example.", true, false},
      {"b\xc3\xbc" "cher#.example", false, false},
      {"b\xc3\xbc cher.example", false, false},
      {"b\xc3\xbc\x01" "cher.example", false, false},
      {"b\xc3\xbc" "cher.example/x", false, false},
      {"\xff\xfe.example", false, false},  // not UTF-8
      {"%23", false, false},
      {"imap.example.test%23", false, false},
      // What inet_aton reads as an address is neither a name nor a literal.
      {"127.1", false, false},
      {"0x7f.0.0.1", false, false},
      {"0x7f000001", false, false},
      {"0X7F000001", false, false},
      {"127.0.0.0x1", false, false},
      {"0x7f.0.0.0x1", false, false},
      {"0x7f.1", false, false},
      {"2130706433", false, false},
      {"0177.0.0.1", false, false},
      {"0x7f000001.", false, false},
      {"127.0.0.1.", false, false},
      {"0x1.example.test", true, false},
      {"deadbeef", true, false},
      {"127.0.0.01", false, false},
      {"1.2.3.4.5", false, false},
      {"::1", false, false},
      {"[::1", false, false},
      {"[127.0.0.1]", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsHostNameSyntax(c.host), c.name) << c.host;
    EXPECT_EQ(IsIpLiteral(c.host), c.literal) << c.host;
    // No row sets both flags: a dotted quad ends in an all-digit label and brackets are not
    // allowed in a name.
    EXPECT_EQ(IsHostNameOrIpLiteral(c.host), c.name || c.literal) << c.host;
  }
}

}  // namespace
}  // namespace xNet
