// Files written anew beside the file they replace: a file reached through a link is written and the link
// kept, the old file's mode carried over, a file the user may not write left alone, a failed write leaving
// the old file whole, the replaced file let go; and files made exclusively never go through a link planted
// under their name.
#include "platform/files/files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class ReplacedFiles : public testing::Test {
protected:
    void SetUp() override {
        const char *temp = getenv("TMPDIR");
        std::string pattern = std::string(temp && temp[0] == '/' ? temp : "/tmp") + "/replace-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern.data()));
        folder_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_all, ignored);
        fs::remove_all(folder_, ignored);
    }
    std::string Path(const std::string &name) const { return folder_ + "/" + name; }
    void Write(const std::string &name, const std::string &bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string &name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    // Files of the folder (and its subfolders) whose names the writer gives its temporary files.
    int Temporaries() const {
        int n = 0;
        for (auto &entry : fs::recursive_directory_iterator(folder_))
            n += entry.path().filename().string().rfind("QLTMP", 0) == 0;
        return n;
    }
    fs::perms Mode(const std::string &name) const {
        return fs::status(Path(name)).permissions() & fs::perms::all;
    }
    std::string folder_;
};

TEST_F(ReplacedFiles, WriteGoesThroughLinksAndKeepsTheMode) {
    fs::create_directory(Path("real"));
    Write("real/picture.bmp", "old bytes");
    fs::permissions(Path("real/picture.bmp"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(Path("real/picture.bmp"), Path("link.bmp"));
    std::string bytes = "new bytes, more of them";
    ASSERT_TRUE(WriteFileReplacing(Path("link.bmp"), bytes.data(), bytes.size()));
    EXPECT_TRUE(fs::is_symlink(Path("link.bmp")));
    EXPECT_EQ(Read("real/picture.bmp"), bytes);
    EXPECT_EQ(Mode("real/picture.bmp"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Temporaries(), 0);
}

TEST_F(ReplacedFiles, OldFileStaysWholeWhenTheWriteFailsOrIsNotAllowed) {
    Write("kept.txt", std::string(100, 'k'));
    // A file-size limit makes the write fail part way, as a full disk would.
    std::string bytes(8192, 'n');
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    sighandler_t previous = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool written = WriteFileReplacing(Path("kept.txt"), bytes.data(), bytes.size());
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(Read("kept.txt"), std::string(100, 'k'));
    EXPECT_EQ(Temporaries(), 0);

    // A file the user may not write is not replaced, though its folder would allow it.
    if (geteuid() != 0) {
        fs::permissions(Path("kept.txt"), fs::perms::owner_read);
        EXPECT_FALSE(WriteFileReplacing(Path("kept.txt"), bytes.data(), 10));
        EXPECT_EQ(Read("kept.txt"), std::string(100, 'k'));
    }
}

TEST_F(ReplacedFiles, NewFilesNeverGoThroughALinkUnderTheirName) {
    fs::create_symlink(Path("target"), Path("QLTMP000.TMP")); // names nothing
    std::string dos;
    ASSERT_TRUE(DosPathFromHost(Path("QLTMP000.TMP"), dos));
    EXPECT_EQ(CreateNewFile(dos.c_str()), HFILE_ERROR);
    EXPECT_EQ(GetLastFileError(), FileError::Exists);
    EXPECT_FALSE(fs::exists(Path("target")));
    EXPECT_TRUE(fs::is_symlink(Path("QLTMP000.TMP")));

    std::string folder;
    ASSERT_TRUE(DosPathFromHost(folder_, folder));
    char made[MAX_PATH];
    HFILE file = CreateUniqueFile(folder.c_str(), "QLTMP", ".TMP", made);
    ASSERT_NE(file, HFILE_ERROR);
    const char *name = std::strrchr(made, '\\');
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::strlen(name + 1), std::strlen("QLTMP123456.TMP"));
    EXPECT_EQ(std::strncmp(name + 1, "QLTMP", 5), 0);
    EXPECT_EQ(_lclose(file), 0);
}

int OpenDescriptors() {
    int n = 0;
    for (auto &entry : fs::directory_iterator("/proc/self/fd")) n += entry.exists() ? 1 : 0;
    return n;
}

// The replaced file is let go after the rename, however often a file is replaced, and what was there before
// is gone: only the new bytes are under the name, and no other file is left beside it.
TEST_F(ReplacedFiles, ReplacingLetsGoOfTheOldFile) {
    std::string target, source;
    ASSERT_TRUE(DosPathFromHost(Path("stack.stk"), target));
    ASSERT_TRUE(DosPathFromHost(Path("QLTMP000.TMP"), source));
    Write("stack.stk", "first");
    int before = OpenDescriptors();
    for (int i = 0; i < 20; i++) {
        Write("QLTMP000.TMP", "version " + std::to_string(i));
        ASSERT_TRUE(ReplaceFileAtomic(source.c_str(), target.c_str())) << i;
    }
    EXPECT_EQ(Read("stack.stk"), "version 19");
    EXPECT_EQ(Temporaries(), 0);
    for (int wait = 0; wait < 200 && OpenDescriptors() > before; wait++) usleep(10000);
    EXPECT_EQ(OpenDescriptors(), before);
    // No file under the name: nothing to let go, and the rename still happens.
    fs::remove(Path("stack.stk"));
    Write("QLTMP000.TMP", "again");
    ASSERT_TRUE(ReplaceFileAtomic(source.c_str(), target.c_str()));
    EXPECT_EQ(Read("stack.stk"), "again");
    // A rename that cannot happen lets go of the file it would have replaced and leaves it whole.
    EXPECT_FALSE(ReplaceFileAtomic(source.c_str(), target.c_str())); // the source is gone
    EXPECT_EQ(Read("stack.stk"), "again");
    EXPECT_EQ(OpenDescriptors(), before);
}

} // namespace
