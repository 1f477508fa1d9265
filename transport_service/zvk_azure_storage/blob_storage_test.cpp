// The blob storage client against the Azurite emulator on loopback, its SAS
// tokens against the ones @azure/storage-blob computes under Node, and its
// set-up failures without any service.
#include "zvk_azure_storage/internal/blob_storage.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/utf16.h"
#include "zvk_azure_storage/storage_rest.h"
#include "testing/azurite.h"
#include "testing/console_capture.h"
#include "testing/setting_scope.h"
#include "testing/tcp_states.h"
#include "testing/temp_dir.h"
#include "testing/wait_until.h"

namespace xAzure {
namespace {

using zvk_testing::Azurite;

// The fixture tests drive storage_, the object under test, against the emulator, while client_
// prepares blobs and checks results through the REST layer directly. The set-up tests need no
// running service, because URIs, tokens and refusals are all worked out locally. A captured
// console counts warnings, since each failed operation has to write exactly one. W and N convert
// between the tests' UTF-8 strings and the wide strings of the interface.
std::wstring W(const std::string& text) { return platform::Utf8ToWide(text); }
std::string N(const std::wstring& text) { return platform::WideToUtf8(text); }

// The value of one parameter of a token ("st", "se", …), still encoded.
std::string TokenField(const std::string& token, const std::string& name) {
  // The added ampersand lets the first parameter be found like the others. Searching for "&sp="
  // with both delimiters also keeps "sp" from matching "spr".
  const std::string amp = "&" + token;
  const size_t at = amp.find("&" + name + "=");
  if (at == std::string::npos) return std::string();
  // Skips the name and the two delimiters: for "st" at position 0 the value begins at 4.
  const size_t begin = at + name.size() + 2;
  // The last parameter has no ampersand after it; npos then takes the rest of the token.
  const size_t end = amp.find('&', begin);
  return amp.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

int64_t ParseEncodedIso(const std::string& text) {
  // "YYYY-MM-DDTHH%3AMM%3ASSZ"
  std::tm tm{};
  // Colons are percent-encoded in a token, so the format matches a literal "%3A". Anything short
  // of six numbers gives -1, which includes the empty text TokenField returns for a missing
  // parameter.
  if (sscanf(text.c_str(), "%4d-%2d-%2dT%2d%%3A%2d%%3A%2dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
             &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6) {
    return -1;
  }
  // std::tm counts years from 1900 and months from 0: December 2026 becomes 126 and 11.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC, so the result compares directly with std::time whatever the
  // local time zone.
  return static_cast<int64_t>(timegm(&tm));
}

// A plain GET or PUT of a URI with cpprestsdk, unsigned: what a holder of a
// SAS link can do with it.
web::http::http_response Plain(const web::http::method& method, const std::string& uri,
                               const std::string& body = std::string()) {
  // The client gets only scheme, host and port; path and query go into the request, so the link is
  // sent as it was encoded.
  web::http::client::http_client client(web::uri(uri).authority());
  web::http::http_request request(method);
  request.set_request_uri(web::uri(uri).resource());
  if (method == web::http::methods::PUT) {
    // The service demands this header for a blob upload. With it, a refusal of the PUT comes from
    // the token and not from an incomplete request.
    request.headers()["x-ms-blob-type"] = "BlockBlob";
    request.set_body(std::vector<unsigned char>(body.begin(), body.end()));
  }
  web::http::http_response response = client.request(request).get();
  // Waits for the whole body, which is still arriving through `client` when the headers are in;
  // `client` is destroyed on return.
  response.content_ready().wait();  // before the client goes
  return response;
}

class BlobStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZVK_REQUIRE_AZURITE(azurite_);
    ASSERT_TRUE(storage_.InitByConnectionString(W(azurite_.ConnectionString())));
    std::string error;
    // Parses the same string again to get an account and a client that do not depend on storage_.
    ASSERT_TRUE(ParseConnectionString(azurite_.ConnectionString(), account_, error)) << error;
    client_ = std::make_unique<eStorageClient>(account_);
    // Unique per test and per process: the third test in process 4711 uses "c3-4711", so runs
    // sharing one emulator do not collide.
    container_ = "c" + std::to_string(++containers_) + "-" + std::to_string(getpid());
    client_->CreateContainer(container_);
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, and client_ is then still null.
    if (client_) client_->DeleteContainer(container_);
    storage_.Done();
  }

  Azurite& azurite_ = Azurite::Shared();
  eBlobStorage storage_;
  eStorageAccount account_;
  std::unique_ptr<eStorageClient> client_;
  std::string container_;
  static inline int containers_ = 0;
};

TEST_F(BlobStorageTest, ExistsUploadDeleteAndRefusedDelete) {
  // The second name brings slashes, a space, non-ASCII letters and characters with a meaning in
  // URLs, all of which must survive the encoding.
  for (const std::string blob : {"plain.txt", "dir/sub dir/ü ñ+&=?.bin"}) {
    SCOPED_TRACE(blob);
    zvk_testing::ConsoleCapture console;
    // Starts as the opposite of the expected answer, so a call that returned true without writing
    // it would be noticed.
    bool answer = true;
    ASSERT_TRUE(storage_.BlobExists(W(container_), W(blob), answer));
    EXPECT_FALSE(answer);

    client_->PutBlockBlob(container_, blob, "hello blob");
    ASSERT_TRUE(storage_.BlobExists(W(container_), W(blob), answer));
    EXPECT_TRUE(answer);
    EXPECT_TRUE(storage_.DeleteBlob(W(container_), W(blob)));
    ASSERT_TRUE(storage_.BlobExists(W(container_), W(blob), answer));
    EXPECT_FALSE(answer);
    // Asking for a blob that does not exist is an ordinary answer, so the whole cycle up to here
    // must write no warning.
    EXPECT_TRUE(console.lines().empty()) << console.FileText();

    // Deleting it again: the service refuses, one warning with its code.
    EXPECT_FALSE(storage_.DeleteBlob(W(container_), W(blob)));
    ASSERT_EQ(console.lines().size(), 1u) << console.FileText();
    EXPECT_EQ(console.Count("Azure Storage exception: "), 1);
    EXPECT_EQ(console.Count(" Error code: BlobNotFound."), 1) << console.FileText();
    EXPECT_EQ(console.Count(" Extended error: The specified blob does not exist."), 1)
        << console.FileText();
    // The warning names the source file of the operation, which Guarded passes as its location.
    EXPECT_EQ(console.Count("blob_storage"), 1) << console.FileText();
  }

  // A missing container: the blob does not exist either.
  bool answer = true;
  ASSERT_TRUE(storage_.BlobExists(L"nosuchcontainer", L"x", answer));
  EXPECT_FALSE(answer);
}

TEST_F(BlobStorageTest, SasLinkReadsButCannotWrite) {
  const std::string blob = "shared/report 1.txt";
  client_->PutBlockBlob(container_, blob, "readable");
  const std::string link = N(storage_.GetBlobSASUri(W(container_), W(blob), 10));
  ASSERT_FALSE(link.empty());
  // rfind with position 0 tests for a prefix. The space becomes %20 while the slash stays a path
  // separator.
  EXPECT_EQ(link.rfind(azurite_.BlobEndpoint() + "/" + container_ + "/shared/report%201.txt?", 0),
            0u)
      << link;

  web::http::http_response got = Plain(web::http::methods::GET, link);
  EXPECT_EQ(got.status_code(), 200);
  const std::vector<unsigned char> body = got.extract_vector().get();
  EXPECT_EQ(std::string(body.begin(), body.end()), "readable");

  // The signature is valid, but the token grants only reading, so the service answers 403 to a
  // write with the same link.
  EXPECT_EQ(Plain(web::http::methods::PUT, link, "overwritten").status_code(), 403);
  // Without the token, or with a token of another blob, nothing is read.
  EXPECT_NE(Plain(web::http::methods::GET, link.substr(0, link.find('?'))).status_code(), 200);
  // The blob's name is part of what is signed. A token made for "other" and put behind this blob's
  // path therefore fails the signature check.
  const std::string other = N(storage_.GetBlobSAS(W(container_), L"other", 10));
  EXPECT_EQ(Plain(web::http::methods::GET, link.substr(0, link.find('?') + 1) + other).status_code(),
            403);

  // The blob was not changed by the refused PUT.
  got = Plain(web::http::methods::GET, link);
  const std::vector<unsigned char> again = got.extract_vector().get();
  EXPECT_EQ(std::string(again.begin(), again.end()), "readable");
}

TEST_F(BlobStorageTest, WrongKeyIsRefusedWithTheServiceCode) {
  eBlobStorage wrong;
  std::string connection = azurite_.ConnectionString();
  // 11 is the length of "AccountKey=", so this is where the key itself begins.
  const size_t key_at = connection.find("AccountKey=") + 11;
  // Four characters are exchanged for four others of the base64 alphabet. The key still decodes,
  // set-up succeeds, and only the service can notice the wrong signature.
  connection.replace(key_at, 4, "AAAA");
  ASSERT_TRUE(wrong.InitByConnectionString(W(connection)));
  zvk_testing::ConsoleCapture console;
  EXPECT_FALSE(wrong.DeleteBlob(W(container_), L"x"));
  ASSERT_EQ(console.lines().size(), 1u) << console.FileText();
  EXPECT_EQ(console.Count("Error code: AuthorizationFailure."), 1) << console.FileText();
  wrong.Done();
}

// Azurite (Node) closes a kept connection after 5 s idle; cpprestsdk keeps
// it in its pool for 30 s or more. A PUT with a body, a blob DELETE, a
// container create and a container DELETE, each by a client whose kept
// connection the emulator has closed, meet that connection first and
// succeed on a new one. The test waits for the emulator's close (its 5 s),
// once for all four.
TEST_F(BlobStorageTest, ChangesAfterTheEmulatorClosedAnIdleConnectionSucceed) {
  zvk_testing::SettingScope<int> retries(g_retryCount, 0);  // only the resend may help
  // One client per operation: with a shared one, the first change would open a new connection and
  // the other three would never meet a closed one.
  eStorageClient put(account_);
  eStorageClient remove(account_);
  eStorageClient create(account_);
  eStorageClient remove_container(account_);
  const std::string other = container_ + "-new";
  const std::string old = container_ + "-old";
  // Each of the four clients makes one request here, which leaves it with a kept connection. The
  // last one also creates the container it will delete.
  put.PutBlockBlob(container_, "before", "old bytes");
  ASSERT_TRUE(remove.BlobExists(container_, "before"));
  ASSERT_FALSE(create.BlobExists(other, "any"));
  remove_container.CreateContainer(old);
  // Watches the socket states instead of sleeping for a fixed time, and gives up at the limit if
  // the emulator keeps a connection open.
  ASSERT_TRUE(zvk_testing::WaitUntil(
      [&] { return zvk_testing::ClientSocketsTo(azurite_.blob_port()).AllClosedByServer(); },
      60.0))
      << "the emulator kept its idle connections";
  EXPECT_NO_THROW(put.PutBlockBlob(container_, "after", "new bytes"));
  EXPECT_NO_THROW(remove.DeleteBlob(container_, "before"));
  EXPECT_NO_THROW(create.CreateContainer(other));
  EXPECT_NO_THROW(remove_container.DeleteContainer(old));
  // Checked through the fixture's client: each of the four changes must have taken effect at the
  // service, not merely have returned without an exception.
  EXPECT_TRUE(client_->BlobExists(container_, "after"));
  EXPECT_FALSE(client_->BlobExists(container_, "before"));
  EXPECT_NO_THROW(client_->PutBlockBlob(other, "in the new container", "x"));
  EXPECT_THROW(client_->PutBlockBlob(old, "in the deleted container", "x"), eStorageException);
  // TearDown removes only container_, so this one is deleted here; `old` is already gone.
  client_->DeleteContainer(other);
}

// The token equals the one of @azure/storage-blob for the same account,
// names, times and protocol.
TEST_F(BlobStorageTest, SasEqualsTheStorageSdk) {
  // Arguments start at index 2 of process.argv, after the Node program and the script. Date takes
  // milliseconds, hence the factor of 1000.
  const std::string script = R"JS(
const { generateBlobSASQueryParameters, BlobSASPermissions, StorageSharedKeyCredential } =
    require("@azure/storage-blob");
const [name, key, container, blob, start, expiry, protocol, version] = process.argv.slice(2);
const token = generateBlobSASQueryParameters({
  containerName: container, blobName: blob, permissions: BlobSASPermissions.parse("r"),
  startsOn: new Date(Number(start) * 1000), expiresOn: new Date(Number(expiry) * 1000),
  protocol: protocol, version: version,
}, new StorageSharedKeyCredential(name, key)).toString();
process.stdout.write(token);
)JS";
  struct Case {
    std::string account;
    bool emulator;
    std::string blob;
    int64_t start;
    int64_t expiry;
  };
  // A one-hour window with a simple name, a window of zero length with a name that needs encoding,
  // and an ordinary account from the start of 2000 to the last second of 2099.
  const std::vector<Case> cases = {
      {"devstoreaccount1", true, "a.txt", 1798349700, 1798353300},
      {"devstoreaccount1", true, "dir/sub dir/ü+&=.bin", 1798349700, 1798349700},
      {"myaccount", false, "plain", 946684800, 4102444799},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account + " " + c.blob);
    eStorageAccount account;
    account.name = c.account;
    account.emulator = c.emulator;
    // The emulator's key serves for "myaccount" too: both sides sign locally with the same key, so
    // no such account has to exist.
    ASSERT_TRUE(DecodeBase64Strict(Azurite::kAccountKey, account.key));
    eBlobSasFields fields;
    fields.container = container_;
    fields.blob = c.blob;
    fields.start = c.start;
    fields.expiry = c.expiry;
    const std::string ours = BuildBlobSas(account, fields);
    using zvk_testing::ShellQuote;
    // The protocol has to follow account.emulator as BuildBlobSas does, because it is part of the
    // signed text; a different value would change the signature.
    const zvk_testing::CommandResult sdk = azurite_.RunNode(
        script, ShellQuote(c.account) + " " + ShellQuote(Azurite::kAccountKey) + " " +
                    ShellQuote(container_) + " " + ShellQuote(c.blob) + " " +
                    std::to_string(c.start) + " " + std::to_string(c.expiry) + " " +
                    (c.emulator ? "https,http" : "https") + " " + kStorageVersion);
    ASSERT_EQ(sdk.status, 0) << sdk.output;
    // Compares the whole text, so the order of parameters and their encoding must agree as well as
    // the signature.
    EXPECT_EQ(ours, sdk.output);
  }
}

