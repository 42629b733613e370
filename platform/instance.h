// Single-instance lock: the stand-in for a named mutex that tells a second copy of the program that a first
// one runs, and the channel through which the second asks the first to come forward. The lock lives in a
// private per-user folder ($XDG_RUNTIME_DIR/quillion, else /tmp/quillion-<uid>, mode 0700): a locked file
// "<name>.lock" and a local socket "<name>" on which the holder listens. The kernel drops the file lock when
// its holder dies, so a socket left behind by a copy that crashed is removed and taken over.
#pragma once

#include <string>

// Takes the lock called name (letters, digits, '.', '_', '-'). True when the call worked: *alreadyExists is
// then false when this copy holds the lock, true when another live copy holds it (no lock is taken). False
// when the folder or socket cannot be made, or this process already holds a lock of another name. Call it on
// the user-interface thread: the activation handler runs there.
bool CreateInstanceLock(const char *name, bool *alreadyExists);
void CloseInstanceLock(); // releases the lock; calling it again does nothing

// Second copy: asks the holder of the lock called name to come forward, handing it key (one line, at most
// 1024 bytes). True when the request was delivered.
bool RequestActivation(const char *name, const char *key);
// Holder: handler is called with the key of each request, from the Qt event loop of the user-interface
// thread.
void SetActivationHandler(void (*handler)(const char *key));

// The socket path used for the lock called name, "" when name is not allowed or the folder cannot be made.
std::string GetInstanceSocketPath(const char *name);
