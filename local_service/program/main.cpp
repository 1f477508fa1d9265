// zvk_local_service: runs the local service until interrupted.
//
//   zvk_local_service [--address host:port] [--db file] [--service name]
//                     [--slot n] [--dg host:port] [--user login:+phone]...
//                     [--no-auto-users] [--ns-address host:port]
//                     [--locator-address host:port] [--data folder]
//                     [--gateway-address host:port]
//                     [--collector-address host:port]
//
// Prints where each endpoint listens (main service, name server, locator,
// data gateway, crash collector) with its key pin (set it as
// "zvk_net_sslServicePinSha256" in the client to accept only this service),
// and the approval code of every registration, which the real service would
// send as a text message. Uploaded payloads and crash reports are kept under
// the --data folder (without it, in a temporary folder removed at exit);
// --dg hands out another gateway instead of the local one.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "local_service/local_service.h"
#include "sw/sw_settings.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage() {
  std::fprintf(stderr,
               "usage: zvk_local_service [--address host:port] [--db file] [--service name]\n"
               "                         [--slot n] [--dg host:port] [--user login:+phone]...\n"
               "                         [--no-auto-users] [--ns-address host:port]\n"
               "                         [--locator-address host:port] [--data folder]\n"
               "                         [--gateway-address host:port]\n"
               "                         [--collector-address host:port]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  xLocalService::eLocalServiceOptions options;
  std::vector<std::pair<std::string, std::string>> users;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--address" && value(v)) {
      options.mainServiceAddress = v;
    } else if (arg == "--db" && value(v)) {
      options.store.databasePath = v;
    } else if (arg == "--service" && value(v)) {
      options.mainService.serviceName = v;
    } else if (arg == "--slot" && value(v)) {
      options.mainService.swSlotId = std::atoi(v.c_str());
    } else if (arg == "--dg" && value(v)) {
      options.mainService.dgAddress = v;
    } else if (arg == "--user" && value(v)) {
      const size_t colon = v.rfind(':');
      if (colon == std::string::npos) return Usage();
      users.emplace_back(v.substr(0, colon), v.substr(colon + 1));
    } else if (arg == "--ns-address" && value(v)) {
      options.directory.nameServerAddress = v;
    } else if (arg == "--locator-address" && value(v)) {
      options.directory.locatorListenAddress = v;
    } else if (arg == "--data" && value(v)) {
      options.dataFolder = v;
    } else if (arg == "--gateway-address" && value(v)) {
      options.gatewayAddress = v;
    } else if (arg == "--collector-address" && value(v)) {
      options.crashCollectorAddress = v;
    } else if (arg == "--no-auto-users") {
      options.store.autoCreateUsers = false;
    } else {
      return Usage();
    }
  }
  // A small ready stock of RSA pairs is enough for a local service.
  xTransportClientSW::g_rsaKeyGenCountMin.Set(2);
  xTransportClientSW::g_rsaKeyGenCountMax.Set(4);

  xLocalService::eLocalService service(options);
  service.GetMainServiceProcessor().SetApprovalCodeListener(
      [](const std::string& login, const std::string& code) {
        std::printf("approval code for %s: %s\n", login.c_str(), code.c_str());
        std::fflush(stdout);
      });
  if (!service.Start()) {
    std::fprintf(stderr, "the local service did not start\n");
    return 1;
  }
  for (const auto& user : users) {
    if (!service.GetStore().AddUser(user.first, user.second) &&
        !service.GetStore().HasUser(user.first)) {
      std::fprintf(stderr, "user %s not added (login or phone number not valid)\n",
                   user.first.c_str());
    }
  }
  std::printf("%s", service.Describe().c_str());
  std::printf("service name %s, slot %d; Ctrl-C stops\n", options.mainService.serviceName.c_str(),
              options.mainService.swSlotId);
  std::fflush(stdout);

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  service.Stop();
  std::printf("stopped\n");
  return 0;
}
