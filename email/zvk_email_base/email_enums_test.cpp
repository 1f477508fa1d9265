/*
 * Checks the name tables of the mail enumerations against lists written out a second time by hand.
 * Each test hands its expected pairs to ExpectTable, which formats every value and compares the
 * table's size; the result enumerations get their five shared pairs from Common. A changed number,
 * a renamed entry or an added one therefore fails here until the expectation is changed as well.
 * Values outside a table are tried separately at the end of some tests.
 */
#include "zvk_email_base/email_enums.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "zvk_base/format.h"

namespace {

// The value is a plain int, so one type serves both the scoped and the unscoped enumerations;
// ExpectTable casts it back.
struct Entry {
  int value;
  const char* name;
};

// Every entry of the enumeration's table prints as its name, and the table
// holds nothing else.
template <class E>
void ExpectTable(const std::vector<Entry>& expected) {
  // The same assertions run for every enumeration, so the type name in the trace is what tells
  // which table failed.
  SCOPED_TRACE(typeid(E).name());
  const auto& table = xEnumWithNames::eDef<E>::Get();
  // The size check catches entries that the loop below cannot see: with distinct expected values
  // that all print correctly, an equal size leaves no room for an extra pair.
  EXPECT_EQ(table.Entries().size(), expected.size());
  for (const Entry& entry : expected) {
    // Streaming the number adds it to the failure message, which would otherwise show just the two
    // names.
    EXPECT_EQ((format("%1%") % static_cast<E>(entry.value)).str(), entry.name) << entry.value;
  }
  // INT_MAX stands in none of the expected lists, so "INVALID" is answered in addition to the
  // table and does not count towards its size.
  EXPECT_EQ((format("%1%") % static_cast<E>(INT_MAX)).str(), "INVALID");
}

// Written out here, not shared with the macro in email_enums.cpp, so an accidental change to the
// macro makes the result checks fail.
const std::vector<Entry> kCommonFailures = {{0, "SUCCESS"},
                                            {-1, "FAIL_UNAUTHORIZED"},
                                            {-2, "FAIL_INSUFFICIENT_PERMISION"},
                                            {-3, "FAIL_BY_SERVICE"},
                                            {-4, "FAIL_CONNECT"}};

// Appends to a copy, which leaves the shared list as it is for the next call. Two extra pairs, as
// for eFoldersListResult, give seven expected entries.
std::vector<Entry> Common(std::vector<Entry> more) {
  std::vector<Entry> all = kCommonFailures;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

TEST(EmailEnumsTest, ServiceTypesAndAuthFailReasons) {
  ExpectTable<xEmail::eServiceType>({{0, "SMTP_IMAP"}, {1, "GSUITE"}, {2, "MS_GRAPH"}, {3, "EWS"}});
  ExpectTable<xEmail::eAuthFailReason>({{0, "AUTH_FAIL_BY_TIMEOUT"},
                                        {1, "AUTH_FAIL_BY_INVALID_CREDENTIALS"},
                                        {2, "AUTH_FAIL_BY_CONNECTION_ERROR"},
                                        {3, "AUTH_FAIL_BY_IRRELEVANT_STATE"},
                                        {4, "AUTH_FAIL_BY_USER_CANCEL"},
                                        {5, "AUTH_FAIL_BY_INVALID_SCOPE"},
                                        {6, "AUTH_FAIL_BY_EMAIL_MISMATCH"},
                                        {7, "AUTH_FAIL_BY_INVALID_CONFIG"},
                                        {8, "AUTH_FAIL_BY_WRONG_HOST"},
                                        {9, "AUTH_FAIL_BY_SERVICE_LOGIN_DENIED"},
                                        {10, "AUTH_FAIL_BY_SERVICE"}});
  // Printf mode gives the number, positional mode the name.
  EXPECT_EQ((format("%d/%s") % xEmail::MS_GRAPH % xEmail::MS_GRAPH).str(), "2/MS_GRAPH");
  EXPECT_EQ((format("%1%") % static_cast<xEmail::eServiceType>(4)).str(), "UNKNOWN_ENUM_ITEM");
}

TEST(EmailEnumsTest, RequestAndResponseTypes) {
  ExpectTable<xEmail::eRequestType>({{0, "AUTH_START"},
                                     {1, "AUTH_WITH_CODE"},
                                     {2, "AUTH_CANCEL"},
                                     {3, "SEND_EMAIL"},
                                     {4, "FOLDERS_LIST"},
                                     {5, "EMAILS_COUNT"},
                                     {6, "EMAILS_SEARCH"},
                                     {7, "EMAIL"},
                                     {8, "EMAIL_HEADER"},
                                     {9, "EMAIL_CONTENT"},
                                     {10, "EMAIL_MARK_AS_READ"},
                                     {11, "CONTACTS_LIST"}});
  // Thirteen entries against twelve for the requests: signing in has four responses but three
  // requests, which shifts every later number by one.
  ExpectTable<xEmail::eResponseType>({{0, "AUTH_STARTED"},
                                      {1, "AUTH_REQUESTED_URL"},
                                      {2, "AUTH_COMPLETED"},
                                      {3, "AUTH_FAILED"},
                                      {4, "SEND_EMAIL"},
                                      {5, "FOLDERS_LIST"},
                                      {6, "EMAILS_COUNT"},
                                      {7, "EMAILS_SEARCH"},
                                      {8, "EMAIL"},
                                      {9, "EMAIL_HEADER"},
                                      {10, "EMAIL_CONTENT"},
                                      {11, "EMAIL_MARK_AS_READ"},
                                      {12, "CONTACTS_LIST"}});
}

// Each call lists just the failures from -5 downward, the part in which the operations differ; the
// timeout is the last entry of each, anywhere from -5 to -9.
TEST(EmailEnumsTest, ResultsOfEveryOperation) {
  ExpectTable<xEmail::eFoldersListResult>(
      Common({{-5, "PARAM_FOLDER_INVALID"}, {-6, "FAIL_BY_TIMEOUT"}}));
  ExpectTable<xEmail::eEmailsCountResult>(
      Common({{-5, "PARAM_FOLDER_INVALID"}, {-6, "FAIL_BY_TIMEOUT"}}));
  ExpectTable<xEmail::eEmailsSearchResult>(Common({{-5, "PARAM_FOLDER_INVALID"},
                                                   {-6, "PARAM_RANGE_INVALID"},
                                                   {-7, "PARAMS_INVALID"},
                                                   {-8, "SERVER_NOT_SUPPORT_PARAMS"},
                                                   {-9, "FAIL_BY_TIMEOUT"}}));
  ExpectTable<xEmail::eEmailResult>(Common(
      {{-5, "PARAM_FOLDER_INVALID"}, {-6, "PARAM_EMAIL_ID_INVALID"}, {-7, "FAIL_BY_TIMEOUT"}}));
  ExpectTable<xEmail::eSendEmailResult>(
      Common({{-5, "FAIL_PARAMETERS"}, {-6, "FAIL_BY_TIMEOUT"}}));
  ExpectTable<xEmail::eContactsListResult>(Common({{-5, "FAIL_BY_TIMEOUT"}}));
  // A value outside its table.
  EXPECT_EQ((format("%1%") % static_cast<xEmail::eContactsListResult>(-6)).str(),
            "UNKNOWN_ENUM_ITEM");
  // Failures are negative and success is 0, so a positive number has no name in a result table.
  EXPECT_EQ((format("%1%") % static_cast<xEmail::eEmailResult>(1)).str(), "UNKNOWN_ENUM_ITEM");
}

}  // namespace
