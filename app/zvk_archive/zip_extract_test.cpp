// Unpacking hostile and damaged archives: nothing is written outside the
// destination folder, and failures leave no partial files. The archives are
// made with python3's zipfile, which writes whatever names and modes it is
// given.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zvk_archive/internal/minizip_wrap.h"
#include "testing/console_capture.h"
#include "testing/hex_text.h"
#include "testing/setting_scope.h"
#include "testing/small_fs.h"
#include "testing/temp_dir.h"
#include "zvk_archive/zip.h"
#include "zvk_archive/internal/zip_test_support.h"
#include "zvk_base/set.h"

namespace {

using zvk_archive_testing::ReadTree;
using zvk_archive_testing::RunIn;
using zvk_archive_testing::Tree;
using zvk_testing::ConsoleCapture;
using zvk_testing::ReadFile;
using zvk_testing::ShellQuote;
using zvk_testing::TempDir;
using zvk_testing::WriteFile;

// One archive entry. For a link, `data` holds the target path, as zip stores it.
struct Entry {
  std::string name;
  std::string data;
  unsigned mode = 0100644;  // file type and permissions (0120777 for a link)
};

// Writes an archive with python3's zipfile (which flags every non-ASCII name
// as UTF-8).
void MakeArchive(const std::string& path, const std::vector<Entry>& entries) {
  std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      "for name, data, mode in [";
  // Names and data are passed as hex, so quotes, backslashes and line breaks in them cannot
  // disturb the Python source.
  for (const Entry& e : entries) {
    script += "(bytes.fromhex('" + zvk_testing::HexText(e.name) + "'), bytes.fromhex('" + zvk_testing::HexText(e.data) + "'), " +
              std::to_string(e.mode) + "),";
  }
  // create_system 3 marks the entry as made on Unix. Without it the extractor would ignore the
  // mode, and the link tests would produce ordinary files.
  script +=
      "]:\n"
      "    info = zipfile.ZipInfo(name.decode('utf-8'))\n"
      "    info.create_system = 3\n"
      "    info.external_attr = mode << 16\n"
      "    z.writestr(info, data)\n"
      "z.close()\n";
  const std::string script_path = path + ".py";
  // A failed ASSERT leaves this helper only and not the test that called it; the test is still
  // marked as failed.
  ASSERT_TRUE(WriteFile(script_path, script));
  const auto result = zvk_testing::RunCommand("python3 " + ShellQuote(script_path) + " " +
                                              ShellQuote(path) + " 2>&1");
  ASSERT_EQ(result.status, 0) << result.output;
  std::remove(script_path.c_str());
}

// Each test gets a `root` with two neighbours: `target`, where archives are unpacked, and
// `outside`, which has to stay unchanged.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = work.Path("root");
    target = root + "/target";
    outside = root + "/outside";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(outside);
    ASSERT_TRUE(WriteFile(outside + "/victim.txt", "untouched"));
    // The archive and its script live in a separate temporary folder, so they do not show up when
    // the tree under `root` is compared.
    archive = archives.Path("a.zip");
  }
  // The tree outside the target folder must stay as the test made it.
  void ExpectOutsideUntouched() {
    Tree tree = ReadTree(root);
    for (auto it = tree.begin(); it != tree.end();) {
      // rfind with position 0 is a test for the prefix, so "target" and everything below it is
      // dropped. erase returns the next iterator, which keeps the loop valid.
      it = it->first.rfind("target", 0) == 0 ? tree.erase(it) : std::next(it);
    }
    // Comparing the whole remaining tree catches new files as well as a changed or deleted victim.
    // "D" marks a folder and "F:" a file followed by its content.
    EXPECT_EQ(tree, (Tree{{"outside", "D"}, {"outside/victim.txt", "F:untouched"}}));
  }

  TempDir work;
  TempDir archives;
  std::string root, target, outside, archive;
};

