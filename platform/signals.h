// Termination signals: SIGTERM (the desktop logging out, kill) and SIGINT (Ctrl+C in a terminal). The first
// one reaches the program's handler on the user-interface thread, through a self-pipe that the message loop
// watches, so the program can close as the user would close it; a second one ends the process at once.
#pragma once

using TerminationHandler = void (*)(int signalNumber);

// Installs the handler for both signals (null: the default action again). Needs the application object.
void SetTerminationHandler(TerminationHandler handler);
