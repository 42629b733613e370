// Saving a stack: the header, every card and the resource area written in one pass through the 64 KB write
// buffer into a new temporary file in the target's folder, which then takes the target's name in one step.
// The temporary file is made exclusively (never through a link planted under its name), takes the target's
// mode, and is flushed to the disk and closed before the rename; a target reached through a link is the file
// the link names, so the link stays. Only when the rename has happened is the stack marked saved and does its
// resource store read from the new file. Also the Save and Save As commands and the question before a
// changed stack is closed.
#include "stack/save_stack.h"

#include "core/alert.h"
#include "core/files.h"
#include "platform/display.h"
#include "stack/card_records.h"
#include "stack/model.h"
#include "stack/read_stack.h"
#include "stack/record_fields.h"
#include "stack/resource_store.h"
#include "stack/stack_dialogs.h"
#include "stack/stack_format.h"
#include "stack/stack_hooks.h"
#include "stack/stack_source.h"

#include <cstdio>
#include <cstring>

namespace {
SaveWriteProbe g_probe = nullptr;

// The disk starts on what was written each time this much more has been, so the flush before the rename
// waits only for the last of it.
constexpr uint32_t kWritebackStep = 8 << 20;

struct FileSink {
    HFILE file;
    HGLOBAL buffer;
    uint32_t writes;
    uint32_t sinceWriteback;
};

int16_t WriteToFile(void *context, const uint8_t *bytes, uint32_t count) {
    auto *sink = static_cast<FileSink *>(context);
    if (g_probe) {
        int16_t status = g_probe(sink->writes);
        sink->writes++;
        if (status != 0) return status;
    }
    int16_t status = BufferedWrite(sink->file, int32_t(count), bytes, sink->buffer);
    sink->sinceWriteback += count;
    if (status == kFileOk && sink->sinceWriteback >= kWritebackStep) {
        StartFileWriteback(sink->file);
        sink->sinceWriteback = 0;
    }
    return status;
}

int DisplayDepth() {
    int depth = GetDisplayBitsPerPixel();
    return depth > 0 ? depth : 32;
}

// Writes the whole stack into file: header, cards in table order, resource area. 0, else the first status.
int16_t WriteStack(HFILE file, HGLOBAL buffer) {
    uint16_t count = CountCards();
    uint32_t cardBytes = kStackHeaderSize;
    for (uint16_t i = 1; i <= count; i++) {
        MemRef card = GetCardHandle(i);
        uint32_t length = StoredCardLength(GetCardPtr(card), GetMemRefSize(card));
        if (length == 0) return kRecordDamaged;
        cardBytes += length;
    }
    uint32_t store = GetStackResFile();
    uint32_t liveCount = 0;
    if (store) {
        MemRef record = FindResFileRecord(store);
        auto *f = static_cast<ResourceFile *>(LockMemRef(record));
        uint32_t entries = GetMemRefSize(f->table) / sizeof(ResourceEntry);
        auto *e = static_cast<ResourceEntry *>(LockMemRef(f->table));
        for (uint32_t i = 0; i < entries; i++)
            if (!(e[i].attributes & kResourceRemoved)) liveCount++;
        UnlockMemRef(f->table);
        UnlockMemRef(record);
    }
    FileSink context{file, buffer, 0, 0};
    RecordSink out{&WriteToFile, &context};
    int16_t status = FileSetPos(file, FILE_BEGIN, 0);
    MemRef header = GetStackHeader();
    if (status == kFileOk) {
        auto *h = static_cast<uint8_t *>(LockMemRef(header));
        status = WriteStackHeader(h, count, cardBytes, store ? liveCount : 0,
                                  store ? GetResFileSeed(store) : 1, &out);
        UnlockMemRef(header);
    }
    for (uint16_t i = 1; i <= count && status == kFileOk; i++) {
        MemRef card = GetCardHandle(i);
        auto *p = static_cast<uint8_t *>(LockMemRef(card));
        status = WriteCard(p, GetMemRefSize(card), &out);
        UnlockMemRef(card);
    }
    uint32_t end = cardBytes;
    if (status == kFileOk && store) status = WriteResFile(&out, cardBytes, store, &end);
    int32_t position = 0;
    if (status == kFileOk) status = FileGetPos(file, &position);
    if (status == kFileOk) status = FlushWriteBuffer(buffer, true, file, FILE_BEGIN, &position);
    if (status == kFileOk && uint32_t(position) != end) status = kRecordDamaged;
    if (status == kFileOk && FileSetLength(file, position) != 0) status = kFileFailed;
    return status;
}
} // namespace

