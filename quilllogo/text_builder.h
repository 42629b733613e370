// A heap text that grows, for the texts of values and errors: a failed growth leaves it failed and empty, and
// what it gives is freed with FreeLogoText.
#pragma once

#include "quilllogo/text_routines.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

struct TextBuilder {
    char *text = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    bool failed = false;

    void Reserve(size_t more) {
        if (failed || length + more + 1 <= capacity) return;
        size_t grown = capacity ? capacity : 64;
        while (grown < length + more + 1) grown *= 2;
        char *bigger = static_cast<char *>(std::realloc(text, grown));
        if (bigger == nullptr) {
            failed = true;
            return;
        }
        text = bigger;
        capacity = grown;
    }
    void Put(char c) {
        Reserve(1);
        if (failed) return;
        text[length++] = c;
        text[length] = 0;
    }
    void Put(const char *s) {
        size_t n = std::strlen(s);
        Reserve(n);
        if (failed) return;
        std::memcpy(text + length, s, n + 1);
        length += n;
    }
    // The finished text (FreeLogoText), or the empty text when memory failed.
    char *Take() {
        if (failed || text == nullptr) {
            std::free(text);
            text = nullptr;
            char *empty = static_cast<char *>(std::malloc(1));
            if (empty == nullptr) return LogoEmptyText();
            empty[0] = 0;
            return empty;
        }
        char *result = text;
        text = nullptr;
        return result;
    }
    void Discard() {
        std::free(text);
        text = nullptr;
    }
};
