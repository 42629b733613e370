// Small media files the tests make in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// A tiny MIDI file: one track, one note of a quarter second at 120 beats a minute (480 ticks a beat).
inline std::vector<uint8_t> TinyMidiFile() {
    static const uint8_t track[] = {0x00, 0xC0, 0x00,         // program 0
                                    0x00, 0x90, 60,   100,    // note on
                                    0x81, 0x70, 0x80, 60,  0, // 240 ticks later: note off
                                    0x00, 0xFF, 0x2F, 0x00};  // end of track
    static const uint8_t head[] = {'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
                                   1,   0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, uint8_t(sizeof track)};
    std::vector<uint8_t> file(sizeof head + sizeof track);
    std::copy(head, head + sizeof head, file.begin());
    std::copy(track, track + sizeof track, file.begin() + sizeof head);
    return file;
}
