// The run objects: archive path rule, progress and completion reports,
// options, and what each failure leaves behind.
#include "zvk_archive/internal/minizip_wrap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/console_capture.h"
#include "testing/temp_dir.h"
#include "zvk_archive/zip.h"
#include "zvk_archive/internal/zip_test_support.h"

namespace {

using zvk_archive_testing::Compressible;
using zvk_archive_testing::ReadTree;
using zvk_archive_testing::RunIn;
using zvk_archive_testing::SevenZip;
using zvk_archive_testing::Tree;
using zvk_archive_testing::WriteTree;
using zvk_testing::ConsoleCapture;
using zvk_testing::ReadFile;
using zvk_testing::TempDir;
using zvk_testing::WriteFile;

// One call of the progress callback. The tests keep the calls in arrival order, so they can check
// that the percentage never falls and where it ends.
struct Report {
  std::string archive;
  double percent;
};

TEST(MinizipWrap, ArchivePathGetsZipWhenItHasNoExtension) {
  // Only a dot in the last part counts as an extension, so "a.b/c" becomes "a.b/c.zip". A trailing
  // slash marks a folder, whose dots are part of its name: "/data/b.c/" becomes "/data/b.c.zip",
  // while "/data/report.tar" stays as it is. Backslashes come back as forward slashes.
  struct Case {
    const char* path;
    const char* expected;
  } const cases[] = {
      {"/data/report/", "/data/report.zip"}, {"/data/report", "/data/report.zip"},
      {"report", "report.zip"},              {"/data/b.c/", "/data/b.c.zip"},
      {"/data/report.zip", "/data/report.zip"}, {"/data/report.tar", "/data/report.tar"},
      {"a.b/c", "a.b/c.zip"},                {"C:\\dump\\r", "C:/dump/r.zip"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xArchive::eMinizipWrap::MakeArchivePath(c.path).GetText(), c.expected) << c.path;
  }
  TempDir dir;
  WriteTree(dir.Path("src"), {{"a.txt", "F:a"}});
  // The same rule seen from outside: the trailing slash on "out/" must produce the file out.zip
  // beside src, not a file inside a folder named out.
  ASSERT_EQ(xArchive::ZipFiles(dir.Path("src"), dir.Path("out") + "/", 9, ""), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.Path("out.zip")));
}

TEST(MinizipWrap, ProgressIsProcessedBytesOverTotalAndEndsAtHundred) {
  TempDir dir;
  // In a Tree, "F:" introduces a file's content, "D" is a folder and "L:" a link target. The
  // prefix is not part of the content, and the folder adds no bytes, so the expected total is
  // 300000 + 700000 + 1000 = 1001000.
  const Tree tree = {{"a.txt", "F:" + Compressible(300000, 1)},
                     {"sub", "D"},
                     {"sub/b.txt", "F:" + Compressible(700000, 2)},
                     {"sub/c.txt", "F:" + Compressible(1000, 3)}};
  WriteTree(dir.Path("src"), tree);
  const double total = 300000 + 700000 + 1000;

  std::vector<Report> reports;
  std::vector<std::string> done;
  auto progress = [&](const std::string& archive, double percent) {
    reports.push_back({archive, percent});
  };
  auto completion = [&](const std::string& archive) { done.push_back(archive); };

  xArchive::eWrapToZip zip(dir.Path("src"), dir.Path("out.zip"), 9, "", 0, progress, completion);
  // Read before Run, so the total has to be known without packing anything. Percentages could not
  // be computed from the first report on otherwise.
  EXPECT_EQ(zip.GetTotal(), 1001000u);
  zip.SetProgressInterval(0);  // every read reports
  ASSERT_EQ(zip.Run(), 0);
  ASSERT_GT(reports.size(), 6u) << "start and end of every entry, and reads in between";
  double last = 0;
  for (const Report& r : reports) {
    EXPECT_EQ(r.archive, dir.Path("out.zip"));
    // Equal neighbours are allowed, because the end of one entry and the start of the next stand
    // at the same byte count.
    EXPECT_GE(r.percent, last);
    EXPECT_LE(r.percent, 100.0);
    last = r.percent;
  }
  EXPECT_DOUBLE_EQ(reports.back().percent, 100.0);
  EXPECT_EQ(zip.GetProcessed(), 1001000u);
  // Somewhere between: a value that is not an entry boundary.
  bool between = false;
  for (const Report& r : reports) {
    const double bytes = r.percent * total / 100.0;
    // Turns the percentage back into bytes. With the files packed in the order a, b, c, the inner
    // boundaries are 300000 and 1000000, and the margin of one byte keeps rounding from letting a
    // boundary through. A report at 512000 bytes, about 51.15 percent, counts as lying between.
    if (bytes > 300000 + 1 && bytes < 1000000 - 1) between = true;
  }
  EXPECT_TRUE(between);
  EXPECT_EQ(done, std::vector<std::string>{dir.Path("out.zip")});

  // Unpacking reports against the sum of the entries' sizes.
  reports.clear();
  // Emptied so that the size check after unpacking counts only the completion of the unpacking
  // run.
  done.clear();
  xArchive::eWrapUnzip unzip(dir.Path("x"), dir.Path("out.zip"), "", progress, completion);
  EXPECT_EQ(unzip.GetTotal(), 1001000u);
  ASSERT_EQ(unzip.Run(), 0);
  ASSERT_FALSE(reports.empty());
  last = 0;
  for (const Report& r : reports) {
    EXPECT_GE(r.percent, last);
    last = r.percent;
  }
  EXPECT_DOUBLE_EQ(reports.back().percent, 100.0);
  EXPECT_EQ(done.size(), 1u);
  EXPECT_EQ(ReadTree(dir.Path("x")), tree);
}

