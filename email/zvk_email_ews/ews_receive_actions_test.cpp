// The receiving actions of an EWS account against the loopback stand-in of
// testing/ews_peer.sh: folder lists and counts, searches, message fetches
// decoded by the framework's MIME decoder, mark-read and contacts, plus
// the request texts the stand-in saw (ElementTree's outline of them).
#include "zvk_email_ews/internal/ews_receive_actions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zvk_email_base/email_responses.h"
#include "zvk_email_base/email_settings.h"
#include "zvk_email_ews/ews_receive_msgs.h"
#include "testing/console_capture.h"
#include "testing/ews_peer.h"
#include "testing/setting_scope.h"
#include "testing/wait_until.h"

namespace xEmailEWS {
namespace {

using ews_test::ePeer;

class eAuthRecorder : public xEmail::iAuthHandler {
 public:
  void OnAuthCompleted(const xEmail::iAuthCredentials&) override { ++completed; }
  void OnAuthFailed(xEmail::eAuthFailReason) override { ++failed; }
  int completed = 0;
  int failed = 0;
};

// A control's response side: keeps every response.
class eControl : public xEmail::iRequestProcessor {
 public:
  using iRequestProcessor::iRequestProcessor;
  void ProcessRequest(const std::shared_ptr<xEmail::eRequest>&) override {}
  void ProcessResponse(const std::shared_ptr<xEmail::eResponse>& response) override {
    responses.push_back(response);
  }
  std::vector<std::shared_ptr<xEmail::eResponse>> responses;
};

// The names of the outline's elements at `depth` with their attribute `name`.
std::vector<std::string> Attributes(const std::string& outline, const std::string& tag,
                                    const std::string& name) {
  std::vector<std::string> out;
  for (const auto& element : nlohmann::json::parse(outline)) {
    if (element[1] == tag && element[2].contains(name)) out.push_back(element[2][name]);
  }
  return out;
}

std::string TextOf(const std::string& outline, const std::string& tag) {
  for (const auto& element : nlohmann::json::parse(outline)) {
    if (element[1] == tag) return element[3];
  }
  return "<none>";
}

class EwsReceive : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool init = xTransportCurl::GlobalInit();
    ASSERT_TRUE(init);
    ZVK_REQUIRE_OR_SKIP(ePeer::Shared().running(), "ews_peer.sh: " + ePeer::Shared().error());
    ca_ = std::make_unique<zvk_testing::SettingScope<std::string>>(
        xTransportCurl::xHttp::g_caFile, ePeer::Shared().Ca());
    NewAuthorizer();
  }
  // A new authorizer with a new recorder, for a case that signs in afresh.
  void NewAuthorizer() {
    actions_.Clear();
    authorizer_.reset();
    authorizer_ = std::make_unique<eAuthorizer>(&service_breaker_, &owner_breaker_);
    recorder_ = std::make_shared<eAuthRecorder>();
    authorizer_->AddHandler(recorder_);
  }
  void TearDown() override {
    actions_.Clear();
    authorizer_.reset();
  }
  void SignIn(const char* login = "alice", const char* password = "pa:ss w0rd",
              const char* email = "alice@example.test") {
    authorizer_->RequestAuthStart(
        eAuthCredentials(ePeer::Shared().Url(), login, password, "CORP", email));
    ASSERT_TRUE(StepUntil([&] { return recorder_->completed + recorder_->failed > 0; }));
    ASSERT_EQ(recorder_->completed, 1);
  }
  void Step() {
    authorizer_->ProcessRequests();
    actions_.Process();
    authorizer_->ProcessResponses();
    control_.ProcessResponses();
  }
  bool StepUntil(const std::function<bool()>& done) {
    return zvk_testing::WaitUntil([&] {
      Step();
      return done();
    }, std::chrono::seconds(30));
  }
  // Runs one action to its one response (and a few steps more, to see that
  // no second one follows).
  template <class R>
  std::shared_ptr<R> Run(std::shared_ptr<eAction> action) {
    control_.responses.clear();
    actions_.Add(action);
    EXPECT_TRUE(StepUntil([&] { return !control_.responses.empty(); }));
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(control_.responses.size(), 1u);
    if (control_.responses.empty()) return nullptr;
    auto typed = std::dynamic_pointer_cast<R>(control_.responses.front());
    EXPECT_NE(typed, nullptr) << "another kind of response";
    EXPECT_EQ(control_.responses.front()->requestId, 5);
    return typed;
  }

