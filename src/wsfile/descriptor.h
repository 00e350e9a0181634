// The file code's descriptor helpers, now the host's (host/descriptor.h,
// host/io.h), under the names their callers outside the store still use.
#pragma once

#include "host/descriptor.h"
#include "host/io.h"

namespace ws::files {

using host::Fd;
using host::Why;
using host::WriteAll;

}  // namespace ws::files
