/*
 * Keeps the TLS material and buffer sizes of client and server agents, and the addresses each side
 * works with. Opening runs SetupTLS first and stores addresses only when it succeeds, so a refused
 * set-up leaves the earlier addresses in place. A client then steps through its list with
 * NextAddress, which relies on the current index and the current text being set together.
 */
#include "transport_tcp/internal/tcp_agent.h"

#include <algorithm>

namespace xTCP {

eAgent::eAgent(int kind, const std::string& name, int id, eThreadBreaker* breaker)
    : kind_(kind), name_(name), id_(id), breaker_(breaker) {}

eAgent::~eAgent() { DropSSLCryptData(); }

void eAgent::DropSSLCryptData() { ssl_data_.reset(); }

bool eAgent::SetupTLS(const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize) {
  send_size_ = sendSize;
  recv_size_ = recvSize;
  // Dropped before the on check, so that opening again without TLS does not keep the material of
  // an earlier set-up.
  DropSSLCryptData();
  if (!setup.on) return true;
  ssl_data_ = AdoptRef(xNet::CreateSSLCryptData(setup));
  if (ssl_data_ == nullptr) return false;
  // A client may go without a certificate; a server fails here even when its key loaded.
  return kind_ == CLIENT || ssl_data_->certificate != nullptr;
}

bool eAgentClient::OpenAddresses(const eStrings& addresses, const std::string& localAddress,
                                 const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize) {
  if (addresses.empty()) return false;
  if (!SetupTLS(setup, sendSize, recvSize)) return false;
  SetAddressList(addresses);
  local_address_ = localAddress;
  return true;
}

bool eAgentClient::Open(const std::string& address, const std::string& localAddress,
                        const xNet::eSSLSetupInfo& setup, int sendSize, int recvSize) {
  eStrings list;
  list.Add(address);
  return OpenAddresses(list, localAddress, setup, sendSize, recvSize);
}

// True when the step lands on the first entry: with three addresses, index 1 moves to 2 and gives
// false, index 2 moves to 0 and gives true. An empty list also gives true.
bool eAgentClient::NextAddress() {
  if (addresses_.empty()) {
    current_address_.clear();
    current_index_ = 0;
    return true;
  }
  // The kept position tells duplicates apart; a current address changed
  // behind our back is looked up by its text.
  size_t index = current_index_;
  if (index >= addresses_.size() || addresses_[index] != current_address_) {
    auto it = std::find(addresses_.begin(), addresses_.end(), current_address_);
    if (it == addresses_.end()) {
      current_index_ = 0;
      current_address_ = addresses_.front();
      return true;
    }
    index = static_cast<size_t>(it - addresses_.begin());
  }
  current_index_ = index + 1 < addresses_.size() ? index + 1 : 0;
  current_address_ = addresses_[current_index_];
  return current_index_ == 0;
}

void eAgentClient::SetAddressList(const eStrings& addresses) {
  addresses_ = addresses;
  current_index_ = 0;
  current_address_ = addresses_.empty() ? std::string() : addresses_.front();
}

void eAgentClient::ClearAddresses() {
  DropSSLCryptData();
  addresses_.clear();
  local_address_.clear();
  current_address_.clear();
  current_index_ = 0;
}

bool eAgentServer::Open(const std::string& address, const xNet::eSSLSetupInfo& setup, int sendSize,
                        int recvSize) {
  if (!SetupTLS(setup, sendSize, recvSize)) return false;
  listen_address_ = address;
  return true;
}

}  // namespace xTCP