  std::vector<std::string> Folders(const std::string& folder,
                                   xEmail::eFoldersListResult expected) {
    auto response = Run<xEmail::eResponseFoldersList>(
        std::make_shared<eActionGetFolders>(authorizer_.get(), 5, &control_, folder, known_));
    std::vector<std::string> names;
    if (!response) return names;
    EXPECT_EQ(response->result, expected) << folder;
    for (const auto& f : response->folders) names.push_back(f->name);
    return names;
  }

  eThreadBreaker service_breaker_{20, 0.f};
  eThreadBreaker owner_breaker_{20, 0.f};
  std::unique_ptr<zvk_testing::SettingScope<std::string>> ca_;
  std::unique_ptr<eAuthorizer> authorizer_;
  std::shared_ptr<eAuthRecorder> recorder_ = std::make_shared<eAuthRecorder>();
  eControl control_{&service_breaker_, &owner_breaker_};
  eActions actions_;
  std::shared_ptr<eFolderIds> known_ = std::make_shared<eFolderIds>();
};

using FR = xEmail::eFoldersListResult;

TEST_F(EwsReceive, FolderListsByTopDistinguishedIdDisplayNameAndReturnedId) {
  SignIn();
  // The top of the mailbox: one shallow FindFolder under msgfolderroot; only
  // "t:Folder" elements count.
  EXPECT_EQ(Folders("", FR::SUCCESS), std::vector<std::string>{"root-5"});
  EXPECT_EQ(Attributes(ePeer::Shared().LastOperation(), "t:DistinguishedFolderId", "Id"),
            std::vector<std::string>{"msgfolderroot"});
  // A distinguished id goes as it is.
  EXPECT_EQ(Folders("inbox", FR::SUCCESS), (std::vector<std::string>{"fid-suba", "fid-subb", "fid-twin2"}));
  EXPECT_EQ(Attributes(ePeer::Shared().LastOperation(), "t:DistinguishedFolderId", "Id"),
            std::vector<std::string>{"inbox"});
  // A display name: a deep lookup, then the children of the found folder.
  EXPECT_EQ(Folders("Inbox", FR::SUCCESS), (std::vector<std::string>{"fid-suba", "fid-subb", "fid-twin2"}));
  EXPECT_EQ(Attributes(ePeer::Shared().LastOperation(), "t:FolderId", "Id"),
            std::vector<std::string>{"fid-inbox"});
  // An id that a folder list returned goes back as a FolderId, no lookup.
  EXPECT_TRUE(Folders("fid-suba", FR::SUCCESS).empty());
  EXPECT_EQ(Attributes(ePeer::Shared().LastOperation(), "t:FolderId", "Id"),
            std::vector<std::string>{"fid-suba"});
  // Two folders with one display name: the first one's children.
  EXPECT_TRUE(Folders("Twin", FR::SUCCESS).empty());
  EXPECT_EQ(Attributes(ePeer::Shared().LastOperation(), "t:FolderId", "Id"),
            std::vector<std::string>{"fid-twin1"});
  // No such display name; letter case counts; markup in a name stays text.
  EXPECT_TRUE(Folders("Nowhere", FR::PARAM_FOLDER_INVALID).empty());
  EXPECT_TRUE(Folders("INBOX", FR::PARAM_FOLDER_INVALID).empty());
  EXPECT_EQ(Folders("Sub <B>", FR::SUCCESS), std::vector<std::string>{});
  EXPECT_EQ(Attributes(ePeer::Shared().LastOperation(), "t:FolderId", "Id"),
            std::vector<std::string>{"fid-subb"});
}

