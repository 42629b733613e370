// Stack appender: makes one program of the player, its stacks, the files they need and their plug-ins, in the
// form the player looks for at the end of its own file.
//
//   qlappendstack -o out player stack.stk [stack2.stk ...] [--support file ...] [--plugin file.so ...]
//
// The output is a copy of the player followed by the records of the stacks (the first one is opened), the
// support files and the plug-ins, each a 64-byte file name, a u32 length and the bytes, then the 44-byte
// trailer: 12 zero bytes, a u32 count and a u32 offset per group, "_STACK_" and a zero byte (numbers
// little-endian). Files are named by their bare names in Windows-1252; an input that is not a plain file, a
// name the player would refuse, two names the player would take for one file (letter case aside), or a
// program that would outgrow 32-bit offsets, is an error and nothing is written.
#include "platform/byteorder.h"
#include "platform/files/files.h"
#include "platform/text.h"
#include "stack/appended_stack.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Input {
    std::string path;
    std::string name; // Windows-1252
};

bool Fail(const std::string &message) {
    std::fprintf(stderr, "qlappendstack: error: %s\n", message.c_str());
    return false;
}

// Only plain files are read: a folder or a device is an error, as is a file that does not read whole.
bool ReadFile(const std::string &path, std::vector<char> &bytes) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return Fail("cannot read " + path + " (not a file)");
    uintmax_t size = fs::file_size(path, error);
    if (error || size > 0x7FFFFFFFu) return Fail("cannot read " + path);
    std::ifstream in(path, std::ios::binary);
    bytes.resize(size_t(size));
    if (!in || !in.read(bytes.data(), std::streamsize(size))) return Fail("cannot read " + path);
    return true;
}

// Two names the player's folders take for one file (letter case aside).
bool SameName(const std::string &a, const std::string &b) { return EqualIgnoringCase(a, b); }

// The stacks and support files share the extraction folder, the plug-ins have its "ZEPS" subfolder: two
// names one folder would take for one file, or a file in the way of the plug-in folder, would unpack as
// something else than was given.
bool CheckNames(const std::vector<Input> groups[3]) {
    std::vector<const Input *> folder, plugins;
    for (int group = 0; group < kEmbeddedGroupCount; group++)
        for (const Input &input : groups[group])
            (group == kEmbeddedPlugins ? plugins : folder).push_back(&input);
    for (const std::vector<const Input *> *names : {&folder, &plugins})
        for (size_t i = 0; i < names->size(); i++)
            for (size_t j = 0; j < i; j++)
                if (SameName((*names)[i]->name, (*names)[j]->name))
                    return Fail((*names)[j]->path + " and " + (*names)[i]->path + " would be one file");
    if (!plugins.empty())
        for (const Input *input : folder)
            if (SameName(input->name, "ZEPS")) return Fail(input->path + " is named as the plug-in folder");
    return true;
}

// The bare name of a host file in Windows-1252, checked as the player checks it.
bool StoredName(const std::string &path, std::string &name) {
    std::string dos;
    if (!DosPathFromHost("/" + fs::path(path).filename().string(), dos) || dos.size() < 4)
        return Fail("the name of " + path + " cannot be written in Windows-1252");
    name = dos.substr(3); // after "C:\"
    uint8_t field[kEmbeddedNameSize] = {};
    if (name.size() >= kEmbeddedNameSize) return Fail("the name of " + path + " is longer than 63 bytes");
    std::memcpy(field, name.data(), name.size());
    if (!IsAllowedEmbeddedName(field)) return Fail("the name of " + path + " is not a bare file name");
    return true;
}

bool Append(const std::string &output, const std::string &player, const std::vector<Input> groups[3]) {
    std::vector<char> out;
    if (!ReadFile(player, out)) return false;
    uint8_t trailer[kEmbeddedTrailerSize] = {};
    for (int group = 0; group < kEmbeddedGroupCount; group++) {
        WriteLE32(trailer + 12 + 8 * group, uint32_t(groups[group].size()));
        WriteLE32(trailer + 16 + 8 * group, uint32_t(out.size()));
        for (const Input &input : groups[group]) {
            std::vector<char> bytes;
            if (!ReadFile(input.path, bytes)) return false;
            uint8_t header[kEmbeddedRecordHeaderSize] = {};
            std::memcpy(header, input.name.data(), input.name.size());
            WriteLE32(header + kEmbeddedNameSize, uint32_t(bytes.size()));
            if (out.size() + sizeof header + bytes.size() + sizeof trailer > 0x7FFFFFFFu)
                return Fail("the program would be larger than 2 GB");
            out.insert(out.end(), header, header + sizeof header);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    }
    std::memcpy(trailer + kEmbeddedMarkerOffset, "_STACK_", 8);
    out.insert(out.end(), trailer, trailer + sizeof trailer);

    std::string temporary = output + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file.write(out.data(), std::streamsize(out.size())) || !file.flush())
            return Fail("cannot write " + temporary);
    }
    std::error_code error;
    fs::permissions(temporary, fs::status(player, error).permissions(), error);
    fs::rename(temporary, output, error);
    if (error) {
        fs::remove(temporary, error);
        return Fail("cannot write " + output);
    }
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: qlappendstack -o out player stack.stk [stack ...] [--support file ...] "
                         "[--plugin file.so ...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string output, player;
    std::vector<Input> groups[kEmbeddedGroupCount];
    int group = kEmbeddedStacks;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (word == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (word == "--support") {
            group = kEmbeddedSupportFiles;
        } else if (word == "--plugin") {
            group = kEmbeddedPlugins;
        } else if (word.size() > 1 && word[0] == '-') {
            return Usage();
        } else if (player.empty()) {
            player = word;
        } else {
            Input input{word, ""};
            if (!StoredName(word, input.name)) return 1;
            groups[group].push_back(input);
        }
    }
    if (output.empty() || player.empty() || groups[kEmbeddedStacks].empty()) return Usage();
    return CheckNames(groups) && Append(output, player, groups) ? 0 : 1;
}