TEST_F(BlobStorageTest, TokenTimesAndUriWithoutRequest) {
  // With 0 minutes the expiry is the time of the call itself, so it must lie between the two clock
  // readings around it.
  const int64_t before = std::time(nullptr);
  const std::string token = N(storage_.GetBlobSAS(W(container_), L"missing", 0));
  const int64_t after = std::time(nullptr);
  const int64_t start = ParseEncodedIso(TokenField(token, "st"));
  const int64_t expiry = ParseEncodedIso(TokenField(token, "se"));
  EXPECT_GE(expiry, before);
  EXPECT_LE(expiry, after);
  EXPECT_GE(expiry - start, 300);
  EXPECT_LE(expiry - start, 301);
  // Read permission on a single blob. TokenField does not decode, so the comma between the
  // protocols below is still %2C.
  EXPECT_EQ(TokenField(token, "sp"), "r");
  EXPECT_EQ(TokenField(token, "sr"), "b");
  EXPECT_EQ(TokenField(token, "spr"), "https%2Chttp");

  // No blob of this name exists: the URI is put together without asking the service.
  const std::wstring uri = storage_.GetBlobUri(W(container_), L"missing");
  EXPECT_EQ(N(uri), azurite_.BlobEndpoint() + "/" + container_ + "/missing");
  const std::string link = N(storage_.GetBlobSASUri(W(container_), L"missing", 60));
  ASSERT_EQ(link.rfind(N(uri) + "?sv=", 0), 0u) << link;
  // Drops the URI and the question mark, leaving a bare token for TokenField.
  const std::string linked = link.substr(N(uri).size() + 1);
  // Only the parameters that do not depend on time are compared; the two tokens were made for 0
  // and 60 minutes, so their times and signatures differ.
  for (const char* field : {"sv", "spr", "sr", "sp"}) {
    EXPECT_EQ(TokenField(linked, field), TokenField(token, field)) << field;
  }
  EXPECT_EQ(ParseEncodedIso(TokenField(linked, "se")) - ParseEncodedIso(TokenField(linked, "st")),
            ParseEncodedIso(TokenField(token, "se")) - start + 3600);
}