// A folder is counted as the folder list names it: a distinguished id and a
// FolderId that a folder list returned are asked for directly (GetFolder),
// any other text is a display name looked up with the deep FindFolder.
TEST_F(EwsReceive, Counts) {
  SignIn();
  ASSERT_EQ(Folders("inbox", FR::SUCCESS).size(), 3u);  // fid-suba is known now
  struct eCase {
    const char* folder;
    uint32_t count;
    xEmail::eEmailsCountResult result;
    const char* operation;  // what the stand-in saw
  };
  using CR = xEmail::eEmailsCountResult;
  const eCase cases[] = {
      {"Inbox", 3, CR::SUCCESS, "m:FindFolder"},
      {"inbox", 3, CR::SUCCESS, "m:GetFolder"},     // the distinguished id
      {"fid-suba", 1, CR::SUCCESS, "m:GetFolder"},  // returned by the folder list
      {"fid-huge", 0, CR::PARAM_FOLDER_INVALID, "m:FindFolder"},  // never listed: a name
      {"Twin", 7, CR::SUCCESS, "m:FindFolder"},     // the first folder found
      {"NoCount", 0, CR::SUCCESS, "m:FindFolder"},  // no TotalCount
      {"Huge", 2147483647u, CR::SUCCESS, "m:FindFolder"},  // held at the int range's top
      {"", 0, CR::PARAM_FOLDER_INVALID, nullptr},
      {"archiveinbox", 0, CR::FAIL_BY_SERVICE, "m:GetFolder"},  // ErrorFolderNotFound
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.folder);
    auto response = Run<xEmail::eResponseEmailsCount>(
        std::make_shared<eActionGetCount>(authorizer_.get(), 5, &control_, c.folder, known_));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->result, c.result);
    EXPECT_EQ(response->count, c.count);
    if (c.operation == nullptr) continue;
    const auto op = nlohmann::json::parse(ePeer::Shared().LastOperation());
    ASSERT_FALSE(op.empty());
    EXPECT_EQ(op[0][1], c.operation);
  }
  const std::string op = ePeer::Shared().LastOperation();
  EXPECT_EQ(Attributes(op, "t:DistinguishedFolderId", "Id"), std::vector<std::string>{"archiveinbox"});
  EXPECT_EQ(TextOf(op, "t:BaseShape"), "Default");
}

TEST_F(EwsReceive, NotSignedInAnswersAtOnceWithoutTraffic) {
  const int before = ePeer::Shared().RequestCount();
  auto count = Run<xEmail::eResponseEmailsCount>(
      std::make_shared<eActionGetCount>(authorizer_.get(), 5, &control_, "Inbox"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->count, static_cast<uint32_t>(-1));
  EXPECT_EQ(count->result, xEmail::eEmailsCountResult::FAIL_BY_SERVICE);
  auto folders = Run<xEmail::eResponseFoldersList>(
      std::make_shared<eActionGetFolders>(authorizer_.get(), 5, &control_, "inbox"));
  ASSERT_NE(folders, nullptr);
  EXPECT_EQ(folders->result, FR::FAIL_BY_SERVICE);
  auto search = Run<xEmail::eResponseEmailsSearch>(std::make_shared<eActionSearch>(
      authorizer_.get(), 5, &control_, "inbox", xEmail::eSearchRange(), xEmail::eSearchFilter()));
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->result, xEmail::eEmailsSearchResult::FAIL_BY_SERVICE);
  EXPECT_EQ(ePeer::Shared().RequestCount(), before);
}

