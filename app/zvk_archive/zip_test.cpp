// Packing and unpacking against the tools nobody here wrote: Info-ZIP's zip
// and unzip, 7-Zip, and python3's zipfile.
#include "zvk_archive/zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/console_capture.h"
#include "testing/temp_dir.h"
#include "zvk_archive/internal/zip_test_support.h"

namespace {

using zvk_archive_testing::Compressible;
using zvk_archive_testing::Random;
using zvk_archive_testing::ReadTree;
using zvk_archive_testing::RunIn;
using zvk_archive_testing::SevenZip;
using zvk_archive_testing::Tree;
using zvk_archive_testing::WriteTree;
using zvk_testing::ConsoleCapture;
using zvk_testing::HaveProgram;
using zvk_testing::ReadFile;
using zvk_testing::ShellQuote;
using zvk_testing::TempDir;
using zvk_testing::WriteFile;

// A folder with the shapes that matter: nested folders, an empty folder,
// empty, text, binary and non-ASCII names.
Tree SampleTree() {
  // Each key is a path relative to the folder, and each value is "D" for a folder or "F:" followed
  // by a file's bytes, so "F:" alone is an empty file. The tests compare whole trees with this
  // one. A change here also changes the eight sorted names in
  // FolderPackedAtLevelNinePassesUnzipAnd7Zip and the five encrypted files counted in
  // PasswordArchiveMadeHereOpensWith7Zip.
  return {
      {"readme.txt", "F:" + Compressible(5000, 1)},
      {"empty.dat", "F:"},
      {"docs", "D"},
      {"docs/deep", "D"},
      {"docs/deep/report.log", "F:" + Compressible(200000, 3)},
      {"docs/random.bin", "F:" + Random(70000, 7)},
      {"nothing", "D"},
      {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt", "F:privet"},
  };
}

// Gives each test its own temporary folder with the sample tree under "src". Archives and unpacked
// copies go beside "src", not into it, so a pack of "src" never picks up its own output and the
// tree stays comparable with SampleTree().
class ZipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src = dir.Path("src");
    WriteTree(src, SampleTree());
  }
  TempDir dir;
  std::string src;
};

TEST_F(ZipTest, FolderPackedAtLevelNinePassesUnzipAnd7Zip) {
  // unzip is a hard requirement here, while 7-Zip is optional: its check further down is passed
  // over when SevenZip() is empty.
  ASSERT_TRUE(HaveProgram("unzip"));
  const std::string archive = dir.Path("out.zip");
  ASSERT_EQ(xArchive::ZipFiles(src, archive, 9, ""), 0);
  std::string output;
  EXPECT_EQ(RunIn(dir.path(), "unzip -t out.zip", &output), 0) << output;
  if (!SevenZip().empty()) {
    EXPECT_EQ(RunIn(dir.path(), SevenZip() + " t out.zip", &output), 0) << output;
  }
  // Entry names: no folder prefix, folders end with "/".
  ASSERT_EQ(RunIn(dir.path(), "unzip -Z1 out.zip | sort", &output), 0);
  // The listing went through sort, so the order in which the packer stored the entries does not
  // matter. The line "nothing/" shows that an empty folder gets an entry of its own; without one
  // it would be lost on unpacking.
  EXPECT_EQ(output,
            "docs/\ndocs/deep/\ndocs/deep/report.log\ndocs/random.bin\nempty.dat\nnothing/\n"
            "readme.txt\n\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt\n");
  // Unpacked by unzip, the tree is the same.
  ASSERT_EQ(RunIn(dir.path(), "mkdir x && cd x && unzip -q ../out.zip", &output), 0) << output;
  // Compares paths, kinds and file contents in one step, so a missing, extra or altered entry
  // fails here.
  EXPECT_EQ(ReadTree(dir.Path("x")), SampleTree());
  // Level 9 deflate really compresses the text.
  ASSERT_EQ(RunIn(dir.path(), "unzip -v out.zip | grep report.log", &output), 0);
  // "Defl:X" is how unzip -v names an entry deflated at maximum compression; a merely stored entry
  // would show "Stored" instead.
  EXPECT_NE(output.find("Defl:X"), std::string::npos) << output;
}

