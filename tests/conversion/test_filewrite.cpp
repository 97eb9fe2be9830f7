// Writing the file: a new file or a whole replacement, or nothing at all.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "support.h"

using namespace dualslab;
using testsupport::bytes;
using testsupport::listing;
using testsupport::readfile;

namespace {

class writevoxtest : public testsupport::tempfolder {};

// Longer than the 1000 bytes that the full disk allows and shorter than the 9000-byte files it
// replaces, so both a write cut short and a leftover tail show up in a comparison.
const bytes content(5000, 0xab);
const bytes oldcontent = {'o', 'l', 'd'};

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
mode_t modeof(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(0, ::stat(p.c_str(), &st));
    return st.st_mode & 07777;
}

// Runs f in a child process and returns its exit status: for limits and
// identities that must not touch the test process.
int inchild(const std::function<int()>& f) {
    // The child leaves by _exit, which runs no exit handlers and flushes no copied stdio buffers,
    // so the test program's own ending happens once, in the parent. Expectations that fail in the
    // child are lost to the parent: its exit status is the only result.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(f());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 100 plus the signal's number, such as 109 for SIGKILL,
    // which keeps it apart from the small codes the callers return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Gives 0 when writevox throws a conversionerror and 1 when it succeeds. It is a number, not an
// expectation, so that a child process can pass it on as its exit status.
int writeexpectingfailure(const std::string& path) {
    try {
        writevox(path, content);
        return 1;
    } catch (const conversionerror&) {
        return 0;
    }
}

TEST_F(writevoxtest, createsANewFileWithTheUsualMode) {
    // The umask belongs to the whole process, so it is fixed for this one write and then put back.
    // With 022 the usual 0666 of a new file becomes 0644, whatever mask the test run started with.
    const mode_t mask = ::umask(022);
    writevox(dir / "model.vox", content);
    ::umask(mask);
    EXPECT_EQ(content, readfile(dir / "model.vox"));
    EXPECT_EQ(0644u, modeof(dir / "model.vox"));
    EXPECT_EQ(std::vector<std::string>{"model.vox"}, listing(dir));
}

TEST_F(writevoxtest, replacesAnExistingFileWholeAndKeepsItsModeAndOwner) {
    // The old file is 4000 bytes longer than the new content: writing over it without cutting it
    // would leave a tail.
    testsupport::writefile(dir / "model.vox", bytes(9000, 1));
    // Giving a file to another user takes root, so the owner is checked only in a run as root.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(0, ::chown((dir / "model.vox").c_str(), 65534, 65534));
    }
    ::chmod((dir / "model.vox").c_str(), 0640);
    writevox(dir / "model.vox", content);
    EXPECT_EQ(content, readfile(dir / "model.vox"));
    EXPECT_EQ(0640u, modeof(dir / "model.vox"));
    struct stat st {};
    ::stat((dir / "model.vox").c_str(), &st);
    if (root) {
        EXPECT_EQ(65534u, st.st_uid);
    }
    EXPECT_EQ(std::vector<std::string>{"model.vox"}, listing(dir));
}

TEST_F(writevoxtest, writesThroughASymbolicLink) {
    testsupport::writefile(dir / "real.vox", oldcontent);
    // The relative target is looked up from the link's own folder, not from the working directory.
    std::filesystem::create_symlink("real.vox", dir / "link.vox");
    writevox(dir / "link.vox", content);
    // Renaming a new file onto the link's name would fail here: the link would be gone and
    // real.vox would still hold the old bytes.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.vox"));
    EXPECT_EQ(content, readfile(dir / "real.vox"));
}

TEST_F(writevoxtest, failuresLeaveTheFolderAsItWas) {
    std::filesystem::create_directory(dir / "sub.vox");
    testsupport::writefile(dir / "keep.vox", oldcontent);
    // In turn: a folder that does not exist, a folder where the file should go, a file used as a
    // folder, and a path that ends in a separator and so names no file.
    for (const std::string& path : {(dir / "missing" / "model.vox").string(), (dir / "sub.vox").string(),
                                   (dir / "keep.vox" / "model.vox").string(), (dir / "").string()}) {
        EXPECT_THROW(writevox(path, content), conversionerror) << path;
    }
    EXPECT_EQ((std::vector<std::string>{"keep.vox", "sub.vox"}), listing(dir));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "sub.vox"));
    EXPECT_EQ(oldcontent, readfile(dir / "keep.vox"));
}

