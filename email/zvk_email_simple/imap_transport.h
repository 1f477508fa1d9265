// The IMAP transport: the receiving half of the IMAP/SMTP mail service. It
// speaks IMAP through libcurl's easy interface, one synchronous transfer per
// command, on the service thread: the log-in check, the folder list, the
// message count of a folder, searches, fetches of a whole message, its
// header or its body, and marking a message read.
//
//   xEmailSimple::eIMAPTransport imap;
//   xEmailSimple::eTransferResult result;
//   if (!imap.eTransport::Init(credentials) || imap.Init(result) != xEmailSimple::SUCCESS) {
//     imap.Close();
//     return;
//   }
//   std::vector<xEmail::eEmailDesc> hits;
//   imap.EmailsSearch("INBOX", range, &filter, hits, result);
//   xEmail::eEmailHeader header;
//   imap.EmailHeader("INBOX", hits.front().id, header, result);
//
// Messages are named by UID: searches give UIDs (UID SEARCH), and the
// fetches and the read mark take them (UID FETCH, UID STORE), so a message
// expunged by another client in between cannot make an id point at another
// message. An id that is not a UID in decimal fails with
// PARAM_EMAIL_ID_INVALID. Header fetches peek (BODY.PEEK[HEADER]) on a
// mailbox selected read-only: scanning headers for a message does not mark
// the others read. Content fetches use libcurl's own fetch (BODY[TEXT],
// which sets \Seen), which streams a literal of any size up to the cap.
// EmailMarkAsRead sets \Seen and never expunges (an EXPUNGE would delete
// every other message flagged \Deleted).
//
// Folder paths are "/"-separated UTF-8; the transport learns the server's
// hierarchy delimiter from LIST (asking with LIST "" "" when it has not seen
// one yet) and writes the mailbox names with it, in modified UTF-7; a new
// log-in check (Init) forgets it, since the server may be another one.
//
// Answers that can be long (the folder list, a search with the FLAGS of its
// hits, a header) are read whole by the transport itself, on a second
// connection that libcurl opens and logs in and that stays open for the next
// such call (internal/imap_session.h): libcurl cuts a long answer line of a
// custom command (at 16 KiB) and refuses an answer of more than a few
// hundred kilobytes of lines, so through libcurl a search of a large folder
// would lose most of its hits. An answer is taken whole or the call fails.
// A kept connection serves the next call only after a NOOP answered at once
// ("zvk_email_transportCheckTimeout"), which also has the server report the
// messages delivered since; one idle for longer than
// "zvk_email_transportMaxIdle", one the server closed or spoke on, and one
// logged in with other credentials is replaced. Each such reading, like each
// libcurl transfer, ends within "zvk_email_transportTimeout" seconds
// whatever the server sends (a line that never ends, a literal that
// trickles), a search within "zvk_email_transportSearchTimeout" (300 s: a
// header search of a large folder the server has not indexed yet takes
// long); each holds at most "zvk_email_transportMaxAnswerSize" bytes of one
// answer, and scans it in linear time. A search's hits are unique UIDs, at
// most as many as the folder holds, and only the FLAGS of UIDs asked for are
// kept. A header fetch takes only an answer that names the UID asked for. A
// literal announced larger than the answer cap is refused before any of it
// is held; a fetched message is held once, plus its decoded content. A
// message (or its text) larger than the MIME decoder takes
// ("zvk_email_mimeDecoderMaxSize") is refused by its announced size
// (FAIL_BY_SERVICE, CURLE_FILESIZE_EXCEEDED), and one the decoder cannot
// read fails (CURLE_BAD_CONTENT_ENCODING) rather than coming back empty.
//
// Failures are named by their cause: a time-out is FAIL_BY_TIMEOUT, a
// connection that could not be made or was lost (also in the middle of an
// answer) FAIL_CONNECT, a server's NO or BAD and an answer that could not be
// taken FAIL_BY_SERVICE (SERVER_NOT_SUPPORT_PARAMS for a refused SEARCH).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zvk_email_base/email_enums.h"
#include "zvk_email_base/email_folder.h"
#include "zvk_email_base/email_model.h"
#include "zvk_email_simple/imap_parsers.h"
#include "zvk_email_simple/mail_transport.h"
#include "zvk_email_base/search_filter.h"

namespace xEmailSimple {

class eImapSession;

class eIMAPTransport : public eTransport {
 public:
  eIMAPTransport();
  ~eIMAPTransport() override;

  std::string Protocol() const override { return "imap"; }
  [[nodiscard]] bool Execute(eCommand& command, eTransferResult& result) override;

 protected:
  // LOGOUT on both connections at once, both within `timeout`.
  void SayGoodbye(long timeout) override;

 public:

