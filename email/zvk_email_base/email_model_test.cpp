/*
 * Checks the mail model through its public functions: message validity, the character and address
 * checks, the exact log texts, copying and the flag masks. The validity and address tests run over
 * tables of inputs with expected results, and most of them print the input or a description on
 * failure. The log texts are compared as whole strings, so a changed separator or field order in
 * any ToString covered here, or in ListText, fails a test. No state is shared between the tests.
 */
#include "zvk_email_base/email_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using xEmail::eEmailBox;
using xEmail::eEmailMessage;

TEST(EmailModelTest, MessageValidity) {
  struct Case {
    const char* what;
    eEmailMessage message;
    bool valid;
  };
  // The valid base that the other messages are copied from; each copy then changes only what its
  // case is about.
  eEmailMessage with_sender;
  with_sender.from = eEmailBox("Me", "me@example.org");
  eEmailMessage no_sender_address = with_sender;
  no_sender_address.from.address.clear();
  // A good recipient is present, so only the missing sender address can make this message invalid.
  no_sender_address.to = {eEmailBox("", "you@example.org")};
  eEmailMessage empty_to_box = with_sender;
  // The first box is good, which makes the check go on to the second one to find the empty
  // address.
  empty_to_box.to = {eEmailBox("", "you@example.org"), eEmailBox("Nobody", "")};
  eEmailMessage empty_cc_box = with_sender;
  empty_cc_box.cc = {eEmailBox("Nobody", "")};
  empty_cc_box.bcc = {eEmailBox("", "")};
  // Addresses that would change an SMTP envelope, in every address list.
  const auto with = [&](const char* where, const std::string& address) {
    // Works on a copy of with_sender and adds a good recipient, so the address placed in the named
    // list alone decides the result. An ordinary address therefore gives a valid message in any
    // list.
    eEmailMessage m = with_sender;
    m.to = {eEmailBox("", "you@example.org")};
    // Held as a std::string so that the comparisons below compare text and not pointers.
    const std::string what = where;
    if (what == "from") m.from.address = address;
    // Appended behind the good recipient, so the loop over `to` has to look past its first box.
    if (what == "to") m.to.push_back(eEmailBox("", address));
    if (what == "cc") m.cc = {eEmailBox("", address)};
    if (what == "bcc") m.bcc = {eEmailBox("", address)};
    return m;
  };
  // Set between the angle brackets of an envelope line, this text would close the path, end the
  // line and begin a second RCPT command.
  const std::string injected = "to@example.org>\r\nRCPT TO:<injected@evil.test";
  const std::vector<Case> cases = {
      {"sender, no recipients", with_sender, true},
      {"an ordinary address in every list", with("bcc", "hidden@example.org"), true},
      {"a display name is not an envelope address", [&] {
         eEmailMessage m = with("cc", "copy@example.org");
         // Brackets in the name leave the message valid, since IsValid reads only the address of a
         // box.
         m.cc[0].name = "Name <with> brackets";
         return m;
       }(), true},
      {"CR/LF in from", with("from", injected), false},
      {"CR/LF in to", with("to", injected), false},
      {"CR/LF in cc", with("cc", injected), false},
      {"CR/LF in bcc", with("bcc", injected), false},
      {"a lone LF", with("to", "a@example.org\nDATA"), false},
      {"NUL", with("to", std::string("a@example.org\0b", 15)), false},
      {"tab", with("cc", "a@example.org\tx"), false},
      {"DEL", with("bcc", "a@example.org\x7f"), false},
      {"a closing angle bracket adds parameters", with("to", "a@example.org> NOTIFY=NEVER"),
       false},
      {"an opening angle bracket", with("from", "<me@example.org"), false},
      {"no sender address", no_sender_address, false},
      {"a to box without address", empty_to_box, false},
      {"cc and bcc are not examined", empty_cc_box, true},
      {"default message", eEmailMessage(), false},
  };
  // The description is printed on failure, as the message itself would be hard to tell from the
  // others.
  for (const Case& c : cases) EXPECT_EQ(c.message.IsValid(), c.valid) << c.what;
}

