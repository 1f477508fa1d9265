// Very many folders made straight on disk for a test Dovecot started with the
// mbox layout (MailServers::SetLayout("mbox"), see mail_servers.sh): under the
// user's ~/mail a folder is a file and a level a directory. That layout keeps
// no list index, so Dovecot lists folders made behind its back without opening
// each of them (a hundred thousand in under a second):
//
//   zvk_testing::MailServers servers;
//   servers.SetLayout("mbox");
//   ASSERT_TRUE(servers.Start());
//   ASSERT_EQ(zvk_testing::MakeMboxFolders(servers, "Wide", 100000,
//                                          [](int i) { return "f" + std::to_string(i); }),
//             "");
//   // LIST "" * now shows Wide and Wide/f0 ... Wide/f99999.
//
// Header only, like testing/mail_servers.h.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "testing/mail_servers.h"

namespace zvk_testing {

// Makes the folder `parent` (one level, new) under the user's ~/mail with
// `count` empty folders in it, named name(0) ... name(count - 1) as they sit
// on disk (Dovecot keeps mailbox names in modified UTF-7). Everything is owned
// like the user's home, as Dovecot's unprivileged process must read and write
// it. Empty when done; otherwise what failed.
inline std::string MakeMboxFolders(const MailServers& servers, const std::string& parent,
                                   int count, const std::function<std::string(int)>& name) {
  const auto failed = [](const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
  };
  const std::string home = servers.folder() + "/home/" + servers.user();
  struct stat owner {};
  if (stat(home.c_str(), &owner) != 0) return failed("stat", home);
  // ~/mail is made by the first call (or by Dovecot at a log-in); the parent
  // is always new.
  const std::string mail = home + "/mail";
  if (mkdir(mail.c_str(), 0700) == 0) {
    if (chown(mail.c_str(), owner.st_uid, owner.st_gid) != 0) return failed("chown", mail);
  } else if (errno != EEXIST) {
    return failed("mkdir", mail);
  }
  const std::string dir = mail + "/" + parent;
  if (mkdir(dir.c_str(), 0700) != 0) return failed("mkdir", dir);
  if (chown(dir.c_str(), owner.st_uid, owner.st_gid) != 0) return failed("chown", dir);
  for (int i = 0; i < count; ++i) {
    const std::string file = dir + "/" + name(i);
    const std::string error = WriteOwnedFile(file, "", owner);
    if (!error.empty()) return error;
  }
  return std::string();
}

}  // namespace zvk_testing
