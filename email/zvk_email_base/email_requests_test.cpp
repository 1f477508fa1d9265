/*
 * Pins down the log text and type number of the request and response objects, the names printed
 * for result values outside their tables, and who owns a payload. The two table tests build rows
 * with the Request helper, which reads ToString and GetType once, and a loop then compares each
 * row and searches its text for the test secret. The ownership test relies on a static clone
 * counter that the request table also raises, so it sets the counter to zero first.
 */
#include "zvk_email_base/email_requests.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "zvk_email_base/email_responses.h"

namespace {

using namespace xEmail;

// Credentials whose log text names the account but never the secret.
class eTestCredentials : public iAuthCredentials {
 public:
  explicit eTestCredentials(std::string login, std::string secret)
      : login_(std::move(login)), secret_(std::move(secret)) {}
  // Builds a separate object from both strings, so a clone stays usable after its original is
  // destroyed. The counter can be raised in a const method because it is static.
  std::shared_ptr<iAuthCredentials> Clone() const override {
    ++clones_;
    return std::make_shared<eTestCredentials>(login_, secret_);
  }
  // The request and response texts embed this string as it is, so adding the secret here would
  // make the find checks in both table tests fail.
  std::string ToString() const override { return "login/" + login_; }
  const std::string& secret() const { return secret_; }
  // One counter for all instances and all tests in the process: a test that reads it must reset it
  // first, as OwnershipOfPayloads does.
  static inline int clones_ = 0;

 private:
  std::string login_;
  std::string secret_;
};

// One sender and no recipients, so the text covers both a filled and an empty address list. Change
// it together with kHeaderText.
eEmailHeader SampleHeader() {
  eEmailHeader header;
  header.subject = "S";
  header.from = {eEmailBox("A", "a")};
  header.origDate = 7;
  return header;
}

// The filled list prints its size and then its items, while an empty list prints size/0 and no
// items part.
const char* kHeaderText = "subject/S, from/size/1, items/(name/A, address/a), to/size/0, cc/size/0, "
                          "bcc/size/0, origDate/7";

// One table row, with no trace of the object's class: the type is held as an int so that
// eRequestType and eResponseType fit the same struct. `keep` holds the object alive as a pointer
// to void; the shared pointer still destroys it as the type it was made with.
struct Case {
  std::shared_ptr<const void> keep;
  std::string text;
  int type;
  std::string expected;
};

// Serves the responses too, since T needs only ToString and GetType. Both are called here, while
// the row is being built, so the loops compare stored values and do not call the object again.
template <class T>
Case Request(std::shared_ptr<T> request, std::string expected) {
  return {request, request->ToString(), static_cast<int>(request->GetType()), std::move(expected)};
}

TEST(EmailRequestsTest, LogTextsOfEveryRequest) {
  eSearchFilter filter;
  filter.header = eHeaderProperty("x-quorvexlink", "L");
  filter.body = "L";
  eEmailMessage message;
  message.from = eEmailBox("F", "f@x");
  message.subject = "Sub";
  const eTestCredentials credentials("user@x", "s3cret-password");

  // The first row passes an object and so takes the cloning constructor; the second passes
  // nullptr, which fits only the shared pointer one. The code 4/0AbCdEf has nine characters, hence
  // code_/9. The last row shows that a negative id keeps its sign.
  const std::vector<Case> cases = {
      Request(std::make_shared<eRequestAuthStart>(1, credentials),
              "type/AUTH_START, requestId/1, credentials/login/user@x"),
      Request(std::make_shared<eRequestAuthStart>(2, nullptr),
              "type/AUTH_START, requestId/2, credentials/"),
      Request(std::make_shared<eRequestAuthWithCode>(3, "4/0AbCdEf"),
              "type/AUTH_WITH_CODE, requestId/3, code_/9"),
      Request(std::make_shared<eRequestAuthCancel>(4), "type/AUTH_CANCEL, requestId/4"),
      Request(std::make_shared<eRequestSendEmail>(5, message),
              "type/SEND_EMAIL, requestId/5, email/" + message.ToString()),
      Request(std::make_shared<eRequestFoldersList>(1, "INBOX"),
              "type/FOLDERS_LIST, requestId/1, folder/INBOX"),
      Request(std::make_shared<eRequestEmailsCount>(6, "Sent"),
              "type/EMAILS_COUNT, requestId/6, folder/Sent"),
      Request(std::make_shared<eRequestEmailsSearch>(7, "INBOX", eSearchRange(-1, 1, 2, 0), filter),
              "type/EMAILS_SEARCH, requestId/7, folder/INBOX, searchRange/from_index/-1, "
              "from_date/1, to_date/2, max_count/0, searchFilter/header_name/x-quorvexlink, "
              "header_value/L, body/L, logic_operator/0"),
      Request(std::make_shared<eRequestEmail>(8, "INBOX", "12"),
              "type/EMAIL, requestId/8, folder/INBOX, emailId/12"),
      Request(std::make_shared<eRequestEmailHeader>(9, "INBOX", "13"),
              "type/EMAIL_HEADER, requestId/9, folder/INBOX, emailId/13"),
      Request(std::make_shared<eRequestEmailContent>(10, "A/B", "14"),
              "type/EMAIL_CONTENT, requestId/10, folder/A/B, emailId/14"),
      Request(std::make_shared<eRequestEmailMarkAsRead>(11, "INBOX", "15"),
              "type/EMAIL_MARK_AS_READ, requestId/11, folder/INBOX, emailId/15"),
      Request(std::make_shared<eRequestContactsList>(-1), "type/CONTACTS_LIST, requestId/-1"),
  };
  // The numeric values of eRequestType in row order; 0 stands twice because the first two rows are
  // both AUTH_START. Reordering the enumerators breaks this table even when the names still print
  // correctly.
  const int types[] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // Must be an ASSERT: the loop indexes `types` by the number of cases, so a row added without its
  // number would read past the array.
  ASSERT_EQ(cases.size(), std::size(types));
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].text, cases[i].expected);
    EXPECT_EQ(cases[i].type, types[i]) << cases[i].expected;
    // Searches for the beginning of the secret only, so a shortened copy of it would be found as
    // well.
    EXPECT_EQ(cases[i].text.find("s3cret"), std::string::npos);
  }
}

