// TLS stream socket over OpenSSL 3.
#include "zvk_net/mp_socketssl.h"

#include <arpa/inet.h>
#include <errno.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "zvk_net/net_settings.h"
#include "zvk_base/error.h"
#include "zvk_base/format.h"
#include "zvk_base/hooks.h"

namespace xNet {

namespace {

constexpr char kStrongCipherList[] = "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-AES256-SHA384";

// ---- The socket BIO: plain send/recv on the non-blocking handle, with
// MSG_NOSIGNAL so that writing to a closed peer never raises SIGPIPE.

struct eBioState {
  int fd = -1;
  bool eof = false;
};

eBioState* State(BIO* bio) { return static_cast<eBioState*>(BIO_get_data(bio)); }

int BioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  eBioState* state = State(bio);
  if (state == nullptr || length <= 0) return 0;
  const ssize_t sent = send(state->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (sent < 0) {
    if (internal::IsWouldBlock(errno)) BIO_set_retry_write(bio);
    return -1;
  }
  return static_cast<int>(sent);
}

int BioRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  eBioState* state = State(bio);
  if (state == nullptr || data == nullptr || length <= 0) return 0;
  const ssize_t received = recv(state->fd, data, static_cast<size_t>(length), 0);
  if (received < 0) {
    if (internal::IsWouldBlock(errno)) BIO_set_retry_read(bio);
    return -1;
  }
  if (received == 0) state->eof = true;
  return static_cast<int>(received);
}

int BioPuts(BIO* bio, const char* text) { return BioWrite(bio, text, static_cast<int>(std::strlen(text))); }

long BioCtrl(BIO* bio, int command, long /*number*/, void* pointer) {
  eBioState* state = State(bio);
  switch (command) {
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
      return 1;
    case BIO_CTRL_EOF:
      return state != nullptr && state->eof ? 1 : 0;
    case BIO_C_GET_FD:
      if (state == nullptr) return -1;
      if (pointer != nullptr) *static_cast<int*>(pointer) = state->fd;
      return state->fd;
    default:
      return 0;
  }
}

int BioCreate(BIO* bio) {
  BIO_set_data(bio, new eBioState());
  BIO_set_init(bio, 1);
  return 1;
}

int BioDestroy(BIO* bio) {
  delete State(bio);
  BIO_set_data(bio, nullptr);
  BIO_set_init(bio, 0);
  return 1;
}

const BIO_METHOD* SocketBioMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "zvk socket");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_puts(m, BioPuts);
    BIO_meth_set_ctrl(m, BioCtrl);
    BIO_meth_set_create(m, BioCreate);
    BIO_meth_set_destroy(m, BioDestroy);
    return m;
  }();
  return method;
}

// A BIO for `handle`, or null.
BIO* NewSocketBio(eSocketHandle handle) {
  const BIO_METHOD* method = SocketBioMethod();
  if (method == nullptr) return nullptr;
  BIO* bio = BIO_new(method);
  if (bio != nullptr) State(bio)->fd = handle;
  return bio;
}

// Destinations whose unpinned service connection has been logged: each is
// logged once, at its first connection set-up, so that a log shows which
// connections ran unpinned without repeating itself at every reconnect.
class eUnpinnedLog {
 public:
  // True when `destination` was not logged before (it is now marked).
  bool FirstTime(const std::string& destination) {
    std::lock_guard<std::mutex> guard(lock_);
    // Bounded: past the cap the record starts over (a destination may then
    // be logged again, never more often than once per kMaxDestinations).
    if (logged_.size() >= kMaxDestinations && logged_.count(destination) == 0) logged_.clear();
    return logged_.insert(destination).second;
  }

 private:
  static constexpr size_t kMaxDestinations = 4096;
  std::mutex lock_;
  std::set<std::string> logged_;
};

eUnpinnedLog& UnpinnedLog() {
  static eUnpinnedLog* log = new eUnpinnedLog;  // never destroyed: sockets may close at exit
  return *log;
}

bool IsIPv4Literal(const std::string& name) {
  in_addr address;
  return inet_pton(AF_INET, name.c_str(), &address) == 1;
}

}  // namespace

