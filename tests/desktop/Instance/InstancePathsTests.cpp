/*
 * Checks where an instance keeps its socket and under which names instances on the same display
 * find each other. The folder tests work on real temporary directories, passing the effective user
 * id and reading modes and error messages back, so they exercise the file system's own rules.
 * locateInstance is given a runtime directory and, where that is unusable as a path, a cache
 * folder; ensurePrivateDirectory is also tested directly, on folders with the wrong mode, owner or
 * type. The display tests compare the keys derived from Wayland and X11 settings, then the
 * addresses built from such keys. Two tests need root, since they give a folder to another
 * account.
 */
#include "Instance/InstancePaths.h"
#include "support/LinuxTestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace leafshade;
using leafshade::testing::failureOf;
using leafshade::testing::TempDir;

namespace {

// lstat reports on a link itself, not its target. The mask keeps the permission, set-id and sticky
// bits, and a path that cannot be read gives 0 from the zeroed struct, which matches no mode
// expected here.
mode_t modeOf(const std::string& path) {
    struct stat info{};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(InstancePaths, UsesAPrivateFolderInTheRuntimeDirectory) {
    TempDir runtime;
    // The two trailing slashes must not show up in the paths below, or one directory would give
    // differently spelled socket paths.
    auto located = locateInstance((runtime.path() + "//").c_str(), ::geteuid());
    ASSERT_TRUE(!located.isError());
    auto const& location = located.value();
    EXPECT_EQ(location.directory, runtime.path() + "/leafshade");
    EXPECT_EQ(location.socketPath, runtime.path() + "/leafshade/instance.sock");
    EXPECT_EQ(modeOf(location.directory), 0700u);
}

// Every spelling of one display gives one name, and distinct displays
// distinct names, so that processes meet whatever their environment says.
TEST(InstancePaths, EachDisplayHasOneNameWhateverItsSpelling) {
    TempDir runtime;
    auto const socket = runtime.path() + "/wayland-1";
    // A plain file is enough, as only its path matters. If open fails, close(-1) returns -1, so
    // this one check covers both calls.
    ASSERT_EQ(::close(::open(socket.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    // A second name for the same socket: the case with "link" must give the key of the file it
    // points to.
    ASSERT_EQ(::symlink(socket.c_str(), (runtime.path() + "/link").c_str()), 0);
    // A null pointer stands for an unset variable. The expected keys are in order, Wayland's
    // before X11's, and the list is empty when neither setting names a display.
    struct Case {
        const char* wayland;
        const char* x11;
        const char* runtime;
        std::vector<std::string> keys;
    };
    auto const waylandKey = "wayland:" + socket;
    // For X11 the screen number and leading zeros go, and "unix" counts as no host, so
    // "unix/:00.0" and ":0.1" both end as "x11::0". A real host stays, in lower case, which keeps
    // "LocalHost:10.0" apart from ":10". A socket path loses its ":3.0" suffix. A relative Wayland
    // name is looked up in the runtime folder, or in /run/user/1000 for user 1000 when there is
    // none.
    std::vector<Case> const cases = {
        {nullptr, ":0", nullptr, {"x11::0"}},
        {nullptr, ":0.1", nullptr, {"x11::0"}},
        {nullptr, "unix:0", nullptr, {"x11::0"}},
        {nullptr, "unix/:00.0", nullptr, {"x11::0"}},
        {nullptr, ":10", nullptr, {"x11::10"}},
        {nullptr, "LocalHost:10.0", nullptr, {"x11:localhost:10"}},
        {nullptr, "/tmp/.X11-unix/X3:3.0", nullptr, {"x11:/tmp/.X11-unix/X3"}},
        {nullptr, "garbage", nullptr, {}},
        {nullptr, ":x", nullptr, {}},
        {"", "", nullptr, {}},
        {"wayland-1", nullptr, runtime.path().c_str(), {waylandKey}},
        {"link", ":1", runtime.path().c_str(), {waylandKey, "x11::1"}},
        {socket.c_str(), nullptr, nullptr, {waylandKey}},
        // Without a runtime folder, where the session's would be.
        {"wayland-9", ":1", nullptr, {"wayland:/run/user/1000/wayland-9", "x11::1"}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(displayKeys(c.wayland, c.x11, c.runtime, 1000), c.keys)
            << (c.wayland ? c.wayland : "(none)") << " / " << (c.x11 ? c.x11 : "(none)");

    // Per user; a key too long for an abstract name still gives a distinct one.
    EXPECT_EQ(displayAddress(1000, "x11::0"), "leafshade/1000/x11::0");
    EXPECT_NE(displayAddress(1000, "x11::0"), displayAddress(1001, "x11::0"));
    auto const longKey = "wayland:/" + std::string(200, 'a');
    // Same length as the other key and different only in the last character, so cutting long keys
    // short would make the two addresses equal.
    auto const otherLongKey = "wayland:/" + std::string(199, 'a') + "b";
    // On Linux sun_path has 108 bytes and an abstract name spends the first on a zero byte, which
    // leaves 107. The key alone has 209 characters.
    EXPECT_LT(displayAddress(1000, longKey).size(), 107u);
    EXPECT_NE(displayAddress(1000, longKey), displayAddress(1000, otherLongKey));
}

std::string hostName() {
    // The last byte is never offered to gethostname, so the name stays terminated even if it is
    // cut short.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// Without a runtime directory the folder is in the user's own cache folder,
// where no other user can take its name first.
TEST(InstancePaths, FallsBackToTheCacheFolderWithoutAnAbsoluteRuntimeDirectory) {
    TempDir home;
    auto const cache = home.path() + "/.cache";
    // The host name is part of the folder's name, so machines sharing one home folder do not share
    // an instance folder.
    auto const expected = cache + "/leafshade-" + hostName();
    // The cast gives the list a single element type; a bare nullptr beside string literals would
    // not compile. The first round creates the folders, and the later ones must accept them as
    // they find them.
    for (const char* runtime : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        SCOPED_TRACE(runtime ? runtime : "(unset)");
        auto located = locateInstance(runtime, ::geteuid(), cache + "/");
        ASSERT_TRUE(!located.isError()) << located.error().message();
        EXPECT_EQ(located.value().directory, expected);
        EXPECT_EQ(located.value().socketPath, expected + "/instance.sock");
    }
    // A fresh account's cache folder is made, for the user alone.
    EXPECT_EQ(modeOf(cache), 0700u);
    EXPECT_EQ(modeOf(expected), 0700u);

    // With neither a runtime directory nor a cache folder there is nowhere left to go, and the
    // message has to name the variable the user can set.
    auto none = locateInstance(nullptr, ::geteuid(), "");
    ASSERT_TRUE(none.isError());
    EXPECT_NE(none.error().message().find("XDG_RUNTIME_DIR"), std::string::npos);
}

TEST(InstancePaths, TheCacheFolderComesFromTheEnvironmentOrTheAccount) {
    struct Saved {
        char const* name;
        std::optional<std::string> value;
    };
    // The values are copied because a pointer from getenv may no longer hold after setenv or
    // unsetenv. An empty optional keeps "not set" distinct from "set to nothing".
    std::vector<Saved> saved;
    for (char const* name : {"XDG_CACHE_HOME", "HOME"}) {
        char const* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    ::setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(userCacheFolder(::geteuid()), "/somewhere/cache");
    ::setenv("XDG_CACHE_HOME", "relative", 1);
    // A relative XDG_CACHE_HOME is passed over as if unset, and HOME is used instead.
    EXPECT_EQ(userCacheFolder(::geteuid()), "/home/someone/.cache");
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("HOME");
    // With both variables unset, the home folder comes from the account database.
    auto const* account = ::getpwuid(::geteuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(userCacheFolder(::geteuid()), std::string(account->pw_dir) + "/.cache");
    for (auto const& variable : saved) {
        if (variable.value)
            ::setenv(variable.name, variable.value->c_str(), 1);
        else
            ::unsetenv(variable.name);
    }
}

TEST(InstancePaths, RefusesFoldersOthersCouldReach) {
    TempDir base;
    auto path = base.path() + "/folder";

    // An empty string from failureOf means success. This call creates the folder, and the checks
    // below reuse it.
    ASSERT_EQ(failureOf(ensurePrivateDirectory(path, ::geteuid())), "");
    EXPECT_EQ(modeOf(path), 0700u);

    ::chmod(path.c_str(), 0750);
    // Read and search access for the group is already too much, even without write access. The
    // mode is put back to 0700 afterwards so that the next refusal can only be about the owner.
    auto loose = failureOf(ensurePrivateDirectory(path, ::geteuid()));
    EXPECT_NE(loose.find("open to other users (mode 0750)"), std::string::npos) << loose;
    ::chmod(path.c_str(), 0700);

    // Owned by someone else: the folder exists, but it is not ours.
    auto other = failureOf(ensurePrivateDirectory(path, ::geteuid() + 1));
    // Passing a user id one higher than our own makes our folder look foreign, so the ownership
    // check is covered without root.
    EXPECT_NE(other.find("belongs to another user"), std::string::npos) << other;

    // A link planted where the folder should be, even to a private folder.
    auto link = base.path() + "/link";
    // The target would pass on its own, so the refusal has to come from looking at the link rather
    // than following it.
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    auto linked = failureOf(ensurePrivateDirectory(link, ::geteuid()));
    EXPECT_NE(linked.find("is not a folder"), std::string::npos) << linked;

    auto file = base.path() + "/file";
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_NE(failureOf(ensurePrivateDirectory(file, ::geteuid())), "");

    // A folder that cannot be made says what the system said.
    auto const orphan = base.path() + "/missing/folder";
    // Only the last path component is created; a missing parent is reported as an error.
    auto const made = ensurePrivateDirectory(orphan, ::geteuid());
    ASSERT_TRUE(made.isError());
    EXPECT_EQ(made.error().errnoCode(), ENOENT);
    EXPECT_EQ(made.error().message(), "cannot create " + orphan + ": " + std::strerror(ENOENT));
}

// The runtime directory itself: whoever may rename entries in it could move
// our private folder away and put their own in its place.
TEST(InstancePaths, RefusesARuntimeDirectoryOthersCanRenameEntriesIn) {
    struct Case {
        mode_t mode;
        bool accepted;
    };
    // Write access for the group (0770) or for others (0757) is enough to be refused, while 0755
    // lets them only read and search. 01777 passes because the sticky bit lets only an entry's
    // owner, the directory's owner or root rename or delete it.
    for (auto const& c : {Case{0700, true}, Case{0755, true}, Case{0777, false}, Case{0770, false},
                          Case{0757, false}, Case{01777, true}}) {
        // The mode is traced in decimal: a failure for 0770 shows 504.
        SCOPED_TRACE(c.mode);
        TempDir runtime;
        ASSERT_EQ(::chmod(runtime.path().c_str(), c.mode), 0);
        auto located = locateInstance(runtime.path().c_str(), ::geteuid());
        if (c.accepted) {
            EXPECT_TRUE(!located.isError()) << located.error().message();
        } else {
            ASSERT_TRUE(located.isError());
            EXPECT_NE(located.error().message().find("writable by other users"), std::string::npos)
                << located.error().message();
        }
    }
}

// As root, a folder really owned by another account.
TEST(InstancePaths, RefusesAFolderOwnedByAnotherAccount) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    auto* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir base;
    auto path = base.path() + "/theirs";
    // The mode is already private, so the owner is the only thing left to refuse.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    auto problem = failureOf(ensurePrivateDirectory(path, 0));
    EXPECT_NE(problem.find("belongs to another user"), std::string::npos) << problem;
}

TEST(InstancePaths, RefusesARuntimeDirectoryOwnedByAnotherAccount) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    auto* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir runtime;
    ASSERT_EQ(::chown(runtime.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // A directory's owner can rename entries in it whatever the folder inside allows, so a foreign
    // owner is refused here too.
    auto located = locateInstance(runtime.path().c_str(), 0);
    ASSERT_TRUE(located.isError());
    EXPECT_NE(located.error().message().find("belongs to another user"), std::string::npos);
}

} // namespace
