// The machine description of crash reports.
#include "client_api/internal/client_system_info.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "zvk_io/sdl_writer.h"
#include "zvk_io/stream_memory.h"
#include "zvk_io/system_info.h"

namespace xClientAPI {

namespace {

// The product suites in the order of the tests. The first two have no bit
// of their own: their test holds on every system.
struct eSuite {
  unsigned bit;
  const char* name;
};
// SuiteText writes the names in table order, so moving a row changes the text. The row for 0x0020
// is last on purpose, out of numeric order.
constexpr eSuite kSuites[] = {
    {0, "VER_SERVER_NT"},
    {0, "VER_WORKSTATION_NT"},
    {0x0001, "VER_SUITE_SMALLBUSINESS"},
    {0x0002, "VER_SUITE_ENTERPRISE"},
    {0x0004, "VER_SUITE_BACKOFFICE"},
    {0x0008, "VER_SUITE_COMMUNICATIONS"},
    {0x0010, "VER_SUITE_TERMINAL"},
    {0x0040, "VER_SUITE_EMBEDDEDNT"},
    {0x0080, "VER_SUITE_DATACENTER"},
    {0x0100, "VER_SUITE_SINGLEUSERTS"},
    {0x0200, "VER_SUITE_PERSONAL"},
    {0x0400, "VER_SUITE_BLADE"},
    {0x0800, "VER_SUITE_EMBEDDED_RESTRICTED"},
    {0x1000, "VER_SUITE_SECURITY_APPLIANCE"},
    {0x2000, "VER_SUITE_STORAGE_SERVER"},
    {0x4000, "VER_SUITE_COMPUTE_SERVER"},
    {0x8000, "VER_SUITE_WH_SERVER"},
    {0x0020, "VER_SUITE_SMALLBUSINESS_RESTRICTED"},
};

// Rounds down to whole MiB and stops at the largest int32_t instead of wrapping: 1.5 MiB gives 1,
// and 2^47 bytes give 134217728.
int32_t ToMiB(uint64_t bytes) {
  const uint64_t mib = bytes >> 20;
  return static_cast<int32_t>(std::min<uint64_t>(mib, 0x7fffffff));
}

// Copies the stream to its end instead of asking for the file size, because files under /proc
// report size 0. A file that cannot be opened gives an empty text.
std::string ReadText(const char* path) {
  std::ifstream in(path);
  if (!in) return std::string();
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value in KiB of a "Key:   N kB" line, or -1 when there is none.
int64_t KibValue(const std::string& text, const char* key) {
  // The colon is part of the match, so a key does not match a longer one that begins with it.
  const std::string prefix = std::string(key) + ":";
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    // Compares only at the start of a line, so "Cached" is not found inside "SwapCached:".
    if (text.compare(pos, prefix.size(), prefix) == 0) {
      // strtoll skips the blanks before the number and stops at " kB".
      return std::strtoll(text.c_str() + pos + prefix.size(), nullptr, 10);
    }
    pos = end + 1;
  }
  return -1;
}

// The user address space of this architecture, in bytes.
uint64_t ArchitectureAddressSpace() {
  // 2^47 bytes are 128 TiB; the 32-bit value below is 3 GiB.
  if (sizeof(void*) >= 8) return uint64_t{1} << 47;
  return uint64_t{3} << 30;
}

void WriteInt(eSDLWriter& writer, const char* key, int32_t value) {
  writer << SDLBlockStart;
  writer.Stream().WriteRaw(key, 0);
  writer.Stream().WriteInt32(value);
  writer << SDLBlockEnd << SDLNewLine;
}

// The key goes out raw and the value as a string, which lets a reader tell text values from the
// numbers of WriteInt.
void WriteText(eSDLWriter& writer, const char* key, const std::string& value) {
  writer << SDLBlockStart;
  writer.Stream().WriteRaw(key, 0);
  writer.Stream().WriteString(value);
  writer << SDLBlockEnd << SDLNewLine;
}

// Leaves the block open: each call needs a matching CloseBlock, innermost first.
void OpenBlock(eSDLWriter& writer, const char* name) {
  writer << SDLBlockStart;
  writer.Stream().WriteRaw(name, 0);
  writer << SDLNewLine;
}

void CloseBlock(eSDLWriter& writer) { writer << SDLBlockEnd << SDLNewLine; }

}  // namespace

std::string eSystemInfo::SuiteText(const std::function<bool(unsigned suite_bit)>& present) {
  std::string text;
  for (const eSuite& suite : kSuites) {
    // Rows with bit 0 pass without asking. An empty function means that no suite is present, and
    // it is tested first because calling it would throw.
    if (suite.bit != 0 && !(present && present(suite.bit))) continue;
    if (!text.empty()) text += ' ';
    text += suite.name;
  }
  return text;
}

// Stores the raw fields without adding the extensions. For eax 0x000906EA that is stepping 10,
// model 14, family 6, type 0, extended model 9 and extended family 0; a caller wanting the
// combined model must compute (9 << 4) + 14 = 158.
void eSystemInfo::DecodeLeaf1(uint32_t eax, uint32_t ebx, eCpuIdInfo& info) {
  info.stepping_id = static_cast<int32_t>(eax & 0xF);
  info.model = static_cast<int32_t>((eax >> 4) & 0xF);
  info.family = static_cast<int32_t>((eax >> 8) & 0xF);
  info.type = static_cast<int32_t>((eax >> 12) & 0x3);
  info.extended_model = static_cast<int32_t>((eax >> 16) & 0xF);
  info.extended_family = static_cast<int32_t>((eax >> 20) & 0xFF);
  info.brand_index = static_cast<int32_t>(ebx & 0xFF);
}

eCpuIdInfo eSystemInfo::ReadCpuId() {
  eCpuIdInfo info;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    char vendor[12];
    // Leaf 0 returns the vendor text in the register order ebx, edx, ecx, four bytes each.
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    // The length is passed because the twelve bytes have no terminating zero.
    info.name.assign(vendor, sizeof(vendor));
    // At this point eax still holds the highest supported leaf from the first call; the second
    // call overwrites it.
    if (eax >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) DecodeLeaf1(eax, ebx, info);
  }
#endif
  return info;
}

