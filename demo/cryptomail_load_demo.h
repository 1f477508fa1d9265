// Demo step, second half: the recipient loads the cryptomail it was sent.
#pragma once

#include <memory>
#include <string>

#include "client_api_with_email/cryptomail_api.h"
#include "email_demo.h"

namespace zvk_demo {

// As `recipient`, loads the cryptomail of `link` (the carrier found in its
// mailbox's folders): the decoded body with its inline images put in, the
// attachment saved into `folder` and compared with `original_path`, the
// cryptomail set read; then `sender` reads its delivery infos. Prints each
// step; true when every one ended as it should.
bool LoadCryptomail(eDemoEmailAccounts& accounts,
                    const std::shared_ptr<xClientWithEmail::eRDAccount>& sender,
                    const std::shared_ptr<xClientWithEmail::eRDAccount>& recipient,
                    const std::string& link, const std::string& original_path,
                    const std::string& folder);

}  // namespace zvk_demo
