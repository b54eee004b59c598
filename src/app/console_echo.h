// The dialogue's echo of each facet's words on its console: the words as
// read (bytes that could steer a terminal escaped), then "\nprinted..\n".
#pragma once

#include "conversion/echo_hook.h"
#include "io/byte_writer.h"

namespace tubewrap {

EchoHook console_echo(ByteWriter& console);

} // namespace tubewrap
