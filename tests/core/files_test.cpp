// File slots and file calls: file kinds, the search near the stack on a real folder tree whose names differ
// in case, read/write/seek semantics, the buffered writer (a full disk included), FileRefs and fixed fields.
#include "core/files.h"
#include "core/localization.h"
#include "core/memref.h"
#include "platform/memory.h"
#include "platform/resources.h"
#include "resources/program_bundle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Exercises file slots and the file calls built on them against real files. Each fixture test gets
// fresh MemRefs and slots and a temporary folder of its own, root_; MakeFile creates host files
// there and Dos gives the path form the slots hold. A typical test points slots at such paths,
// runs one operation, then compares the slot's path or the file's length and bytes. Setup starts
// the MemRefs before the slots, and teardown disposes them in the reverse order before removing
// the folder.
class FileSlots : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitMemRefs(), 1);
        ASSERT_EQ(InitFileSlots(), 1);
        char pattern[] = "/tmp/qlfiles-XXXXXX";
        const char *tmp = getenv("TMPDIR");
        std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/qlfiles-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs a writable, terminated
        // buffer rather than the string's constant text.
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr) << pattern;
        root_ = name.data();
    }
    void TearDown() override {
        DisposeFileSlots();
        DisposeAllMemRefs();
        std::string command = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    // The DOS form of a path under the test's folder.
    std::string Dos(const std::string &relative) {
        std::string dos;
        // An EXPECT is used because gtest's ASSERT macros return without a value and so cannot
        // stand in a function that returns a string.
        EXPECT_TRUE(DosPathFromHost(root_ + "/" + relative, dos));
        return dos;
    }
    void MakeFile(const std::string &relative, const std::string &bytes = "x") {
        std::string path = root_ + "/" + relative;
        // Makes each folder below root_ in turn: "Work/Proj/s.stk" makes Work, then Work/Proj. The
        // result of mkdir is ignored, so folders left by an earlier call do no harm.
        for (size_t slash = path.find('/', root_.size() + 1); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            mkdir(path.substr(0, slash).c_str(), 0755);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string root_;
};

TEST(FileKinds, ExtensionTable) {
    struct Case {
        const char *path;
        int kind;
    } cases[] = {
        {"PICTURE.JPG", kKindJpg},    {"a.mpeg", kKindMpeg},
        {"README", kKindNone},        {"archive.tar.gz", kKindNone},
        {"C:\\v.1\\clip", kKindNone}, {"song.Mid", kKindMid},
        {"name.", kKindNone},         {"x.tw", kKindTw},
    };
    // Only the text after the last dot of the last path part counts: "archive.tar.gz" is judged by
    // "gz", and the dot in the folder "v.1" does not give "clip" an extension. Case is ignored,
    // and a trailing dot gives no kind.
    for (const Case &c : cases) EXPECT_EQ(FileKindFromExtension(c.path), c.kind) << c.path;
    EXPECT_TRUE(IsPictureKind(kKindWmf));
    EXPECT_FALSE(IsPictureKind(kKindStk));
    EXPECT_TRUE(IsSoundKind(kKindAu));
    EXPECT_TRUE(IsMovieKind(kKindMpg));
    EXPECT_FALSE(IsMovieKind(kKindWav));
}

TEST(Paths, DosPathsReachTheHostIgnoringCase) {
    char folder[] = "/tmp/qlpaths-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string root = folder;
    mkdir((root + "/Media Library").c_str(), 0755);
    std::ofstream(root + "/Media Library/Clip.WAV") << "x";
    std::string dos;
    ASSERT_TRUE(DosPathFromHost(root, dos));
    EXPECT_EQ(HostPathFromDos((dos + "\\media library\\clip.wav").c_str()), root + "/Media Library/Clip.WAV");
    // A last part that does not exist is kept as asked, while the folder before it still takes the
    // host's spelling, so a new file lands in the existing folder.
    EXPECT_EQ(HostPathFromDos((dos + "\\MEDIA LIBRARY\\new.wav").c_str()), root + "/Media Library/new.wav");
    // The drive letter plays no part here: D: reaches the same folder as the letter
    // DosPathFromHost gave.
    EXPECT_EQ(HostPathFromDos(("D" + dos.substr(1) + "\\Media Library").c_str()), root + "/Media Library");
    // A backslash inside a host name would read as a separator in the DOS form, so there is no DOS
    // path for it.
    EXPECT_FALSE(DosPathFromHost("/odd\\name", dos));
    // Names are Windows-1252 inside the system and UTF-8 on the host; accented letters match without case.
    mkdir((root + "/Caf\xC3\xA9").c_str(), 0755);
    ASSERT_TRUE(DosPathFromHost(root + "/Caf\xC3\xA9", dos));
    EXPECT_EQ(dos.substr(dos.size() - 5), "\\Caf\xE9");
    // Drops the four characters of the accented name and asks for it in capitals; the one byte C9
    // must match the two-byte UTF-8 name on the host.
    EXPECT_EQ(HostPathFromDos((dos.substr(0, dos.size() - 4) + "CAF\xC9").c_str()), root + "/Caf\xC3\xA9");
    EXPECT_FALSE(DosPathFromHost("/snow\xE2\x98\x83man", dos)); // no Windows-1252 form
    EXPECT_EQ(system(("rm -rf '" + root + "'").c_str()), 0);
}

TEST_F(FileSlots, FindFileNearStackTriesTailsInTheStackFolderThenItsParent) {
    // The stack is <root>\Work\Proj\s.stk; the stored path is D:\Old\Media\clip.wav.
    MakeFile("Work/Proj/s.stk");
    ASSERT_EQ(SetSlotPath(kStackSlot, Dos("Work/Proj/s.stk").c_str()), kFileOk);
    // The tails of this path, shortest first, are clip.wav, Media\clip.wav and Old\Media\clip.wav.
    // Its drive and folders need not exist.
    ASSERT_EQ(SetSlotPath(kSoundSlot, "D:\\Old\\Media\\clip.wav"), kFileOk);
    OpenFileRequest request{2415, 0, "*.wav", kSoundSlot, kKindWav};
    struct Case {
        const char *present; // the one copy that exists (names in another case than asked)
        const char *found;   // where it is found, as the host names it
    } cases[] = {
        {"Work/Proj/CLIP.wav", "Work/Proj/CLIP.wav"},
        {"Work/Proj/media/Clip.Wav", "Work/Proj/media/Clip.Wav"},
        {"Work/Proj/OLD/MEDIA/clip.wav", "Work/Proj/OLD/MEDIA/clip.wav"},
        {"Work/clip.wav", "Work/clip.wav"},
        {"Work/Old/Media/clip.WAV", "Work/Old/Media/clip.WAV"},
    };
    for (const Case &c : cases) {
        MakeFile(c.present);
        // The result goes to the scratch slot, so the sound slot still holds the stored path when
        // the next case starts.
        EXPECT_TRUE(FindFileNearStack(&request, kScratchSlot)) << c.present;
        EXPECT_EQ(HostPathFromDos(GetFileSlot(kScratchSlot)->path), root_ + "/" + c.found);
        // Without this removal an earlier copy could satisfy a later case, as the stack's own
        // folder is tried before its parent.
        unlink((root_ + "/" + c.present).c_str());
    }
    // The stack's own folder wins over its parent, the shortest tail over a longer one.
    MakeFile("Work/clip.wav");
    MakeFile("Work/Proj/Media/clip.wav");
    MakeFile("Work/Proj/clip.wav");
    ASSERT_TRUE(FindFileNearStack(&request, kScratchSlot));
    EXPECT_EQ(HostPathFromDos(GetFileSlot(kScratchSlot)->path), root_ + "/Work/Proj/clip.wav");
    EXPECT_STREQ(GetFileSlot(kScratchSlot)->name, "clip.wav");
    // Never above the parent.
    ASSERT_EQ(SetSlotPath(kSoundSlot, "D:\\gone.wav"), kFileOk);
    // This puts the file in root_, one level above Work, which is the parent of the stack's
    // folder. The path's only tail is gone.wav, so a search that climbed once more would find it.
    MakeFile("gone.wav");
    EXPECT_FALSE(FindFileNearStack(&request, kScratchSlot));
}

TEST_F(FileSlots, LocateFileAsksInTheStackFolderWhenNothingIsFound) {
    MakeFile("Stacks/s.stk");
    ASSERT_EQ(SetSlotPath(kStackSlot, Dos("Stacks/s.stk").c_str()), kFileOk);
    ASSERT_EQ(SetSlotPath(8, "Q:\\Nowhere\\other.stk"), kFileOk);
    // Static strings can be reached by the hook, a lambda that captures nothing.
    static std::string asked;
    static std::string answer;
    answer = Dos("Stacks/found.stk");
    SetAskOpenFileHook([](OpenFileRequest *request) {
        asked = GetFileSlot(request->slot)->path;
        // The hook answers the way a dialog would: it stores the choice in the request's slot and
        // returns whether that worked.
        return SetSlotPath(request->slot, answer.c_str()) == kFileOk;
    });
    OpenFileRequest request{2413, 4070, "*.stk", 8, kKindStk};
    EXPECT_FALSE(LocateFile(&request, 9, true)); // the choice does not exist
    // The question starts from the stack's folder joined to the wanted file name, not from the
    // stored folder on Q:.
    EXPECT_EQ(asked, Dos("Stacks/other.stk"));
    MakeFile("Stacks/found.stk");
    // The slot is named again so that the second call starts from slot 8 whatever the first one
    // left in the request.
    request.slot = 8;
    EXPECT_TRUE(LocateFile(&request, 9, false));
    EXPECT_EQ(std::string(GetFileSlot(9)->path), answer);
    // The hook outlives the test unless cleared, and would then answer questions asked by later
    // tests.
    SetAskOpenFileHook(nullptr);
}

TEST_F(FileSlots, ReadWriteAndSeekSemantics) {
    MakeFile("sixty.bin", std::string(60, 'a'));
    ASSERT_EQ(SetSlotPath(3, Dos("sixty.bin").c_str()), kFileOk);
    HFILE file;
    ASSERT_EQ(OpenSlotFile(3, OF_READWRITE, &file), kFileOk);
    char buffer[100];
    int32_t count = 100;
    // Asking for 100 bytes of a 60-byte file is a failure, yet the bytes that were there are read
    // and count tells how many.
    EXPECT_EQ(FileRead(file, &count, buffer), kFileFailed); // short read
    EXPECT_EQ(count, 60);
    struct Seek {
        int origin;
        int32_t offset;
        int16_t status;
        int32_t position; // after the seek
    } seeks[] = {
        {FILE_BEGIN, 10, kFileOk, 10},        {FILE_CURRENT, 5, kFileOk, 15},
        {FILE_CURRENT, -15, kFileOk, 0},      {FILE_END, -20, kFileOk, 40},
        {FILE_CURRENT, -41, kFileFailed, 40}, {FILE_END, 0, kFileOk, 60},
        {FILE_BEGIN, -1, kFileFailed, 60},
    };
    // The seeks run in order, each from where the last one ended. From 40, an offset of -41 would
    // land at -1, so it fails and the position stays 40. The last good seek leaves the file at its
    // end, which the write below relies on: 60 bytes and "tail" make 64.
    for (const Seek &s : seeks) {
        EXPECT_EQ(FileSetPos(file, s.origin, s.offset), s.status) << s.origin << " " << s.offset;
        int32_t at = -1;
        EXPECT_EQ(FileGetPos(file, &at), kFileOk);
        EXPECT_EQ(at, s.position) << s.origin << " " << s.offset;
    }
    count = 0;
    // Writing nothing succeeds even with a null buffer.
    EXPECT_EQ(FileWrite(file, &count, nullptr), kFileOk);
    count = 4;
    EXPECT_EQ(FileWrite(file, &count, "tail"), kFileOk);
    EXPECT_EQ(FileGetLength(file), 64);
    EXPECT_EQ(FileSetLength(file, 30), 0);
    EXPECT_EQ(FileGetLength(file), 30);
    FileClose(file);

    MemRef data = 0;
    // The last argument caps the read: 8 bytes are taken from the 30 left in the file. Zero means
    // the whole file.
    EXPECT_EQ(ReadWholeFile(3, &data, 8), kFileOk);
    EXPECT_EQ(GetMemRefSize(data), 8u);
    DisposeMemRef(data);
    MakeFile("empty.bin", "");
    ASSERT_EQ(SetSlotPath(3, Dos("empty.bin").c_str()), kFileOk);
    EXPECT_EQ(ReadWholeFile(3, &data, 0), kFileFailed); // a file failure, not out of memory
    // A failed read sets the reference to 0, so the disposed one from the read above does not
    // linger in data.
    EXPECT_EQ(data, 0);
    ASSERT_EQ(SetSlotPath(3, Dos("missing.bin").c_str()), kFileOk);
    EXPECT_EQ(ReadWholeFile(3, &data, 0), kFileFailed);
    EXPECT_EQ(CheckSlotFile(3), kFileGenericFailure);
    // Why an open failed is kept for the alert: a name longer than the file system allows is not allowed.
    struct Failure {
        std::string path;
        int16_t status;
    } failures[] = {{Dos("missing.bin"), 2680}, {Dos(std::string(256, 'n')), 2686}};
    for (const Failure &f : failures) {
        EXPECT_EQ(OpenPathQuiet(f.path.c_str(), OF_READ), HFILE_ERROR);
        // The status describes the latest failure, so it has to be asked for before another file
        // call.
        EXPECT_EQ(StatusForLastFileError(), f.status) << f.path.size();
    }
}

TEST_F(FileSlots, BufferedWritingKeepsTheRestUntilTheFlush) {
    ASSERT_EQ(SetSlotPath(16, Dos("out.bin").c_str()), kFileOk);
    HFILE file = _lcreat(GetFileSlot(16)->path, 0);
    ASSERT_NE(file, HFILE_ERROR);
    HGLOBAL buffer = NewWriteBuffer(kWriteBufferSize + 8);
    ASSERT_NE(buffer, nullptr);
    std::vector<uint8_t> bytes(150 * 1024);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7);
    EXPECT_EQ(BufferedWrite(file, 100 * 1024, bytes.data(), buffer), kFileOk);
    // Only full buffers reach the file. The expected lengths need kWriteBufferSize to lie between
    // 50 and 75 KB: 100 KB must fill it once, and 150 KB in all must fill it twice. Change the
    // sizes here if the buffer's size changes.
    EXPECT_EQ(FileGetLength(file), int32_t(kWriteBufferSize));
    EXPECT_EQ(BufferedWrite(file, 50 * 1024, bytes.data() + 100 * 1024, buffer), kFileOk);
    EXPECT_EQ(FileGetLength(file), int32_t(2 * kWriteBufferSize)); // two full buffers, the rest held
    int32_t position = 2 * kWriteBufferSize;
    // The position goes in as the offset where the held bytes belong and comes back as the end of
    // what was written, here 153,600.
    EXPECT_EQ(FlushWriteBuffer(buffer, true, file, FILE_BEGIN, &position), kFileOk);
    EXPECT_EQ(position, int32_t(bytes.size()));
    EXPECT_EQ(FileGetLength(file), int32_t(bytes.size()));
    FileClose(file);
    MemRef back = 0;
    ASSERT_EQ(ReadWholeFile(16, &back, 0), kFileOk);
    EXPECT_EQ(memcmp(LockMemRef(back), bytes.data(), bytes.size()), 0);
    UnlockMemRef(back);
    // Written whole anew: the file is cut to what is written; more than the block holds is refused.
    EXPECT_EQ(WriteWholeFile(back, 10, 16), kFileOk);
    HFILE again = _lopen(GetFileSlot(16)->path, OF_READ);
    EXPECT_EQ(FileGetLength(again), 10);
    FileClose(again);
    // One byte more than the block holds is refused rather than read from beyond it.
    EXPECT_EQ(WriteWholeFile(back, uint32_t(bytes.size()) + 1, 16), kFileFailed);
    DisposeMemRef(back);

    // A full disk is reported by the write that fills the buffer, and by the flush.
    HFILE full = OpenPathQuiet("/dev/full", OF_READWRITE);
    // The fallback hands a plain host descriptor to the file calls as an HFILE, opened for writing
    // only.
    if (full == HFILE_ERROR) full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_NE(full, HFILE_ERROR);
    // The write must be larger than the buffer: a smaller one would only be held and would report
    // success. Writes to /dev/full fail for lack of space.
    EXPECT_EQ(BufferedWrite(full, 70 * 1024, bytes.data(), buffer), kFileFailed);
    EXPECT_EQ(StatusForLastFileError(), 2685); // told as a full disk
    // With no buffer given, even ten bytes go straight to the device, so the failure shows at
    // once.
    EXPECT_EQ(WriteData(full, 10, bytes.data(), nullptr), kFileFailed);
    FileClose(full);
    DisposeWriteBuffer(buffer);
}

TEST_F(FileSlots, FileRefRoundTripAndFixedFields) {
    for (const char *path : {"C:\\ab\\c.stk", "C:\\ab\\cd.stk"}) { // odd and even path lengths
        ASSERT_EQ(SetSlotPath(5, path), kFileOk);
        GetFileSlot(5)->volume = -1;
        MemRef ref = NewFileRef(5);
        ASSERT_NE(ref, 0);
        uint32_t length = uint32_t(strlen(path));
        // The record is the path with its terminator, a padding byte if needed, six bytes, then
        // the name with its terminator. A path of 11 characters puts the name at 18; one of 12
        // needs padding and puts it at 20.
        uint32_t nameAt = length + 1 + (length % 2 == 0 ? 1 : 0) + 6;
        EXPECT_EQ((length + 1 + (length % 2 == 0 ? 1 : 0)) % 2, 0u) << path; // volume at an even offset
        EXPECT_EQ(GetMemRefSize(ref), nameAt + strlen(GetFileNamePart(path)) + 1);
        // Slot 7 gets another path first, so the round trip passes only if the record really
        // overwrites it.
        ASSERT_EQ(SetSlotPath(7, "C:\\other"), kFileOk);
        EXPECT_EQ(SetSlotFromFileRef(7, ref), kFileOk);
        EXPECT_STREQ(GetFileSlot(7)->path, path);
        EXPECT_STREQ(GetFileSlot(7)->name, GetFileNamePart(path));
        // A record cut anywhere is refused and the slot kept.
        for (uint32_t cut = 0; cut < GetMemRefSize(ref); cut++) {
            const uint8_t *bytes = static_cast<const uint8_t *>(LockMemRef(ref));
            // With null for every output the call only checks the record. The cuts run up to one
            // byte short, where just the name's terminator is missing.
            EXPECT_FALSE(UnpackFileRef(bytes, cut, nullptr, nullptr, nullptr, nullptr)) << cut;
            UnlockMemRef(ref);
        }
        DisposeMemRef(ref);
    }
    // A path longer than the field is refused, not cut; copies out are always terminated.
    std::string longPath = "C:\\" + std::string(300, 'a');
    EXPECT_EQ(SetSlotPath(5, longPath.c_str()), kFilePathTooLong);
    EXPECT_STREQ(GetFileSlot(5)->path, "C:\\ab\\cd.stk");
    std::vector<uint8_t> packed(FileRefSize(longPath.c_str(), "a"));
    // Packing has no limit on the path's length, so the record is well formed and the refusal
    // below comes from the slot's field alone.
    ASSERT_TRUE(PackFileRef(longPath.c_str(), "a", -1, 0, packed.data(), uint32_t(packed.size())));
    MemRef tooLong = NewMemRef(uint32_t(packed.size()));
    memcpy(LockMemRef(tooLong), packed.data(), packed.size());
    UnlockMemRef(tooLong);
    EXPECT_EQ(SetSlotFromFileRef(5, tooLong), kFilePathTooLong);
    EXPECT_STREQ(GetFileSlot(5)->path, "C:\\ab\\cd.stk");
    DisposeMemRef(tooLong);
    char small[5];
    CopySlotPath(5, sizeof small, small);
    // Five bytes hold four characters and the terminator.
    EXPECT_STREQ(small, "C:\\a");
    CopySlotPath(21, sizeof small, small);
    EXPECT_STREQ(small, "");
    char path[16] = "C:\\a\\b.txt";
    EXPECT_TRUE(ReplaceFileName("c.bmp", path, sizeof path));
    EXPECT_STREQ(path, "C:\\a\\c.bmp");
    // The folder, the 22-character name and the terminator need 28 bytes, more than the 16 given,
    // so the path is left as it was.
    EXPECT_FALSE(ReplaceFileName("a-much-longer-name.bmp", path, sizeof path));
    EXPECT_STREQ(path, "C:\\a\\c.bmp");
}

TEST_F(FileSlots, SlotsStartAtTheProgramAndTheFoldersBesideIt) {
    ASSERT_NE(RegisterProgramBundle(kProgramBundle, kProgramBundleSize), nullptr);
    InitLocalization(GetProgramModule(), nullptr);
    // SetUp filled the slots before the bundle and localisation were in place, so they are filled
    // again here.
    ASSERT_EQ(InitFileSlots(), 1);
    char program[kSlotPathSize], folder[kSlotPathSize];
    ASSERT_GT(GetModuleFileName(nullptr, program, sizeof program), 0u);
    GetFolderPart(program, folder, sizeof folder);
    struct Case {
        int slot;
        std::string path;
    } cases[] = {
        {kScratchSlot, program},
        {kStackSlot, program},
        {kSoundSlot, std::string(folder) + "\\Media Library\\"},
        {kPluginSlot, std::string(folder) + "\\ZEPs\\"},
        {kExtrasSlot, std::string(folder) + "\\Extras\\"},
        {20, program},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(std::string(GetFileSlot(c.slot)->path), c.path) << c.slot;
        EXPECT_EQ(GetFileSlot(c.slot)->volume, -1);
        EXPECT_STREQ(GetFileSlot(c.slot)->name, "");
    }
    char slotFolder[kSlotPathSize];
    GetSlotFolder(kPluginSlot, slotFolder);
    // The slot's path ends in a backslash, but the folder taken from it does not.
    EXPECT_EQ(std::string(slotFolder), std::string(folder) + "\\ZEPs");
    // Valid slots run from 0 to kFileSlotCount - 1; the first number past them gives null.
    EXPECT_EQ(GetFileSlot(kFileSlotCount), nullptr);
    EXPECT_EQ(HostPathFromDos(program), GetProgramPath());
}

TEST_F(FileSlots, FreeSpaceAndTemporaryFiles) {
    uint32_t bytes = 0;
    EXPECT_EQ(GetVolumeFreeSpace(Dos("").c_str(), &bytes), kFileOk);
    EXPECT_GT(bytes, 0u);
    // The disk of a slot is probed with a file made and removed in its folder; slot 0 is not touched.
    ASSERT_EQ(SetSlotPath(kScratchSlot, "C:\\held\\by.caller"), kFileOk);
    ASSERT_EQ(SetSlotPath(kStackSlot, Dos("s.stk").c_str()), kFileOk);
    EXPECT_TRUE(IsSlotDiskWritable(kStackSlot));
    EXPECT_STREQ(GetFileSlot(kScratchSlot)->path, "C:\\held\\by.caller");
    ASSERT_EQ(SetSlotPath(kStackSlot, Dos("no/such/folder/s.stk").c_str()), kFileOk);
    // The probe file cannot be made in a folder that does not exist, so the disk counts as not
    // writable.
    EXPECT_FALSE(IsSlotDiskWritable(kStackSlot));
    char temporary[kSlotPathSize];
    ASSERT_TRUE(MakeTempFileName("QL", temporary));
    // The call makes the file as well as its name, so whoever asks for one has to delete it.
    EXPECT_TRUE(FileExists(temporary));
    EXPECT_TRUE(DeleteFilePath(temporary));
    EXPECT_FALSE(FileExists(temporary));
}

} // namespace
