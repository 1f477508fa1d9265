// Peers of the service's DER protocols that break the protocol on purpose,
// for the client tests: a message with field bytes given as they are (what
// a real peer must never send) and a server that announces another
// protocol version.
//
//   auto msg = MakeReferenced<zvk_testing::RawDerMsg>(M_SW_ADDRESS_ACK, "80 01 00 82 01 01");
//   static_cast<void>(session->Send(msg.get()));
//   zvk_testing::OtherVersionServer<eTransportClient, 5> wrong(&pool);
//   ASSERT_TRUE(wrong.Open("127.0.0.1:0", 0, 0));
#pragma once

#include <cstdint>
#include <string>

#include "testing/hex_text.h"
#include "transport_tcp/tcp_msg.h"
#include "transport_tcp/tcp_version_checker.h"

namespace zvk_testing {

// A message of any type whose fields are the given bytes ("80 01 00 ...");
// reading one back always fails.
class RawDerMsg : public xDer::eMsg {
 public:
  RawDerMsg(int32_t type, const std::string& hex_fields)
      : xDer::eMsg(type), fields_(FromSpacedHex(hex_fields)) {}
  const char* GetName() const override { return "M_RAW"; }
  void WriteFields(IO::eStream& stream) override { stream.Write(fields_.data(), fields_.size()); }
  int ReadField(const xDer::eValue&, const uint8_t*, uint32_t, uint32_t&, uint32_t) override {
    return xDer::kError;
  }

 private:
  std::string fields_;
};

// The protocol's server `Server` announcing protocol version `kVersion`.
template <class Server, int32_t kVersion>
class OtherVersionServer : public Server {
 public:
  using Server::Server;
  ~OtherVersionServer() override { this->Close(); }

  class eChecker : public xDer::eVersionChecker {
   public:
    int32_t GetVersion() const override { return kVersion; }
  };
  xTCP::eVersionChecker* CreateVersionChecker(xTCP::eMsgProcessor*) override {
    return new eChecker;
  }
};

}  // namespace zvk_testing
