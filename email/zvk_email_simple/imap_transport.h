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
// PARAM_EMAIL_ID_INVALID. Header fetches peek (BODY.PEEK[HEADER]): scanning
// headers for a message does not mark the others read (a header too long
// for libcurl's answer-line limit goes through libcurl's own fetch, and its
// \Seen is put back). Content fetches use
// libcurl's own fetch (BODY[TEXT], which sets \Seen), because only that
// path takes literals beyond libcurl's 300 KiB limit on answer lines.
// EmailMarkAsRead sets \Seen and never expunges (an EXPUNGE would delete
// every other message flagged \Deleted).
//
// Folder paths are "/"-separated UTF-8; the transport learns the server's
// hierarchy delimiter from LIST (asking with LIST "" "" when it has not seen
// one yet) and writes the mailbox names with it, in modified UTF-7; a new
// log-in check (Init) forgets it, since the server may be another one.
//
// A folder list whose answer is too long for libcurl (thousands of folders,
// even on one level) is read whole on a connection of its own. A header
// fetch takes only an answer that names the UID asked for. A literal
// announced larger than the answer cap is refused before any of it is held.
#pragma once

#include <cstdint>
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

class eIMAPTransport : public eTransport {
 public:
  eIMAPTransport() = default;
  ~eIMAPTransport() override = default;

  std::string Protocol() const override { return "imap"; }
  [[nodiscard]] bool Execute(eCommand& command, eTransferResult& result) override;

 protected:
  // LOGOUT.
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
  // range), newest first, with their flags.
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
  // Runs one IMAP command (without its tag) on a connection of its own that
  // libcurl opens and logs in (CONNECT_ONLY), and reads the whole answer up
  // to the command's tagged completion into `answer`: for answers that
  // libcurl's own reading refuses, since it counts every answer line as
  // header data and stops at a few hundred kilobytes. At most
  // "zvk_email_transportMaxAnswerSize" bytes within "zvk_email_transportTimeout"
  // seconds; false (logged, `result` set) on any failure or a NO/BAD
  // completion.
  [[nodiscard]] bool ExecuteRaw(const std::string& command_line, std::string& answer,
                                eTransferResult& result);

  char delimiter_ = 0;
  bool delimiter_known_ = false;
};

}  // namespace xEmailSimple
