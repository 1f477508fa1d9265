// Folder attributes of IMAP LIST answers and message flags of FETCH FLAGS
// answers read into the bit sets of the mail model.
//
//   xEmail::ParseFolderFlags("(\\HasNoChildren \\Trash)")
//       // hasnochildren | trash
//   xEmail::ParseEmailFlags("FLAGS (\\Seen \\Answered)")
//       // seen | answered, widened: 0xFFFFFFFFC0000000
//
// Every backslash followed by ASCII letters names one flag; the letters are
// matched without regard to case against the tables of FolderFlagMask and
// EmailFlagMask, unknown names add nothing. The masks are OR-ed as 32 bits
// and widened with their sign (WidenFlags), as the sets are kept.
#pragma once

#include <string_view>

#include "zvk_email_base/email_folder.h"
#include "zvk_email_base/email_model.h"

namespace xEmail {

eFolderFlags ParseFolderFlags(std::string_view text);
eEmailFlags ParseEmailFlags(std::string_view text);

}  // namespace xEmail
