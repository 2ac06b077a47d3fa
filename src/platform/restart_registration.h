// Being started again after an installer replaced the program's files.
#pragma once

namespace quenlith::platform {

// Asks the system to start the program again, without arguments, when an
// installer has closed it to replace its files (Windows: the Restart
// Manager, which Windows Installer uses on upgrade). Not after a crash or a
// hang: a program that fails at start-up would be started over and over; nor
// after a reboot for an update.
// Failure changes nothing but that, so it is not reported. Nothing on Linux.
void RegisterForRestart();

}  // namespace quenlith::platform
