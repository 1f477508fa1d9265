// A short description of the machine for crash reports.
//
// `eSystemInfo::GetText` builds, on demand and from live queries, one SDL
// block "system_info" holding the blocks "os" (os_version, os_suite), "cpu"
// (vendor name and the CPUID leaf-1 fields) and "memory" (load and sizes in
// MiB). It keeps no state and caches nothing; any thread may call it.
//
//   std::string text = xClientAPI::eSystemInfo().GetText();
//
// Linux sources: the OS name of the IO layer; CPUID leaves 0 and 1 (zeros on
// processors without CPUID); memory from /proc/meminfo (sysinfo(2) when it
// cannot be read): physical = MemTotal / MemAvailable, page file (commit
// space) = physical + swap, virtual = the process's address space (its
// RLIMIT_AS, else the architecture's user space) less its VmSize.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace xClientAPI {

// The memory figures in MiB (load in percent), as the text carries them.
struct eMemoryStatus {
  int32_t load = 0;
  int32_t total_phys = 0;
  int32_t avail_phys = 0;
  int32_t total_page_file = 0;
  int32_t avail_page_file = 0;
  int32_t total_virtual = 0;
  int32_t avail_virtual = 0;
};

// The processor fields.
struct eCpuIdInfo {
  std::string name;  // the 12-character vendor text (EBX, EDX, ECX of leaf 0)
  int32_t stepping_id = 0;
  int32_t model = 0;
  int32_t family = 0;
  int32_t type = 0;
  int32_t extended_model = 0;
  int32_t extended_family = 0;
  int32_t brand_index = 0;
};

class eSystemInfo {
 public:
  eSystemInfo() = default;
  virtual ~eSystemInfo() = default;

  // The whole description; it has no failure result.
  std::string GetText();

  // ---- building blocks ----
  static eMemoryStatus ReadMemoryStatus();
  static eCpuIdInfo ReadCpuId();
  // The fields of leaf 1's EAX and EBX.
  static void DecodeLeaf1(uint32_t eax, uint32_t ebx, eCpuIdInfo& info);
  // The names of the product suites for which `present` answers true, in the
  // fixed order, separated by one space. The first two names are always
  // there (their tests hold on every system).
  static std::string SuiteText(const std::function<bool(unsigned suite_bit)>& present);
  // The memory figures from /proc/meminfo text, the process's VmSize in KiB
  // and its address-space size in bytes.
  static eMemoryStatus MemoryFromMeminfo(const std::string& meminfo, uint64_t vm_size_kib,
                                         uint64_t address_space);
};

}  // namespace xClientAPI
