// The standard streams of a program a launcher may have started without them.
#pragma once

namespace quenlith::platform {

// Gives each closed standard stream (input, output, error) the null device,
// before anything else opens a file: otherwise the next file, socket or pipe
// the process opens takes that number, and the diagnostic lines written to
// standard error would land inside it.
void KeepStandardStreamsOpen();

}  // namespace quenlith::platform