// The two results are listed separately because they are not opposites: "" and "<a@b>" hold no
// control character and still cannot stand in an envelope. The bytes 0x1F and 0x7F test the edges
// of the control range. The text with a NUL is built with its length, 4, because a plain literal
// would be cut after "a".
TEST(EmailModelTest, ControlCharactersAndEnvelopeAddresses) {
  const struct {
    std::string text;
    bool control;
    bool envelope;
  } cases[] = {
      {"user@example.org", false, true},
      {"\xc3\xa9l\xc3\xa8ve@example.org", false, true},  // UTF-8 bytes are no controls
      {"\"quoted name\"@example.org", false, true},
      {"", false, false},
      {"a@b\r", true, false},
      {"a@b\n", true, false},
      {std::string("a\0@b", 4), true, false},
      {"\x1f@b", true, false},
      {"a@b\x7f", true, false},
      {"<a@b>", false, false},
      {"a@b>", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xEmail::HasControlCharacter(c.text), c.control) << c.text;
    EXPECT_EQ(xEmail::IsEnvelopeAddress(c.text), c.envelope) << c.text;
  }
}

// The cases with several at signs show that only the first one splits the text: in "a@b@c" the
// part after it is "b@c". "@b" and "a@" each lack one side, and "@" lacks both.
TEST(EmailModelTest, IsEmailAddress) {
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"a@b", true},       {"user@example.org", true}, {"a@b@c", true}, {"a@@b", true},
      {"", false},         {"plain", false},           {"@b", false},   {"a@", false},
      {"@", false},
  };
  for (const auto& c : cases) EXPECT_EQ(xEmail::IsEmailAddress(c.text), c.expected) << c.text;
}

TEST(EmailModelTest, LogTexts) {
  const eEmailBox a("A", "a");
  const eEmailBox b("B", "b");
  EXPECT_EQ(a.ToString(), "name/A, address/a");
  EXPECT_EQ(xEmail::ListText(std::vector<eEmailBox>{}), "size/0");
  // The comma between items looks the same as the one inside an item, so the size in front is what
  // tells how many items follow.
  EXPECT_EQ(xEmail::ListText(std::vector<eEmailBox>{a, b}),
            "size/2, items/(name/A, address/a, name/B, address/b)");
  EXPECT_EQ(xEmail::eEmailGroup("x", {}).ToString(), "name/x, addresses/(size/0)");
  EXPECT_EQ(xEmail::eEmailGroup("g", {a}).ToString(),
            "name/g, addresses/(size/1, items/(name/A, address/a))");
  EXPECT_EQ(xEmail::eHeaderProperty("x-h", "v").ToString(), "name/x-h , value/v");
  // The size is printed as given; ToString does not work it out from the content.
  xEmail::eInlineAttach attach{"logo.png", "iVBO", "cid1", 3};
  EXPECT_EQ(attach.ToString(), "name/logo.png, attach/iVBO, contentId/cid1, size/3");
  EXPECT_EQ(xEmail::ePhoneNumber("mobile", "+41 1").ToString(), "name/mobile, phonenumber/+41 1");

  xEmail::eContact contact;
  contact.display_name = "Ann";
  contact.addresses = {a};
  contact.phone_numbers = {xEmail::ePhoneNumber("home", "1")};
  EXPECT_EQ(contact.ToString(),
            "display_name/Ann, addresses/size/1, items/(name/A, address/a), "
            "phone_numbers/size/1, items/(name/home, phonenumber/1)");
  // Clear empties the two lists as well as the name, so each list falls back to the short form
  // "size/0" without an items part.
  contact.Clear();
  EXPECT_EQ(contact.ToString(), "display_name/, addresses/size/0, phone_numbers/size/0");

  eEmailMessage message;
  message.from = a;
  message.to = {b};
  message.header_properties = {xEmail::eHeaderProperty("x-quorvexlink", "L")};
  message.subject = "S";
  message.text = "T";
  message.attaches = {attach};
  message.is_html = true;
  // Printed as its number, so PRIORITY_LOW appears as priority/2 in the expected text.
  message.priority = xEmail::PRIORITY_LOW;
  message.char_set = "UTF-8";
  EXPECT_EQ(message.ToString(),
            "from/name/A, address/a, to/size/1, items/(name/B, address/b), cc/size/0, "
            "bcc/size/0, header_properties/size/1, items/(name/x-quorvexlink , value/L), "
            "subject/S, text/T, attaches/size/1, items/(name/logo.png, attach/iVBO, "
            "contentId/cid1, size/3), is_html/1, priority/2, char_set/UTF-8");

  xEmail::eEmailHeader header;
  // A default header shows origDate/0, the value for a date that is not set.
  EXPECT_EQ(header.ToString(),
            "subject/, from/size/0, to/size/0, cc/size/0, bcc/size/0, origDate/0");
  header.subject = "Hi";
  header.from = {a};
  // An address wrapped in a group without a name: the text keeps the empty "name/" and puts the
  // inner list in parentheses.
  header.to = {xEmail::eEmailGroup("", {b})};
  header.origDate = 1589846400;
  EXPECT_EQ(header.ToString(),
            "subject/Hi, from/size/1, items/(name/A, address/a), "
            "to/size/1, items/(name/, addresses/(size/1, items/(name/B, address/b))), "
            "cc/size/0, bcc/size/0, origDate/1589846400");
}

