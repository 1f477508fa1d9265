// The registry of a library's open service clients.
//
// `eClientManager` makes, finds, releases and deletes the clients of the core
// and gives each its own folder under the library folder:
//
//   folder + hex(SHA-1(lower(service name) + lower(login) + decimal kind)) + "/"
//
// Service name and login are lower-cased (A to Z only) before anything else,
// so letter case never makes two clients, and at most one open client has a
// given (kind, service name, login). A client known not to be registered
// leaves nothing on disk when it is released (one whose status is still
// unknown keeps its folder); ClientDelete removes the folder of a client that
// is not open.
//
// The core makes the manager on the CORE thread at the end of its start-up
// (installed through SetCoreParts when this module is linked in) and calls it
// on the callers' threads; create, release and delete each run as one step
// under the manager's lock, so callers on several threads never get two
// clients of one key.
#pragma once

#include <string>

#include "client_api/client_core.h"
#include "zvk_io/system_w.h"
#include "zvk_base/container_template.h"

namespace xClientAPI {

class eClientImpl;
class eDeviceInfo;

using eClients = eSTRefVectorGeneric<eClientImpl>;

class eClientManager : public eClientManagerBase {
 public:
  // `folder` ends in "/"; `device_info` and `thread_pool` are the core's.
  eClientManager(const eFileName& folder, const eDeviceInfo& device_info,
                 eThreadPool* thread_pool);
  // Clients still open are stopped and released (the caller should have
  // released them before LibraryDone).
  ~eClientManager() override;

  int ClientCreate(int app_type, const std::string& version, const std::string& service_name,
                   const std::string& login, xRD::eClient*& client) override;
  bool ClientRelease(xRD::eClient*& client) override;
  bool ClientDelete(int app_type, const std::string& service_name,
                    const std::string& login) override;

  // The folder of the client with this key.
  eFileName ClientFolder(int app_type, const std::string& service_name,
                         const std::string& login) const;
  int GetClientCount() const;

  // A..Z to a..z, every other byte as it is.
  static std::string Lower(const std::string& text);

 private:
  // The open client with this (lower-case) key, or null.
  eClientImpl* Find(int app_type, const std::string& service_name,
                    const std::string& login) const;

  const eFileName folder_;
  const eDeviceInfo& device_info_;
  eThreadPool* const thread_pool_;
  eClients clients_;
  // Held through a whole ClientCreate, ClientRelease or ClientDelete.
  eCriticalSection operation_lock_;
};

// Makes the core build an eClientManager (done once by this module's static
// set-up; tests that reset the core parts call it again).
void InstallClientManager();

}  // namespace xClientAPI
