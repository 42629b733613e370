// The fixture of the stack model tests: memory references, file slots and the program's strings ready, a
// private folder for stack files, and every alert answered by a chosen button with its text noted.
#pragma once

#include "core/alert.h"
#include "core/files.h"
#include "core/localization.h"
#include "core/memref.h"
#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"
#include "stack/model.h"
#include "stack/resource_store.h"
#include "stack/save_stack.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"
#include "tests/support/app_harness.h"
#include "tests/support/stack_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

class StackModelTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitMemRefs(), 1);
        ASSERT_EQ(InitFileSlots(), 1);
        InitLocalization(ProgramInstance(), nullptr);
        GetStackHooks() = StackHooks{};
        ResetStackFormatState();
        // Inside the test process's own temporary folder.
        const char *temp = std::getenv("TMPDIR");
        std::string pattern = std::string(temp && temp[0] == '/' ? temp : "/tmp") + "/stacksXXXXXX";
        const char *made = mkdtemp(pattern.data());
        ASSERT_NE(made, nullptr);
        folder_ = made;
        SetDialogResponder([this](const DialogRequest &r) {
            std::string name = r.templateName ? r.templateName : "";
            if (name == "GetOpenFileName" || name == "GetSaveFileName") {
                if (fileChoice_.empty()) return IDCANCEL;
                SetFileDialogChoice(r.dialog, fileChoice_.c_str());
                return IDOK;
            }
            char text[2000] = "";
            if (r.dialog) GetDlgItemText(r.dialog, kAlertText, text, sizeof text);
            alerts_.push_back(text);
            int button = answers_.empty() ? 1 : answers_.front();
            if (!answers_.empty()) answers_.erase(answers_.begin());
            return kAlertButton1 + button - 1;
        });
    }
    void TearDown() override {
        SetDialogResponder(nullptr);
        SetSaveWriteProbe(nullptr);
        ResetStackModel();
        FreeAlertShownList();
        DisposeFileSlots();
        DisposeAllMemRefs();
        GetStackHooks() = StackHooks{};
        std::error_code ignored;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string Path(const std::string &name) const { return folder_ + "/" + name; }
    // Names slot 1 after a file of the folder.
    void NameStackFile(const std::string &name) {
        std::string dos;
        ASSERT_TRUE(DosPathFromHost(Path(name), dos));
        ASSERT_EQ(SetSlotPath(kStackSlot, dos.c_str()), 0);
    }
    // How many alerts so far hold this text.
    int AlertsWith(const std::string &part) const {
        int n = 0;
        for (const std::string &a : alerts_) n += a.find(part) != std::string::npos;
        return n;
    }
    std::string folder_;
    std::vector<std::string> alerts_;
    std::vector<int> answers_; // buttons 1..3 for the next alerts; 1 once they run out
    std::string fileChoice_;   // DOS path the Open and Save dialogs choose; empty: they are cancelled
};
