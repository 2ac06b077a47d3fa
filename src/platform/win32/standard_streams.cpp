#include "platform/standard_streams.h"

namespace quenlith::platform {

// Files on Windows are handles, not the C runtime's small numbers: nothing
// the program or the web view opens can take a missing stream's place, and
// writing to a stream with no handle is discarded.
void KeepStandardStreamsOpen() {}

}  // namespace quenlith::platform
