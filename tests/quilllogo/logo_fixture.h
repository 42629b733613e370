// A fresh QuillLogo store for each test: the program's language strings, one block of cells, the
// primitive words; every message box is answered and recorded, and so is console output.
#pragma once

#include "quilllogo/collector.h"
#include "quilllogo/errors.h"
#include "quilllogo/nodes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

struct ShownLogoBox {
    std::string text, caption;
    unsigned type;
};

class LogoTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static std::vector<ShownLogoBox> &Boxes();
    static std::string &Printed();

    // Values built for a test keep the protect bit of fresh cells, as values under construction do, until
    // the test stores them in a root (Root) or gives them up (Release).
    static LogoRef Word(const char *text);
    static LogoRef Int(int32_t value);
    static LogoRef Float(double value);
    static LogoRef ListOf(std::initializer_list<LogoRef> elements);
    static LogoRef Release(LogoRef v); // gives v up; returns it
    static void Root(LogoRef &slot, LogoRef v);
    static std::string Text(LogoRef word); // a word's characters
};
