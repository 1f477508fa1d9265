#include "platform/thread_name.h"

#include <pthread.h>

namespace platform {

std::string OsThreadName(const std::string& name) {
  if (name.size() <= kMaxThreadNameLength) return name;
  size_t cut = kMaxThreadNameLength;
  // Step back over continuation bytes so that no UTF-8 sequence is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

bool SetCurrentThreadName(const std::string& name) {
  const std::string os_name = OsThreadName(name);
  return pthread_setname_np(pthread_self(), os_name.c_str()) == 0;
}

std::string GetCurrentThreadName() {
  char buffer[64] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof(buffer)) != 0) return {};
  return buffer;
}

}  // namespace platform
