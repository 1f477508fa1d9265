/*
 * Exercises the SDL form of three kinds of database environment: writing to memory, saving to and
 * loading from a file with a signature word, and reading text that holds foreign or broken blocks.
 * ReadText and WrittenToMemory work on strings, so layout and parsing are checked without a disk,
 * while the file tests use a temporary directory. Expected warnings are looked up in a
 * ConsoleCapture, which has to exist before the call that logs them.
 */
#include "zvk_db/internal/sql_db_environment_sdl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>

#include "zvk_io/sdl_reader.h"
#include "zvk_io/sdl_writer.h"
#include "zvk_io/stream.h"
#include "zvk_io/stream_memory.h"
#include "zvk_io/system_w.h"
#include "testing/console_capture.h"
#include "testing/temp_dir.h"

namespace {

// Reads `text` into the environment; false when the text does not parse.
bool ReadText(eSQLDBEnvironment& environment, const std::string& text, std::string* next = nullptr) {
  return SDLTryRead([&] {
    IO::eBufferStream in(text);
    eSDLReader reader(in);
    xDB::ReadEnvironment(environment, reader);
    // Fetched only after ReadEnvironment has returned, so it shows the token at which the
    // environment's blocks ended.
    if (next != nullptr) {
      reader.NextToken();
      *next = reader.Kind() == LEX_END ? "<end>" : reader.Text();
    }
  });
}

std::string WrittenToMemory(const eSQLDBEnvironment& environment) {
  IO::eMemoryStream out(64);
  {
    // The writer's scope ends before the stream is read, so anything its destructor may still
    // write is part of the returned text.
    eSDLWriter writer(out);
    xDB::WriteEnvironment(environment, writer);
  }
  return out.ToStdString();
}

eDBEnvironment SampleMySQL() {
  eDBEnvironment env;
  env.SetLogin("app \"user\"");
  // Backslash, quote, line break and a two-byte UTF-8 letter are the characters an escaping
  // mistake would damage on the way out or back.
  env.SetPassword("p\\a\"ss\nw\xC3\xB6rd");
  env.SetDatabase("mail");
  env.SetAddress("127.0.0.1");
  // Differs from the default 3306, so a port lost in a round trip shows up.
  env.SetPort(13306);
  return env;
}

void ExpectSameMySQL(const eDBEnvironment& a, const eDBEnvironment& b) {
  EXPECT_EQ(a.GetLogin(), b.GetLogin());
  EXPECT_EQ(a.GetPassword(), b.GetPassword());
  EXPECT_EQ(a.GetDatabase(), b.GetDatabase());
  EXPECT_EQ(a.GetAddress(), b.GetAddress());
  EXPECT_EQ(a.GetPort(), b.GetPort());
}

TEST(SQLDBEnvironmentSDLTest, WritesFieldBlocksInOrder) {
  EXPECT_EQ(WrittenToMemory(eSQLiteEnvironment("C:/data", "x.db")),
            "{path \"C:/data\"}\r\n{name \"x.db\"}\r\n");
  eODBCEnvironment odbc;
  odbc.SetConnectionString("DSN=x;PWD=y");
  EXPECT_EQ(WrittenToMemory(odbc), "{connection_string \"DSN=x;PWD=y\"}\r\n");
  // Quotes, backslashes and the line break come out as escapes and UTF-8 bytes as they are. The
  // port stands unquoted; a quoted one is refused on reading.
  EXPECT_EQ(WrittenToMemory(SampleMySQL()),
            "{login \"app \\\"user\\\"\"}\r\n"
            "{password \"p\\\\a\\\"ss\\nw\xC3\xB6rd\"}\r\n"
            "{database \"mail\"}\r\n"
            "{ip \"127.0.0.1\"}\r\n"
            "{port 13306}\r\n");
}

TEST(SQLDBEnvironmentSDLTest, MySQLEnvironmentRoundTrips) {
  const eDBEnvironment env = SampleMySQL();
  const std::string text = WrittenToMemory(env);
  eDBEnvironment back;
  std::string next;
  ASSERT_TRUE(ReadText(back, text, &next));
  ExpectSameMySQL(back, env);
  EXPECT_EQ(next, "<end>");

  zvk_testing::TempDir dir;
  const eFileName path(dir.Path("db.sdl"));
  ASSERT_TRUE(xDB::SaveEnvironmentFile(env, path, "db_environment"));
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode. What is left must be read and write for the
  // owner alone, since this file holds the password.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  eDBEnvironment loaded;
  // Differs from the saved signature in letter case only, so the load also shows that the
  // comparison ignores case.
  ASSERT_TRUE(xDB::LoadEnvironmentFile(loaded, path, "DB_Environment"));
  ExpectSameMySQL(loaded, env);

  eODBCEnvironment odbc;
  odbc.SetConnectionString("Driver=SQLite3;Database=/tmp/x.db");
  // The same path is saved again under another signature, so the load below succeeds only if the
  // earlier contents were replaced.
  ASSERT_TRUE(xDB::SaveEnvironmentFile(odbc, path, "odbc"));
  eODBCEnvironment odbc_back;
  ASSERT_TRUE(xDB::LoadEnvironmentFile(odbc_back, path, "odbc"));
  EXPECT_EQ(odbc_back.GetConnectionString(), odbc.GetConnectionString());

  eSQLiteEnvironment sqlite("/var/lib/app", "client_with_mail.db");
  ASSERT_TRUE(xDB::SaveEnvironmentFile(sqlite, path, "sqlite"));
  eSQLiteEnvironment sqlite_back("", "");
  ASSERT_TRUE(xDB::LoadEnvironmentFile(sqlite_back, path, "sqlite"));
  EXPECT_EQ(sqlite_back.GetPath(), sqlite.GetPath());
  EXPECT_EQ(sqlite_back.GetName(), sqlite.GetName());

  zvk_testing::ConsoleCapture console;
  // The file still carries the signature of the last save, so asking for another one must fail and
  // name both words.
  EXPECT_FALSE(xDB::LoadEnvironmentFile(sqlite_back, path, "other"));
  EXPECT_TRUE(console.FileHas("File signature mismatch (read 'sqlite' instead of 'other')"));
}

TEST(SQLDBEnvironmentSDLTest, SecretsStayOutOfFilesOthersCanRead) {
  zvk_testing::TempDir dir;
  const std::string shared = dir.Path("shared.sdl");
  zvk_testing::ConsoleCapture console;
  {
    // A writer opened directly on a file name, not through SaveEnvironmentFile, is the case in
    // which the password is left out with a warning.
    eSDLWriter writer{eFileName(shared)};
    xDB::WriteEnvironment(SampleMySQL(), writer);
  }
  const std::string text = zvk_testing::ReadFile(shared);
  EXPECT_EQ(text.find("password"), std::string::npos);
  // The escaped middle of the sample password would give the value away even under another field
  // name.
  EXPECT_EQ(text.find("ss\\nw"), std::string::npos);
  EXPECT_NE(text.find("{login"), std::string::npos);
  EXPECT_TRUE(console.FileHas("[DBEnvironment][MYSQL] password not written"));

  eODBCEnvironment odbc;
  odbc.SetConnectionString("PWD=secret");
  {
    eSDLWriter writer{eFileName(shared)};
    xDB::WriteEnvironment(odbc, writer);
  }
  // ODBC writes no other field, so withholding this one leaves nothing. The empty result also
  // shows that the first writer's blocks are gone.
  EXPECT_EQ(zvk_testing::ReadFile(shared), "");
  EXPECT_TRUE(console.FileHas("[DBEnvironment][ODBC] connection_string not written"));
}

TEST(SQLDBEnvironmentSDLTest, FieldNamesMatchInAnyCase) {
  eSQLiteEnvironment env("", "");
  ASSERT_TRUE(ReadText(env, "{PATH \"/srv\"} {Name \"a.db\"}"));
  EXPECT_EQ(env.GetPath(), "/srv");
  EXPECT_EQ(env.GetName(), "a.db");
}

TEST(SQLDBEnvironmentSDLTest, ForeignAndMistypedBlocksAreReportedAndSkipped) {
  struct Case {
    const char* text;
    const char* warning;
    uint16_t port;
    const char* login;
  };
  // A refused value leaves its field at the default: 70000 exceeds the 65535 a uint16_t can hold,
  // so the port stays 3306. The good block after it must still be read, which shows that the bad
  // one was skipped up to its closing brace.
  const Case cases[] = {
      {"{colour {nested 1} \"red\"} {login \"a\"}", "undefined block ident: \"colour\"", 3306, "a"},
      {"{port \"80\"} {login \"b\"}", "undefined block ident: \"port\"", 3306, "b"},
      {"{port 70000} {login \"c\"}", "undefined block ident: \"port\"", 3306, "c"},
      {"{port -1} {login \"d\"}", "undefined block ident: \"port\"", 3306, "d"},
      {"{login 5} {port 1024}", "undefined block ident: \"login\"", 1024, ""},
      {"{connection_string \"x\"} {port 2000}", "undefined block ident: \"connection_string\"", 2000, ""},
  };
  for (const Case& c : cases) {
    zvk_testing::ConsoleCapture console;
    eDBEnvironment env;
    ASSERT_TRUE(ReadText(env, c.text)) << c.text;
    EXPECT_TRUE(console.FileHas(std::string("[DBEnvironment][MYSQL] ") + c.warning)) << c.text;
    // Exactly one entry: the block nested in "colour" must not be reported on its own.
    EXPECT_EQ(console.file().size(), 1u) << c.text << "\n" << console.FileText();
    EXPECT_EQ(env.GetPort(), c.port) << c.text;
    EXPECT_EQ(env.GetLogin(), c.login) << c.text;
  }
}

TEST(SQLDBEnvironmentSDLTest, ReadingStopsAtTheFirstTokenThatIsNoBlock) {
  eDBEnvironment env;
  std::string next;
  // The stray brace ends the reading, so the second login block is not applied.
  ASSERT_TRUE(ReadText(env, "{login \"a\"} } {login \"b\"}", &next));
  EXPECT_EQ(env.GetLogin(), "a");
  EXPECT_EQ(next, "");  // the "}" is left for the caller

  zvk_testing::ConsoleCapture console;
  // The login block is still open when the next "{" arrives on the second line, hence the line
  // number in the message.
  EXPECT_FALSE(ReadText(env, "{login \"x\"\n{database \"y\"}"));
  EXPECT_TRUE(console.FileHas("Block terminator expected! (line 2)"));
}

}  // namespace
