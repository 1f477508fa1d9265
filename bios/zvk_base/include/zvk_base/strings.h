// String lists (eStrings, eStringsW) and the tokenizer (eStringParser,
// eStringParserW, Split). See string_parser.h.
#pragma once

#include "zvk_base/string_parser.h"
