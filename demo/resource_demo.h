// Demo step: a resource uploaded by one service client and downloaded by
// another through the local service on loopback, then recalled.
#pragma once

#include <string>

namespace zvk_demo {

// Starts the local service with two users, registers a service client of
// each login through the library's public interface, uploads a file as the
// first for the second, downloads it by its link as the second into a file
// and compares the bytes, then recalls it as the first: the second client
// gets the destroy notice and a new download is refused. `folder` holds
// the library's data. True when every step ended as it should.
bool ResourceStep(const std::string& folder);

}  // namespace zvk_demo