TEST_F(ZipTest, ArchiveMadeByZipRUnpacksIdentically) {
  ASSERT_TRUE(HaveProgram("zip"));
  // Sets execute bits that a plain text file would not normally have, so that finding them after
  // unpacking means they came from the archive. It has to happen before zip reads the file.
  ASSERT_EQ(::chmod((src + "/readme.txt").c_str(), 0751), 0);
  std::string output;
  // zip runs inside the source folder and packs ".", which keeps the "src" prefix out of the entry
  // names; the archive itself is written one level up, outside the folder being packed.
  ASSERT_EQ(RunIn(src, "zip -q -r -9 ../made.zip .", &output), 0) << output;
  const std::string out = dir.Path("out");
  ASSERT_EQ(xArchive::UnzipFile(dir.Path("made.zip"), out, ""), 0);
  EXPECT_EQ(ReadTree(out), SampleTree());
  struct stat st {};
  ASSERT_EQ(::stat((out + "/readme.txt").c_str(), &st), 0);
  // Only the three execute bits are compared: 0751 & 0111 is 0111, so owner, group and others must
  // all still have theirs. Tree values carry no mode, which is why this needs a stat of its own.
  EXPECT_EQ(st.st_mode & 0111, 0111u & 0751u) << "stored permissions are kept";
  // Modification times come back too (zip keeps them to two seconds).
  struct stat original {};
  ASSERT_EQ(::stat((src + "/docs/random.bin").c_str(), &original), 0);
  ASSERT_EQ(::stat((out + "/docs/random.bin").c_str(), &st), 0);
  EXPECT_NEAR(static_cast<double>(st.st_mtime), static_cast<double>(original.st_mtime), 2.0);
}

TEST_F(ZipTest, PasswordArchiveMadeHereOpensWith7Zip) {
  if (SevenZip().empty()) GTEST_SKIP() << "no 7-Zip";
  // The space and the double quote in the password are deliberate test input. ZipFiles gets the
  // raw string, while the 7-Zip command line needs the ShellQuote form so that the shell hands
  // over the very same characters.
  ASSERT_EQ(xArchive::ZipFiles(src, dir.Path("secret.zip"), 9, "pa ss\"word"), 0);
  std::string output;
  const std::string password = ShellQuote("pa ss\"word");
  ASSERT_EQ(RunIn(dir.path(), SevenZip() + " x -p" + password + " -ox secret.zip", &output), 0)
      << output;
  EXPECT_EQ(ReadTree(dir.Path("x")), SampleTree());
  ASSERT_EQ(RunIn(dir.path(), SevenZip() + " l -slt secret.zip | grep -c 'Method = AES-256'",
                  &output), 0);
  // SampleTree() has five files and three folders, and grep counts one matching line for each
  // encrypted entry. Five therefore means that the empty file is encrypted as well and that the
  // folder entries are not.
  EXPECT_EQ(std::stoi(output), 5) << "every file entry is AES-256 encrypted";
  // Extraction with the right password alone would not show that the password matters, so a wrong
  // one has to make 7-Zip's own test fail.
  EXPECT_NE(RunIn(dir.path(), SevenZip() + " t -pwrong secret.zip", &output), 0);
}