TEST_F(EwsReceive, SearchesByDateWindowAndBody) {
  SignIn();
  using SR = xEmail::eEmailsSearchResult;
  struct eCase {
    const char* folder;
    xEmail::eSearchRange range;
    const char* body;
    const char* query;           // the QueryString the stand-in saw
    const char* offset;          // Offset of the page element, "" without one
    const char* max;             // MaxEntriesReturned, "" without one
    SR result;
    size_t hits;
  };
  // 2020-05-19T00:00:00Z and a day later.
  const int64_t may19 = 1589846400, may20 = may19 + 86400;
  const eCase cases[] = {
      {"inbox", {0, may19, may20, 50}, "hello",
       "Received:2020-05-19T00:00:00Z..2020-05-20T00:00:00Z AND body:\"hello\"", "0", "50",
       SR::SUCCESS, 2},
      {"inbox", {-1, may19, 0, 0}, "", "Received:>2020-05-19T00:00:00Z", "0", "", SR::SUCCESS, 2},
      {"inbox", {10, 0, may20, 5}, "", "Received:<2020-05-20T00:00:00Z", "10", "5", SR::SUCCESS, 2},
      // An invalid window (equal dates) drops page and dates, keeps the body;
      // a quote in the body stays inside the phrase.
      {"Inbox", {0, may19, may19, 5}, "say \"hi\" OR x", "body:\"say \\\"hi\\\" OR x\"", "", "",
       SR::SUCCESS, 2},
      {"inbox", {0, 0, 0, 0}, "nohits", "body:\"nohits\"", "0", "", SR::SUCCESS, 0},
      {"inbox", {0, 0, 0, 0}, "denied", "body:\"denied\"", "0", "", SR::FAIL_INSUFFICIENT_PERMISION,
       0},
  };
  for (const eCase& c : cases) {
    SCOPED_TRACE(c.query);
    xEmail::eSearchFilter filter;
    filter.body = c.body;
    auto response = Run<xEmail::eResponseEmailsSearch>(std::make_shared<eActionSearch>(
        authorizer_.get(), 5, &control_, c.folder, c.range, filter, known_));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->result, c.result);
    ASSERT_EQ(response->emailDescs.size(), c.hits);
    if (c.hits == 2) {
      // The calendar item between the two messages is no hit.
      EXPECT_EQ(response->emailDescs[0].id, "msg-1");
      EXPECT_EQ(response->emailDescs[1].id, "msg-2");
    }
    const std::string op = ePeer::Shared().LastOperation();
    EXPECT_EQ(TextOf(op, "m:QueryString"), c.query);
    const auto offsets = Attributes(op, "m:IndexedPageItemView", "Offset");
    EXPECT_EQ(offsets.empty() ? "" : offsets[0], std::string(c.offset));
    const auto max = Attributes(op, "m:IndexedPageItemView", "MaxEntriesReturned");
    EXPECT_EQ(max.empty() ? "" : max[0], std::string(c.max));
    const bool by_name = std::string(c.folder) == "Inbox";
    EXPECT_EQ(Attributes(op, by_name ? "t:FolderId" : "t:DistinguishedFolderId", "Id"),
              std::vector<std::string>{by_name ? "fid-inbox" : "inbox"});
  }
  // A search names its folder; an unknown display name is no folder either.
  for (const char* folder : {"", "Nowhere"}) {
    const int before = ePeer::Shared().RequestCount();
    auto response = Run<xEmail::eResponseEmailsSearch>(std::make_shared<eActionSearch>(
        authorizer_.get(), 5, &control_, folder, xEmail::eSearchRange(), xEmail::eSearchFilter()));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->result, SR::PARAM_FOLDER_INVALID) << folder;
    EXPECT_EQ(ePeer::Shared().RequestCount(), before + (*folder ? 1 : 0));
  }
}