// Works only on its arguments, so tests can feed it fixed texts. A missing or zero MemTotal leaves
// the physical and page file figures at their defaults, while the virtual ones are still filled.
eMemoryStatus eSystemInfo::MemoryFromMeminfo(const std::string& meminfo, uint64_t vm_size_kib,
                                             uint64_t address_space) {
  eMemoryStatus status;
  const int64_t total = KibValue(meminfo, "MemTotal");
  int64_t avail = KibValue(meminfo, "MemAvailable");
  if (avail < 0) avail = KibValue(meminfo, "MemFree");
  // A missing line reads as -1 and becomes 0 here, which also keeps the upper bound of the next
  // clamp from falling below its lower one.
  const int64_t swap_total = std::max<int64_t>(0, KibValue(meminfo, "SwapTotal"));
  const int64_t swap_free =
      std::clamp<int64_t>(KibValue(meminfo, "SwapFree"), 0, swap_total);
  if (total > 0) {
    avail = std::clamp<int64_t>(avail, 0, total);
    const uint64_t total_bytes = static_cast<uint64_t>(total) << 10;
    const uint64_t avail_bytes = static_cast<uint64_t>(avail) << 10;
    // The used share in percent, rounded down: 16777216 KiB in total with 4194304 available gives
    // 75. The clamp above keeps it within 0 to 100.
    status.load = static_cast<int32_t>((total - avail) * 100 / total);
    status.total_phys = ToMiB(total_bytes);
    status.avail_phys = ToMiB(avail_bytes);
    // The page file figures are memory plus swap, added in bytes before rounding to MiB.
    status.total_page_file = ToMiB(total_bytes + (static_cast<uint64_t>(swap_total) << 10));
    status.avail_page_file = ToMiB(avail_bytes + (static_cast<uint64_t>(swap_free) << 10));
  }
  const uint64_t used = vm_size_kib << 10;
  status.total_virtual = ToMiB(address_space);
  // The comparison prevents the unsigned subtraction from wrapping when more is used than the
  // limit allows.
  status.avail_virtual = ToMiB(used < address_space ? address_space - used : 0);
  return status;
}

eMemoryStatus eSystemInfo::ReadMemoryStatus() {
  std::string meminfo = ReadText("/proc/meminfo");
  if (KibValue(meminfo, "MemTotal") <= 0) {
    // No /proc: the same figures from sysinfo(2), in KiB lines.
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
      const uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
      // Turns a count of memory units into a line that KibValue can read: 262144 units of 4096
      // bytes become 1048576 kB.
      auto line = [&](const char* key, uint64_t units) {
        return std::string(key) + ": " + std::to_string(units * unit >> 10) + " kB\n";
      };
      meminfo = line("MemTotal", info.totalram) +
                line("MemAvailable", info.freeram + info.bufferram) +
                line("SwapTotal", info.totalswap) + line("SwapFree", info.freeswap);
    }
  }
  const int64_t vm_size = KibValue(ReadText("/proc/self/status"), "VmSize");
  uint64_t address_space = ArchitectureAddressSpace();
  rlimit limit {};
  // A finite limit on the process's address space replaces the architecture's figure only when it
  // is smaller.
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < address_space) {
    address_space = limit.rlim_cur;
  }
  return MemoryFromMeminfo(meminfo, vm_size > 0 ? static_cast<uint64_t>(vm_size) : 0,
                           address_space);
}

std::string eSystemInfo::GetText() {
  IO::eMemoryStream out(256);
  eSDLWriter writer(out);
  OpenBlock(writer, "system_info");

  // The test compares the order of sections and keys exactly, so a new or moved entry needs a
  // change there too.
  OpenBlock(writer, "os");
  WriteText(writer, "os_version", IO::System::GetOsVersionName());
  // Linux has no product suites: only the two tests that hold everywhere.
  WriteText(writer, "os_suite", SuiteText(nullptr));
  CloseBlock(writer);

  const eCpuIdInfo cpu = ReadCpuId();
  OpenBlock(writer, "cpu");
  WriteText(writer, "name", cpu.name);
  WriteInt(writer, "stepping_id", cpu.stepping_id);
  WriteInt(writer, "model", cpu.model);
  WriteInt(writer, "family", cpu.family);
  WriteInt(writer, "type", cpu.type);
  WriteInt(writer, "extended_model", cpu.extended_model);
  WriteInt(writer, "extended_family", cpu.extended_family);
  WriteInt(writer, "brand_index", cpu.brand_index);
  CloseBlock(writer);

  const eMemoryStatus memory = ReadMemoryStatus();
  OpenBlock(writer, "memory");
  WriteInt(writer, "load", memory.load);
  WriteInt(writer, "total_phys", memory.total_phys);
  WriteInt(writer, "avail_phys", memory.avail_phys);
  WriteInt(writer, "total_page_file", memory.total_page_file);
  WriteInt(writer, "avail_page_file", memory.avail_page_file);
  WriteInt(writer, "total_virtual", memory.total_virtual);
  WriteInt(writer, "avail_virtual", memory.avail_virtual);
  CloseBlock(writer);

  // Closes the outer system_info block.
  CloseBlock(writer);
  writer.Close();
  return out.ToStdString();
}

}  // namespace xClientAPI