TEST(EmailRequestsTest, LogTextsOfEveryResponse) {
  // The expected foldersSize/2 counts top-level folders: the path INBOX/Work accounts for one of
  // them and Sent for the other.
  eFolders folders;
  folders.Add("INBOX/Work", 0);
  folders.Add("Sent", 0);
  const auto credentials = std::make_shared<const eTestCredentials>("user@x", "token-xyz");
  // The count 4000000000 is above the largest int32_t, so a detour through a signed 32-bit type
  // would show up in the text. The two content rows use different constructors: eResponseEmail
  // gets a std::string, eResponseEmailContent a literal that goes through the const char*
  // overload.
  const std::vector<Case> cases = {
      Request(std::make_shared<eResponseAuthRequestedURL>(-1, "https://login.example/a"),
              "type/AUTH_REQUESTED_URL, requestId/-1, url/https://login.example/a"),
      Request(std::make_shared<eResponseAuthCompleted>(1, credentials),
              "type/AUTH_COMPLETED, requestId/1, credentials/login/user@x"),
      Request(std::make_shared<eResponseAuthFailed>(2, AUTH_FAIL_BY_USER_CANCEL),
              "type/AUTH_FAILED, requestId/2, failReason/AUTH_FAIL_BY_USER_CANCEL"),
      Request(std::make_shared<eResponseSendEmail>(3, eSendEmailResult::FAIL_PARAMETERS),
              "type/SEND_EMAIL, requestId/3, result/FAIL_PARAMETERS"),
      Request(std::make_shared<eResponseFoldersList>(4, folders, eFoldersListResult::SUCCESS),
              "type/FOLDERS_LIST, requestId/4, foldersSize/2, result/SUCCESS"),
      Request(std::make_shared<eResponseEmailsCount>(5, 4000000000u, eEmailsCountResult::FAIL_BY_TIMEOUT),
              "type/EMAILS_COUNT, requestId/5, count/4000000000, result/FAIL_BY_TIMEOUT"),
      Request(std::make_shared<eResponseEmailsSearch>(
                  6, std::vector<eEmailDesc>{{"1", 0}, {"2", 0}, {"3", 0}},
                  eEmailsSearchResult::PARAMS_INVALID),
              "type/EMAILS_SEARCH, requestId/6, emailDescsSize/3, result/PARAMS_INVALID"),
      Request(std::make_shared<eResponseEmail>(7, SampleHeader(), std::string("body!"),
                                               eEmailResult::SUCCESS),
              std::string("type/EMAIL, requestId/7, header/") + kHeaderText +
                  ", contentSize/5, result/SUCCESS"),
      Request(std::make_shared<eResponseEmailHeader>(8, SampleHeader(),
                                                     eEmailResult::PARAM_EMAIL_ID_INVALID),
              std::string("type/EMAIL_HEADER, requestId/8, header/") + kHeaderText +
                  ", result/PARAM_EMAIL_ID_INVALID"),
      Request(std::make_shared<eResponseEmailContent>(9, "0123456789", eEmailResult::SUCCESS),
              "type/EMAIL_CONTENT, requestId/9, contentSize/10, result/SUCCESS"),
      Request(std::make_shared<eResponseEmailMarkAsReaded>(
                  10, eEmailResult::FAIL_INSUFFICIENT_PERMISION),
              "type/EMAIL_MARK_AS_READ, requestId/10, result/FAIL_INSUFFICIENT_PERMISION"),
      Request(std::make_shared<eResponseContactsList>(11, std::vector<eContact>(2),
                                                      eContactsListResult::FAIL_CONNECT),
              "type/CONTACTS_LIST, requestId/11, contactsSize/2, result/FAIL_CONNECT"),
  };
  // The response numbers start at 1 here, while those of the requests start at 0, so the two enums
  // are not interchangeable as ints.
  const int types[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(cases.size(), std::size(types));
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].text, cases[i].expected);
    EXPECT_EQ(cases[i].type, types[i]) << cases[i].expected;
    EXPECT_EQ(cases[i].text.find("token-xyz"), std::string::npos);
  }
}

