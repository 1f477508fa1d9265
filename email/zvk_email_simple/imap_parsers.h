// Readers of the IMAP server answers that the IMAP transport collects from
// libcurl, and the small writers of command pieces (mailbox names, ids).
//
// The answers are the raw exchange as the server sent it: untagged lines,
// their literals ("{n}" at the end of a line, CR LF, n bytes) and the tagged
// status lines. The readers scan it with a bounded tokenizer (no regular
// expressions, no recursion; nesting is only counted), skip what they do not
// understand, and never read past the text: a literal that claims more bytes
// than follow takes what is there. A literal inside an answer is skipped as a
// whole, so text inside a fetched message never passes for an answer line.
//
//   xEmail::eFolders folders;
//   char delimiter = 0;
//   xEmailSimple::ParseFoldersList(header_text, folders, &delimiter);
//   (void)xEmailSimple::ForEachSearchUid(body_text, [&](uint32_t uid) { ...; return true; });
//   std::string header_block;
//   if (xEmailSimple::FindFetchLiteral(header_text, "BODY[HEADER]", "12", header_block)) ...
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zvk_email_base/email_folder.h"
#include "zvk_email_base/email_model.h"

namespace xEmailSimple {

// One mailbox of a LIST answer: its attributes, the hierarchy delimiter (0
// for NIL) and its name as sent (quoted strings keep a doubled backslash
// doubled, the form xEmail::StringToPath reads; an escaped double quote
// becomes the quote itself).
struct eImapListEntry {
  xEmail::eFolderFlags flags = 0;
  char delimiter = 0;
  std::string name;
};

// Every "* LIST" answer of `text`, in order. Entries whose delimiter is NIL
// or that do not have the LIST form are left out.
std::vector<eImapListEntry> ParseListEntries(std::string_view text);

// Adds the folders of every LIST answer of `text` to `folders` (paths with
// "/" between the levels, built from each entry's own delimiter). When
// `delimiter` is not null it receives the delimiter of the first entry (it is
// left unchanged when there is none).
void ParseFoldersList(std::string_view text, xEmail::eFolders& folders, char* delimiter);

// The MESSAGES count of the first STATUS answer of `text` (the item name
// matched without regard to case); false, with `count` unchanged, when there
// is none or the number does not fit 32 bits.
[[nodiscard]] bool ParseMessagesCount(std::string_view text, uint32_t& count);

// The numbers of every "* SEARCH" answer of `text` in the order sent,
// repeated numbers kept. Tokens that are not plain digits (a MODSEQ item)
// are skipped; a long number is kept as its text.
std::vector<std::string> ParseSearchIds(std::string_view text);
// Calls `on_uid` with each number of every "* SEARCH" answer of `text` that
// is a UID (1 to 2^32-1) in the order sent, without holding them; false when
// `on_uid` returned false (the rest is not read).
[[nodiscard]] bool ForEachSearchUid(std::string_view text,
                                    const std::function<bool(uint32_t)>& on_uid);

// The value of the data item `item` (such as "BODY[HEADER]", compared
// without regard to case) of the first FETCH answer of `text` that carries
// it and names the message `uid` ("UID 12" among its items), as a literal or
// a quoted string; false when no such FETCH answer has it (or its value is
// NIL). An answer about another message (a server's mistake or an
// unsolicited update) never stands in for the one asked for.
[[nodiscard]] bool FindFetchLiteral(std::string_view text, std::string_view item,
                                    std::string_view uid, std::string& value);

// The FLAGS of every FETCH answer of `text` that carries a UID, by UID (the
// later answer for the same UID wins).
std::map<std::string, xEmail::eEmailFlags> ParseFetchFlags(std::string_view text);

// `name` ready for a command: unchanged when it holds none of "(", ")", "{",
// space, "%", "*", double quote, backslash, a control character, DEL or a
// byte beyond ASCII (also when empty: "" is written as a quoted empty
// string); otherwise a quoted string with backslash and double quote
// escaped.
std::string QuoteMailbox(std::string_view name);

// True when `id` is a message id the transport sends: 1 to 10 digits with a
// value from 1 to 4294967295 (a UID).
bool IsMessageId(std::string_view id);

}  // namespace xEmailSimple
