// Database environments as SDL text.
//
// An environment (sql_db_environment.h) reads itself from SDL field blocks
// and writes itself as such, one block per setting, named as the settings
// are: SQLite "path" and "name"; ODBC "connection_string"; MySQL "login",
// "password", "database", "ip" and "port":
//
//   {login "app"}
//   {password "secret"}
//   {database "mail"}
//   {ip "127.0.0.1"}
//   {port 3306}
//
// Secrets (the ODBC connection string, the MySQL password) are written in
// the clear only into a private target (eSDLWriter::IsPrivate: a file the
// writer created 0600, an encoded text, or a memory stream); for any other
// target the secret's block is left out with a warning, so a password never
// lands in a file that other users can read. SaveEnvironmentFile writes a
// private file.
//
//   eDBEnvironment env;
//   xDB::SaveEnvironmentFile(env, eFileName(dir + "/db.sdl"), "db_environment");
//   eDBEnvironment back;
//   if (!xDB::LoadEnvironmentFile(back, eFileName(dir + "/db.sdl"), "db_environment")) ...
#pragma once

#include <string>

#include "zvk_db/sql_db_environment.h"

class eSDLReader;
class eSDLWriter;
class eFileName;

namespace xDB {

// Reads field blocks into the environment while the next token is "{": each
// block's name (any letter case) selects a field; a block that names no
// field of the type, or holds a value of the wrong kind, is reported
// ("undefined block ident: \"<name>\"") and skipped. Stops at the first token
// that is not "{" (left in the reader). Structural errors (a missing "}")
// raise as the reader's own.
void ReadEnvironment(eSQLDBEnvironment& environment, eSDLReader& reader);

// Reads the value of the field `name` (lower case) when the next token has
// the field's kind: a string for every text field and secret, a 32-bit
// integer in 0..65535 for "port". False, with nothing read, otherwise.
bool ReadEnvironmentField(eSQLDBEnvironment& environment, const std::string& name,
                          eSDLReader& reader);

// Writes every field as a field block, in the order of the fields. A secret
// is written only when the writer's target is private (see above).
void WriteEnvironment(const eSQLDBEnvironment& environment, eSDLWriter& writer);

// Writes "{<signature>", the field blocks and "}" into a file created with
// owner-only permissions (an existing file is narrowed first). False, after
// a warning, when the file cannot be written.
bool SaveEnvironmentFile(const eSQLDBEnvironment& environment, const eFileName& path,
                         const std::string& signature);
// Reads a file written by SaveEnvironmentFile (the signature must match).
// False, after a warning naming the line, when the text does not parse.
bool LoadEnvironmentFile(eSQLDBEnvironment& environment, const eFileName& path,
                         const std::string& signature);

}  // namespace xDB