// A write that fails as on a full disk: past 1000 bytes, as a child.
int writeexpectingfailureonafulldisk(const std::string& path) {
    return inchild([&] {
        // Passing RLIMIT_FSIZE raises SIGXFSZ, which would kill the child. With the signal
        // ignored, the write fails with an error instead, and writevox can report it. The limit
        // cannot be lifted again by an unprivileged process, one more reason for a child.
        const rlimit limit{1000, 1000};
        ::signal(SIGXFSZ, SIG_IGN);
        // 2 tells a limit that could not be set from 1, a write that wrongly succeeded.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        return writeexpectingfailure(path);
    });
}

TEST_F(writevoxtest, aFullDiskKeepsTheOldFileAndLeavesNoTemporaryFile) {
    testsupport::writefile(dir / "model.vox", oldcontent);
    EXPECT_EQ(0, writeexpectingfailureonafulldisk(dir / "model.vox"));
    EXPECT_EQ(oldcontent, readfile(dir / "model.vox"));
    EXPECT_EQ(std::vector<std::string>{"model.vox"}, listing(dir));
}

TEST_F(writevoxtest, noPermissionFailsWithNothingChanged) {
    // Root passes every permission test: the writes run as an unprivileged user.
    testsupport::writefile(dir / "model.vox", oldcontent);
    ::chmod((dir / "model.vox").c_str(), 0644);
    // In this folder anyone may create and rename files, so a replacement by rename would get past
    // the 0644 of theirs.vox. The write must be refused because of the file's own mode.
    std::filesystem::create_directory(dir / "open");
    ::chmod((dir / "open").c_str(), 0777);
    testsupport::writefile(dir / "open" / "theirs.vox", oldcontent);
    ::chmod((dir / "open" / "theirs.vox").c_str(), 0644);
    ::chmod(dir.c_str(), 0755);
    const int status = inchild([&] {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
        if (::geteuid() == 0) return 3;
        // After the switch from root this is false, as the folder is root's with mode 0755. It is
        // true for a user who owns the folder, and who can therefore also change the modes.
        if (::access(dir.c_str(), W_OK) == 0) {
            // Not root to begin with: take the rights away from ourselves instead.
            ::chmod((dir / "model.vox").c_str(), 0444);
            ::chmod((dir / "open" / "theirs.vox").c_str(), 0444);
            ::chmod(dir.c_str(), 0555);
        }
        // A folder we may not write into, and a file we may not write over in a folder we may.
        return writeexpectingfailure(dir / "new.vox") * 10 + writeexpectingfailure(dir / "model.vox") * 20 +
               writeexpectingfailure(dir / "open" / "theirs.vox") * 40;
    });
    ::chmod(dir.c_str(), 0755);
    // Comes after the folder's mode is back at 0755, since a folder left at 0555 could not be
    // emptied by its owner in the teardown.
    if (status == 2) GTEST_SKIP() << "cannot become an unprivileged user here";
    // The weights show which write succeeded: 30 means new.vox and model.vox, 40 only theirs.vox.
    // No sum equals 2 or 3, the codes for a failed setup.
    EXPECT_EQ(0, status);
    EXPECT_EQ((std::vector<std::string>{"model.vox", "open"}), listing(dir));
    EXPECT_EQ(oldcontent, readfile(dir / "model.vox"));
    EXPECT_EQ(std::vector<std::string>{"theirs.vox"}, listing(dir / "open"));
    EXPECT_EQ(oldcontent, readfile(dir / "open" / "theirs.vox"));
}

// Runs f as an unprivileged user in a child; the status as inchild gives it,
// 2 when no such user can be had (the caller skips).
int asnobody(const std::function<int()>& f) {
    // Callers take 2 as a reason to skip, so f itself should not return it.
    if (::geteuid() != 0) return 2;
    return inchild([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
        return f();
    });
}