  using eTransport::Init;
  // The log-in check: a connection check, or with try_pop3_auth no transfer
  // at all (SUCCESS, "pop3 auth disabled").
  eTransportInitResult Init(eTransferResult& result);

  // The folder tree below `path` (empty: the whole mailbox).
  xEmail::eFoldersListResult FoldersList(const std::string& path, xEmail::eFolders& folders,
                                         eTransferResult& result);
  // The number of messages of the folder; a STATUS the server refuses is
  // FAIL_BY_SERVICE.
  xEmail::eEmailsCountResult EmailsCount(const std::string& path, uint32_t& count,
                                         eTransferResult& result);
  // The messages of `range` that match `filter` (none: every message of the
  // range), newest first, with their flags, all on the transport's own
  // connection (the range counts the messages the server reports for the
  // selected mailbox). Every hit or a failure: a FLAGS fetch that fails for
  // any piece of the hits fails the whole search; a SEARCH the server
  // refuses is SERVER_NOT_SUPPORT_PARAMS, one that times out or whose
  // connection is lost FAIL_BY_TIMEOUT or FAIL_CONNECT, with `result`
  // telling why. The search has its own time-out,
  // "zvk_email_transportSearchTimeout".
  xEmail::eEmailsSearchResult EmailsSearch(const std::string& path,
                                           const xEmail::eSearchRange& range,
                                           const xEmail::eSearchFilter* filter,
                                           std::vector<xEmail::eEmailDesc>& hits,
                                           eTransferResult& result);
  // The whole message `id`, decoded into its header and content.
  xEmail::eEmailResult Email(const std::string& path, const std::string& id,
                             xEmail::eEmailHeader& header, std::string& content,
                             eTransferResult& result);
  xEmail::eEmailResult EmailHeader(const std::string& path, const std::string& id,
                                   xEmail::eEmailHeader& header, eTransferResult& result);
  xEmail::eEmailResult EmailContent(const std::string& path, const std::string& id,
                                    std::string& content, eTransferResult& result);
  // Sets \Seen on message `id`.
  xEmail::eEmailResult EmailMarkAsRead(const std::string& path, const std::string& id,
                                       eTransferResult& result);

  enum class eNameResult { OK, BAD_PATH, FAILED };
  // The mailbox name of a folder path with the server's delimiter; BAD_PATH
  // when the path has no name (not UTF-8), FAILED when the delimiter could
  // not be learnt.
  [[nodiscard]] eNameResult MailboxName(const std::string& path, std::string& name,
                                        eTransferResult& result);
  // "<url>/<name percent-encoded>".
  std::string MailboxURL(const std::string& name) const;

  // The server's hierarchy delimiter as last learnt (0: not yet).
  char delimiter() const { return delimiter_; }

 private:
  // The connection options of every transfer: credentials, TLS with its
  // checks, `url`, connect time-out.
  void SetConnection(CURL* curl, const std::string& url) const;
  // Execute with the body going into `body_text` instead of the command's
  // body stream (when not null), at most `body_max` bytes of it: a literal
  // announced larger is refused before any of it is held.
  [[nodiscard]] bool ExecuteInto(eCommand& command, eTransferResult& result,
                                 std::string* body_text, uint64_t body_max);
  // libcurl's own fetch of `url` into `text` (emptied on failure).
  [[nodiscard]] bool FetchText(const std::string& url, std::string& text, eTransferResult& result);
  // Called with each complete untagged answer (its line with any literals);
  // false stops the reading (the command fails).
  using eOnAnswer = std::function<bool(std::string_view)>;
  // The transport's own connection for the call that starts now, which
  // ends within `seconds`: the one kept from an earlier call when it is
  // still fit and answers a NOOP at once (eImapSession), else a new one that
  // libcurl opens and logs in (CONNECT_ONLY). False (logged, `result` set)
  // on failure.
  [[nodiscard]] bool BeginRaw(long seconds, eTransferResult& result);
  // Runs one IMAP command (without its tag) on the connection of BeginRaw
  // and reads its whole answer up to its tagged completion, at most
  // "zvk_email_transportMaxAnswerSize" bytes, handing every untagged answer
  // to `on_answer`. False (logged, `result` set) on any failure: a NO or BAD
  // completion is CURLE_QUOTE_ERROR and keeps the connection; anything else
  // (time-out, cap, a closed or broken connection) drops it.
  [[nodiscard]] bool RunRaw(const std::string& command_line, const eOnAnswer& on_answer,
                            eTransferResult& result);
  // Selects `name` read-only (EXAMINE) on the own connection unless it is
  // the mailbox selected there already.
  [[nodiscard]] bool ExamineRaw(const std::string& name, eTransferResult& result);

  std::unique_ptr<eImapSession> raw_;
  char delimiter_ = 0;
  bool delimiter_known_ = false;
};

}  // namespace xEmailSimple