TEST_F(ExtractTest, TraversalAndAbsoluteNamesAreRefusedTheRestIsUnpacked) {
  // Nine names lead out of the folder by "..", by an absolute path, by backslashes or by a drive
  // letter. The last three are harmless and must come out, one with its "." parts removed and one
  // with a backslash read as a separator.
  MakeArchive(archive, {
                           {"../escape1.txt", "x"},
                           {"a/../../escape2.txt", "x"},
                           {"good/../../../escape3.txt", "x"},
                           {root + "/abs.txt", "x"},
                           {"/tmp/escape4.txt", "x"},
                           {"..\\escape5.txt", "x"},
                           {"good\\..\\..\\escape6.txt", "x"},
                           {"C:\\escape7.txt", "x"},
                           {"..", "x"},
                           {"good/ok.txt", "fine"},
                           {"./dot/./ok2.txt", "fine too"},
                           {"back\\slash.txt", "separators"},
                       });
  ConsoleCapture console;
  // The result is the code of the first refusal, although the harmless entries after it are still
  // unpacked.
  EXPECT_EQ(xArchive::UnzipFile(archive, target, ""), xArchive::kErrorUnsafeEntry);
  ExpectOutsideUntouched();
  EXPECT_EQ(ReadTree(target), (Tree{{"good", "D"},
                                    {"good/ok.txt", "F:fine"},
                                    {"dot", "D"},
                                    {"dot/ok2.txt", "F:fine too"},
                                    {"back", "D"},
                                    {"back/slash.txt", "F:separators"}}));
  // This place lies outside the test's own folders, so the tree comparison cannot see it.
  EXPECT_FALSE(std::filesystem::exists("/tmp/escape4.txt"));
  EXPECT_TRUE(console.FileHas("Refused entry \"../escape1.txt\""));
  EXPECT_TRUE(console.FileHas("Refused entry \"/tmp/escape4.txt\""));

  // The same archive from memory.
  const std::string target2 = work.Path("target2");
  std::filesystem::create_directories(target2);
  EXPECT_EQ(xArchive::UnzipFolder(ReadFile(archive), target2, ""), xArchive::kErrorUnsafeEntry);
  // Three folders and three files, the same as in the first run.
  EXPECT_EQ(ReadTree(target2).size(), 6u);
  ExpectOutsideUntouched();
}

TEST_F(ExtractTest, LinksArePlacedOnlyWhenTheyPointInside) {
  // 0120000 is the file type of a symbolic link, and 0777 its permissions.
  constexpr unsigned kLink = 0120777;
  // The cases cover links that stay inside, links that leave by "..", by an absolute path or by
  // way of another folder, and "here/..", which runs through the link made just before.
  MakeArchive(archive, {
                           {"good/ok.txt", "fine"},
                           {"inside", "good/ok.txt", kLink},
                           {"d/x", "../good/ok.txt", kLink},
                           {"here", ".", kLink},
                           {"up", "../outside", kLink},
                           {"abs", "/etc", kLink},
                           {"abs2", outside, kLink},
                           {"d/y", "../../outside/victim.txt", kLink},
                           {"n", "good/../../outside", kLink},
                           {"dotdot", "here/..", kLink},
                           // A link inside, then a file through it: refused.
                           {"lnk", "good", kLink},
                           {"lnk/evil.txt", "x"},
                           // A refused link's name becomes an ordinary folder.
                           {"up/fine.txt", "harmless"},
                       });
  ConsoleCapture console;
  EXPECT_EQ(xArchive::UnzipFile(archive, target, ""), xArchive::kErrorUnsafeEntry);
  ExpectOutsideUntouched();
  // The refused links are missing altogether. "lnk" stays a link and "good" has gained no
  // evil.txt, so nothing was written through it.
  EXPECT_EQ(ReadTree(target), (Tree{{"good", "D"},
                                    {"good/ok.txt", "F:fine"},
                                    {"inside", "L:good/ok.txt"},
                                    {"d", "D"},
                                    {"d/x", "L:../good/ok.txt"},
                                    {"here", "L:."},
                                    {"lnk", "L:good"},
                                    {"up", "D"},
                                    {"up/fine.txt", "F:harmless"}}));
  EXPECT_TRUE(console.FileHas("its link to \"../outside\" points outside"));
  // This entry's own name is harmless; it is refused for the link that an earlier entry put in its
  // path.
  EXPECT_TRUE(console.FileHas("Refused entry \"lnk/evil.txt\": its path passes through a link"));
}