// The counterpart of writeexpectingfailure: 0 for a finished write. The message goes to stderr
// because the exit status cannot carry it out of the child.
int writeexpectingsuccess(const std::string& path) {
    try {
        writevox(path, content);
        return 0;
    } catch (const conversionerror& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// The inode tells the two ways of writing apart: a file renamed into place brings its own inode,
// while a write in place keeps the old one.
struct fileid {
    ino_t inode;
    uid_t owner;
    mode_t mode;
};

fileid idof(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(0, ::stat(p.c_str(), &st)) << p;
    return {st.st_ino, st.st_uid, st.st_mode & 07777};
}

TEST_F(writevoxtest, whereNoRenameCanKeepTheFileItIsWrittenInPlace) {
    // Each a root-owned model that the user may write, where a plain write
    // works but a new file could not take its place as itself.
    struct kase {
        const char* folder;
        mode_t foldermode;
    };
    ::chmod(dir.c_str(), 0755);
    // Each folder rules out the rename for another reason. In closed no new file can be created;
    // in sticky one can, but it may not replace a file of another owner; in open the rename would
    // work, but the model would then belong to user 65534 instead of root.
    for (const kase k : {kase{"closed", 0555}, kase{"sticky", 01777}, kase{"open", 0777}}) {
        const auto folder = dir / k.folder;
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), k.foldermode);
        // Made by the parent, which is root whenever the test gets past the skip, so the file is
        // root's and the child writes it through mode 0666 alone.
        testsupport::writefile(folder / "model.vox", bytes(9000, 1));
        ::chmod((folder / "model.vox").c_str(), 0666);
        const fileid before = idof(folder / "model.vox");
        // Without root this gives 2 in the first round, and the whole test is skipped.
        const int status = asnobody([&] { return writeexpectingsuccess(folder / "model.vox"); });
        if (status == 2) GTEST_SKIP() << "needs root to become another user";
        EXPECT_EQ(0, status) << k.folder;
        EXPECT_EQ(content, readfile(folder / "model.vox")) << k.folder;
        const fileid after = idof(folder / "model.vox");
        EXPECT_EQ(before.inode, after.inode) << k.folder;
        EXPECT_EQ(0u, after.owner) << k.folder;
        EXPECT_EQ(0666u, after.mode) << k.folder;
        EXPECT_EQ(std::vector<std::string>{"model.vox"}, listing(folder)) << k.folder;
    }
}

TEST_F(writevoxtest, everyNameOfAHardLinkedModelShowsTheNewOne) {
    testsupport::writefile(dir / "model.vox", oldcontent);
    // Both names share one inode. A rename would give model.vox a new one and leave other.vox with
    // the old bytes.
    std::filesystem::create_hard_link(dir / "model.vox", dir / "other.vox");
    writevox(dir / "model.vox", content);
    EXPECT_EQ(content, readfile(dir / "model.vox"));
    EXPECT_EQ(content, readfile(dir / "other.vox"));
    EXPECT_EQ((std::vector<std::string>{"model.vox", "other.vox"}), listing(dir));
}

TEST_F(writevoxtest, aFailedWriteInPlacePutsTheOldBytesBack) {
    testsupport::writefile(dir / "model.vox", oldcontent);
    // The second name calls for a write in place, so here the old bytes are at risk when the write
    // fails at byte 1000. The three old bytes fit under the limit and can be written back.
    std::filesystem::create_hard_link(dir / "model.vox", dir / "other.vox");
    EXPECT_EQ(0, writeexpectingfailureonafulldisk(dir / "model.vox"));
    EXPECT_EQ(oldcontent, readfile(dir / "other.vox"));
    EXPECT_EQ((std::vector<std::string>{"model.vox", "other.vox"}), listing(dir));
}

TEST_F(writevoxtest, aLinkInAStickyFolderIsFollowedOnlyWhenTheKernelWouldFollowIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own links as others";
    // A folder anyone may write to, owned by a third user, as /tmp is for a
    // user who is not its owner.
    const auto tmp = dir / "tmp";
    std::filesystem::create_directory(tmp);
    ASSERT_EQ(0, ::chown(tmp.c_str(), 65533, 65533));
    ::chmod(tmp.c_str(), 01777);
    struct kase {
        const char* link;
        uid_t owner;
        bool followed;
    };
    // The rule for links in a sticky folder that anyone may write to: a link counts when its owner
    // is the user following it or the owner of the folder. The writer is root (0) and the folder
    // belongs to 65533, so the link of 65534 is refused and the other two are followed.
    for (const kase k : {kase{"planted.vox", 65534, false}, kase{"ours.vox", 0, true}, kase{"owners.vox", 65533, true}}) {
        const auto target = dir / (std::string(k.link) + ".target");
        testsupport::writefile(target, oldcontent);
        std::filesystem::create_symlink(target, tmp / k.link);
        // lchown changes the link itself; chown would follow it and change the target's owner,
        // leaving the link root's.
        ASSERT_EQ(0, ::lchown((tmp / k.link).c_str(), k.owner, k.owner));
        if (k.followed) {
            writevox(tmp / k.link, content);
            EXPECT_EQ(content, readfile(target)) << k.link;
        } else {
            try {
                writevox(tmp / k.link, content);
                ADD_FAILURE() << k.link << " was followed";
            } catch (const conversionerror& e) {
                // The message must name the link as the cause, so that a failure for some other
                // reason does not pass for the refusal.
                EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
            }
            EXPECT_EQ(oldcontent, readfile(target)) << k.link;
        }
        EXPECT_TRUE(std::filesystem::is_symlink(tmp / k.link)) << k.link;
    }
    // The links are still the only entries: neither the refusal nor the writes left a file beside
    // them.
    EXPECT_EQ((std::vector<std::string>{"ours.vox", "owners.vox", "planted.vox"}), listing(tmp));
}

}  // namespace
