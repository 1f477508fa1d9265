// The machine description: its SDL text read back with our SDL reader and
// compared with what /proc says, the suite list and the memory arithmetic.
#include "client_api/internal/client_system_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "zvk_io/sdl_reader.h"
#include "zvk_io/system_info.h"
#include "zvk_io/system_w.h"
#include "testing/temp_dir.h"

namespace xClientAPI {
namespace {

// The value of "key : value" in /proc/cpuinfo text (first processor).
std::string CpuinfoValue(const std::string& text, const std::string& key) {
  // Also used for /proc/meminfo, whose lines have the same "key: value" shape. The first matching
  // line wins, and a missing key gives an empty text.
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    // Moves on before the checks below; otherwise their continue would read the same line forever.
    pos = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    // The whole name must be equal, so "model" does not pick up the "model name" line.
    if (name != key) continue;
    std::string value = line.substr(colon + 1);
    // Removes one blank only. The padded numbers of /proc/meminfo keep the rest, which atoll
    // skips.
    if (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return value;
  }
  return std::string();
}

// The maps sort their keys, so the order of the text is kept separately in keys. Each key has its
// value in either texts or numbers.
struct eSection {
  std::string name;
  std::vector<std::string> keys;  // in text order
  std::map<std::string, std::string> texts;
  std::map<std::string, int32_t> numbers;
};

// Reads the description with the SDL reader: the outer block, then each
// section with its key blocks.
std::vector<eSection> ReadDescription(const std::string& text) {
  // The reader takes a file name, so the text goes through a temporary file, which must exist
  // until the reader is closed.
  zvk_testing::TempDir dir;
  const std::string path = dir.Path("system_info.sdl");
  EXPECT_TRUE(zvk_testing::WriteFile(path, text));
  std::vector<eSection> sections;
  eSDLReader reader(eFileName(path), "system_info");
  while (reader.PeekIs(LEX_BLOCK_START)) {
    reader.ExpectBlockStart();
    eSection section;
    section.name = reader.ReadIdentifier(false);
    while (reader.PeekIs(LEX_BLOCK_START)) {
      reader.ExpectBlockStart();
      const std::string key = reader.ReadIdentifier(false);
      section.keys.push_back(key);
      // The next token decides the type: a quoted string goes to texts, everything else is read as
      // a number.
      if (reader.PeekIs(LEX_STRING)) section.texts[key] = reader.ReadString();
      else section.numbers[key] = reader.ReadInt32();
      reader.ExpectBlockEnd();
    }
    reader.ExpectBlockEnd();
    sections.push_back(section);
  }
  reader.Close();
  return sections;
}

TEST(SystemInfoTest, DescriptionReadsBackAndMatchesTheMachine) {
  const std::string text = eSystemInfo().GetText();
  const std::vector<eSection> sections = ReadDescription(text);
  // Stops the test here on a wrong count, because the sections are indexed below.
  ASSERT_EQ(sections.size(), 3u) << text;

  const eSection& os = sections[0];
  EXPECT_EQ(os.name, "os");
  EXPECT_EQ(os.keys, (std::vector<std::string>{"os_version", "os_suite"}));
  // The other side of the comparison comes from the same call that GetText uses, so this checks
  // the writing and reading of the text, not the version itself.
  EXPECT_EQ(os.texts.at("os_version"), IO::System::GetOsVersionName());
  EXPECT_EQ(os.texts.at("os_suite"), "VER_SERVER_NT VER_WORKSTATION_NT");

  const eSection& cpu = sections[1];
  EXPECT_EQ(cpu.name, "cpu");
  EXPECT_EQ(cpu.keys, (std::vector<std::string>{"name", "stepping_id", "model", "family", "type",
                                                "extended_model", "extended_family",
                                                "brand_index"}));
  const std::string cpuinfo = zvk_testing::ReadFile("/proc/cpuinfo");
  const std::string vendor = CpuinfoValue(cpuinfo, "vendor_id");
  // Without a vendor_id line, as on processors other than x86, there is nothing to compare with.
  if (!vendor.empty()) {
    EXPECT_EQ(cpu.texts.at("name"), vendor);
    EXPECT_EQ(cpu.numbers.at("stepping_id"), std::atoi(CpuinfoValue(cpuinfo, "stepping").c_str()));
    // The kernel prints the family and model with their extensions added.
    int family = cpu.numbers.at("family");
    // The extended family counts only when the base family is 15: an extended family of 8 gives
    // 23.
    if (family == 15) family += cpu.numbers.at("extended_family");
    int model = cpu.numbers.at("model");
    // The extended model forms the upper four bits: model 14 with extended model 9 gives 14 + 144
    // = 158.
    if (cpu.numbers.at("family") == 6 || cpu.numbers.at("family") == 15) {
      model += cpu.numbers.at("extended_model") << 4;
    }
    EXPECT_EQ(family, std::atoi(CpuinfoValue(cpuinfo, "cpu family").c_str()));
    EXPECT_EQ(model, std::atoi(CpuinfoValue(cpuinfo, "model").c_str()));
  }

  const eSection& memory = sections[2];
  EXPECT_EQ(memory.name, "memory");
  EXPECT_EQ(memory.keys,
            (std::vector<std::string>{"load", "total_phys", "avail_phys", "total_page_file",
                                      "avail_page_file", "total_virtual", "avail_virtual"}));
  const std::string meminfo = zvk_testing::ReadFile("/proc/meminfo");
  const long long total_kib = std::atoll(CpuinfoValue(meminfo, "MemTotal").c_str());
  ASSERT_GT(total_kib, 0);
  // Shifting KiB right by 10 rounds down to MiB just as the code under test does, so the values
  // can be compared exactly.
  EXPECT_EQ(memory.numbers.at("total_phys"), static_cast<int32_t>(total_kib >> 10));
  // Available memory changes between the two readings, so from here on only relations and ranges
  // are checked.
  EXPECT_LE(memory.numbers.at("avail_phys"), memory.numbers.at("total_phys"));
  EXPECT_LE(memory.numbers.at("avail_page_file"), memory.numbers.at("total_page_file"));
  EXPECT_GE(memory.numbers.at("total_page_file"), memory.numbers.at("total_phys"));
  EXPECT_LE(memory.numbers.at("avail_virtual"), memory.numbers.at("total_virtual"));
  EXPECT_GE(memory.numbers.at("load"), 0);
  EXPECT_LE(memory.numbers.at("load"), 100);
}

TEST(SystemInfoTest, SuitesInTheirOrderSeparatedBySingleSpaces) {
  // The bits that the callback reports as present, and the text expected for them. Together the
  // cases cover every bit in the table.
  struct eCase {
    std::vector<unsigned> present;
    std::string text;
  };
  const eCase cases[] = {
      {{}, "VER_SERVER_NT VER_WORKSTATION_NT"},
      // The small-business-restricted test comes last, after 0x8000.
      {{0x0020, 0x8000, 0x0001},
       "VER_SERVER_NT VER_WORKSTATION_NT VER_SUITE_SMALLBUSINESS VER_SUITE_WH_SERVER "
       "VER_SUITE_SMALLBUSINESS_RESTRICTED"},
      {{0x0002, 0x0004, 0x0008, 0x0010, 0x0040, 0x0080, 0x0100, 0x0200, 0x0400, 0x0800, 0x1000,
        0x2000, 0x4000},
       "VER_SERVER_NT VER_WORKSTATION_NT VER_SUITE_ENTERPRISE VER_SUITE_BACKOFFICE "
       "VER_SUITE_COMMUNICATIONS VER_SUITE_TERMINAL VER_SUITE_EMBEDDEDNT VER_SUITE_DATACENTER "
       "VER_SUITE_SINGLEUSERTS VER_SUITE_PERSONAL VER_SUITE_BLADE VER_SUITE_EMBEDDED_RESTRICTED "
       "VER_SUITE_SECURITY_APPLIANCE VER_SUITE_STORAGE_SERVER VER_SUITE_COMPUTE_SERVER"},
  };
  for (const eCase& c : cases) {
    // Answers from the case's list, whose order must not matter: the second case names 0x0020
    // first, but its suite is written last.
    const std::string text = eSystemInfo::SuiteText([&](unsigned bit) {
      for (unsigned present : c.present) {
        if (present == bit) return true;
      }
      return false;
    });
    EXPECT_EQ(text, c.text);
  }
}

TEST(SystemInfoTest, MemoryFiguresFromMeminfo) {
  // 2^47 bytes, which are 134217728 MiB, the total_virtual of every case.
  const uint64_t space = uint64_t{1} << 47;
  struct eCase {
    const char* name;
    std::string meminfo;
    uint64_t vm_size_kib;
    // Filled by position: load, then total and available figures for physical memory, page file
    // and virtual memory.
    eMemoryStatus expected;
  };
  // In the first case the page file is 16384 + 2048 = 18432 MiB in total and 4096 + 1024 = 5120
  // available, and the 1024 MiB in use leave 134216704 virtual. Its MemFree of 1 kB would show if
  // it were used in place of MemAvailable. In the third case 5 KiB more than the whole space are
  // in use, so available virtual memory is 0, not a wrapped number.
  const eCase cases[] = {
      {"16 GiB, a quarter free, swap half used",
       "MemTotal:       16777216 kB\nMemFree:  1 kB\nMemAvailable:    4194304 kB\n"
       "SwapTotal:       2097152 kB\nSwapFree:        1048576 kB\n",
       1048576,
       {75, 16384, 4096, 18432, 5120, 134217728, 134216704}},
      {"no MemAvailable: MemFree stands in",
       "MemTotal: 1048576 kB\nMemFree: 524288 kB\n", 0, {50, 1024, 512, 1024, 512, 134217728,
                                                         134217728}},
      {"figures that contradict each other are clamped",
       "MemTotal: 1024 kB\nMemAvailable: 4096 kB\nSwapTotal: 1024 kB\nSwapFree: 9999 kB\n",
       (space >> 10) + 5, {0, 1, 1, 2, 2, 134217728, 0}},
      {"nothing readable", "", 0, {0, 0, 0, 0, 0, 134217728, 134217728}},
  };
  // Fields are compared one by one, so a failure names both the figure and the case.
  for (const eCase& c : cases) {
    const eMemoryStatus got = eSystemInfo::MemoryFromMeminfo(c.meminfo, c.vm_size_kib, space);
    EXPECT_EQ(got.load, c.expected.load) << c.name;
    EXPECT_EQ(got.total_phys, c.expected.total_phys) << c.name;
    EXPECT_EQ(got.avail_phys, c.expected.avail_phys) << c.name;
    EXPECT_EQ(got.total_page_file, c.expected.total_page_file) << c.name;
    EXPECT_EQ(got.avail_page_file, c.expected.avail_page_file) << c.name;
    EXPECT_EQ(got.total_virtual, c.expected.total_virtual) << c.name;
    EXPECT_EQ(got.avail_virtual, c.expected.avail_virtual) << c.name;
  }
}

TEST(SystemInfoTest, Leaf1BitFields) {
  eCpuIdInfo info;
  // Family 0xF with extensions, every field distinct.
  eSystemInfo::DecodeLeaf1(0x0FA93F5Cu, 0x12345607u, info);
  // The hex digits of 0x0FA93F5C from the right are C, 5, F, 3, 9 and then FA for the two-digit
  // extended family. Of ebx only the lowest byte, 07, counts; the other digits are there to show
  // that they are ignored.
  EXPECT_EQ(info.stepping_id, 0xC);
  EXPECT_EQ(info.model, 0x5);
  EXPECT_EQ(info.family, 0xF);
  EXPECT_EQ(info.type, 0x3);
  EXPECT_EQ(info.extended_model, 0x9);
  EXPECT_EQ(info.extended_family, 0xFA);
  EXPECT_EQ(info.brand_index, 0x07);
}

}  // namespace
}  // namespace xClientAPI