// Reaches the socket's private trust state from the OpenSSL callback.
struct eSSLSocketAccess {
  // Decides whether the server's certificate is accepted.
  static int VerifyServer(X509_STORE_CTX* store, void* arg) {
    const eSSLSocket* socket = static_cast<const eSSLSocket*>(arg);
    if (socket->verify_ != eSSLSocket::eVerify::kNone && X509_verify_cert(store) <= 0) return 0;
    if (!socket->pins_.empty()) {
      const std::string digest = PublicKeySha256(X509_STORE_CTX_get0_cert(store));
      if (digest.empty() || std::find(socket->pins_.begin(), socket->pins_.end(), digest) == socket->pins_.end()) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
      }
    }
    return 1;
  }
};

eSSLSocket::eSSLSocket(eSSLCryptData* keyMaterial) : cryptData(keyMaterial) {}

eSSLSocket::~eSSLSocket() { FreeConnection(); }

void eSSLSocket::FreeConnection() {
  if (ssl != nullptr) {
    if (!fatal_ && SSL_is_init_finished(ssl)) {
      ERR_clear_error();
      if (SSL_shutdown(ssl) == 0) SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ssl = nullptr;
  }
  if (context != nullptr) {
    SSL_CTX_free(context);
    context = nullptr;
  }
  ERR_clear_error();
  lastSSLError = 0;
  handshakeWant_ = 0;
  fatal_ = false;
  pins_.clear();
  verify_ = eVerify::kNone;
}

void eSSLSocket::Close() {
  FreeConnection();
  eTCPSocket::Close();
}

bool eSSLSocket::HandleSSLResult(int result) {
  if (ssl == nullptr || result >= 1) return true;
  const int savedErrno = errno;
  const int code = SSL_get_error(ssl, result);
  if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) return true;
  lastSSLError = code;
  if (code == SSL_ERROR_SYSCALL || code == SSL_ERROR_SSL) fatal_ = true;
  if (code == SSL_ERROR_SYSCALL && savedErrno != 0) lastError = savedErrno;
  const long verifyResult = SSL_get_verify_result(ssl);
  if (!isServer && verifyResult != X509_V_OK) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[SSLSocket] server certificate refused (address/%1%): %2%") %
                           remoteAddress.ToString(true) % X509_verify_cert_error_string(verifyResult));
  }
  LogSSLErrors(__FILE__, __LINE__);
  SetState(FAILED);
  return false;
}