TEST(BlobStorageSetUp, RefusedSetUpKeepsTheClientAndSendsNothing) {
  // A loopback listener as the endpoint: nothing may connect to it.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The port stays 0, so the system picks a free one; getsockname below reads back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t size = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size), 0);
  // Makes the accept at the end return at once when nobody has connected, instead of blocking the
  // test.
  fcntl(listener, F_SETFL, O_NONBLOCK);
  const std::string endpoint =
      "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/devstoreaccount1";

  eBlobStorage storage;
  // A valid client goes in first, so each refusal below can be shown to leave it in place.
  ASSERT_TRUE(storage.Init(L"myaccount", W(Azurite::kAccountKey)));
  const std::wstring first_uri = storage.GetBlobUri(L"c", L"b");
  EXPECT_EQ(N(first_uri), "https://myaccount.blob.core.windows.net/c/b");
  // The closing ampersand matters: it keeps this from matching the emulator's value, which starts
  // with "https" as well.
  EXPECT_NE(N(storage.GetBlobSAS(L"c", L"b", 5)).find("&spr=https&"), std::string::npos);

  // Three reasons for refusal: a key that is not base64, an endpoint given twice, and a value
  // other than true for the emulator switch.
  const std::vector<std::wstring> refused = {
      W("DefaultEndpointsProtocol=http;AccountName=devstoreaccount1;AccountKey=not*base64;"
        "BlobEndpoint=" + endpoint),
      W("AccountName=devstoreaccount1;AccountKey=" + std::string(Azurite::kAccountKey) +
        ";BlobEndpoint=" + endpoint + ";BlobEndpoint=" + endpoint),
      L"UseDevelopmentStorage=yes",
  };
  for (const std::wstring& text : refused) {
    SCOPED_TRACE(N(text));
    zvk_testing::ConsoleCapture console;
    EXPECT_FALSE(storage.InitByConnectionString(text));
    ASSERT_EQ(console.lines().size(), 1u) << console.FileText();
    EXPECT_EQ(console.Count("Azure Storage exception: "), 1);
    // The warning describes the problem but must not copy the account key into the log.
    EXPECT_EQ(console.Count(Azurite::kAccountKey), 0);
    EXPECT_EQ(storage.GetBlobUri(L"c", L"b"), first_uri);  // the previous client stays
  }

  // A name or key that would add settings to the formatted string is
  // refused before it is formatted.
  const std::vector<std::pair<std::wstring, std::wstring>> bad_accounts = {
      {L"myaccount;BlobEndpoint=" + W(endpoint), W(Azurite::kAccountKey)},
      {L"myaccount;FileEndpoint=https://evil.example", W(Azurite::kAccountKey)},
      {L"MyAccount", W(Azurite::kAccountKey)},
      {L"myaccount", W(std::string(Azurite::kAccountKey) + ";BlobEndpoint=" + endpoint)},
      {L"myaccount", L"not base64"},
  };
  // Covers extra settings smuggled in through the name and through the key, a name with capitals,
  // and a key that does not decode.
  for (const auto& [name, key] : bad_accounts) {
    SCOPED_TRACE(N(name) + " / " + N(key));
    zvk_testing::ConsoleCapture console;
    EXPECT_FALSE(storage.Init(name, key));
    // One line shows that Init stopped at its own check; going on to InitByConnectionString could
    // have added a second warning.
    ASSERT_EQ(console.lines().size(), 1u) << console.FileText();
    EXPECT_EQ(console.Count("Azure Storage exception: "), 1);
    EXPECT_EQ(storage.GetBlobUri(L"c", L"b"), first_uri);
  }

  // After Done every operation fails with one warning and sends nothing.
  storage.Done();
  zvk_testing::ConsoleCapture console;
  bool answer = true;
  EXPECT_FALSE(storage.BlobExists(L"c", L"b", answer));
  // Still the starting value, because BlobExists assigns it only when the request succeeds.
  EXPECT_TRUE(answer);
  EXPECT_FALSE(storage.DeleteBlob(L"c", L"b"));
  EXPECT_TRUE(storage.GetBlobUri(L"c", L"b").empty());
  EXPECT_TRUE(storage.GetBlobSAS(L"c", L"b", 5).empty());
  EXPECT_TRUE(storage.GetBlobSASUri(L"c", L"b", 5).empty());
  // Five calls, five warnings: GetBlobSASUri stops after GetBlobUri fails and does not try for a
  // token.
  EXPECT_EQ(console.Count("Azure Storage exception: "), 5) << console.FileText();

  // The system completes connections into the listen queue even before accept is called, so an
  // earlier attempt would be found here; a negative result means there was none.
  EXPECT_LT(accept(listener, nullptr, nullptr), 0);
  close(listener);
}

TEST(BlobStorageSetUp, LocalEmulatorAccount) {
  eBlobStorage storage;
  ASSERT_TRUE(storage.InitLocalEmulator());
  // For the emulator the account name is the first part of the path, whereas the ordinary account
  // above has it in the host name.
  EXPECT_EQ(N(storage.GetBlobUri(L"c", L"dir/b")), "http://127.0.0.1:10000/devstoreaccount1/c/dir/b");
  // The emulator's endpoint is plain http, so its tokens must allow http besides https.
  EXPECT_NE(N(storage.GetBlobSAS(L"c", L"b", 1)).find("&spr=https%2Chttp&"), std::string::npos);
  storage.Done();
}

}  // namespace
}  // namespace xAzure
