// The local service's state, in memory and optionally in SQLite.
#include "local_service/internal/local_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <sstream>

#include "base/auth_hash.h"
#include "zvk_crypto/crypt_tools.h"
#include "base/email_address.h"
#include "base/resource_link.h"
#include "sw/sw_fields.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/timer.h"

namespace xLocalService {

using xBase::eAuthCheckResult;
using xBase::eAuthSetResult;
using xBase::eLoginResult;
using xBase::eRegisterResult;

std::string NormalizeLogin(const std::string& login) {
  std::string lower = login;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Keeps the first two and the last four characters: "+1234567890" becomes "+1*****7890". A text of
// six characters or fewer would show through whole that way, so it turns into stars entirely.
std::string MaskPhoneNumber(const std::string& phone) {
  if (phone.size() <= 6) return std::string(phone.size(), '*');
  std::string masked = phone;
  // Written as i + 4 < size, so no unsigned subtraction can wrap. Seven characters give exactly
  // one star, at index 2.
  for (size_t i = 2; i + 4 < masked.size(); ++i) masked[i] = '*';
  return masked;
}

// Gathers the differences of all bytes before deciding, so the time taken doesn't tell where the
// first mismatch is; only a different length returns early. Two empty strings count as equal, so
// callers must rule out an empty stored value first, as ApproveCode and AuthCheck do.
bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

// Expects a login already passed through NormalizeLogin, because owner and addressee emails are
// stored that way and compared exactly. The owner may read without being listed as an addressee.
bool eResourceRecord::MayRead(const std::string& login) const {
  if (login == owner) return true;
  for (const auto& a : addressees) {
    if (a.email == login) return true;
  }
  return false;
}

// The first matching entry wins if an addressee is listed twice. An owner who isn't an addressee
// gets 0.
int32_t eResourceRecord::RestrictionsOf(const std::string& login) const {
  for (const auto& a : addressees) {
    if (a.email == login) return a.restrictions;
  }
  return 0;
}

namespace {

// Accepts a plus sign followed by 4 to 19 digits, with no spaces or dashes. The size test comes
// first, so phone[0] is read only when it exists.
bool IsPhoneNumberText(const std::string& phone) {
  if (phone.size() < 5 || phone.size() > 20 || phone[0] != '+') return false;
  for (size_t i = 1; i < phone.size(); ++i) {
    if (phone[i] < '0' || phone[i] > '9') return false;
  }
  return true;
}

// The code stays text, so a leading zero is kept. Register treats an empty result as a failure to
// produce a code.
std::string NewApprovalCode() { return xCrypt::RandomString(6, "0123456789", 10); }

// Blob/text column as bytes.
std::string ColumnBytes(sqlite3_stmt* st, int column) {
  // The blob call must come before the size call, so that the size belongs to the bytes just
  // fetched. SQLite returns null for NULL and for a zero-length blob, and both become an empty
  // string. The pointer dies with the next step, hence the copy.
  const void* data = sqlite3_column_blob(st, column);
  const int size = sqlite3_column_bytes(st, column);
  if (data == nullptr || size <= 0) return std::string();
  return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::string EncodeAddressees(const xBase::eAddresseeList& list) {
  std::string text;
  for (const auto& a : list) text += a.email + "\t" + std::to_string(a.restrictions) + "\n";
  return text;
}

// Reads back what EncodeAddressees wrote. A line without a tab is skipped, and a restrictions text
// that isn't a number reads as 0.
xBase::eAddresseeList DecodeAddressees(const std::string& text) {
  xBase::eAddresseeList list;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    list.emplace_back(line.substr(0, tab), std::atoi(line.c_str() + tab + 1));
  }
  return list;
}

// A prepared statement that is finalized when it goes.
class eStatement {
 public:
  // A statement that fails to prepare leaves st_ null. Binding to it then only returns an error
  // code, Run gives false and finalizing does nothing, so callers can bind without checking and
  // look at Run alone.
  eStatement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) st_ = nullptr;
  }
  ~eStatement() { sqlite3_finalize(st_); }
  sqlite3_stmt* get() const { return st_; }
  // Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a
  // temporary, such as the result of EncodeAddressees, may be gone before Run.
  void Text(int i, const std::string& v) {
    sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void Blob(int i, const std::string& v) {
    sqlite3_bind_blob(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void Int(int i, int64_t v) { sqlite3_bind_int64(st_, i, v); }
  // Meant for statements that return no rows: a SELECT would stop at SQLITE_ROW and count as
  // failed. LoadLocked steps its queries through get() instead.
  bool Run() { return st_ != nullptr && sqlite3_step(st_) == SQLITE_DONE; }

 private:
  sqlite3_stmt* st_ = nullptr;
};

}  // namespace

eLocalStore::eLocalStore(const eStoreOptions& options) : options_(options) {}

eLocalStore::~eLocalStore() { Close(); }

// With an empty databasePath the store works in memory only and Open still succeeds. db_ stays
// null then, which is what the save methods test before they write. Opening twice is harmless.
bool eLocalStore::Open() {
  std::lock_guard<std::mutex> guard(lock_);
  if (options_.databasePath.empty() || db_ != nullptr) return true;
  // The file holds hashes of account secrets: owner-only from the start.
  const int fd = ::open(options_.databasePath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / store / cannot create %1%") % options_.databasePath);
    return false;
  }
  ::close(fd);
  // SQLITE_OPEN_CREATE is left out because the file exists by now, with the permissions given
  // above. An empty file is a valid new database to SQLite.
  if (sqlite3_open_v2(options_.databasePath.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("LOCAL / store / cannot open %1%") % options_.databasePath);
    // SQLite can hand back a handle even when opening fails, and that handle still has to be
    // closed.
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  // The tables must exist before LoadLocked runs, since its SELECTs would not prepare without
  // them; the && keeps that order and skips loading if the creation failed.
  const bool ok =
      ExecLocked("CREATE TABLE IF NOT EXISTS users (login TEXT PRIMARY KEY, phone TEXT, "
                 "auth_hash BLOB);"
                 "CREATE TABLE IF NOT EXISTS devices (login TEXT, device_info TEXT, "
                 "device_desc TEXT, app_type INTEGER, approved INTEGER, approve_code_hash BLOB, "
                 "PRIMARY KEY (login, device_info));"
                 "CREATE TABLE IF NOT EXISTS resources (id INTEGER PRIMARY KEY, link TEXT UNIQUE, "
                 "owner TEXT, payload_size INTEGER, key_part BLOB, created INTEGER, addressees "
                 "TEXT, recalled INTEGER, recalled_time INTEGER, recall_delayed INTEGER, "
                 "uploaded INTEGER);") &&
      // Reopened (a restarted service): memory already holds everything
      // the file does, and more (deliveries, registrations under way).
      (loaded_ || LoadLocked());
  // Set only after a complete load, so an Open that failed here loads again on the next try.
  // Entries read twice land on the same map keys.
  if (ok) loaded_ = true;
  if (!ok) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
  return ok;
}

// Lets go of the database but keeps the maps, so a store that is opened again carries on with what
// it has in memory. Until then the null db_ turns the save methods into no-ops.
void eLocalStore::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
}

// Needs lock_ held and db_ open. sqlite3_exec takes several statements separated by semicolons and
// stops at the first that fails. The message it returns belongs to SQLite's allocator, hence
// sqlite3_free.
bool eLocalStore::ExecLocked(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
  xConsole::WarningS(__FILE__, __LINE__,
                     format("LOCAL / store / SQL failed: %1%") % (error ? error : "?"));
  sqlite3_free(error);
  return false;
}

// Users are read before devices, because a device row is attached to a user that is already in
// memory. Only a query that can't be prepared makes the load fail.
bool eLocalStore::LoadLocked() {
  {
    eStatement st(db_, "SELECT login, phone, auth_hash FROM users");
    if (st.get() == nullptr) return false;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
      // AddLocked also creates the user's two checkers, which have no column in the table.
      eUserRecord& user = AddLocked(ColumnBytes(st.get(), 0), ColumnBytes(st.get(), 1));
      user.authHash = ColumnBytes(st.get(), 2);
    }
  }
  {
    eStatement st(db_,
                  "SELECT login, device_info, device_desc, app_type, approved, approve_code_hash "
                  "FROM devices");
    if (st.get() == nullptr) return false;
    while (sqlite3_step(st.get()) == SQLITE_ROW) {
      eUserRecord* user = FindLocked(ColumnBytes(st.get(), 0));
      // A device row whose login has no user row has nowhere to go and is passed over.
      if (user == nullptr) continue;
      // The pending code and its hash aren't stored, so a loaded device has none: a registration
      // that was under way has to start again, while an approved device can log in straight away.
      eDeviceRecord device;
      device.deviceInfo = ColumnBytes(st.get(), 1);
      device.deviceDesc = ColumnBytes(st.get(), 2);
      device.appType = sqlite3_column_int(st.get(), 3);
      device.approved = sqlite3_column_int(st.get(), 4) != 0;
      device.approveCodeHash = ColumnBytes(st.get(), 5);
      user->devices[device.deviceInfo] = device;
    }
  }
  eStatement st(db_,
                "SELECT id, link, owner, payload_size, key_part, created, addressees, recalled, "
                "recalled_time, recall_delayed, uploaded FROM resources");
  if (st.get() == nullptr) return false;
  while (sqlite3_step(st.get()) == SQLITE_ROW) {
    eResourceRecord r;
    r.id = static_cast<uint32_t>(sqlite3_column_int64(st.get(), 0));
    r.link = ColumnBytes(st.get(), 1);
    r.owner = ColumnBytes(st.get(), 2);
    r.payloadSize = static_cast<uint32_t>(sqlite3_column_int64(st.get(), 3));
    r.keyPart = ColumnBytes(st.get(), 4);
    r.createdTime = static_cast<uint64_t>(sqlite3_column_int64(st.get(), 5));
    r.addressees = DecodeAddressees(ColumnBytes(st.get(), 6));
    r.recalled = sqlite3_column_int(st.get(), 7) != 0;
    r.recalledTime = static_cast<uint64_t>(sqlite3_column_int64(st.get(), 8));
    r.recallDelayedTime = static_cast<uint64_t>(sqlite3_column_int64(st.get(), 9));
    r.uploaded = sqlite3_column_int(st.get(), 10) != 0;
    // Keeps new ids above every loaded one. After rows with ids 3 and 7 the next id is at least 8,
    // so a new resource can't replace an old row through its primary key.
    if (r.id >= next_resource_id_) next_resource_id_ = r.id + 1;
    resources_[r.link] = r;
  }
  return true;
}

// Writes the user row and a row for each device, replacing rows with the same key. A failed write
// is only logged: the maps stay the working state and the caller's operation still succeeds.
void eLocalStore::SaveUserLocked(const eUserRecord& user) {
  if (db_ == nullptr) return;
  eStatement st(db_, "INSERT OR REPLACE INTO users (login, phone, auth_hash) VALUES (?, ?, ?)");
  st.Text(1, user.login);
  st.Text(2, user.phoneNumber);
  st.Blob(3, user.authHash);
  bool ok = st.Run();
  for (const auto& entry : user.devices) {
    const eDeviceRecord& d = entry.second;
    eStatement dev(db_,
                   "INSERT OR REPLACE INTO devices (login, device_info, device_desc, app_type, "
                   "approved, approve_code_hash) VALUES (?, ?, ?, ?, ?, ?)");
    dev.Text(1, user.login);
    dev.Text(2, d.deviceInfo);
    dev.Text(3, d.deviceDesc);
    dev.Int(4, d.appType);
    dev.Int(5, d.approved ? 1 : 0);
    dev.Blob(6, d.approveCodeHash);
    // Run comes before ok in the expression, so one failed row doesn't keep the later devices from
    // being written.
    ok = dev.Run() && ok;
  }
  if (!ok) xConsole::Warning(__FILE__, __LINE__, "LOCAL / store / a user was not saved");
}

// Writes the whole record again on every change. Deliveries have no column and live in memory
// only. A new field has to be added to the CREATE TABLE in Open, the SELECT in LoadLocked and the
// bindings here, with matching positions.
void eLocalStore::SaveResourceLocked(const eResourceRecord& r) {
  if (db_ == nullptr) return;
  eStatement st(db_,
                "INSERT OR REPLACE INTO resources (id, link, owner, payload_size, key_part, "
                "created, addressees, recalled, recalled_time, recall_delayed, uploaded) VALUES "
                "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  st.Int(1, r.id);
  st.Text(2, r.link);
  st.Text(3, r.owner);
  st.Int(4, r.payloadSize);
  st.Blob(5, r.keyPart);
  st.Int(6, static_cast<int64_t>(r.createdTime));
  st.Text(7, EncodeAddressees(r.addressees));
  st.Int(8, r.recalled ? 1 : 0);
  st.Int(9, static_cast<int64_t>(r.recalledTime));
  st.Int(10, static_cast<int64_t>(r.recallDelayedTime));
  st.Int(11, r.uploaded ? 1 : 0);
  if (!st.Run()) xConsole::Warning(__FILE__, __LINE__, "LOCAL / store / a resource was not saved");
}

// Normalizes the login itself, so callers can pass it as received. The pointer leads into users_
// and may be used only while lock_ is held.
eUserRecord* eLocalStore::FindLocked(const std::string& login) {
  auto it = users_.find(NormalizeLogin(login));
  return it == users_.end() ? nullptr : &it->second;
}

const eUserRecord* eLocalStore::FindLocked(const std::string& login) const {
  auto it = users_.find(NormalizeLogin(login));
  return it == users_.end() ? nullptr : &it->second;
}

// An existing entry would be reused with its phone replaced and its checkers started afresh, so
// AddUser and Register look the login up first. The checkers are shared pointers: copies of the
// record refer to the same ones.
eUserRecord& eLocalStore::AddLocked(const std::string& login, const std::string& phone) {
  eUserRecord& user = users_[NormalizeLogin(login)];
  user.login = NormalizeLogin(login);
  user.phoneNumber = phone;
  user.approveChecker = std::make_shared<xBase::eAntiBruteForceChecker>();
  user.authChecker = std::make_shared<xBase::eAntiBruteForceChecker>();
  return user;
}

// Lookup and insertion happen under one lock, so of two calls with the same login only one can
// succeed. False covers a bad email, a bad phone number and a login already taken.
bool eLocalStore::AddUser(const std::string& login, const std::string& phoneNumber) {
  if (!xBase::IsValidEmail(login) || !IsPhoneNumberText(phoneNumber)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (FindLocked(login) != nullptr) return false;
  SaveUserLocked(AddLocked(login, phoneNumber));
  return true;
}

bool eLocalStore::HasUser(const std::string& login) const {
  std::lock_guard<std::mutex> guard(lock_);
  return FindLocked(login) != nullptr;
}

// Returns a copy that can be used after the lock is released. Later changes to the user don't show
// in it, though its checkers are still shared with the store.
std::optional<eUserRecord> eLocalStore::FindUser(const std::string& login) const {
  std::lock_guard<std::mutex> guard(lock_);
  const eUserRecord* user = FindLocked(login);
  if (user == nullptr) return std::nullopt;
  return *user;
}

// An empty deviceInfo matches every device, and the first one with a pending code wins. Once
// ApproveCode has accepted a code it is cleared, and this returns an empty string.
std::string eLocalStore::GetApprovalCode(const std::string& login,
                                         const std::string& deviceInfo) const {
  std::lock_guard<std::mutex> guard(lock_);
  const eUserRecord* user = FindLocked(login);
  if (user == nullptr) return std::string();
  for (const auto& entry : user->devices) {
    if (!deviceInfo.empty() && entry.first != deviceInfo) continue;
    if (!entry.second.pendingCode.empty()) return entry.second.pendingCode;
  }
  return std::string();
}

std::string eLocalStore::MaskedPhoneNumber(const std::string& login) const {
  std::lock_guard<std::mutex> guard(lock_);
  const eUserRecord* user = FindLocked(login);
  return user == nullptr ? std::string() : MaskPhoneNumber(user->phoneNumber);
}

eRegistration eLocalStore::Register(const std::string& login, const std::string& deviceInfo,
                                    const std::string& deviceDesc, int32_t appType) {
  eRegistration out;
  if (!xBase::IsValidEmail(login) || deviceInfo.empty()) return out;  // USER_VERIFYING_FAILED
  std::lock_guard<std::mutex> guard(lock_);
  eUserRecord* user = FindLocked(login);
  if (user == nullptr) {
    if (!options_.autoCreateUsers) {
      out.result = eRegisterResult::USER_NOT_FOUND;
      return out;
    }
    user = &AddLocked(login, options_.defaultPhoneNumber);
  }
  // Set when any device of the user is approved, not just the one asking, and worked out before
  // the checks below so that a refusal reports it too.
  for (const auto& entry : user->devices) {
    if (entry.second.approved) out.alreadyRegistered = true;
  }
  // The limit holds back new devices only. With a limit of 3 and three known devices, a fourth is
  // refused while a known one can register again.
  auto it = user->devices.find(deviceInfo);
  if (it == user->devices.end() &&
      static_cast<int>(user->devices.size()) >= options_.maxDevicesPerUser) {
    out.result = eRegisterResult::USER_DEVICES_LIMIT_REACHED;
    return out;
  }
  // The checker is only asked here. The outcomes are fed to it in ApproveCode.
  if (!user->approveChecker->IsAllowed()) {
    out.result = eRegisterResult::USER_ANTIBRUTEFORCE_CHECK_NOT_ALLOWED;
    return out;
  }
  // The entry is created only after the checks above, so a request they refuse leaves no device
  // behind. A device approved earlier keeps its approval and its old hash until the new code is
  // confirmed, so Login goes on working for it.
  eDeviceRecord& device = user->devices[deviceInfo];
  device.deviceInfo = deviceInfo;
  device.deviceDesc = deviceDesc;
  device.appType = appType;
  device.pendingCode = NewApprovalCode();
  // Overwrites the previous hash, so only the latest code can be approved. The login goes in
  // normalized, and ApproveCode compares the bytes exactly, so the peer must hash with the same
  // form.
  device.pendingCodeHash = xBase::MakeHash64(device.pendingCode, user->login);
  if (device.pendingCode.empty() || device.pendingCodeHash.empty()) {
    device.pendingCode.clear();
    out.result = eRegisterResult::SERVICE_SMS_AGENT_APPROVE_CODE_SEND_FAILED;
    return out;
  }
  SaveUserLocked(*user);
  out.result = eRegisterResult::SUCCESS;
  out.maskedPhoneNumber = MaskPhoneNumber(user->phoneNumber);
  return out;
}

// Turns a pending registration into an approved device. An unknown user, an unknown device and a
// device with no pending code all get the same FAIL verdict. keyText is written only on success.
bool eLocalStore::ApproveCode(const std::string& login, const std::string& deviceInfo,
                              const std::string& approveCodeHash,
                              xBase::eAntiBruteForceResultInfo& verdict, std::string& keyText) {
  std::lock_guard<std::mutex> guard(lock_);
  eUserRecord* user = FindLocked(login);
  eDeviceRecord* device = nullptr;
  if (user != nullptr) {
    auto it = user->devices.find(deviceInfo);
    // A device without a pending hash is left out, because SameSecret would accept an empty answer
    // against it.
    if (it != user->devices.end() && !it->second.pendingCodeHash.empty()) device = &it->second;
  }
  if (device == nullptr) {
    verdict = xBase::eAntiBruteForceResultInfo(xBase::eAntiBruteForceResult::FAIL, 0);
    return false;
  }
  const bool match = SameSecret(device->pendingCodeHash, approveCodeHash);
  // Both right and wrong answers go to the checker, and its verdict can turn down even a matching
  // code.
  user->approveChecker->Check(match, verdict);
  if (!match || verdict.result != xBase::eAntiBruteForceResult::SUCCESS) return false;
  device->approved = true;
  // The hash of the code becomes the device's lasting key text: it is returned here and by every
  // later Login of this device. Clearing the pending pair makes the code usable once.
  device->approveCodeHash = device->pendingCodeHash;
  xTransportClientSW::xFields::Wipe(device->pendingCode);
  device->pendingCode.clear();
  device->pendingCodeHash.clear();
  keyText = device->approveCodeHash;
  SaveUserLocked(*user);
  return true;
}

// Finds the key text of an approved device and returns it, so that the processor can start the
// crypto channel with it. The device must log in with the application type it registered with.
eLoginResult eLocalStore::Login(const std::string& login, const std::string& deviceInfo,
                                int32_t appType, std::string& keyText) {
  std::lock_guard<std::mutex> guard(lock_);
  eUserRecord* user = FindLocked(login);
  if (user == nullptr) return eLoginResult::USER_NOT_FOUND;
  auto it = user->devices.find(deviceInfo);
  if (it == user->devices.end() || !it->second.approved || it->second.approveCodeHash.empty()) {
    return eLoginResult::USER_VERIFYING_FAILED;
  }
  if (it->second.appType != appType) return eLoginResult::USER_APP_NOT_VALID;
  keyText = it->second.approveCodeHash;
  return eLoginResult::SUCCESS;
}

// The first authorization can be set freely, but changing one needs replace, which the processor
// passes only for a session that is already authorized.
eAuthSetResult eLocalStore::AuthSet(const std::string& login, const std::string& authHash,
                                    bool replace) {
  std::lock_guard<std::mutex> guard(lock_);
  eUserRecord* user = FindLocked(login);
  if (user == nullptr || authHash.empty() || (!user->authHash.empty() && !replace)) {
    return eAuthSetResult::NOT_ALLOWED;
  }
  user->authHash = authHash;
  SaveUserLocked(*user);
  return eAuthSetResult::SUCCESS;
}

// Uses a checker of its own, so failed authorizations don't count against approval codes. Without
// a stored hash there is nothing to compare, and the checker isn't touched.
eAuthCheckResult eLocalStore::AuthCheck(const std::string& login, const std::string& authHash,
                                        xBase::eAntiBruteForceResultInfo& verdict) {
  std::lock_guard<std::mutex> guard(lock_);
  eUserRecord* user = FindLocked(login);
  if (user == nullptr || user->authHash.empty()) {
    verdict = xBase::eAntiBruteForceResultInfo(xBase::eAntiBruteForceResult::FAIL, 0);
    return eAuthCheckResult::FAILED;
  }
  const bool match = SameSecret(user->authHash, authHash);
  user->authChecker->Check(match, verdict);
  if (match && verdict.result == xBase::eAntiBruteForceResult::SUCCESS) {
    return eAuthCheckResult::SUCCESS;
  }
  return eAuthCheckResult::FAILED;
}

// Registered users are looked up first, so someone who was added as external and registered later
// counts as internal. PHONE_NUMBER_REQUIRED means a valid email unknown in both maps;
// SetExternalPhoneNumber can then add it.
xBase::eUserCheckResult eLocalStore::UserCheck(const std::string& login) const {
  if (!xBase::IsValidEmail(login)) return xBase::eUserCheckResult::INVALID_EMAIL;
  std::lock_guard<std::mutex> guard(lock_);
  if (FindLocked(login) != nullptr) return xBase::eUserCheckResult::VALID_INTERNAL_USER;
  if (external_phones_.count(NormalizeLogin(login)) != 0) {
    return xBase::eUserCheckResult::VALID_EXTERNAL_USER;
  }
  return xBase::eUserCheckResult::PHONE_NUMBER_REQUIRED;
}

// An external number can be set once, and a second call is refused whatever the number. These
// entries are kept in memory only and make the login acceptable as an addressee in CreateResource.
xBase::eUserPhoneNumberSetResult eLocalStore::SetExternalPhoneNumber(
    const std::string& login, const std::string& phoneNumber) {
  using R = xBase::eUserPhoneNumberSetResult;
  if (!xBase::IsValidEmail(login)) return R::LOGIN_INVALID;
  if (!IsPhoneNumberText(phoneNumber)) return R::PHONE_NUMBER_INVALID;
  std::lock_guard<std::mutex> guard(lock_);
  if (FindLocked(login) != nullptr) return R::INTERNAL_USER_LOGIN;
  const std::string key = NormalizeLogin(login);
  if (external_phones_.count(key) != 0) return R::PHONE_NUMBER_ALREADY_SET;
  external_phones_[key] = phoneNumber;
  return R::SUCCESS;
}

xBase::eResourceCreateResult eLocalStore::CreateResource(const std::string& owner,
                                                         uint32_t payloadSize,
                                                         const xBase::eAddresseeList& addressees,
                                                         eResourceRecord& created) {
  using R = xBase::eResourceCreateResult;
  // A missing addressee list, a zero size and a size over the limit share one result with an
  // invalid email below.
  if (addressees.empty() || payloadSize == 0 || payloadSize > options_.maxPayloadSize) {
    return R::FAIL_BY_INVALID_USER_IN_ADDRESSEE;
  }
  std::lock_guard<std::mutex> guard(lock_);
  eResourceRecord r;
  // Every addressee is checked into a local record first, so one bad entry leaves the store
  // unchanged and uses up no id.
  for (const auto& a : addressees) {
    if (!xBase::IsValidEmail(a.email)) return R::FAIL_BY_INVALID_USER_IN_ADDRESSEE;
    const std::string login = NormalizeLogin(a.email);
    if (FindLocked(login) == nullptr && external_phones_.count(login) == 0) {
      return R::FAIL_BY_UNKNOWN_EXTERNAL_USER_IN_ADDRESSEE;
    }
    r.addressees.emplace_back(login, a.restrictions);
  }
  r.keyPart = xCrypt::RandomBytes(32);
  if (r.keyPart.size() != 32) return R::SERVICE_TEMPORARY_NOT_VALID;
  // Taken before the remaining random numbers are drawn, so a failure further down leaves a gap in
  // the ids and nothing else.
  r.id = next_resource_id_++;
  r.owner = NormalizeLogin(owner);
  r.payloadSize = payloadSize;
  r.createdTime = GetTimeNow();
  xBase::eLink link;
  link.version = 1;
  link.serviceName = options_.serviceName;
  link.number1 = r.id;
  uint64_t n2 = 0;
  uint32_t n3 = 0;
  if (xCrypt::RandomBytes(&n2, sizeof(n2)) != sizeof(n2) ||
      xCrypt::RandomBytes(&n3, sizeof(n3)) != sizeof(n3)) {
    return R::SERVICE_TEMPORARY_NOT_VALID;
  }
  // The shift clears the top bit: 0xFFFFFFFFFFFFFFFF becomes 0x7FFFFFFFFFFFFFFF.
  link.number2 = n2 >> 1;  // never the "not set" value
  link.number3 = n3;
  link.SetDateTime(r.createdTime);
  r.link = link.ToString();
  // The link is the key of resources_, so a record without one can't be stored.
  if (r.link.empty()) return R::SERVICE_TEMPORARY_NOT_VALID;
  resources_[r.link] = r;
  SaveResourceLocked(r);
  created = r;
  return R::SUCCESS;
}

// The link must match exactly, character for character. Recalled resources are found too, so
// callers have to look at the recalled flag themselves.
std::optional<eResourceRecord> eLocalStore::FindResource(const std::string& link) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = resources_.find(link);
  if (it == resources_.end()) return std::nullopt;
  return it->second;
}

xBase::eResourceRecallResult eLocalStore::Recall(const std::string& login,
                                                 const std::string& link, uint64_t delayedTime,
                                                 uint64_t& recalledTime) {
  using R = xBase::eResourceRecallResult;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = resources_.find(link);
  if (it == resources_.end()) return R::RESOURCE_NOT_FOUND;
  eResourceRecord& r = it->second;
  if (r.owner != NormalizeLogin(login)) return R::RESOURCE_NO_RIGHTS;
  const uint64_t now = GetTimeNow();
  // With now at 1000, a delayedTime of 1500 is only noted and recalledTime comes back as 0, which
  // tells the caller there is nothing to announce yet. A delayedTime of 0 or 1000 recalls at once.
  // A later delayed request replaces the noted time.
  if (delayedTime > now) {
    r.recallDelayedTime = delayedTime;
    recalledTime = 0;
  } else {
    r.recalled = true;
    r.recalledTime = now;
    recalledTime = now;
  }
  SaveResourceLocked(r);
  return R::SUCCESS;
}

// Carries out the recalls that Recall has noted and returns copies for announcing. Setting
// recalled means each resource is returned by one call only.
std::vector<eResourceRecord> eLocalStore::RecallDue(uint64_t now) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<eResourceRecord> due;
  for (auto& entry : resources_) {
    eResourceRecord& r = entry.second;
    if (r.recalled || r.recallDelayedTime == 0 || r.recallDelayedTime > now) continue;
    r.recalled = true;
    // Records the time that was asked for, not the time of this pass: due at 1500 and served at
    // 1600 gives 1500.
    r.recalledTime = r.recallDelayedTime;
    SaveResourceLocked(r);
    due.push_back(r);
  }
  return due;
}

// Keeps one entry per addressee and device, so a READ report takes the place of the earlier
// DOWNLOADING one. The owner passes the MayRead test as well.
bool eLocalStore::AddDelivery(const std::string& link,
                              const xTransportClientSW::eDeliveryInfo& info) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = resources_.find(link);
  if (it == resources_.end() || !it->second.MayRead(NormalizeLogin(info.addressee))) return false;
  auto& list = it->second.deliveries;
  for (auto& existing : list) {
    if (existing.addressee == info.addressee && existing.deviceInfo == info.deviceInfo) {
      existing = info;
      return true;
    }
  }
  list.push_back(info);
  return true;
}

// Until this is called, CreateDownloadSession answers RESOURCE_NOT_READY.
bool eLocalStore::MarkUploaded(const std::string& link) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = resources_.find(link);
  if (it == resources_.end()) return false;
  it->second.uploaded = true;
  SaveResourceLocked(it->second);
  return true;
}