bool eSSLSocket::ConfigureClientTrust() {
  const std::string name = !serverName_.empty() ? serverName_ : cryptData->serverName;
  const std::string pinText =
      !cryptData->pinSha256.empty() ? cryptData->pinSha256 : settings::g_sslServicePinSha256.Value();
  pins_.clear();
  if (!pinText.empty() && (!ParsePins(pinText, pins_) || pins_.empty())) {
    xConsole::Warning(__FILE__, __LINE__, "[SSLSocket] Invalid public key pin; the connection is refused");
    return false;
  }
  std::string caFile;
  if (!name.empty()) {
    verify_ = eVerify::kHostName;
    if (SSL_CTX_set_default_verify_paths(context) != 1) ERR_clear_error();
    caFile = !cryptData->caFile.empty() ? cryptData->caFile : settings::g_sslCAFile.Value();
  } else {
    caFile = !cryptData->caFile.empty() ? cryptData->caFile : settings::g_sslServiceCAFile.Value();
    verify_ = caFile.empty() ? eVerify::kNone : eVerify::kChain;
    const std::string destination = remoteAddress.ToString(true);
    if (verify_ == eVerify::kNone && pins_.empty() && UnpinnedLog().FirstTime(destination)) {
      xConsole::WarningS(__FILE__, __LINE__,
                         format("[SSLSocket] Service connection to %1% is not pinned: the server's "
                                "self-signed certificate is accepted unchecked (set "
                                "zvk_net_sslServicePinSha256 or zvk_net_sslServiceCAFile)") %
                             destination);
    }
  }
  if (!caFile.empty() && SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1) {
    LogSSLErrors(__FILE__, __LINE__);
    xConsole::WarningS(__FILE__, __LINE__, format("[SSLSocket] Can't load CA file %1%") % caFile);
    return false;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(context, &eSSLSocketAccess::VerifyServer, this);
  serverName_ = name;
  return true;
}

bool eSSLSocket::SetupContext() {
  if (cryptData == nullptr) return false;
  if (isServer && cryptData->certificate == nullptr) {
    xConsole::Warning(__FILE__, __LINE__, "[SSLSocket] Can't find server certificate");
    return false;
  }
  const SSL_METHOD* method = nullptr;
  if (cryptData->method == kSSLMethodTLS) method = isServer ? TLS_server_method() : TLS_client_method();
  if (method == nullptr) {
    xConsole::WarningS(__FILE__, __LINE__,
                       format("[SSLSocket] Can't find SSL method (method/%1%, isServer/%2%)") % cryptData->method %
                           isServer);
    return false;
  }
  ERR_clear_error();
  context = SSL_CTX_new(method);
  if (context == nullptr) {
    xConsole::Warning(__FILE__, __LINE__, "[SSLSocket] Can't create SSL context");
    LogSSLErrors(__FILE__, __LINE__);
    return false;
  }
  // TLS 1.2 or later for every connection, in every mode: the system's
  // OpenSSL configuration (applied when the context was made) may allow
  // older versions, and this overrides it.
  if (SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
    xConsole::Warning(__FILE__, __LINE__, "[SSLSocket] Can't set the minimum protocol version");
    LogSSLErrors(__FILE__, __LINE__);
    return false;
  }
  if (cryptData->certificate != nullptr && SSL_CTX_use_certificate(context, cryptData->certificate) < 1) {
    xConsole::Warning(__FILE__, __LINE__, "[SSLSocket] Error setting certificate");
    LogSSLErrors(__FILE__, __LINE__);
    return false;
  }
  if (cryptData->privateKey != nullptr && SSL_CTX_use_PrivateKey(context, cryptData->privateKey) < 1) {
    xConsole::Warning(__FILE__, __LINE__, "[SSLSocket] Error setting private key");
    LogSSLErrors(__FILE__, __LINE__);
    return false;
  }
  if (cryptData->certificate != nullptr && SSL_CTX_check_private_key(context) != 1) {
    xConsole::Warning(__FILE__, __LINE__, "[SSLSocket] Private key does not match the certificate public key");
    LogSSLErrors(__FILE__, __LINE__);
    return false;
  }
  if (cryptData->strongCiphersOnly) {
    // The TLS 1.2 suites below need an ECDSA certificate on the server.
    // TLS 1.3 suites are not affected.
    if (SSL_CTX_set_cipher_list(context, kStrongCipherList) != 1) {
      xConsole::Warning(__FILE__, __LINE__, "[SSLSocket] Can't set strong ciphers");
      LogSSLErrors(__FILE__, __LINE__);
      return false;
    }
  }
  if (!isServer && !ConfigureClientTrust()) return false;

  ssl = SSL_new(context);
  if (ssl == nullptr) {
    xConsole::Warning(__FILE__, __LINE__, "[SSLSocket] Can't create SSL");
    LogSSLErrors(__FILE__, __LINE__);
    return false;
  }
  // The transport hands over what its buffer holds at each call.
  SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // A read takes what the socket holds into the record buffer at once (a
  // record's header and body, and what follows, in one call instead of two
  // per record); records read ahead stay pending (HasPendingData), so the
  // transport reads on without waiting for the socket.
  SSL_set_read_ahead(ssl, 1);
  if (!isServer && verify_ == eVerify::kHostName) {
    bool named;
    if (IsIPv4Literal(serverName_)) {
      named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), serverName_.c_str()) == 1;
    } else {
      SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      named = SSL_set_tlsext_host_name(ssl, serverName_.c_str()) == 1 && SSL_set1_host(ssl, serverName_.c_str()) == 1;
    }
    if (!named) {
      xConsole::WarningS(__FILE__, __LINE__, format("[SSLSocket] Invalid server name %1%") % serverName_);
      LogSSLErrors(__FILE__, __LINE__);
      return false;
    }
  }
  BIO* bio = NewSocketBio(handle);
  if (bio == nullptr) {
    xConsole::Warning(__FILE__, __LINE__, "[SSLSocket] Can't create SSL");
    LogSSLErrors(__FILE__, __LINE__);
    return false;
  }
  SSL_set_bio(ssl, bio, bio);
  return true;
}

bool eSSLSocket::Connect(const eAddress& remote, const eAddress& local, int sendSize, int recvSize) {
  const std::string name = serverName_;
  Close();
  serverName_ = name;
  if (!eTCPSocket::Connect(remote, local, sendSize, recvSize)) return false;
  if (!SetupContext()) {
    const int error = lastError;
    Close();
    lastError = error;
    return false;
  }
  return true;
}