// Runs one round trip for each pairing of compression method and encryption: 7-Zip packs the
// sample tree, UnzipFile unpacks it, and the result must equal the original. A new format needs
// just one more row.
TEST_F(ZipTest, ArchivesMadeBy7ZipOpenHere) {
  if (SevenZip().empty()) GTEST_SKIP() << "no 7-Zip";
  struct Case {
    const char* name;
    const char* switches;
    // Must match the -p switch in the same row; an empty string goes with the rows that are packed
    // without encryption.
    const char* password;
  } const cases[] = {
      {"aes.zip", "-mem=AES256 -pS3cret", "S3cret"},
      {"zipcrypto.zip", "-mem=ZipCrypto -pS3cret", "S3cret"},
      {"bzip2.zip", "-mm=BZip2", ""},
      {"lzma.zip", "-mm=LZMA", ""},
      {"lzma-aes.zip", "-mm=LZMA -mem=AES256 -pS3cret", "S3cret"},
      {"xz.zip", "-mm=xz", ""},
      {"store.zip", "-mx=0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output;
    ASSERT_EQ(RunIn(src, SevenZip() + " a -tzip " + c.switches + " ../" + c.name + " .", &output),
              0)
        << output;
    // Each row unpacks into a folder of its own, for example "out-aes.zip", so files left by an
    // earlier row cannot make a later one pass.
    const std::string out = dir.Path(std::string("out-") + c.name);
    // Created inside the loop, so the text printed on a failure belongs to this row only.
    ConsoleCapture console;
    EXPECT_EQ(xArchive::UnzipFile(dir.Path(c.name), out, c.password), 0) << console.FileText();
    EXPECT_EQ(ReadTree(out), SampleTree());
  }
}

TEST_F(ZipTest, WrongPasswordEndsWithDataErrorAndLeavesNoPartialFile) {
  if (SevenZip().empty()) GTEST_SKIP() << "no 7-Zip";
  std::string output;
  // Makes one archive for each kind of encryption, AES here and the traditional zip cipher on the
  // next command. Both hold just readme.txt, so a failed extraction should leave nothing at all to
  // find.
  ASSERT_EQ(RunIn(src, SevenZip() + " a -tzip -mem=AES256 -pright ../aes.zip readme.txt", &output),
            0);
  ASSERT_EQ(RunIn(src, "zip -q -P right ../trad.zip readme.txt", &output), 0);
  for (const char* archive : {"aes.zip", "trad.zip"}) {
    SCOPED_TRACE(archive);
    ConsoleCapture console;
    const std::string out = dir.Path(std::string("out-") + archive);
    // The order of the three attempts matters. The wrong password goes first, so that the output
    // folder can be checked for leftovers while nothing has yet been unpacked. The right one goes
    // last, into the same folder, and shows that the failures before it do not get in its way.
    EXPECT_EQ(xArchive::UnzipFile(dir.Path(archive), out, "wrong"), xArchive::MZ_DATA_ERROR);
    EXPECT_TRUE(console.FileHas("Could not read data from archive. Possible wrong password."));
    EXPECT_TRUE(ReadTree(out).empty()) << "no partial file stays behind";
    // A missing password on an encrypted entry gives the same error code as a wrong one.
    EXPECT_EQ(xArchive::UnzipFile(dir.Path(archive), out, ""), xArchive::MZ_DATA_ERROR);
    EXPECT_EQ(xArchive::UnzipFile(dir.Path(archive), out, "right"), 0) << console.FileText();
  }
}

// Little-endian fields of a zip header.
uint32_t Le(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  // Goes from the highest byte down, shifting in one byte at a time: for the bytes 34 12 (hex) and
  // size 2, value becomes 0x12 and then 0x1234. The cast keeps bytes of 0x80 and above from being
  // sign-extended, and at() throws when a field lies beyond the end.
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes.at(at + i));
  return value;
}

// Where the one entry's stored data begins and how long it is, from the
// central directory and the local header.
bool EntryData(const std::string& zip, size_t& start, size_t& size) {
  // Takes the first central directory header it finds, which suits an archive with a single entry.
  // The bounds check that follows covers the 46 fixed bytes of that header before any field is
  // read.
  const size_t central = zip.find(std::string("PK\x01\x02", 4));
  if (central == std::string::npos || central + 46 > zip.size()) return false;
  // The size is taken from the central directory because a local header may hold zero there when
  // the sizes follow the data.
  size = Le(zip, central + 20, 4);
  const size_t local = Le(zip, central + 42, 4);
  if (local + 30 > zip.size() || zip.compare(local, 4, std::string("PK\x03\x04", 4)) != 0) return false;
  // The data starts after the 30 fixed bytes, the name and the extra field. Both lengths must come
  // from the local header, as its extra field may differ from the central one. With a 10-byte name
  // and an 11-byte extra field, start is local + 51.
  start = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
  return start + size <= zip.size();
}

