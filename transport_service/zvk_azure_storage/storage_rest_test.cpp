// The storage REST layer without a service: connection strings, strict
// base64, the SharedKey string to sign and signature, the SAS token form and
// the error-body reader.
#include "zvk_azure_storage/storage_rest.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/setting_scope.h"

namespace xAzure {
namespace {

// Both signatures in the SharedKey test were computed with this key, so changing it invalidates
// them. It must also stay equal to the default of the emulator key setting, because the emulator
// test compares the parsed key with its decoded form.
const char kKey[] =
    "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";

// One connection string with the account fields it must produce. An empty file_endpoint means that
// parsing yields no file endpoint, as with the development storage form.
struct ConnectionCase {
  std::string text;
  bool ok;
  std::string name;
  std::string blob_endpoint;
  std::string file_endpoint;
  bool emulator;
};

TEST(StorageConnectionString, AcceptedForms) {
  const std::string key = kKey;
  // The names mark the accepted length limits: "abc" has 3 characters and
  // "a1b2c3d4e5f6g7h8i9j0k1l2" has 24, while the refusal table holds names of 2 and 25. In the
  // last row a loopback host with another account name does not count as the emulator.
  const std::vector<ConnectionCase> cases = {
      {"DefaultEndpointsProtocol=https;AccountName=myaccount;AccountKey=" + key +
           ";EndpointSuffix=core.windows.net",
       true, "myaccount", "https://myaccount.blob.core.windows.net",
       "https://myaccount.file.core.windows.net", false},
      // Protocol defaults to HTTPS, setting names ignore case, blanks and
      // empty parts are skipped, the key keeps its "=" padding.
      {" accountname = abc ;ACCOUNTKEY=" + key + ";;", true, "abc",
       "https://abc.blob.core.windows.net", "https://abc.file.core.windows.net", false},
      {"DefaultEndpointsProtocol=http;AccountName=a1b2c3d4e5f6g7h8i9j0k1l2;AccountKey=QQ==;"
       "EndpointSuffix=core.chinacloudapi.cn",
       true, "a1b2c3d4e5f6g7h8i9j0k1l2", "http://a1b2c3d4e5f6g7h8i9j0k1l2.blob.core.chinacloudapi.cn",
       "http://a1b2c3d4e5f6g7h8i9j0k1l2.file.core.chinacloudapi.cn", false},
      {"UseDevelopmentStorage=true;", true, "devstoreaccount1",
       "http://127.0.0.1:10000/devstoreaccount1", "", true},
      // Azurite's own form: explicit loopback endpoints make it the emulator.
      {"DefaultEndpointsProtocol=http;AccountName=devstoreaccount1;AccountKey=" + key +
           ";BlobEndpoint=http://127.0.0.1:10000/devstoreaccount1;QueueEndpoint=http://127.0.0.1:"
           "10001/devstoreaccount1;",
       true, "devstoreaccount1", "http://127.0.0.1:10000/devstoreaccount1",
       "http://devstoreaccount1.file.core.windows.net", true},
      // An explicit remote endpoint is used as given (without a final "/"),
      // but it is not the emulator.
      {"AccountName=myaccount;AccountKey=" + key + ";BlobEndpoint=https://blobs.example.com/;"
       "FileEndpoint=https://files.example.com",
       true, "myaccount", "https://blobs.example.com", "https://files.example.com", false},
      {"AccountName=myaccount;AccountKey=" + key +
           ";BlobEndpoint=http://localhost:1234/x;FileEndpoint=https://files.example.com",
       true, "myaccount", "http://localhost:1234/x", "https://files.example.com", false},
  };
  for (const ConnectionCase& c : cases) {
    SCOPED_TRACE(c.text);
    // A new account for each row, so a field that the parser leaves unset can't pass with the
    // previous row's value.
    eStorageAccount account;
    std::string error;
    ASSERT_TRUE(ParseConnectionString(c.text, account, error)) << error;
    EXPECT_EQ(account.name, c.name);
    EXPECT_EQ(account.blob_endpoint, c.blob_endpoint);
    EXPECT_EQ(account.file_endpoint, c.file_endpoint);
    EXPECT_EQ(account.emulator, c.emulator);
    // Only presence is checked here, since the rows carry different keys and one carries none; the
    // emulator test compares the exact bytes.
    EXPECT_FALSE(account.key.empty());
  }
}

TEST(StorageConnectionString, RefusedFormsLeaveTheAccountAndHideTheKey) {
  const std::string key = kKey;
  // Each text is paired with a fragment its error must contain. The match is case-sensitive, so
  // rewording a parser message can break a row. The fragment also proves that the row failed for
  // the intended reason and not at an earlier check.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty"},
      {";;", "empty"},
      {"AccountName=myaccount", "account key"},
      {"AccountKey=" + key, "account name"},
      {"AccountName=MyAccount;AccountKey=" + key, "account name"},
      {"AccountName=ab;AccountKey=" + key, "account name"},
      {"AccountName=a1b2c3d4e5f6g7h8i9j0k1l2m;AccountKey=" + key, "account name"},
      {"AccountName=my-account;AccountKey=" + key, "account name"},
      {"AccountName=myaccount;AccountKey=not*base64!", "base64"},
      {"AccountName=myaccount;AccountKey=QUJ=", "base64"},
      {"AccountName=myaccount;AccountKey=QUJDRA", "base64"},
      {"AccountName=myaccount;AccountKey=", "base64"},
      // A second name or endpoint can't be slipped in after a first one.
      {"AccountName=myaccount;AccountKey=" + key + ";AccountName=other", "twice"},
      {"AccountName=myaccount;AccountKey=" + key + ";BlobEndpoint=https://a.example;"
       "BlobEndpoint=https://evil.example",
       "twice"},
      {"AccountName=myaccount;AccountKey=" + key + ";accountkey=" + key, "twice"},
      {"AccountName=myaccount;AccountKey=" + key + ";Foo=bar", "unsupported"},
      {"AccountName=myaccount;AccountKey=" + key + ";SharedAccessSignature=sv=1", "unsupported"},
      {"AccountName=myaccount;AccountKey=" + key + ";justtext", "name=value"},
      {"DefaultEndpointsProtocol=ftp;AccountName=myaccount;AccountKey=" + key, "Protocol"},
      {"AccountName=myaccount;AccountKey=" + key + ";EndpointSuffix=evil.example/x?", "host"},
      {"AccountName=myaccount;AccountKey=" + key + ";BlobEndpoint=ftp://a.example", "endpoint"},
      {"AccountName=myaccount;AccountKey=" + key + ";BlobEndpoint=https://a.example/?x=1",
       "endpoint"},
      {"AccountName=myaccount;AccountKey=" + key + ";BlobEndpoint=https://u:p@a.example",
       "endpoint"},
      {"AccountName=myaccount;AccountKey=" + key + ";FileEndpoint=not a uri", "endpoint"},
      {"UseDevelopmentStorage=false", "UseDevelopmentStorage"},
      {"UseDevelopmentStorage=true;BlobEndpoint=https://evil.example", "UseDevelopmentStorage"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    eStorageAccount account;
    // A marker for partial writes. In the row with a second AccountName, a valid name has been
    // read before the failure, so a parser that filled the account as it went would leave
    // "myaccount" here. Results may reach the caller's account only once the whole text is
    // accepted.
    account.name = "kept";
    std::string error;
    EXPECT_FALSE(ParseConnectionString(text, account, error));
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    // Many rows contain the full key, so an error that quoted the connection string or the
    // offending part, as with the repeated accountkey, would fail here.
    EXPECT_EQ(error.find(key), std::string::npos);
    EXPECT_EQ(account.name, "kept");
  }
}

TEST(StorageConnectionString, EmulatorAccountComesFromSettings) {
  zvk_testing::SettingScope<std::string> endpoint("zvk_azure_emulatorBlobEndpoint",
                                                  "http://127.0.0.1:4321/devstoreaccount1");
  eStorageAccount account;
  std::string error;
  ASSERT_TRUE(ParseConnectionString("UseDevelopmentStorage=true", account, error)) << error;
  EXPECT_EQ(account.blob_endpoint, "http://127.0.0.1:4321/devstoreaccount1");
  std::string key;
  // The account holds the decoded bytes, not the base64 text, so the constant is decoded before
  // the comparison.
  ASSERT_TRUE(DecodeBase64Strict(kKey, key));
  EXPECT_EQ(account.key, key);

  // The same text parsed a moment ago and now fails with only the setting changed, which shows
  // that the key setting is read and decoded at each parse rather than kept from the first one.
  zvk_testing::SettingScope<std::string> bad_key("zvk_azure_emulatorAccountKey", "no key");
  EXPECT_FALSE(ParseConnectionString("UseDevelopmentStorage=true", account, error));
}

TEST(StorageBase64, StrictDecodingAndRoundTrip) {
  // A null expectation means refusal, and empty input is refused too. Unused trailing bits must be
  // zero: "QR==" ends in the bits 0001 and would otherwise give the same "A" as "QQ==", just as
  // "QUJ=" would give the "AB" of "QUI=". The "-" and "_" of the URL-safe alphabet are refused as
  // well.
  const std::vector<std::pair<std::string, const char*>> cases = {
      {"QQ==", "A"},      {"QUI=", "AB"},  {"QUJD", "ABC"}, {"QUJDRA==", "ABCD"},
      {"", nullptr},      {"QQ", nullptr}, {"QQ=", nullptr}, {"Q===", nullptr},
      {"QR==", nullptr},  {"QUJ=", nullptr}, {"QQ==QUJD", nullptr}, {"QU=D", nullptr},
      {"QUJD\n", nullptr}, {"QU JD", nullptr}, {"QUJ-", nullptr}, {"QUJ_", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // The preset text shows that a refused input leaves the output alone, even when valid groups
    // precede the error, as in "QUJD\n".
    std::string bytes = "untouched";
    const bool ok = DecodeBase64Strict(text, bytes);
    EXPECT_EQ(ok, expected != nullptr);
    EXPECT_EQ(bytes, expected != nullptr ? std::string(expected) : std::string("untouched"));
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // The lengths run 1, 38, 75 and so on up to 223. As 37 leaves remainder 1 when divided by 3,
  // they cycle through two, one and no padding characters. The start is 1 because the strict
  // decoder refuses the empty text.
  for (size_t n = 1; n <= all.size(); n += 37) {
    std::string back;
    ASSERT_TRUE(DecodeBase64Strict(EncodeBase64(all.substr(0, n)), back));
    EXPECT_EQ(back, all.substr(0, n));
  }
}

TEST(StorageEncoding, QueryAndPathEncoding) {
  EXPECT_EQ(EncodeQueryValue("2026-12-27T05:00:00Z"), "2026-12-27T05%3A00%3A00Z");
  // A blank becomes "%20" and not "+", while a literal "+" becomes "%2B", so the two stay
  // distinct. The marks -_.!~*'() pass unchanged.
  EXPECT_EQ(EncodeQueryValue("a+b/c=d,e -_.!~*'()"), "a%2Bb%2Fc%3Dd%2Ce%20-_.!~*'()");
  // Encoding works on bytes: one accented letter in UTF-8 gives two escapes.
  EXPECT_EQ(EncodeQueryValue("\xC3\xA9"), "%C3%A9");
  // Slashes stay as separators, including leading and trailing ones, but "?" and "#" must be
  // escaped or they would end the path.
  EXPECT_EQ(EncodePath("dir/sub dir/a?b#c.txt"), "dir/sub%20dir/a%3Fb%23c.txt");
  EXPECT_EQ(EncodePath("/x/"), "/x/");
}

// The string to sign as the service documents it: verb, the eleven standard
// headers (Content-Length empty when 0), the x-ms- headers lower-cased,
// trimmed and sorted, then "/account" with the encoded path and the query
// parameters by lower-cased name with sorted values. The signatures were
// computed with Python's hmac module from these texts.
TEST(StorageSharedKey, KnownAnswers) {
  eStorageAccount account;
  account.name = "devstoreaccount1";
  ASSERT_TRUE(DecodeBase64Strict(kKey, account.key));

  eSignedRequest put;
  put.method = "PUT";
  // The path is given already encoded and is signed as it stands; encoding it again would turn
  // "%20" into "%2520". It begins with the account name, which is why that name appears twice in
  // the expected text.
  put.path = "/devstoreaccount1/photos/my%20cat.jpg";
  // Query values are given unencoded, and "QUFBQQ==" is signed with its plain "=" signs. The
  // repeated timeout, 30 before 20, must come out as the single line "timeout:20,30".
  put.query = {{"timeout", "30"}, {"Comp", "block"}, {"blockid", "QUFBQQ=="}, {"timeout", "20"}};
  put.headers = {{"X-MS-Version", "2021-08-06"},
                 {"x-ms-date", "Sun, 27 Dec 2026 05:00:00 GMT"},
                 {"Content-Type", "text/plain; charset=UTF-8"},
                 {"x-ms-meta-a", "  one two "},
                 {"x-ms-blob-type", "BlockBlob"},
                 {"User-Agent", "not signed"}};
  put.content_length = 11;
  EXPECT_EQ(SharedKeyStringToSign(account.name, put),
            "PUT\n\n\n11\n\ntext/plain; charset=UTF-8\n\n\n\n\n\n\n"
            "x-ms-blob-type:BlockBlob\nx-ms-date:Sun, 27 Dec 2026 05:00:00 GMT\n"
            "x-ms-meta-a:one two\nx-ms-version:2021-08-06\n"
            "/devstoreaccount1/devstoreaccount1/photos/my%20cat.jpg\n"
            "blockid:QUFBQQ==\ncomp:block\ntimeout:20,30");
  // Checked apart from the text above, so a failure here alone points to the key, the HMAC or the
  // header form.
  EXPECT_EQ(SignSharedKey(account, put),
            "SharedKey devstoreaccount1:+A0Xski5I2oJh1uzuqS96RSR0/u8fWK0mRm/zGUnRDk=");

  // The opposite case: no body and no query. The length slot stays empty, Range fills the last of
  // the eleven header slots, and the text ends at the path without a final newline.
  eSignedRequest get;
  get.method = "GET";
  get.path = "/c/b";
  get.headers = {{"Range", "bytes=0-99"},
                 {"x-ms-version", "2021-08-06"},
                 {"x-ms-date", "Sun, 27 Dec 2026 05:00:00 GMT"}};
  account.name = "myaccount";
  EXPECT_EQ(SharedKeyStringToSign(account.name, get),
            "GET\n\n\n\n\n\n\n\n\n\n\nbytes=0-99\nx-ms-date:Sun, 27 Dec 2026 05:00:00 GMT\n"
            "x-ms-version:2021-08-06\n/myaccount/c/b");
  EXPECT_EQ(SignSharedKey(account, get),
            "SharedKey myaccount:yhmqVsCHXbT0fFhHKUWgBcLrdsQQWlOZVWaq1ey7/hk=");
}

TEST(StorageSas, TokenFormAndProtocol) {
  eStorageAccount account;
  account.name = "myaccount";
  ASSERT_TRUE(DecodeBase64Strict(kKey, account.key));
  eBlobSasFields fields;
  fields.container = "c";
  fields.blob = "b";
  fields.start = 1798349700;  // 2026-12-27T05:35:00Z
  fields.expiry = fields.start + 3600;
  const std::string remote = BuildBlobSas(account, fields);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; it
  // fixes the order of the parameters and leaves the signature value open.
  EXPECT_EQ(remote.rfind("sv=2021-08-06&spr=https&st=2026-12-27T05%3A35%3A00Z&"
                         "se=2026-12-27T06%3A35%3A00Z&sr=b&sp=r&sig=",
                         0),
            0u)
      << remote;
  // For the emulator the token also admits plain HTTP, and the comma in the protocol list is
  // escaped as "%2C".
  account.emulator = true;
  const std::string local = BuildBlobSas(account, fields);
  EXPECT_NE(local.find("&spr=https%2Chttp&"), std::string::npos) << local;
  // All other fields are equal, so differing signatures show that the protocol is part of the
  // signed text and can't be edited in the token afterwards.
  EXPECT_NE(local.substr(local.find("&sig=")), remote.substr(remote.find("&sig=")));
  EXPECT_EQ(IsoTime(0), "1970-01-01T00:00:00Z");

  // The longest validity (2^32-1 minutes) ends in a year the service reads.
  fields.expiry = fields.start + int64_t{4294967295} * 60;
  // The requested span is 257,698,037,700 seconds, over 8,000 years, which would pass the year
  // 9999. The expiry is therefore capped at that year's last second, keeping four digits for the
  // year.
  const std::string longest = BuildBlobSas(account, fields);
  EXPECT_NE(longest.find("&se=9999-12-31T23%3A59%3A59Z&"), std::string::npos) << longest;
}

TEST(StorageErrors, ErrorBodies) {
  struct Case {
    std::string body;
    bool ok;
    std::string code;
    std::string message;
  };
  // Code and Message are each optional, and entities are decoded, but the root must be Error and
  // the document complete. In the unclosed row the Code element is whole, yet nothing of it may be
  // returned.
  const std::vector<Case> cases = {
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><Code>BlobNotFound</Code>"
       "<Message>The specified blob does not exist.\nRequestId:1</Message></Error>",
       true, "BlobNotFound", "The specified blob does not exist.\nRequestId:1"},
      {"<Error><Code>A&amp;B</Code></Error>", true, "A&B", ""},
      {"<Error><Message>only text</Message></Error>", true, "", "only text"},
      {"<Other><Code>X</Code></Other>", false, "", ""},
      {"<Error><Code>X</Code>", false, "", ""},
      {"not xml at all", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::string code;
    std::string message;
    EXPECT_EQ(ParseStorageError(c.body, code, message), c.ok);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message, c.message);
  }
  // The body below has 40 characters, over this cap of 16. It is well formed and would be accepted
  // without the cap, so the refusal comes from its size.
  zvk_testing::SettingScope<int> cap("zvk_azure_errorBodyMaxSize", 16);
  std::string code;
  std::string message;
  EXPECT_FALSE(ParseStorageError("<Error><Code>BlobNotFound</Code></Error>", code, message));
  EXPECT_TRUE(code.empty());
}

}  // namespace
}  // namespace xAzure