TEST(MinizipWrap, EmptySourceReportsHundredEveryTime) {
  TempDir dir;
  // Two empty files give a total of 0 bytes, so a plain processed / total would be 0 / 0.
  WriteTree(dir.Path("src"), {{"e1", "F:"}, {"e2", "F:"}});
  std::vector<double> reports;
  ASSERT_EQ(xArchive::ZipFiles(dir.Path("src"), dir.Path("out.zip"), 9, "", 0,
                               [&](const std::string&, double p) { reports.push_back(p); }),
            0);
  ASSERT_FALSE(reports.empty());
  // A NaN would fail here too, since it compares equal to nothing. The callback must therefore get
  // a real 100 from its first call on.
  for (double p : reports) EXPECT_DOUBLE_EQ(p, 100.0);
}

TEST(MinizipWrap, WhatLibzipCannotWriteFailsClearlyBeforeAnythingIsWritten) {
  TempDir dir;
  WriteTree(dir.Path("src"), {{"a.txt", "F:" + Compressible(10000, 1)}});
  struct Case {
    // Serves as the trace label and as the archive's file name, so every case has a path of its
    // own and the check that no file exists cannot be disturbed by another case.
    const char* name;
    // Null for the split case, because the split size is a constructor argument. The other
    // settings are changed through GetOptions between construction and Run.
    std::function<void(xArchive::eWrapToZip&)> setup;
    int64_t split_kib;
    const char* warning;
  } const cases[] = {
      {"split", nullptr, 64, "split archives are not supported"},
      {"lzma", [](xArchive::eWrapToZip& z) { z.GetOptions().compress_method = 14; }, 0,
       "compression method 14 cannot be written"},
      {"xz", [](xArchive::eWrapToZip& z) { z.GetOptions().compress_method = 95; }, 0,
       "compression method 95 cannot be written"},
      {"zip_cd", [](xArchive::eWrapToZip& z) { z.GetOptions().zip_cd = true; }, 0,
       "compressed central directories are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so that a warning printed by an earlier case cannot satisfy the
    // checks of this one.
    ConsoleCapture console;
    const std::string archive = dir.Path(std::string(c.name) + ".zip");
    xArchive::eWrapToZip zip(dir.Path("src"), archive, 9, "", c.split_kib, nullptr, nullptr);
    if (c.setup) c.setup(zip);
    EXPECT_EQ(zip.Run(), xArchive::MZ_SUPPORT_ERROR);
    // Two messages are expected: the specific reason, and then the general line naming the failed
    // step with its code. The reason alone would not show that the open step was the one that
    // stopped the run.
    EXPECT_TRUE(console.FileHas(c.warning)) << console.FileText();
    EXPECT_TRUE(console.FileHas("ERROR -109 opening archive for writing"));
    EXPECT_FALSE(console.FileHas("adding path")) << "after a failed open nothing else runs";
    EXPECT_FALSE(std::filesystem::exists(archive));
  }
  // bzip2 can be written, and the tools read it.
  xArchive::eWrapToZip zip(dir.Path("src"), dir.Path("bzip2.zip"), 9, "", 0, nullptr, nullptr);
  zip.GetOptions().compress_method = 12;
  ASSERT_EQ(zip.Run(), 0);
  std::string output;
  // grep -c exits with 0 only when at least one line matches, so the exit code alone proves that
  // unzip lists a BZip2 entry.
  EXPECT_EQ(RunIn(dir.path(), "unzip -v bzip2.zip | grep -c BZip2", &output), 0) << output;
  std::string back;
  EXPECT_EQ(xArchive::UnzipFileToBuffer(dir.Path("bzip2.zip"), back, ""), 0);
  EXPECT_EQ(back, Compressible(10000, 1));
}

TEST(MinizipWrap, FailedOpenRunsNoFurtherStepAndLeavesTheFileAlone) {
  TempDir dir;
  WriteTree(dir.Path("src"), {{"a.txt", "F:a"}});
  const std::string not_zip = dir.Path("text.zip");
  ASSERT_TRUE(WriteFile(not_zip, "plain text, not an archive"));
  {
    ConsoleCapture console;
    xArchive::eWrapToZip zip(dir.Path("src"), not_zip, 9, "", 0, nullptr, nullptr);
    // Appending has to read the existing archive first, and plain text cannot be read as one.
    // Without this option the file would simply be replaced.
    zip.GetOptions().append = true;
    EXPECT_EQ(zip.Run(), xArchive::MZ_FORMAT_ERROR);
    // Exactly one message: a later step that still ran and failed would add its own.
    ASSERT_EQ(console.file().size(), 1u) << console.FileText();
    EXPECT_TRUE(console.FileHas("[xArchive::eMinizipWrap] ERROR -103 opening archive for writing: " +
                                not_zip));
    EXPECT_EQ(ReadFile(not_zip), "plain text, not an archive");
  }
  {
    // Replacing disabled: the existing archive stays.
    ConsoleCapture console;
    xArchive::eWrapToZip zip(dir.Path("src"), not_zip, 9, "", 0, nullptr, nullptr);
    // The refusal comes from the file's existence alone. Its content is not an archive, yet the
    // result is the exist error and not the format error.
    zip.GetOptions().overwrite = false;
    EXPECT_EQ(zip.Run(), xArchive::MZ_EXIST_ERROR);
    EXPECT_TRUE(console.FileHas("The file " + not_zip + " exists! Overwrite is disabled."));
    EXPECT_EQ(ReadFile(not_zip), "plain text, not an archive");
  }
  {
    // A source that does not exist: the adding step fails, nothing is
    // written, an existing archive is kept.
    ConsoleCapture console;
    std::vector<std::string> done;
    EXPECT_EQ(xArchive::ZipFiles(dir.Path("missing"), not_zip, 9, "", 0, nullptr,
                                 [&](const std::string& a) { done.push_back(a); }),
              xArchive::MZ_OPEN_ERROR);
    EXPECT_TRUE(console.FileHas("ERROR -111 adding path to archive: " + dir.Path("missing")));
    EXPECT_EQ(ReadFile(not_zip), "plain text, not an archive");
    EXPECT_TRUE(done.empty()) << "no completion after a failure";
  }
  {
    // A folder that does not exist for the archive: closing fails.
    ConsoleCapture console;
    // The source is valid here, so opening and adding succeed and the missing folder shows only
    // when the archive is put in place. Just the sign of the code is checked, together with the
    // name of the step.
    const int error = xArchive::ZipFiles(dir.Path("src"), dir.Path("no/such/x.zip"), 9, "");
    EXPECT_LT(error, 0);
    EXPECT_TRUE(console.FileHas("closing archive for writing")) << console.FileText();
  }
}

TEST(MinizipWrap, ArchiveInsideThePackedFolderIsNotPackedAgain) {
  TempDir dir;
  WriteTree(dir.Path("src"), {{"a.txt", "F:a"}});
  ASSERT_EQ(xArchive::ZipFiles(dir.Path("src"), dir.Path("src/self.zip"), 9, ""), 0);
  // The second run is the one that matters: self.zip now lies in the source folder like an
  // ordinary file. Without the exclusion the listing below would also name self.zip.
  ASSERT_EQ(xArchive::ZipFiles(dir.Path("src"), dir.Path("src/self.zip"), 9, ""), 0);
  std::string output;
  ASSERT_EQ(RunIn(dir.path(), "unzip -Z1 src/self.zip", &output), 0);
  EXPECT_EQ(output, "a.txt\n");
}

TEST(MinizipWrap, AppendKeepsEarlierEntries) {
  TempDir dir;
  WriteTree(dir.Path("one"), {{"a.txt", "F:first"}});
  WriteTree(dir.Path("two"), {{"b.txt", "F:second"}, {"a.txt", "F:replaced"}});
  ASSERT_EQ(xArchive::ZipFiles(dir.Path("one"), dir.Path("x.zip"), 9, ""), 0);
  xArchive::eWrapToZip zip(dir.Path("two"), dir.Path("x.zip"), 9, "", 0, nullptr, nullptr);
  zip.GetOptions().append = true;
  ASSERT_EQ(zip.Run(), 0);
  ASSERT_EQ(xArchive::UnzipFile(dir.Path("x.zip"), dir.Path("out"), ""), 0);
  // a.txt is in both sources, and the appended one must win, while b.txt is added. The check goes
  // by what unpacking leaves on disk, not by how many a.txt entries the archive holds.
  EXPECT_EQ(ReadTree(dir.Path("out")), (Tree{{"a.txt", "F:replaced"}, {"b.txt", "F:second"}}));
  // Without append the archive is replaced.
  ASSERT_EQ(xArchive::ZipFiles(dir.Path("one"), dir.Path("x.zip"), 9, ""), 0);
  ASSERT_EQ(xArchive::UnzipFile(dir.Path("x.zip"), dir.Path("out2"), ""), 0);
  // b.txt must be gone as well, which shows that nothing of the earlier archive was carried over.
  EXPECT_EQ(ReadTree(dir.Path("out2")), (Tree{{"a.txt", "F:first"}}));
}

TEST(MinizipWrap, IncludePathAndLinkOptions) {
  TempDir dir;
  const std::string src = dir.Path("report");
  WriteTree(src, {{"data.txt", "F:data"}, {"sub", "D"}, {"sub/deep.txt", "F:deep"}});
  // The target is relative to the link's own folder, so the link still resolves after being
  // unpacked somewhere else.
  ASSERT_EQ(::symlink("data.txt", (src + "/link").c_str()), 0);
  ASSERT_EQ(::symlink(".", (src + "/sub/loop").c_str()), 0);  // a cycle when followed
  auto names = [&](const std::string& archive) {
    std::string output;
    // Sorted, so the expected lists do not depend on the order in which the folder was walked.
    RunIn(dir.path(), "unzip -Z1 " + archive + " | sort", &output);
    return output;
  };
  {
    xArchive::eWrapToZip zip(src, dir.Path("plain.zip"), 9, "", 0, nullptr, nullptr);
    // Puts the source folder's own name before each entry and adds an entry for the folder itself.
    // The cases below leave it off, and their names start beneath the folder.
    zip.GetOptions().include_path = true;
    ASSERT_EQ(zip.Run(), 0);
    EXPECT_EQ(names("plain.zip"), "report/\nreport/data.txt\nreport/sub/\nreport/sub/deep.txt\n")
        << "links are neither followed nor stored by default";
  }
  {
    xArchive::eWrapToZip zip(src, dir.Path("stored.zip"), 9, "", 0, nullptr, nullptr);
    zip.GetOptions().store_links = true;
    ASSERT_EQ(zip.Run(), 0);
    // The loop is listed as a plain entry without a trailing slash: a stored link is never
    // entered, so a cycle does no harm.
    EXPECT_EQ(names("stored.zip"), "data.txt\nlink\nsub/\nsub/deep.txt\nsub/loop\n");
    std::string output;
    ASSERT_EQ(RunIn(dir.path(), "mkdir u && cd u && unzip -q ../stored.zip", &output), 0) << output;
    EXPECT_EQ(ReadTree(dir.Path("u"))["link"], "L:data.txt") << "unzip restores the link";
    ASSERT_EQ(xArchive::UnzipFile(dir.Path("stored.zip"), dir.Path("here"), ""), 0);
    EXPECT_EQ(ReadTree(dir.Path("here")), ReadTree(src));
  }
  {
    ConsoleCapture console;
    xArchive::eWrapToZip zip(src, dir.Path("followed.zip"), 9, "", 0, nullptr, nullptr);
    zip.GetOptions().follow_links = true;
    ASSERT_EQ(zip.Run(), 0);
    // The link now appears as a file with the target's content, which the check of "data" below
    // confirms. sub/loop is left out, because following it would lead to sub/loop/loop and so on
    // without end.
    EXPECT_EQ(names("followed.zip"), "data.txt\nlink\nsub/\nsub/deep.txt\n");
    EXPECT_TRUE(console.FileHas("a link back into its own folder"));
    std::string back;
    ASSERT_EQ(RunIn(dir.path(), "unzip -p followed.zip link", &back), 0);
    EXPECT_EQ(back, "data");
  }
}

TEST(MinizipWrap, LevelZeroStoresAndPasswordEncryptsEveryFile) {
  TempDir dir;
  WriteTree(dir.Path("src"), {{"a.txt", "F:" + Compressible(20000, 1)}, {"d", "D"}});
  ASSERT_EQ(xArchive::ZipFiles(dir.Path("src"), dir.Path("stored.zip"), 0, ""), 0);
  std::string output;
  ASSERT_EQ(RunIn(dir.path(), "unzip -v stored.zip | grep a.txt", &output), 0);
  EXPECT_NE(output.find("Stored"), std::string::npos) << output;
  // The encryption check needs 7-Zip to name the method. Where it is not installed the test ends
  // here and passes on the level 0 part alone.
  if (SevenZip().empty()) return;
  ASSERT_EQ(xArchive::ZipFiles(dir.Path("src"), dir.Path("enc.zip"), 9, "pw"), 0);
  ASSERT_EQ(RunIn(dir.path(), SevenZip() + " l -slt enc.zip", &output), 0);
  EXPECT_NE(output.find("Method = AES-256 Deflate"), std::string::npos) << output;
}

}  // namespace
