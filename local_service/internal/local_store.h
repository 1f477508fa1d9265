// The state of the local service: users and their devices, registrations
// waiting for their approval code, authorization hashes, resources with
// their addressees, key parts and delivery records, and data-gateway
// sessions.
//
// Everything is kept in memory under one lock; with a database path the
// users, devices and resources are also written to an SQLite file (created
// 0600) as they change and read back when the store opens, so a restarted
// service knows its users. Every operation answers with the result the main
// service protocol gives for it, so the processors only translate.
//
//   xLocalService::eLocalStore store(options);
//   store.AddUser("jo@example.org", "+15550100200");
//   ... a client registers ...
//   std::string code = store.GetApprovalCode("jo@example.org");  // what an SMS would carry
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/anti_brute_force.h"
#include "base/md_records.h"
#include "base/protocol_enums.h"
#include "sw/sw_msgs_delivery.h"

struct sqlite3;

namespace xLocalService {

struct eStoreOptions {
  // The name in every link the service issues.
  std::string serviceName = "local";
  // Unknown logins that register become users (with defaultPhoneNumber);
  // otherwise registration of an unknown login is refused (USER_NOT_FOUND).
  bool autoCreateUsers = true;
  std::string defaultPhoneNumber = "+15550100000";
  // Devices one user may register.
  int maxDevicesPerUser = 10;
  // Largest payload a resource may announce.
  uint32_t maxPayloadSize = 1u << 30;
  // SQLite file; empty: memory only.
  std::string databasePath;
};

struct eDeviceRecord {
  std::string deviceInfo;
  std::string deviceDesc;
  int32_t appType = 0;
  bool approved = false;
  // Hash of the approval code that approved the device: the key text of
  // its crypto channel.
  std::string approveCodeHash;
  // The code of a registration waiting for approval, and its hash.
  std::string pendingCode;
  std::string pendingCodeHash;
};

struct eUserRecord {
  std::string login;  // lower case
  std::string phoneNumber;
  std::string authHash;
  std::map<std::string, eDeviceRecord> devices;  // by deviceInfo
  std::shared_ptr<xBase::eAntiBruteForceChecker> approveChecker;
  std::shared_ptr<xBase::eAntiBruteForceChecker> authChecker;
};

struct eResourceRecord {
  uint32_t id = 0;
  std::string link;
  std::string owner;
  uint32_t payloadSize = 0;
  std::string keyPart;
  uint64_t createdTime = 0;
  xBase::eAddresseeList addressees;  // logins lower case
  bool recalled = false;
  uint64_t recalledTime = 0;
  uint64_t recallDelayedTime = 0;
  bool uploaded = false;
  std::vector<xTransportClientSW::eDeliveryInfo> deliveries;

  // The owner or one of the addressees.
  bool MayRead(const std::string& login) const;
  int32_t RestrictionsOf(const std::string& login) const;
};

struct eGatewaySession {
  int32_t id = 0;
  std::string link;
  std::string login;
  // The device that asked for the session: the gateway derives the
  // session's channel key text from its approval-code hash.
  std::string deviceInfo;
  bool upload = false;
  std::string address;
  std::string key;  // 32 random bytes
};

// Result of a registration step.
struct eRegistration {
  xBase::eRegisterResult result = xBase::eRegisterResult::USER_VERIFYING_FAILED;
  std::string maskedPhoneNumber;
  bool alreadyRegistered = false;
};

class eLocalStore {
 public:
  explicit eLocalStore(const eStoreOptions& options);
  ~eLocalStore();
  eLocalStore(const eLocalStore&) = delete;
  eLocalStore& operator=(const eLocalStore&) = delete;

  // Opens the database when one is configured and loads it; false (logged)
  // when it cannot be opened or read. Memory only: true. Open after Close
  // (a restarted service) keeps what memory holds and writes through to the
  // file again; changes made while closed stay in memory only.
  bool Open();
  void Close();

  const eStoreOptions& GetOptions() const { return options_; }

  // ---- users
  // A user with a phone number; false when the login is not an e-mail
  // address or is a user already.
  bool AddUser(const std::string& login, const std::string& phoneNumber);
  bool HasUser(const std::string& login) const;
  std::optional<eUserRecord> FindUser(const std::string& login) const;
  // The code of the latest registration of the login waiting for approval
  // (of `deviceInfo`, or of any device when it is empty); empty when none.
  std::string GetApprovalCode(const std::string& login, const std::string& deviceInfo = "") const;