void SetSaveWriteProbe(SaveWriteProbe probe) { g_probe = probe; }

bool FindTempSaveName(const char *folder, char *path, HFILE *file) {
    if (file) *file = HFILE_ERROR;
    HFILE made = HFILE_ERROR;
    char name[kSlotPathSize];
    for (int n = 0; n < kTempSaveNameCount && made == HFILE_ERROR; n++) {
        int length = std::snprintf(name, sizeof name, "%s\\QLTMP%03d.TMP", folder, n);
        if (length <= 0 || length >= kSlotPathSize) return false;
        made = CreateNewFile(name);
        if (made == HFILE_ERROR && GetLastFileError() != FileError::Exists) return false;
    }
    // Every counted name taken (leftovers of saves that were killed): a name no other file has.
    if (made == HFILE_ERROR) {
        char unique[MAX_PATH];
        made = CreateUniqueFile(folder, "QLTMP", ".TMP", unique);
        if (made == HFILE_ERROR) return false;
        if (std::strlen(unique) >= size_t(kSlotPathSize)) {
            _lclose(made);
            DeleteFile(unique);
            return false;
        }
        std::strcpy(name, unique);
    }
    std::strcpy(path, name);
    if (file)
        *file = made;
    else
        _lclose(made);
    return true;
}

int16_t SaveStack(int slot) {
    StackHooks &hooks = GetStackHooks();
    FileSlot *target = GetFileSlot(slot);
    if (!target || !GetStackHeader()) return kFileGenericFailure;
    bool cursorChanged = hooks.showWaitCursor != nullptr;
    if (cursorChanged) hooks.showWaitCursor();
    auto finish = [&](int16_t status) {
        if (cursorChanged && hooks.restoreCursor) hooks.restoreCursor();
        // A card the save could not read from the file it was opened from.
        TellUnreadableStackFile();
        return status;
    };
    if (hooks.storeCurrentCardChanges) hooks.storeCurrentCardChanges();
    if (hooks.storeFontList) hooks.storeFontList();
    if (hooks.releaseUndo) hooks.releaseUndo();

    // The save replaces the file the target names through any links, resolved once here: the link stays a
    // link, and the temporary file is made in the folder of the file it names.
    char destination[kSlotPathSize];
    ResolveFileLinks(target->path, destination, sizeof destination);

    // A folder where no file can be made cannot take the save; the stack stays marked changed, so the
    // question comes again when it is closed.
    if (!IsSlotDiskWritable(slot)) {
        Alert(kAlertDiskLocked);
        return finish(kFileCancelled);
    }

    // The pictures are written at the working depth.
    int display = DisplayDepth();
    uint16_t working = GetWorkingDepth();
    // Only pictures that are adapted change depth: without the adaptation the pictures stay as they are,
    // and so does the depth the header gives them.
    bool depthChanged =
        hooks.adaptStackPictures &&
        (display == 24 || display != working ||
         ((GetStackHeaderField(kStackFlagsOffset) & kStackFlagJpegBackgrounds) && working >= 9));
    if (depthChanged) {
        MemRef header = GetStackHeader();
        WriteHost16(static_cast<uint8_t *>(LockMemRef(header)) + kStackDepthOffset,
                    uint16_t(working == 24 ? 32 : working));
        UnlockMemRef(header);
        if (hooks.adaptStackPictures) hooks.adaptStackPictures(uint16_t(display), working);
    } else if ((display == 16 || display == 32) && hooks.adaptStackPictures) {
        hooks.adaptStackPictures(uint16_t(display), uint16_t(display));
    }
    auto undoDepth = [&] {
        if (!depthChanged) return;
        if (hooks.adaptStackPictures) hooks.adaptStackPictures(working, uint16_t(display));
        if (hooks.redrawCurrentCard) hooks.redrawCurrentCard();
    };

    HGLOBAL buffer = NewWriteBuffer(kWriteBufferSize);
    if (!buffer) {
        undoDepth();
        return finish(kRecordNoMemory);
    }
    auto done = [&](int16_t status) {
        DisposeWriteBuffer(buffer);
        undoDepth();
        return finish(status);
    };

    int32_t oldSize = 0;
    int readOnly = 0;
    bool exists = GetSlotFileInfo(slot, &oldSize, &readOnly) == kFileOk;
    if (exists && readOnly) {
        AlertForError(kFileLockedError);
        return done(kFileCancelled);
    }
    PurgeUnusedResources();
    SaveLogoWorkspace();
    StackStatistics statistics;
    uint32_t total = GetStackStatistics(&statistics);
    // The new file is made beside the old one, which stays whole until the new one replaces it.
    uint32_t freeBytes = 0;
    GetVolumeFreeSpace(destination, &freeBytes);
    if (uint64_t(freeBytes) < uint64_t(total) + 2048) {
        Alert(kAlertDiskFull);
        return done(kFileCancelled);
    }
    CopyFileSlot(slot, kScratchSlot);
    char folder[kSlotPathSize], temp[kSlotPathSize];
    GetFolderPart(destination, folder, sizeof folder);
    HFILE file = HFILE_ERROR;
    if (!FindTempSaveName(folder, temp, &file)) {
        AlertForError(kFileWriteError);
        return done(kRecordNoMemory);
    }

    int16_t status = WriteStack(file, buffer);
    // The new file keeps the stack's permissions; it must be on the disk, and closed without complaint,
    // before it may replace the stack.
    if (status == kFileOk) CopyFileModeFrom(file, destination);
    if (status == kFileOk && !FlushFileBuffers(file)) status = kFileFailed;
    if (_lclose(file) != 0 && status == kFileOk) status = kFileFailed;
    if (status == kFileOk && g_probe) status = g_probe(kSaveRenameStep);
    if (status == kFileOk && !ReplaceFileAtomic(temp, destination)) status = kFileFailed;
    if (status != kFileOk) {
        DeleteFilePath(temp);
        AlertForError(kFileWriteError);
        return done(status);
    }
    if (GetStackResFile()) AdoptResFileWrite(GetStackResFile(), target, statistics.cardBytes);
    SetStackChanged(false);
    SetStackFromFile(true);
    LoadLogoWorkspace();
    SetConvertedFlags(0);
    return done(kFileOk);
}