// A 7-Zip AES-256 entry with one byte of its encrypted data or of its
// authentication code flipped fails to extract with an error and leaves no
// file behind; the undamaged archive extracts.
TEST_F(ZipTest, DamagedAesEntryFailsAndLeavesNoFile) {
  if (SevenZip().empty()) GTEST_SKIP() << "no 7-Zip";
  struct Case {
    const char* label;
    const char* switches;
    bool in_code;  // flip a byte of the authentication code, else of the data
  } const cases[] = {
      {"stored, data byte", "-mx=0", false},
      {"deflated, data byte", "-mx=9", false},
      {"stored, authentication code byte", "-mx=0", true},
  };
  const std::string content = "F:" + Compressible(5000, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Gives the three rows the names "aes-data-mx=0.zip", "aes-data-mx=9.zip" and
    // "aes-code-mx=0.zip". They must differ, because 7-Zip's "a" command adds to an archive that
    // already exists.
    const std::string name = std::string("aes-") + (c.in_code ? "code" : "data") + c.switches + ".zip";
    std::string output;
    ASSERT_EQ(RunIn(src, SevenZip() + " a -tzip -mem=AES256 -pright " + c.switches + " ../" + name +
                             " readme.txt",
                    &output),
              0)
        << output;
    const std::string good = dir.Path("good-" + name);
    ConsoleCapture console;
    // Unpacks the intact archive first. Without this step, the failure expected later could come
    // from an archive that never opened rather than from the flipped byte.
    ASSERT_EQ(xArchive::UnzipFile(dir.Path(name), good, "right"), 0) << console.FileText();
    ASSERT_EQ(ReadTree(good)["readme.txt"], content);

    std::string zip = ReadFile(dir.Path(name));
    size_t start = 0;
    size_t size = 0;
    ASSERT_TRUE(EntryData(zip, start, size));
    // The entry is the salt (16 bytes), the password check (2), the
    // encrypted data, then the 10-byte authentication code.
    ASSERT_GT(size, 16u + 2u + 10u + 100u);
    // For an entry of 5028 bytes, the code fills offsets 5018 to 5027 and the flip lands on 5023.
    // Otherwise it lands on 18 + 5000 / 2 = 2518, halfway through the encrypted data. The salt and
    // the password check stay untouched, so the password is still accepted and the damage has to
    // be noticed later.
    const size_t flip = c.in_code ? start + size - 5 : start + 18 + (size - 28) / 2;
    // The XOR inverts exactly one bit, so the byte is sure to change whatever it was.
    zip[flip] = static_cast<char>(zip[flip] ^ 0x04);
    const std::string damaged = dir.Path("damaged-" + name);
    ASSERT_TRUE(WriteFile(damaged, zip));

    // Drops whatever the intact extraction logged; otherwise the check for a reported failure
    // could pass on old text.
    console.Clear();
    const std::string out = dir.Path("out-" + name);
    EXPECT_NE(xArchive::UnzipFile(damaged, out, "right"), 0);
    EXPECT_FALSE(console.file().empty()) << "the failure is reported";
    EXPECT_TRUE(ReadTree(out).empty()) << "no file stays behind";
  }
}

