// The media subsystem wired into the program: the action runner's sound and movie hooks, and the media
// code's own hooks into the shell.
#pragma once

void ConnectMediaServices();