bool eSSLSocket::Attach(eSocketHandle newHandle, const eAddress& remote, int sendSize, int recvSize) {
  Close();
  if (!eTCPSocket::Attach(newHandle, remote, sendSize, recvSize)) return false;
  if (!SetupContext()) return false;
  SSL_set_accept_state(ssl);
  ERR_clear_error();
  const int result = SSL_accept(ssl);
  if (result < 1) handshakeWant_ = SSL_get_error(ssl, result);
  return HandleSSLResult(result);
}

void eSSLSocket::SetState(eSocketState newState) {
  if (state == newState) return;
  if (newState == CONNECTED && state != HANDSHAKING) {
    if (isServer) {
      eTCPSocket::SetState(HANDSHAKING);
      return;
    }
    if (ssl == nullptr) {
      eTCPSocket::SetState(FAILED);
      return;
    }
    ERR_clear_error();
    const int result = SSL_connect(ssl);
    if (result < 1) handshakeWant_ = SSL_get_error(ssl, result);
    if (HandleSSLResult(result)) eTCPSocket::SetState(HANDSHAKING);
    return;
  }
  eTCPSocket::SetState(newState);
}

void eSSLSocket::DriveHandshake() {
  if (ssl == nullptr) return;
  if (!SSL_is_init_finished(ssl)) {
    // Step only when the handle can give what the handshake waits for: a
    // handshake that wants to write waits for writability, one that wants to
    // read for input.
    bool ready = true;
    if (handshakeWant_ == SSL_ERROR_WANT_WRITE) {
      ready = internal::PollHandle(handle, POLLOUT, 0) != 0;
    } else if (handshakeWant_ == SSL_ERROR_WANT_READ) {
      ready = SSL_has_pending(ssl) || internal::PollHandle(handle, POLLIN, 0) != 0;
    }
    if (!ready) return;
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl);
    handshakeWant_ = result < 1 ? SSL_get_error(ssl, result) : 0;
    if (!HandleSSLResult(result)) return;
  }
  if (SSL_get_state(ssl) == TLS_ST_OK) SetState(CONNECTED);
}

void eSSLSocket::UpdateConnect() {
  eTCPSocket::UpdateConnect();
  if (state == HANDSHAKING) DriveHandshake();
}

void eSSLSocket::UpdateWritable() {
  if (state == HANDSHAKING) {
    writable.exchange(false);
    return;
  }
  eTCPSocket::UpdateWritable();
}

// Asked of OpenSSL each time: bytes it read ahead while the handshake ran
// (the peer's first records can arrive with its last handshake message)
// are pending too, and the socket will not report them again.
bool eSSLSocket::HasPendingData() { return ssl != nullptr && SSL_has_pending(ssl) == 1; }

bool eSSLSocket::IsConnected() const { return state == CONNECTED || state == HANDSHAKING; }

int eSSLSocket::Send(const void* data, int length) {
  if (state != CONNECTED || ssl == nullptr) return 0;
  const int n = std::min(length, sendBufferSize);
  if (n <= 0 || data == nullptr) return 0;
  ERR_clear_error();
  const int result = SSL_write(ssl, data, n);
  if (result > 0) return result;
  HandleSSLResult(result);
  return 0;
}

int eSSLSocket::Recv(void* buffer, int length) {
  // Nothing can be read before the TCP connection stands.
  if (!IsConnected() || ssl == nullptr) return 0;
  const int n = std::min(length, recvBufferSize);
  if (n <= 0 || buffer == nullptr) return 0;
  ERR_clear_error();
  const int result = SSL_read(ssl, buffer, n);
  if (result > 0) return result;
  if (state == HANDSHAKING) handshakeWant_ = SSL_get_error(ssl, result);
  HandleSSLResult(result);
  return 0;
}

bool RegisterSSLThreadHooks() {
  static const bool registered = [] {
    // OpenSSL keeps per-thread state (its error queue among others); free it
    // when a worker thread ends and when the application stops.
    eAppHooks::RegisterApp("app", nullptr, [] { OPENSSL_thread_stop(); });
    eAppHooks::RegisterThreads("threads", nullptr, [] { OPENSSL_thread_stop(); });
    return true;
  }();
  return registered;
}

namespace {
const bool s_sslHooksRegistered = RegisterSSLThreadHooks();
}  // namespace

}  // namespace xNet
