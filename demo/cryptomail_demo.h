// Demo step: a cryptomail sent from one e-mail account to another through
// the local service and the loopback mail servers.
#pragma once

#include <string>

namespace zvk_demo {

// Starts the local service (both mailbox users registered as its users) and
// the two e-mail accounts on Dovecot and Postfix (email_demo.h), authorizes
// each account's service account with the approval code the service hands
// out, composes a cryptomail with an attachment and an inline image, sends
// it to the recipient account until EMAIL_SENT, and prints its link and
// where its carrier lies in the recipient's mailbox; then the recipient
// loads it by the link (cryptomail_load_demo.h). `folder` holds the e-mail
// core's data. True when every step ended as it should.
bool CryptomailStep(const std::string& folder);

}  // namespace zvk_demo
