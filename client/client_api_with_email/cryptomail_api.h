// The cryptomail side of the e-mail client library as a host layer sees it:
// the facade that the client hands out (iClient::Cryptomail), the sender
// with its addresses and attachment uploads, and the loader with its
// attachment downloads and decrypted contents. A host layer (the managed
// interface) includes this one header; the types themselves stay in the
// module's internal headers.
#pragma once

#include "client_api_with_email/internal/cryptomail.h"
#include "client_api_with_email/internal/cryptomail_attachment_download.h"
#include "client_api_with_email/internal/cryptomail_executor_loader.h"
#include "client_api_with_email/internal/cryptomail_executor_sender.h"
