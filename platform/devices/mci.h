// MCI command strings: "open videodisc alias ld", "play ld from 100 to 200". This machine has no MCI devices:
// every command answers that the device is not present, unless a device has been registered in this process
// under the device name the command names (tests register a videodisc player).
#pragma once

#include "platform/types.h"

#include <functional>
#include <string>

using MCIERROR = DWORD;
constexpr MCIERROR MCIERR_BASE = 256;
constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7;
constexpr MCIERROR MCIERR_DEVICE_NOT_INSTALLED = MCIERR_BASE + 50;
constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5;

// Sends a command; the answer text goes into buffer (size bytes, may be null). 0 when the device did it.
MCIERROR mciSendString(const char *command, char *buffer, UINT size, HWND callback);
// The text of an error code; FALSE for an unknown code (the buffer then holds "").
BOOL mciGetErrorString(MCIERROR error, char *buffer, UINT size);

// A device of this process: handed the whole command, it writes its answer and returns an error code.
using MciDevice = std::function<MCIERROR(const std::string &command, std::string &answer)>;
// name: the device type ("videodisc") or the alias a command names after "open ... alias".
void RegisterMciDevice(const char *name, MciDevice device);
void RemoveMciDevices();