  // ---- lobby
  // Starts (or restarts) the registration of a device: a new approval code.
  eRegistration Register(const std::string& login, const std::string& deviceInfo,
                         const std::string& deviceDesc, int32_t appType);
  // Checks the code's hash of the registration of the device; on success the
  // device is approved and `keyText` is its channel key text.
  bool ApproveCode(const std::string& login, const std::string& deviceInfo,
                   const std::string& approveCodeHash, xBase::eAntiBruteForceResultInfo& verdict,
                   std::string& keyText);
  // Login of an approved device; `keyText` is its channel key text.
  xBase::eLoginResult Login(const std::string& login, const std::string& deviceInfo,
                            int32_t appType, std::string& keyText);
  // The first authorization of a user; with `replace` (a session whose
  // current authorization was just checked) a new one for the old.
  xBase::eAuthSetResult AuthSet(const std::string& login, const std::string& authHash,
                                bool replace = false);
  xBase::eAuthCheckResult AuthCheck(const std::string& login, const std::string& authHash,
                                    xBase::eAntiBruteForceResultInfo& verdict);
  std::string MaskedPhoneNumber(const std::string& login) const;
  // The approval-code hash of an approved device; empty when the login has
  // no such approved device.
  std::string ApproveCodeHashOf(const std::string& login, const std::string& deviceInfo) const;

  // ---- users as addressees
  xBase::eUserCheckResult UserCheck(const std::string& login) const;
  xBase::eUserPhoneNumberSetResult SetExternalPhoneNumber(const std::string& login,
                                                          const std::string& phoneNumber);

  // ---- resources
  xBase::eResourceCreateResult CreateResource(const std::string& owner, uint32_t payloadSize,
                                              const xBase::eAddresseeList& addressees,
                                              eResourceRecord& created);
  std::optional<eResourceRecord> FindResource(const std::string& link) const;
  xBase::eResourceRecallResult Recall(const std::string& login, const std::string& link,
                                      uint64_t delayedTime, uint64_t& recalledTime);
  // Recalls every resource whose delayed recall is due by `now`, as of its
  // delayed date-time; the records as recalled.
  std::vector<eResourceRecord> RecallDue(uint64_t now);
  // Records a delivery state of `login` on a device; false when the login
  // may not read the resource.
  bool AddDelivery(const std::string& link, const xTransportClientSW::eDeliveryInfo& info);
  // Marks the payload as stored (the data gateway's report).
  bool MarkUploaded(const std::string& link);

  // ---- data-gateway sessions
  // A session for the link at `address`; the result tells why not.
  xBase::eResourceUploadSessionCreateResult CreateUploadSession(const std::string& login,
                                                                const std::string& deviceInfo,
                                                                const std::string& link,
                                                                const std::string& address,
                                                                eGatewaySession& session);
  xBase::eResourceDownloadSessionCreateResult CreateDownloadSession(const std::string& login,
                                                                    const std::string& deviceInfo,
                                                                    const std::string& link,
                                                                    const std::string& address,
                                                                    eGatewaySession& session);
  std::optional<eGatewaySession> FindGatewaySession(int32_t id) const;
  bool EndGatewaySession(int32_t id, const std::string& login);

  size_t GetUserCount() const;
  size_t GetResourceCount() const;

 private:
  eUserRecord* FindLocked(const std::string& login);
  const eUserRecord* FindLocked(const std::string& login) const;
  eUserRecord& AddLocked(const std::string& login, const std::string& phone);
  // Write-through of one user (with devices) / one resource; no-ops without
  // a database.
  void SaveUserLocked(const eUserRecord& user);
  void SaveResourceLocked(const eResourceRecord& resource);
  bool LoadLocked();
  bool ExecLocked(const std::string& sql);

  eStoreOptions options_;
  mutable std::mutex lock_;
  std::map<std::string, eUserRecord> users_;
  std::map<std::string, std::string> external_phones_;
  std::map<std::string, eResourceRecord> resources_;  // by link
  std::map<int32_t, eGatewaySession> gateway_sessions_;
  uint32_t next_resource_id_ = 1;
  int32_t next_gateway_session_ = 1;
  sqlite3* db_ = nullptr;
  bool loaded_ = false;  // the file was read into memory once
};

// The login as the service compares it: ASCII letters in lower case.
std::string NormalizeLogin(const std::string& login);
// "+1******0000": the first two and the last four characters shown.
std::string MaskPhoneNumber(const std::string& phoneNumber);
// Equal byte strings, compared in time independent of where they differ.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace xLocalService
