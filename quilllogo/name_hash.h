// QuillLogo name hashing: the functions that place names in the primitive and token buckets 0..360 and in
// the seven procedure and variable chains. Letters hash alike whatever their case (the Mac Roman tables).
#pragma once

#include "quilllogo/nodes.h"

#include <cstddef>
#include <cstdint>

constexpr int kHashBuckets = 361;

int HashWordNodes(LogoRef word);
int HashChars(const uint8_t *chars, size_t length);
int HashProcName(LogoRef word);