TEST_F(ZipTest, BuffersRoundTrip) {
  std::string bytes;
  ASSERT_EQ(xArchive::ZipToBuffer(src, bytes, 6, ""), 0);
  ASSERT_TRUE(WriteFile(dir.Path("buffer.zip"), bytes));
  std::string output;
  EXPECT_EQ(RunIn(dir.path(), "unzip -tq buffer.zip", &output), 0) << output;

  const std::string out = dir.Path("out");
  // UnzipFolder needs an existing destination and returns kErrorNoAccess without one, as the end
  // of this test shows, so the folder is made first.
  ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
  ASSERT_EQ(xArchive::UnzipFolder(bytes, out, ""), 0);
  EXPECT_EQ(ReadTree(out), SampleTree()) << "no temporary archive is left in the folder";

  std::vector<uint8_t> vector_bytes;
  ASSERT_EQ(xArchive::ZipToBuffer(src, vector_bytes, 6, "pw"), 0);
  const std::string out2 = dir.Path("out2");
  ASSERT_EQ(::mkdir(out2.c_str(), 0700), 0);
  // Covers the overload that takes a pointer and a length, this time with a password.
  EXPECT_EQ(xArchive::UnzipFolder(vector_bytes.data(), vector_bytes.size(), out2, "pw"), 0);
  EXPECT_EQ(ReadTree(out2), SampleTree());

  ConsoleCapture console;
  EXPECT_EQ(xArchive::UnzipFolder(bytes, dir.Path("missing"), ""), xArchive::kErrorNoAccess);
  EXPECT_TRUE(console.FileHas("[xArchive::UnzipFolder] ERROR Have no access to destination folder"));
  // The destination exists here, so the error can only be about the bytes, unlike the call before
  // it.
  EXPECT_EQ(xArchive::UnzipFolder("not a zip", out, ""), xArchive::MZ_FORMAT_ERROR);
  EXPECT_TRUE(console.FileHas("opening archive"));
}

TEST_F(ZipTest, ZipFolderPacksDataWithoutAPlainCopy) {
  const std::string folder = dir.Path("reports");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string keep = "an unrelated file of the same name";
  // Occupies the name that the packed entry will have. Had ZipFolder written its data to a plain
  // file in this folder first, this file would be overwritten or deleted.
  ASSERT_TRUE(WriteFile(folder + "/report.txt", keep));
  const std::string data = Compressible(30000, 5);
  // Only the last part of the given path is used: the entry becomes "report.txt" and the archive
  // "report.zip".
  ASSERT_EQ(xArchive::ZipFolder(data, "some/where/report.txt", folder, 9, ""), 0);
  Tree tree = ReadTree(folder);
  // Just the older report.txt and the new report.zip; a third item would be a leftover working
  // file.
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree["report.txt"], "F:" + keep) << "an existing file is neither replaced nor removed";
  std::string output;
  ASSERT_EQ(RunIn(folder, "unzip -p report.zip report.txt", &output), 0);
  EXPECT_EQ(output, data);

  ASSERT_EQ(xArchive::ZipFolder(data.data(), data.size(), "crash.dump.txt", folder, 1, "pw"), 0);
  std::string back;
  // The archive for "crash.dump.txt" is "crash.zip", so its name is cut at the first dot, not the
  // last.
  EXPECT_EQ(xArchive::UnzipFileToBuffer(folder + "/crash.zip", back, "pw"), 0);
  EXPECT_EQ(back, data);

  ConsoleCapture console;
  EXPECT_EQ(xArchive::ZipFolder(data, "a.txt", dir.Path("missing"), 9, ""),
            xArchive::kErrorNoAccess);
  EXPECT_TRUE(console.FileHas("[xArchive::ZipFolder] ERROR Have no access to destination folder"));
}

