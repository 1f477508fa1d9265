// What a service client's controls offer to its requests.
//
// The lobby control is `eLobbyControl` (lobby_control.h), the resource
// control `eResourceControlImpl` (resource_control.h) unless parts say
// otherwise. The service control takes the user requests once the client has
// entered; until the module that does that work installs its own
// (SetClientControlParts), a built-in stand-in refuses every such request, so
// each gets the start result -2 and nothing else. The resource control's
// base here refuses every request as well.
//
//   eClientControlParts parts;
//   parts.resource_control = [](eClientImpl& c) { return MakeReferenced<eMyResources>(c); };
//   SetClientControlParts(parts);   // before the clients are made
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cfs/cfs_buffer.h"
#include "client_api/client_values.h"
#include "client_api/internal/control_actions.h"
#include "zvk_io/system_w.h"
#include "zvk_base/referenced.h"
#include "zvk_base/strings.h"

namespace xClientAPI {

class eClientImpl;
class eLobbyActionAuth;
class iDBResultLoader;

// Addressees of a resource: each login lower-cased, repeated logins dropped,
// in first-seen order.
class eAddressees : public eReferenced {
 public:
  explicit eAddressees(const eStrings& logins);
  const eStrings& GetLogins() const { return logins_; }

 private:
  eStrings logins_;
};

// The link texts of a list of links, in order.
class eLinks : public eReferenced {
 public:
  explicit eLinks(const std::vector<xRD::eLink>& links);
  const eStrings& GetLinks() const { return links_; }

 private:
  eStrings links_;
};

// The resource control's request entry points; each answers true when it took
// the request. The base takes none.
class eResourceControl : public eControl {
 public:
  using eControl::eControl;
  void Start() override {}
  void Stop() override {}
  void Update() override {}
  virtual bool ResourceUploadStartFilePath(int request_id, const eFileNameW& file,
                                           eAddressees* addressees, int restrictions);
  virtual bool ResourceUploadStartBuffer(int request_id, xCFS::eRefRawBuffer* data,
                                         eAddressees* addressees, int restrictions);
  virtual bool ResourceDownloadStart(int request_id, const std::string& sender_login,
                                     const xRD::eLink& link, const eFileNameW& target);
  virtual bool ResourcesCreateAliases(int request_id, const std::string& sender_login,
                                      eLinks* links, eAddressees* addressees, int restrictions);
  virtual bool ResourceSetRead(const xRD::eLink& link);
  virtual bool ResourceInfosGet(const xRD::eLink& link);
  virtual bool ResourceRecall(const xRD::eLink& link, uint64_t recall_date_time);
  virtual bool ResourceGetState(const xRD::eLink& link);
  virtual bool ResourceDeleteCache(int request_id, const xRD::eLink& link);
  virtual bool ResourcesDeleteCache(int request_id, uint64_t limit);
  // The registries that the init control's loads fill; the base has none.
  virtual iDBResultLoader* ResourcesLoader() { return nullptr; }
  virtual iDBResultLoader* DeliveriesLoader() { return nullptr; }
  // Drops every record and delivery info held in memory, after the stored
  // data they came from was wiped (the control is stopped); the next load
  // fills the registries from what the database holds then.
  virtual void ForgetRecords() {}
};

// The service control's request entry points (user checks, phone number).
// The base takes none.
class eServiceControl : public eControl {
 public:
  using eControl::eControl;
  void Start() override {}
  void Stop() override {}
  void Update() override {}
  virtual bool UserCheck(int request_id, const std::string& login);
  virtual bool UserPhoneNumberSet(int request_id, const std::string& login,
                                  const std::string& phone_number);
};

// The lobby actions the lobby control starts. An empty member (or a factory
// that answers null) makes the matching request refused.
struct eLobbyActionFactory {
  std::function<eReferencedHolder<eLobbyActionAuth>(eClientImpl&)> register_action;
  std::function<eReferencedHolder<eLobbyActionAuth>(eClientImpl&)> login_action;
  // An automatic re-login with the kept authorization hash.
  std::function<eReferencedHolder<eLobbyActionAuth>(eClientImpl&)> relogin_action;
  std::function<eReferencedHolder<eLobbyActionAuth>(eClientImpl&)> logout_action;
  std::function<eReferencedHolder<eLobbyActionAuth>(eClientImpl&, const std::string& password,
                                                    int request_id)>
      auth_change_action;
};

struct eClientControlParts {
  std::function<eReferencedHolder<eResourceControl>(eClientImpl&)> resource_control;
  std::function<eReferencedHolder<eServiceControl>(eClientImpl&)> service_control;
  eLobbyActionFactory lobby_actions;
};

// Installs the parts for clients made afterwards; empty members leave the
// part as it was.
void SetClientControlParts(const eClientControlParts& parts);
eClientControlParts GetClientControlParts();
// Back to the built-in stand-ins (tests).
void ResetClientControlParts();

}  // namespace xClientAPI
