// The fixture of the plug-in host tests: memory references, file slots and the program's strings ready, a
// program folder of its own with a ZEPS folder the test fills with copies of the test plug-in, and a
// recorder that notes every call the test plug-in gets and lets a test answer in the block.
#pragma once

#include "actions/host_services.h"
#include "actions/navigation.h"
#include "actions/zep_manager.h"
#include "core/alert.h"
#include "core/files.h"
#include "core/localization.h"
#include "core/memref.h"
#include "core/prefs.h"
#include "display/screen_bitmap.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "stack/model.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "tests/support/app_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct ZepCall {
    uint16_t id;
    int16_t message;
    uint32_t persistent;
    uintptr_t p1, p2, p3, p4;
};

// Set by the test: what the test plug-in's calls see and answer.
extern std::vector<ZepCall> g_zepCalls;
extern std::function<void(ZepParamBlock *)> g_zepAnswer;

class ZepTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitMemRefs(), 1);
        ASSERT_EQ(InitFileSlots(), 1);
        InitLocalization(ProgramInstance(), "");
        const char *temp = std::getenv("TMPDIR");
        std::string pattern = std::string(temp && temp[0] == '/' ? temp : "/tmp") + "/zepsXXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::filesystem::create_directory(folder_ + "/ZEPS");
        std::string dos;
        ASSERT_TRUE(DosPathFromHost(folder_ + "/qlplayer", dos));
        ASSERT_EQ(SetSlotPath(kProgramSlot, dos.c_str()), 0);
        SetDialogResponder([this](const DialogRequest &r) {
            char text[2000] = "";
            if (r.dialog) GetDlgItemText(r.dialog, kAlertText, text, sizeof text);
            alerts_.push_back(text);
            return kAlertButton1;
        });
        g_zepCalls.clear();
        g_zepAnswer = nullptr;
        ResetZepManager();
        ResetHostServices();
    }
    void TearDown() override {
        g_zepAnswer = nullptr;
        ResetZepManager();
        ResetHostServices();
        SetDialogResponder(nullptr);
        DisposeItemList(); // what requests put on the screen's item list
        ResetNavigation(); // and the history their moves made
        ResetStackModel();
        ResetResourceStores();
        FreeAlertShownList();
        DisposeFileSlots();
        DisposeAllMemRefs();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A copy of the test plug-in in ZEPS under a file name.
    void InstallEcho(const std::string &fileName) {
        std::filesystem::copy_file(QL_ECHO_PLUGIN, folder_ + "/ZEPS/" + fileName,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // A record in the open stack (a scratch store is made for it): id, its file name, its display name.
    void AddStackRecord(uint16_t id, const std::string &fileName, const std::string &displayName) {
        MemRef record = NewMemRef(kZepRecordMinimumSize);
        auto *r = static_cast<uint8_t *>(LockMemRef(record));
        WriteHost16(r + kZepRecordIdOffset, id);
        std::memcpy(r + kZepRecordDisplayNameOffset, displayName.c_str(), displayName.size());
        std::memcpy(r + kZepRecordFileNameOffset, fileName.c_str(), fileName.size());
        UnlockMemRef(record);
        ResourceRequest request{};
        request.type = FourCC("ZEPs");
        request.id = id;
        request.data = record;
        request.flags = kRequestCarryOut;
        request.name[0] = uint8_t(displayName.size());
        std::memcpy(request.name + 1, displayName.c_str(), displayName.size());
        ASSERT_EQ(WriteStackResource(&request), 1);
    }
    uint32_t PersistentValueOf(uint16_t id) {
        MemRef record = GetStackResource(FourCC("ZEPs"), id);
        if (!record) return 0xFFFFFFFF;
        uint32_t value = ReadHost32(static_cast<uint8_t *>(LockMemRef(record)) + kZepRecordPersistentOffset);
        UnlockMemRef(record);
        return value;
    }
    std::vector<int16_t> MessagesOf(uint16_t id) const {
        std::vector<int16_t> messages;
        for (auto &c : g_zepCalls)
            if (c.id == id) messages.push_back(c.message);
        return messages;
    }
    std::string folder_;
    std::vector<std::string> alerts_;
};