TEST_F(EwsReceive, FetchesDecodeTheMimeTextAndQueueTheirOwnKind) {
  SignIn();
  using ER = xEmail::eEmailResult;
  for (const char* id : {"msg-1", "warn-1"}) {
    SCOPED_TRACE(id);
    auto whole = Run<xEmail::eResponseEmail>(
        std::make_shared<eActionGetEmail>(authorizer_.get(), 5, &control_, id));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->result, ER::SUCCESS);
    // From the MIME text, not from the item's other properties.
    EXPECT_EQ(whole->header.subject, "Hello EWS");
    ASSERT_EQ(whole->header.from.size(), 1u);
    EXPECT_EQ(whole->header.from[0].address, "ann@example.test");
    EXPECT_EQ(whole->header.message_id, "m1@example.test");
    EXPECT_EQ(whole->header.origDate, 1589882400);
    EXPECT_NE(whole->content.find("body text"), std::string::npos);
  }
  const std::string op = ePeer::Shared().LastOperation();
  EXPECT_EQ(TextOf(op, "t:BaseShape"), "IdOnly");
  EXPECT_EQ(TextOf(op, "t:IncludeMimeContent"), "true");

  auto header = Run<xEmail::eResponseEmailHeader>(
      std::make_shared<eActionGetEmailHeader>(authorizer_.get(), 5, &control_, "msg-1"));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->header.subject, "Hello EWS");
  auto content = Run<xEmail::eResponseEmailContent>(
      std::make_shared<eActionGetEmailContent>(authorizer_.get(), 5, &control_, "msg-1"));
  ASSERT_NE(content, nullptr);
  EXPECT_NE(content->content.find("body text"), std::string::npos);

  // Failures keep each action's own kind of response, empty; a MIME text
  // that the decoder refuses is one too.
  for (const char* id : {"missing", "nomime", "badmime"}) {
    SCOPED_TRACE(id);
    auto failed = Run<xEmail::eResponseEmailHeader>(
        std::make_shared<eActionGetEmailHeader>(authorizer_.get(), 5, &control_, id));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->result, ER::FAIL_BY_SERVICE);
    EXPECT_TRUE(failed->header.subject.empty());
    auto no_content = Run<xEmail::eResponseEmailContent>(
        std::make_shared<eActionGetEmailContent>(authorizer_.get(), 5, &control_, id));
    ASSERT_NE(no_content, nullptr);
    EXPECT_EQ(no_content->result, ER::FAIL_BY_SERVICE);
    EXPECT_TRUE(no_content->content.empty());
  }
}

TEST_F(EwsReceive, MarkAsRead) {
  SignIn();
  using ER = xEmail::eEmailResult;
  const std::pair<const char*, ER> cases[] = {
      {"msg-1", ER::SUCCESS}, {"msg-1", ER::SUCCESS}, {"deny", ER::FAIL_INSUFFICIENT_PERMISION}};
  for (const auto& [id, result] : cases) {
    auto response = Run<xEmail::eResponseEmailMarkAsReaded>(
        std::make_shared<eActionEmailMarkAsReaded>(authorizer_.get(), 5, &control_, id));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->result, result) << id;
    const std::string op = ePeer::Shared().LastOperation();
    EXPECT_EQ(Attributes(op, "t:FieldURI", "FieldURI"), std::vector<std::string>{"message:IsRead"});
    EXPECT_EQ(TextOf(op, "t:IsRead"), "true");
    EXPECT_EQ(Attributes(op, "t:ItemId", "Id"), std::vector<std::string>{id});
  }
}