// A value without a name must still give a printable text. For instance -99 prints
// UNKNOWN_ENUM_ITEM, whereas INT_MAX has an entry of its own among the eEmailResult names and
// prints INVALID.
TEST(EmailRequestsTest, ResultsOutsideTheirTables) {
  EXPECT_EQ(eResponseSendEmail(1, static_cast<eSendEmailResult>(-99)).ToString(),
            "type/SEND_EMAIL, requestId/1, result/UNKNOWN_ENUM_ITEM");
  EXPECT_EQ(eResponseEmailMarkAsReaded(1, static_cast<eEmailResult>(INT_MAX)).ToString(),
            "type/EMAIL_MARK_AS_READ, requestId/1, result/INVALID");
  EXPECT_EQ(eResponseAuthFailed(-1, static_cast<eAuthFailReason>(11)).ToString(),
            "type/AUTH_FAILED, requestId/-1, failReason/UNKNOWN_ENUM_ITEM");
  EXPECT_EQ(eResponseAuthCompleted(3, nullptr).ToString(),
            "type/AUTH_COMPLETED, requestId/3, credentials/");
}

TEST(EmailRequestsTest, OwnershipOfPayloads) {
  // The start request keeps a clone of the credentials, so the caller may
  // drop its object at once; the completed response keeps the pointer given.
  eTestCredentials::clones_ = 0;
  auto original = std::make_unique<eTestCredentials>("u@x", "pw");
  // Passing the object by reference selects the constructor that clones.
  const eRequestAuthStart request(1, *original);
  original.reset();
  EXPECT_EQ(eTestCredentials::clones_, 1);
  ASSERT_TRUE(request.credentials);
  // The original is already gone, so the secret can come only from the clone. The cast is valid
  // because Clone makes an eTestCredentials.
  EXPECT_EQ(static_cast<const eTestCredentials&>(*request.credentials).secret(), "pw");
  const auto shared = std::make_shared<const eTestCredentials>("u@x", "pw");
  const eResponseAuthCompleted completed(-1, shared);
  EXPECT_EQ(completed.credentials, shared);

  // Requests copy the message; the caller's later changes do not reach them.
  eEmailMessage message;
  message.subject = "before";
  const eRequestSendEmail send(2, message);
  message.subject = "after";
  EXPECT_EQ(send.email.subject, "before");

  // A zero-terminated content of the Gmail and EWS services; null is empty.
  EXPECT_EQ(eResponseEmailContent(1, static_cast<const char*>(nullptr), eEmailResult::SUCCESS)
                .content, "");
  // A literal prefers the const char* overload to a conversion to std::string, so this line goes
  // through the zero-terminated path.
  EXPECT_EQ(eResponseEmail(1, eEmailHeader(), "abc", eEmailResult::SUCCESS).content, "abc");

  // The base credentials clone into a fresh object with an empty log text.
  const iAuthCredentials base;
  const auto copy = base.Clone();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), &base);
  EXPECT_TRUE(copy->IsValid());
  EXPECT_EQ(copy->ToString(), "");
}

}  // namespace