int SaveStackAs() {
    CopyFileSlot(kStackSlot, kSaveAsSlot);
    if (!AskSaveFile(nullptr, kSaveStack)) {
        CopyFileSlot(kSaveAsSlot, kStackSlot);
        return 0;
    }
    // Slot 1 names the open file again, slot 16 the new one.
    CopyFileSlot(kStackSlot, kScratchSlot);
    CopyFileSlot(kSaveAsSlot, kStackSlot);
    CopyFileSlot(kScratchSlot, kSaveAsSlot);
    if (SaveStack(kSaveAsSlot) != kFileOk) return 0;
    CopyFileSlot(kSaveAsSlot, kStackSlot);
    SetStackDisplayName(GetFileNamePart(GetFileSlot(kStackSlot)->path));
    RememberIfHomeStack();
    return 1;
}

int16_t SaveStackCommand() {
    if (!IsStackFromFile()) return SaveStackAs() ? kFileOk : kFileCancelled;
    int display = DisplayDepth();
    if (GetWorkingDepth() > display && display != 24) SetConvertedFlags(uint16_t(GetConvertedFlags() | 2));
    uint16_t converted = GetConvertedFlags();
    if (converted == 0) return SaveStack(kStackSlot);
    int button = Alert(converted == 2 ? kAlertSaveReducedColors : kAlertSaveConvertedStack);
    if (button != 1 && button != 2) return kFileCancelled; // Cancel, or a box that could not be shown
    if (converted == 2 && GetStackHooks().adaptStackPictures &&
        GetStackHooks().adaptStackPictures(GetWorkingDepth(), uint16_t(display)) == 0)
        SetWorkingDepth(uint16_t(display));
    if (button == 1) return SaveStackAs() ? kFileOk : kFileCancelled;
    return SaveStack(kStackSlot);
}

int AskSaveChanges() {
    StackHooks &hooks = GetStackHooks();
    if (IsStackChanged()) {
        bool autoSaveFailed = false;
        if (GetStackSettings().autoSave != 0) {
            SaveStackCommand();
            // An automatic save that failed (a locked disk, a full one) asks as a stack without auto-save
            // does, so the stack can be saved elsewhere or left instead of staying open for ever.
            autoSaveFailed = IsStackChanged();
        }
        if (IsStackChanged()) {
            int button = Alert(kAlertSaveChanges);
            if (button != 1 && button != 3) return 0; // Cancel, or a box that could not be shown
            // A save that failed or was cancelled keeps the stack open.
            if (button == 1) {
                if (autoSaveFailed)
                    SaveStackAs();
                else
                    SaveStackCommand();
                if (IsStackChanged()) return 0;
            }
        }
    }
    if (hooks.writeTestResults) hooks.writeTestResults();
    return 1;
}
