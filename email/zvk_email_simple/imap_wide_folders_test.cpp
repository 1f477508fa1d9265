// A mailbox of a hundred thousand folders on one level, listed through the
// IMAP transport from Dovecot on loopback (testing/mail_servers.sh): every
// folder reaches the tree, once, under its decoded name.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "zvk_email_base/email_settings.h"
#include "zvk_email_simple/imap_transport.h"
#include "testing/mail_servers.h"
#include "testing/mail_timeouts.h"
#include "testing/mbox_folders.h"
#include "testing/setting_scope.h"

namespace xEmailSimple {
namespace {

constexpr int kFolders = 100000;

// The folder's name as the host sees it, and as it sits on disk (Dovecot
// keeps mailbox names in modified UTF-7): every thousandth one is not ASCII.
std::string FolderName(int i, bool on_disk) {
  char number[16];
  std::snprintf(number, sizeof number, "%06d", i);
  if (i % 1000 == 7) return std::string(on_disk ? "Ordner &APw-" : "Ordner ü") + number;
  return std::string("f") + number;
}

TEST(ImapWideFolders, AHundredThousandSubFoldersAreAllListed) {
  // A server of its own: the folders would slow every listing of the shared
  // one. Its folders are mbox files without a list index, so that Dovecot
  // lists folders made behind its back without opening each.
  zvk_testing::MailServers servers;
  servers.SetLayout("mbox");
  static_cast<void>(servers.Start());  // Error() tells why not
  ZVK_REQUIRE_MAIL_SERVERS(servers);
  zvk_testing::eLongMailTimeouts mail_timeouts;
  zvk_testing::SettingScope<std::string> ca(g_transportCaFile, servers.cert_file());

  // The folders (empty mbox files), made before Dovecot first reads the
  // mailbox.
  ASSERT_EQ(zvk_testing::MakeMboxFolders(servers, "Big", kFolders,
                                         [](int i) { return FolderName(i, true); }),
            "");

  eIMAPTransport transport;
  eAuthCredentials credentials;
  credentials.server = "127.0.0.1";
  credentials.encryption = xEmail::ENCRYPTION_TLS;
  credentials.port = static_cast<uint16_t>(servers.imaps_port());
  credentials.login = servers.address();
  credentials.password = servers.password();
  ASSERT_TRUE(transport.eTransport::Init(credentials));
  eTransferResult result;
  ASSERT_EQ(transport.Init(result), SUCCESS) << result.text;

  xEmail::eFolders folders;
  ASSERT_EQ(transport.FoldersList("", folders, result), xEmail::eFoldersListResult::SUCCESS)
      << result.text;
  EXPECT_NE(folders.FindByPath("INBOX"), nullptr);
  const auto wide = folders.FindByPath("Big");
  ASSERT_NE(wide, nullptr);
  // Every folder once: as many children as folders, each found by its path
  // and its parent link pointing back.
  EXPECT_EQ(wide->children.size(), static_cast<size_t>(kFolders));
  std::set<std::string> names;
  for (const auto& child : wide->children) names.insert(child->name);
  EXPECT_EQ(names.size(), static_cast<size_t>(kFolders));
  int missing = 0;
  for (int i = 0; i < kFolders; ++i) {
    const auto folder = folders.FindByPath("Big/" + FolderName(i, false));
    if (folder == nullptr || folder->parent.lock() != wide) ++missing;
  }
  EXPECT_EQ(missing, 0);

  // The folders are reachable by the paths the tree gives them.
  for (const int i : {7, kFolders - 1}) {
    const auto folder = folders.FindByPath("Big/" + FolderName(i, false));
    ASSERT_NE(folder, nullptr);
    uint32_t count = 7;
    EXPECT_EQ(transport.EmailsCount(folder->FullPath(), count, result),
              xEmail::eEmailsCountResult::SUCCESS)
        << folder->FullPath() << ": " << result.text;
    EXPECT_EQ(count, 0u);
  }
}

}  // namespace
}  // namespace xEmailSimple