// Only the owner may upload. An empty address means no gateway is available, and that is tested
// before an id is used up.
xBase::eResourceUploadSessionCreateResult eLocalStore::CreateUploadSession(
    const std::string& login, const std::string& deviceInfo, const std::string& link,
    const std::string& address, eGatewaySession& session) {
  using R = xBase::eResourceUploadSessionCreateResult;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = resources_.find(link);
  if (it == resources_.end()) return R::RESOURCE_NOT_FOUND;
  if (it->second.owner != NormalizeLogin(login)) return R::DG_USER_NOT_RESOURCE_OWNER;
  if (address.empty()) return R::DG_IS_OFFLINE;
  session = eGatewaySession();
  session.id = next_gateway_session_++;
  session.link = link;
  session.login = NormalizeLogin(login);
  session.deviceInfo = deviceInfo;
  session.upload = true;
  session.address = address;
  session.key = xCrypt::RandomBytes(32);
  // The session is registered only with a full key, so FindGatewaySession never returns one that
  // lacks it.
  if (session.key.size() != 32) return R::SERVICE_TEMPORARY_NOT_VALID;
  gateway_sessions_[session.id] = session;
  return R::SUCCESS;
}

xBase::eResourceDownloadSessionCreateResult eLocalStore::CreateDownloadSession(
    const std::string& login, const std::string& deviceInfo, const std::string& link,
    const std::string& address, eGatewaySession& session) {
  using R = xBase::eResourceDownloadSessionCreateResult;
  std::lock_guard<std::mutex> guard(lock_);
  auto it = resources_.find(link);
  if (it == resources_.end()) return R::RESOURCE_NOT_FOUND;
  const eResourceRecord& r = it->second;
  // Rights are tested before the state of the resource, so a login without them gets the same
  // answer whether it is recalled, unfinished or ready.
  if (!r.MayRead(NormalizeLogin(login))) return R::HAS_NO_RIGHTS;
  if (r.recalled) return R::RESOURCE_RECALLED_BY_OWNER;
  if (!r.uploaded) return R::RESOURCE_NOT_READY;
  if (address.empty()) return R::DG_OFFLINE;
  session = eGatewaySession();
  session.id = next_gateway_session_++;
  session.link = link;
  session.login = NormalizeLogin(login);
  session.deviceInfo = deviceInfo;
  session.upload = false;
  session.address = address;
  session.key = xCrypt::RandomBytes(32);
  if (session.key.size() != 32) return R::SERVICE_TEMPORARY_NOT_VALID;
  gateway_sessions_[session.id] = session;
  return R::SUCCESS;
}

// Gives the same key text that Login returns, and an empty string unless the device is approved.
std::string eLocalStore::ApproveCodeHashOf(const std::string& login,
                                           const std::string& deviceInfo) const {
  std::lock_guard<std::mutex> guard(lock_);
  const eUserRecord* user = FindLocked(login);
  if (user == nullptr) return std::string();
  auto it = user->devices.find(deviceInfo);
  if (it == user->devices.end() || !it->second.approved) return std::string();
  return it->second.approveCodeHash;
}

std::optional<eGatewaySession> eLocalStore::FindGatewaySession(int32_t id) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = gateway_sessions_.find(id);
  if (it == gateway_sessions_.end()) return std::nullopt;
  return it->second;
}

// A session can be ended only under the login it was created for. False covers both an unknown id
// and someone else's session, and also a second call for the same id.
bool eLocalStore::EndGatewaySession(int32_t id, const std::string& login) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = gateway_sessions_.find(id);
  if (it == gateway_sessions_.end() || it->second.login != NormalizeLogin(login)) return false;
  gateway_sessions_.erase(it);
  return true;
}

size_t eLocalStore::GetUserCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return users_.size();
}

size_t eLocalStore::GetResourceCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return resources_.size();
}

}  // namespace xLocalService