// A placeholder-like text inside a value stays as it is.
TEST(EmailModelTest, LogTextsKeepValuesVerbatim) {
  // The name holds the marker of the address and the other way round, so a ToString that filled in
  // placeholders one after another would mix the two values up.
  EXPECT_EQ(eEmailBox("%2%", "%1%").ToString(), "name/%2%, address/%1%");
}

TEST(EmailModelTest, CopiesShareNothing) {
  eEmailMessage original;
  original.from = eEmailBox("A", "a@x");
  original.to = {eEmailBox("B", "b@x")};
  original.attaches = {xEmail::eInlineAttach{"n", "data", "c", 4}};
  eEmailMessage copy = original;
  // Changes go into elements of the vectors as well as into a direct member, because a shared list
  // would show up only there.
  copy.to[0].address = "changed";
  copy.attaches[0].attach = "other";
  copy.from.Clear();
  EXPECT_EQ(original.to[0].address, "b@x");
  EXPECT_EQ(original.attaches[0].attach, "data");
  EXPECT_EQ(original.from.address, "a@x");
  EXPECT_FALSE(copy.from.HasAddress());
}

TEST(EmailModelTest, FlagMasks) {
  EXPECT_EQ(xEmail::EmailFlagMask("seen"), 0x80000000u);
  EXPECT_EQ(xEmail::EmailFlagMask("recent"), 0x04000000u);
  // The lookup does not fold case, so a caller must lower the name first or gets 0, as for an
  // unknown flag.
  EXPECT_EQ(xEmail::EmailFlagMask("Seen"), 0u);  // names are compared in lower case
  EXPECT_EQ(xEmail::EmailFlagMask("junk"), 0u);
  // Widening repeats bit 31 in the upper half.
  EXPECT_EQ(xEmail::WidenFlags(xEmail::xEmailFlag::seen | xEmail::xEmailFlag::draft),
            0xFFFFFFFF88000000ull);
  // Bit 31 is clear in 0x40000000, so the upper half stays zero; in the case above, seen sets bit
  // 31 and the upper half fills with ones.
  EXPECT_EQ(xEmail::WidenFlags(xEmail::xEmailFlag::answered), 0x40000000ull);
}

}  // namespace