TEST_F(ExtractTest, LinksAlreadyInTheDestinationAreNeverFollowed) {
  // The two links cover the two ways through: "pre" would lead a folder of the path outside, and
  // "pre2" would lead the file itself to the victim.
  ASSERT_EQ(::symlink(outside.c_str(), (target + "/pre").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/victim.txt").c_str(), (target + "/pre2").c_str()), 0);
  MakeArchive(archive, {{"pre/evil.txt", "x"}, {"pre2", "replaced"}});
  // "pre/evil.txt" is refused, yet "pre2" after it is still unpacked.
  EXPECT_EQ(xArchive::UnzipFile(archive, target, ""), xArchive::kErrorUnsafeEntry);
  ExpectOutsideUntouched();
  Tree tree = ReadTree(target);
  EXPECT_EQ(tree["pre2"], "F:replaced") << "the link is replaced, its target is not written";
  // A link in the middle of a path is left as it was; only one at the entry's own name is
  // replaced.
  EXPECT_EQ(tree["pre"], "L:" + outside);
}

TEST_F(ExtractTest, ConflictsWithFilesAndFoldersAreRefused) {
  std::filesystem::create_directories(target + "/folder");
  // "a/b" needs a folder where the first entry made a file, and "folder" is a file entry where a
  // folder already exists.
  MakeArchive(archive, {{"a", "file"}, {"a/b", "under a file"}, {"folder", "x"}, {"z", "last"}});
  ConsoleCapture console;
  const int error = xArchive::UnzipFile(archive, target, "");
  // Two different refusals occur, and either code is accepted because the test does not depend on
  // which one is reported.
  EXPECT_TRUE(error == xArchive::kErrorUnsafeEntry || error == xArchive::MZ_EXIST_ERROR) << error;
  // "z" comes after both conflicts, so its presence shows that the run went on.
  EXPECT_EQ(ReadTree(target), (Tree{{"a", "F:file"}, {"folder", "D"}, {"z", "F:last"}}));
  EXPECT_TRUE(console.FileHas("is a folder; the entry is not unpacked"));
}

TEST_F(ExtractTest, OverwriteDisabledKeepsExistingFiles) {
  ASSERT_TRUE(WriteFile(target + "/keep.txt", "old"));
  MakeArchive(archive, {{"keep.txt", "new"}, {"other.txt", "other"}});
  ConsoleCapture console;
  // The class is used directly because the overwrite option is set on the object before Run().
  xArchive::eWrapUnzip unzip(target, archive, "", nullptr, nullptr);
  unzip.GetOptions().overwrite = false;
  // The kept file makes the result an error even though other.txt was unpacked.
  EXPECT_EQ(unzip.Run(), xArchive::MZ_EXIST_ERROR);
  EXPECT_EQ(ReadTree(target), (Tree{{"keep.txt", "F:old"}, {"other.txt", "F:other"}}));
  EXPECT_TRUE(console.FileHas("[xArchive::eMinizipWrap] The file " + target +
                              "/keep.txt exists! Overwrite is disabled."));
  // Allowed (the default): replaced.
  EXPECT_EQ(xArchive::UnzipFile(archive, target, ""), 0);
  EXPECT_EQ(ReadTree(target)["keep.txt"], "F:new");
}

TEST_F(ExtractTest, ModesKeepPermissionsButNotSpecialBits) {
  // 0104755 carries the set-user-id bit on top of 0755, and 0100600 is narrower than the default,
  // so a fallback to 0666 would be noticed.
  MakeArchive(archive, {{"run.sh", "#!/bin/sh\n", 0104755}, {"plain", "x", 0100600}});
  ASSERT_EQ(xArchive::UnzipFile(archive, target, ""), 0);
  struct stat st {};
  ASSERT_EQ(::stat((target + "/run.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07000, 0u) << "no set-user-id bit";
  // Only the owner's execute bit is compared, as the umask may remove the others.
  EXPECT_EQ(st.st_mode & 0100, 0100u);
  ASSERT_EQ(::stat((target + "/plain").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ExtractTest, DamagedDataFailsWithoutPartialFile) {
  // Deflate shrinks data by at most about 1032 to 1, so 200000 equal bytes still take more than
  // 190 bytes. An offset of 20 past the name therefore falls inside the compressed data.
  const std::string data(200000, 'q');
  MakeArchive(archive, {{"first.txt", "ok"}, {"big.txt", data}});
  std::string bytes = ReadFile(archive);
  // Flip a byte inside the second entry's compressed data.
  const size_t at = bytes.find("big.txt") + 7 + 20;
  ASSERT_LT(at, bytes.size());
  // XOR with a value other than zero is certain to change the byte, whatever it was.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  ASSERT_TRUE(WriteFile(target + "/big.txt", "the earlier version"));
  ConsoleCapture console;
  const int error = xArchive::UnzipFolder(bytes, target, "");
  // The damage may break the deflate stream itself or merely give wrong bytes that the checksum
  // catches, so both codes are accepted.
  EXPECT_TRUE(error == xArchive::MZ_CRC_ERROR || error == xArchive::MZ_DATA_ERROR) << error;
  // The exact comparison would also show a temporary file that was left behind.
  EXPECT_EQ(ReadTree(target),
            (Tree{{"first.txt", "F:ok"}, {"big.txt", "F:the earlier version"}}))
      << "a failed entry leaves the file it would replace as it was";
  EXPECT_TRUE(console.FileHas("unpacking " + target + "/big.txt"));
}

// Found by the fuzzer: an entry flagged with strong encryption made libzip
// leak when it refused to open it.
TEST_F(ExtractTest, UnknownEncryptionFailsClearly) {
  MakeArchive(archive, {{"a.txt", "text"}, {"b.txt", "more"}});
  std::string bytes = ReadFile(archive);
  // This signature starts a record of the central directory; the first one found belongs to a.txt.
  // The flags lie 8 bytes in, low byte first.
  const size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  bytes[central + 8] = 0x41;  // general purpose flags: encrypted, strong encryption
  ConsoleCapture console;
  // Unlike a refused entry, an unsupported one ends the run, so b.txt is not unpacked either and
  // the folder stays empty.
  EXPECT_EQ(xArchive::UnzipFolder(bytes, target, ""), xArchive::MZ_SUPPORT_ERROR);
  EXPECT_TRUE(console.FileHas("is not supported")) << console.FileText();
  EXPECT_TRUE(ReadTree(target).empty());
}

TEST_F(ExtractTest, UnpackLimitRefusesOversizedEntries) {
  // The first entry holds 3 MiB, above the limit of 2 MiB set below. The second would fit but
  // comes after the failure.
  MakeArchive(archive, {{"big.bin", std::string(3 << 20, 'z')}, {"small", "s"}});
  eSet<int>* limit = FindSetOf<int>("zvk_archive_maxUnpackedMiB");
  ASSERT_NE(limit, nullptr);
  const int old_limit = limit->Value();
  limit->Set(2);
  ConsoleCapture console;
  EXPECT_EQ(xArchive::UnzipFile(archive, target, ""), xArchive::MZ_SUPPORT_ERROR);
  // The old value is put back before the checks, and the last line of the test relies on it.
  limit->Set(old_limit);
  // Empty also means that no temporary file was left and that "small" was not reached.
  EXPECT_TRUE(ReadTree(target).empty());
  EXPECT_TRUE(console.FileHas("above the unpack limit"));
  EXPECT_EQ(xArchive::UnzipFile(archive, target, ""), 0);
}

TEST_F(ExtractTest, NamesWithoutUtf8FlagFollowTheEncodingOption) {
  // "é" is byte 0x82 in code page 437; the archive stores that byte without
  // the UTF-8 flag (patched over an ASCII name of the same length).
  MakeArchive(archive, {{"cafX.txt", "coffee"}});
  std::string bytes = ReadFile(archive);
  // The name is stored twice, in the local header and in the central directory, and both copies
  // have to match. The loop ends because a patched name is no longer found.
  for (size_t at = bytes.find("cafX.txt"); at != std::string::npos; at = bytes.find("cafX.txt")) {
    bytes[at + 3] = '\x82';
  }
  ASSERT_TRUE(WriteFile(archive, bytes));
  {
    xArchive::eWrapUnzip unzip(target, archive, "", nullptr, nullptr);
    unzip.GetOptions().encoding = 437;
    ASSERT_EQ(unzip.Run(), 0);
    // Byte 0x82 has become the two UTF-8 bytes c3 a9.
    EXPECT_EQ(ReadTree(target), (Tree{{"caf\xc3\xa9.txt", "F:coffee"}}));
  }
  const std::string raw = work.Path("raw");
  // The folder "raw" does not exist yet; unpacking creates it.
  ASSERT_EQ(xArchive::UnzipFile(archive, raw, ""), 0);
  EXPECT_EQ(ReadTree(raw), (Tree{{"caf\x82.txt", "F:coffee"}})) << "0: the stored bytes";
  // A name with the UTF-8 flag is never converted.
  MakeArchive(archive, {{"caf\xc3\xa9.txt", "coffee"}});
  const std::string flagged = work.Path("flagged");
  xArchive::eWrapUnzip unzip(flagged, archive, "", nullptr, nullptr);
  unzip.GetOptions().encoding = 437;
  ASSERT_EQ(unzip.Run(), 0);
  // Read as code page 437, the bytes c3 a9 would turn into two other characters, so an unchanged
  // name shows that the flag was respected.
  EXPECT_EQ(ReadTree(flagged), (Tree{{"caf\xc3\xa9.txt", "F:coffee"}}));
}

TEST_F(ExtractTest, NotAZipAndSplitArchivesFailClearly) {
  ConsoleCapture console;
  ASSERT_TRUE(WriteFile(archive, "this is not a zip archive at all, just text"));
  // A file that opens but is no archive and a file that is missing must give different codes.
  EXPECT_EQ(xArchive::UnzipFile(archive, target, ""), xArchive::MZ_FORMAT_ERROR);
  EXPECT_TRUE(console.FileHas("[xArchive::eMinizipWrap] ERROR -103 opening archive: " + archive));
  EXPECT_EQ(xArchive::UnzipFile(archives.Path("missing.zip"), target, ""), xArchive::MZ_OPEN_ERROR);

  // A split archive made by zip -s: libzip reads no multi-part archives.
  std::filesystem::create_directories(work.Path("src"));
  // Random bytes hardly compress, so 300000 of them are sure to fill several 64k parts.
  ASSERT_TRUE(WriteFile(work.Path("src/data.bin"), zvk_archive_testing::Random(300000, 9)));
  std::string output;
  ASSERT_EQ(RunIn(work.path(), "zip -q -s 64k -r split.zip src", &output), 0) << output;
  // Clears the earlier messages, so the check below can be met only by the split archive.
  console.Clear();
  EXPECT_EQ(xArchive::UnzipFile(work.Path("split.zip"), target, ""), xArchive::MZ_SUPPORT_ERROR);
  EXPECT_TRUE(console.FileHas("split archives are not supported")) << console.FileText();
  EXPECT_TRUE(ReadTree(target).empty());
}

}  // namespace

namespace {

// An archive of one entry of `mib` MiB of zeros: a few hundred KiB that
// unpack to the full size.
void MakeZeroBomb(const std::string& path, int mib) {
  // The zeros are written in blocks of 1 MiB, so Python does not hold the whole file in memory.
  // force_zip64 is given because the final size is not known when the entry is opened.
  const std::string script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
      "    with z.open('zeros.bin', 'w', force_zip64=True) as f:\n"
      "        block = bytes(1 << 20)\n"
      "        for _ in range(int(sys.argv[2])):\n"
      "            f.write(block)\n";
  const std::string script_path = path + ".py";
  ASSERT_TRUE(WriteFile(script_path, script));
  const auto result = zvk_testing::RunCommand("python3 " + ShellQuote(script_path) + " " +
                                              ShellQuote(path) + " " + std::to_string(mib) +
                                              " 2>&1");
  ASSERT_EQ(result.status, 0) << result.output;
  std::remove(script_path.c_str());
}

// By default a small archive cannot unpack into memory without bound: a
// file past the in-memory cap is refused before it is read, and the caps
// are settings.
TEST_F(ExtractTest, DefaultCapsRefuseAnArchiveBombIntoMemory) {
  // 300 MiB lies above the in-memory cap of 256 MiB and well below the general limit of 4096 MiB,
  // so the refusal must come from the former.
  MakeZeroBomb(archive, 300);
  // Confirms that the archive really is small, below 2 MiB, since the test is about growth on
  // unpacking.
  EXPECT_LT(zvk_testing::ReadFile(archive).size(), 2u << 20);
  eSet<int>* to_files = FindSetOf<int>("zvk_archive_maxUnpackedMiB");
  ASSERT_NE(to_files, nullptr);
  EXPECT_EQ(to_files->Value(), 4096);
  std::string out;
  {
    ConsoleCapture console;
    EXPECT_EQ(xArchive::UnzipFileToBuffer(archive, out, ""), xArchive::MZ_SUPPORT_ERROR);
    EXPECT_TRUE(console.FileHas("above the unpack limit")) << console.FileText();
  }
  EXPECT_TRUE(out.empty());
  // The overload for a byte vector has to respect the same cap and leave its output empty too.
  std::vector<uint8_t> bytes;
  EXPECT_EQ(xArchive::UnzipFileToBuffer(archive, bytes, ""), xArchive::MZ_SUPPORT_ERROR);
  EXPECT_TRUE(bytes.empty());

  // Raising the cap to 400 MiB lets the same archive through, which shows that the cap caused the
  // refusal.
  zvk_testing::SettingScope<int> in_memory("zvk_archive_maxUnpackedToBufferMiB", 400);
  EXPECT_EQ(xArchive::UnzipFileToBuffer(archive, out, ""), 0);
  EXPECT_EQ(out.size(), 300u << 20);
}

// Memory that runs out while a file is unpacked into a buffer gives the
// memory error result, never an exception out of the archive interface.
// The sanitizers' allocators end the process instead of throwing, so this
// runs only in a plain build.
TEST_F(ExtractTest, AllocationFailureBecomesTheMemoryError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's operator new ends the process instead of throwing bad_alloc";
#else
  MakeZeroBomb(archive, 300);
  // 0 switches the in-memory cap off; otherwise the entry would be refused by size before memory
  // could run out.
  zvk_testing::SettingScope<int> in_memory("zvk_archive_maxUnpackedToBufferMiB", 0);
  // The limit on address space applies to a whole process, so it is set in a child and does not
  // hamper the tests that follow.
  const int status = zvk_testing::RunInChild([&] {
    // Room for the program, not for the unpacked file.
    struct rlimit limit = {256u << 20, 256u << 20};
    // The exit codes tell the outcomes apart: 0 for the expected error, 1 for another result, 2
    // when the limit could not be set, 3 for an exception that escaped.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    std::string out;
    try {
      // The file needs 300 MiB and the process may have 256 MiB in total, so growing the string
      // has to fail on the way.
      return xArchive::UnzipFileToBuffer(archive, out, "") == xArchive::MZ_MEM_ERROR ? 0 : 1;
    } catch (...) {
      return 3;
    }
  });
  EXPECT_EQ(status, 0);
#endif
}

}  // namespace
