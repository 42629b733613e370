// MCI command strings. The command's second word names the device: a registered device by its type, or an
// alias an earlier "open <type> alias <name>" gave it. With nothing registered, "open" answers that the
// device is not installed and every other command that the device name is unknown, as a machine without
// the device does.
#include "platform/devices/mci.h"

#include "platform/process.h"
#include "platform/text.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Devices {
    std::mutex lock;
    std::vector<std::pair<std::string, MciDevice>> devices;
    std::vector<std::pair<std::string, std::string>> aliases; // alias, device type
};

Devices &Registry() {
    static Devices devices;
    return devices;
}

MciDevice FindDevice(Devices &d, const std::string &name) {
    std::string type = name;
    for (auto &alias : d.aliases)
        if (EqualIgnoringCase(alias.first, name)) type = alias.second;
    for (auto &device : d.devices)
        if (EqualIgnoringCase(device.first, type)) return device.second;
    return nullptr;
}

void CopyAnswer(const std::string &answer, char *buffer, UINT size) {
    if (!buffer || size == 0) return;
    size_t count = std::min<size_t>(answer.size(), size - 1);
    std::memcpy(buffer, answer.data(), count);
    buffer[count] = 0;
}

const struct {
    MCIERROR code;
    const char *text;
} kErrorTexts[] = {
    {MCIERR_UNRECOGNIZED_COMMAND, "The specified command is not recognized."},
    {MCIERR_INVALID_DEVICE_NAME, "The specified device is not open or is not recognized by MCI."},
    {MCIERR_DEVICE_NOT_INSTALLED, "The specified device is not installed on the system."},
};

} // namespace

MCIERROR mciSendString(const char *command, char *buffer, UINT size, HWND) {
    CopyAnswer("", buffer, size);
    std::vector<std::string> words;
    if (!command || !SplitCommandLine(command, words) || words.empty()) return MCIERR_UNRECOGNIZED_COMMAND;
    if (words.size() < 2) return MCIERR_INVALID_DEVICE_NAME;
    Devices &d = Registry();
    MciDevice device;
    {
        std::lock_guard guard(d.lock);
        device = FindDevice(d, words[1]);
        bool open = EqualIgnoringCase(words[0], "open");
        if (!device) return open ? MCIERR_DEVICE_NOT_INSTALLED : MCIERR_INVALID_DEVICE_NAME;
        for (size_t i = 2; open && i + 1 < words.size(); i++)
            if (EqualIgnoringCase(words[i], "alias")) d.aliases.emplace_back(words[i + 1], words[1]);
    }
    std::string answer;
    MCIERROR error = device(command, answer);
    if (error == 0) CopyAnswer(answer, buffer, size);
    return error;
}

BOOL mciGetErrorString(MCIERROR error, char *buffer, UINT size) {
    for (auto &entry : kErrorTexts)
        if (entry.code == error) {
            CopyAnswer(entry.text, buffer, size);
            return TRUE;
        }
    CopyAnswer("", buffer, size);
    return FALSE;
}

void RegisterMciDevice(const char *name, MciDevice device) {
    if (!name || !device) return;
    Devices &d = Registry();
    std::lock_guard guard(d.lock);
    d.devices.emplace_back(name, std::move(device));
}

void RemoveMciDevices() {
    Devices &d = Registry();
    std::lock_guard guard(d.lock);
    d.devices.clear();
    d.aliases.clear();
}
