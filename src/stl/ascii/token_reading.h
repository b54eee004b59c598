// Token reading over a ByteReader. Tokens are runs of non-whitespace; a
// token longer than the buffer is cut and the rest dropped, so memory
// stays fixed whatever the input holds.
#pragma once

#include "io/byte_reader.h"
#include "io/whitespace.h"
#include "stl/token.h"

namespace tubewrap {

// Skips whitespace, then reads one token. At the end of the input returns
// false and leaves the token as it was.
bool read_token(ByteReader& in, Token& token);

// As read_token, but the token is dropped.
bool skip_token(ByteReader& in);

// Drops everything up to the next line end (not the line end itself).
void skip_rest_of_line(ByteReader& in);

} // namespace tubewrap