TEST_F(EwsReceive, ContactsFollowTheirPages) {
  SignIn();
  auto response = Run<xEmail::eResponseContactsList>(
      std::make_shared<eActionGetContactsList>(authorizer_.get(), 5, &control_));
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->result, xEmail::eContactsListResult::SUCCESS);
  std::vector<std::string> names;
  for (const auto& contact : response->contacts) names.push_back(contact.display_name);
  // Three pages of two; the distribution list on the first is no contact.
  EXPECT_EQ(names, (std::vector<std::string>{"Ann", "Ben", "Cy", "Dee", "Eve"}));
  ASSERT_EQ(response->contacts.size(), 5u);
  const auto& ann = response->contacts[0];
  ASSERT_EQ(ann.addresses.size(), 2u);
  EXPECT_EQ(ann.addresses[0].name, "EmailAddress1");
  EXPECT_EQ(ann.addresses[1].address, "ann2@example.test");
  ASSERT_EQ(ann.phone_numbers.size(), 1u);
  EXPECT_EQ(ann.phone_numbers[0].phonenumber, "+1 555 0100");
  EXPECT_TRUE(response->contacts[1].addresses.empty());
  EXPECT_TRUE(response->contacts[1].phone_numbers.empty());
  ASSERT_EQ(response->contacts[2].addresses.size(), 1u);
  EXPECT_EQ(response->contacts[2].addresses[0].name, "");  // no Key
  EXPECT_EQ(Attributes(ePeer::Shared().LastOperation(), "m:IndexedPageItemView", "Offset"),
            std::vector<std::string>{"4"});

  // The page cap cuts the list, says so, and answers it as a partial one:
  // the contacts read, with FAIL_BY_SERVICE.
  zvk_testing::SettingScope<int> cap(g_contactsMaxPages, 1);
  zvk_testing::ConsoleCapture console;
  response = Run<xEmail::eResponseContactsList>(
      std::make_shared<eActionGetContactsList>(authorizer_.get(), 5, &control_));
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->result, xEmail::eContactsListResult::FAIL_BY_SERVICE);
  EXPECT_EQ(response->contacts.size(), 2u);
  EXPECT_EQ(console.Count("EWS contacts: list cut after 1 pages (2 contacts"), 1);
}

// An Error answer fails the list, on its first page or a later one: access
// denied (level 1) as FAIL_INSUFFICIENT_PERMISION, any other error as
// FAIL_BY_SERVICE, and no contacts of earlier pages pass as the list.
TEST_F(EwsReceive, ContactErrorAnswersFailTheList) {
  using CR = xEmail::eContactsListResult;
  const struct {
    const char* login;
    const char* password;
    const char* email;
    CR result;
    int requests;
  } cases[] = {
      {"bob", "bobpw", "other@example.test", CR::FAIL_BY_SERVICE, 1},               // page 1
      {"carol", "carolpw", "carol@example.test", CR::FAIL_INSUFFICIENT_PERMISION, 2},  // page 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login);
    NewAuthorizer();
    SignIn(c.login, c.password, c.email);
    const int before = ePeer::Shared().RequestCount();
    auto response = Run<xEmail::eResponseContactsList>(
        std::make_shared<eActionGetContactsList>(authorizer_.get(), 5, &control_));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->result, c.result);
    EXPECT_TRUE(response->contacts.empty());
    EXPECT_EQ(ePeer::Shared().RequestCount() - before, c.requests);
  }
}

// A contacts answer that names a page asked for before ends the list there,
// with each contact once, answered as a partial list (FAIL_BY_SERVICE with
// the contacts read) and a warning that names the offset. A page that holds
// no contact but says more follow is followed.
TEST_F(EwsReceive, ContactsStopAtAPageAskedForBeforeAsAPartialList) {
  using CR = xEmail::eContactsListResult;
  const struct {
    const char* login;
    const char* password;
    const char* email;
    CR result;
    std::vector<std::string> names;
    int requests;
    const char* warning;  // null: none
  } cases[] = {
      // Page 2 names offset 0, the first page.
      {"dave", "davepw", "dave@example.test", CR::FAIL_BY_SERVICE, {"Ann", "Ben", "Cy", "Dee"}, 2,
       "EWS contacts: page 2 names offset 0, asked for before; the list ends here (4 contacts)"},
      // Page 3 names offset 2, the second page.
      {"erin", "erinpw", "erin@example.test", CR::FAIL_BY_SERVICE, {"Ann", "Ben", "Cy", "Dee", "Eve"}, 3,
       "EWS contacts: page 3 names offset 2, asked for before; the list ends here (5 contacts)"},
      // Page 1 holds only a distribution list.
      {"fay", "faypw", "fay@example.test", CR::SUCCESS, {"Cy", "Dee", "Eve"}, 3, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login);
    NewAuthorizer();
    SignIn(c.login, c.password, c.email);
    const int before = ePeer::Shared().RequestCount();
    zvk_testing::ConsoleCapture console;
    auto response = Run<xEmail::eResponseContactsList>(
        std::make_shared<eActionGetContactsList>(authorizer_.get(), 5, &control_));
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->result, c.result);
    std::vector<std::string> names;
    for (const auto& contact : response->contacts) names.push_back(contact.display_name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(ePeer::Shared().RequestCount() - before, c.requests);
    EXPECT_EQ(console.Count("EWS contacts: "), c.warning != nullptr ? 1 : 0);
    if (c.warning != nullptr) {
      EXPECT_EQ(console.Count(c.warning), 1);
    }
    EXPECT_FALSE(console.Has("list cut"));
  }
}