TEST_F(ZipTest, UnzipFileToBufferTakesExactlyOneFile) {
  const std::string data = Random(5000, 3);
  ASSERT_TRUE(WriteFile(dir.Path("one.bin"), data));
  ASSERT_EQ(xArchive::ZipFiles(dir.Path("one.bin"), dir.Path("one.zip"), 9, ""), 0);
  std::string out;
  EXPECT_EQ(xArchive::UnzipFileToBuffer(dir.Path("one.zip"), out, ""), 0);
  EXPECT_EQ(out, data);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(xArchive::UnzipFileToBuffer(dir.Path("one.zip"), bytes, ""), 0);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), data);

  // Two files, or one file in a sub-folder: -1000.
  ASSERT_EQ(xArchive::ZipFiles(src + "/docs/deep", dir.Path("deep.zip"), 9, ""), 0);
  // Packing "docs/deep" puts its only file at the top level of the archive, without a folder
  // prefix, which is the one layout accepted here.
  ASSERT_EQ(xArchive::UnzipFileToBuffer(dir.Path("deep.zip"), out, ""), 0);
  EXPECT_EQ(out, Compressible(200000, 3));
  ConsoleCapture console;
  ASSERT_EQ(xArchive::ZipFiles(src + "/docs", dir.Path("docs.zip"), 9, ""), 0);
  EXPECT_EQ(xArchive::UnzipFileToBuffer(dir.Path("docs.zip"), out, ""),
            xArchive::kErrorMoreThanOneFile);
  EXPECT_TRUE(console.FileHas("contains more than 1 file"));
  std::string output;
  ASSERT_EQ(RunIn(src, "zip -q ../nested.zip docs/random.bin", &output), 0);
  // This archive holds a single file, yet its entry name is "docs/random.bin", and the folder part
  // alone is enough for the refusal.
  EXPECT_EQ(xArchive::UnzipFileToBuffer(dir.Path("nested.zip"), out, ""),
            xArchive::kErrorMoreThanOneFile);
  // No file at all: -1001.
  const std::string empty = dir.Path("empty");
  ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
  ASSERT_EQ(xArchive::ZipFiles(empty, dir.Path("empty.zip"), 9, ""), 0);
  EXPECT_EQ(xArchive::UnzipFileToBuffer(dir.Path("empty.zip"), out, ""), xArchive::kErrorTempFile);
  // The buffer received the contents of deep.zip earlier in this test, so being empty now means
  // that old contents do not survive to be taken for a result.
  EXPECT_TRUE(out.empty());
}

TEST_F(ZipTest, EmptyFolderGivesAnEmptyArchiveThatUnpacksWithAWarning) {
  const std::string empty = dir.Path("empty");
  ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
  ASSERT_EQ(xArchive::ZipFiles(empty, dir.Path("empty.zip"), 9, ""), 0);
  // 22 bytes is the size of a zip end record without a comment, the only thing an archive with no
  // entries contains.
  EXPECT_EQ(ReadFile(dir.Path("empty.zip")).size(), 22u);
  if (!SevenZip().empty()) {
    std::string output;
    EXPECT_EQ(RunIn(dir.path(), SevenZip() + " t empty.zip", &output), 0) << output;
  }
  ConsoleCapture console;
  EXPECT_EQ(xArchive::UnzipFile(dir.Path("empty.zip"), dir.Path("out"), ""), 0);
  EXPECT_TRUE(console.FileHas("[xArchive::eMinizipWrap] No files in archive"));
}

TEST(ZipFiles, ReadFileOpensForReadingOnly) {
  TempDir dir;
  const std::string data = Random(100000, 1);
  ASSERT_TRUE(xArchive::WriteFile(data.data(), data.size(), dir.Path("f")));
  std::string back;
  ASSERT_TRUE(xArchive::ReadFile(dir.Path("f"), back));
  EXPECT_EQ(back, data);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(xArchive::ReadFile(dir.Path("f"), bytes));
  EXPECT_EQ(bytes.size(), data.size());
  // Writes nothing over a file of 100000 bytes; the empty read that follows also shows that
  // ReadFile replaces the old contents of its buffer instead of adding to them.
  ASSERT_TRUE(xArchive::WriteFile("", 0, dir.Path("f")));
  ASSERT_TRUE(xArchive::ReadFile(dir.Path("f"), back));
  EXPECT_TRUE(back.empty()) << "WriteFile truncates";

  EXPECT_FALSE(xArchive::ReadFile(dir.Path("missing"), back));
  EXPECT_FALSE(xArchive::ReadFile(dir.path(), back)) << "a folder is not a file";
  EXPECT_FALSE(xArchive::WriteFile("x", 1, dir.Path("no/such/folder/f")));
  // A kernel attribute that nobody may open for writing, not even root:
  // reading it proves that ReadFile never asks for write access.
  const std::string attribute = "/sys/kernel/uevent_seqnum";
  // Not every system offers this attribute, so the check runs only where it can be read.
  if (::access(attribute.c_str(), R_OK) == 0) {
    EXPECT_TRUE(xArchive::ReadFile(attribute, back));
    EXPECT_FALSE(back.empty());
  }
}

}  // namespace
