// The fixture of the media tests: memory references, file slots and the program's strings, a card window of
// 512 x 384, the virtual clock, the dummy audio driver and every alert answered with its text noted.
#pragma once

#include "core/alert.h"
#include "core/files.h"
#include "core/localization.h"
#include "core/memref.h"
#include "media/action_sounds.h"
#include "media/media_manager.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/media/media.h"
#include "platform/time.h"
#include "stack/record_fields.h"
#include "tests/support/app_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

class MediaFixture : public testing::Test {
public:
    void SetUp() override;
    void TearDown() override;
    // A movie action record for the DOS path, with rectangle, options and volume.
    static std::vector<uint8_t> MovieRecord(const std::string &dosPath, RECT rect, uint32_t options,
                                            uint16_t volume = 255, uint16_t id = 0);
    static std::string DosPath(const std::string &hostPath);
    static std::string Fixture(const char *name) { return std::string(QL_MEDIA_FIXTURES) + "/" + name; }
    // A synthetic movie named by a DOS path that no file holds; slot 14 names it.
    void NameSyntheticMovie(const char *dosPath, const SyntheticMovie &movie);
    int AlertsWith(const std::string &part) const;

    HWND card_ = nullptr;
    std::vector<std::string> alerts_;
    std::vector<std::pair<UINT, LPARAM>> cardMessages_;
    static MediaFixture *current_;
};