TEST_F(EwsReceive, SlowAnswersExpireWithEachKindsTimeoutAndFreeTheClient) {
  // Signed in, and later asked again, with the default bounds: the short
  // ones below are for the answers the stand-in holds back (5 s).
  ASSERT_NO_FATAL_FAILURE(SignIn());
  {
    // Each action gives up after 1 s with its own kind of time-out. The
    // transfer ends too, so the account's one HTTP worker is free again: at
    // the earliest 3 s after its action gave up (the action's wait starts
    // before its request is sent), so that the action's time-out, not the
    // failed transfer, is what the action answers, and before the stand-in
    // would answer.
    zvk_testing::SettingScope<int> wait(xEmail::g_ews_action_wait_time, 1);
    zvk_testing::SettingScope<int> transfer(g_requestTimeoutMs, 4000);
    auto content = Run<xEmail::eResponseEmailContent>(
        std::make_shared<eActionGetEmailContent>(authorizer_.get(), 5, &control_, "slow"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->result, xEmail::eEmailResult::FAIL_BY_TIMEOUT);
    EXPECT_TRUE(content->content.empty());
    auto count = Run<xEmail::eResponseEmailsCount>(
        std::make_shared<eActionGetCount>(authorizer_.get(), 5, &control_, "Slow"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->result, xEmail::eEmailsCountResult::FAIL_BY_TIMEOUT);
    EXPECT_EQ(count->count, static_cast<uint32_t>(-1));
    auto folders = Run<xEmail::eResponseFoldersList>(
        std::make_shared<eActionGetFolders>(authorizer_.get(), 5, &control_, "Slow"));
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(folders->result, FR::FAIL_BY_TIMEOUT);
    auto search = Run<xEmail::eResponseEmailsSearch>(std::make_shared<eActionSearch>(
        authorizer_.get(), 5, &control_, "Slow", xEmail::eSearchRange(), xEmail::eSearchFilter()));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->result, xEmail::eEmailsSearchResult::FAIL_BY_TIMEOUT);
  }
  auto after = Run<xEmail::eResponseEmailsCount>(
      std::make_shared<eActionGetCount>(authorizer_.get(), 5, &control_, "Inbox"));
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->result, xEmail::eEmailsCountResult::SUCCESS);
}

TEST_F(EwsReceive, ADestroyedAccountAnswersNothingMore) {
  SignIn();
  actions_.Add(std::make_shared<eActionGetCount>(authorizer_.get(), 5, &control_, "Inbox"));
  actions_.Add(std::make_shared<eActionSearch>(authorizer_.get(), 5, &control_, "inbox",
                                               xEmail::eSearchRange(), xEmail::eSearchFilter()));
  Step();  // both posted
  actions_.Clear();
  authorizer_.reset();  // stops and joins the HTTP worker
  control_.ProcessResponses();
  EXPECT_TRUE(control_.responses.empty());
}

}  // namespace
}  // namespace xEmailEWS
