// Folder discovery and the platform helpers it stands on. No runtime is started.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host_environment.h"
#include "host/host_utils.h"
#include "host/pal.h"
#include "test_support.h"

using qrn_test::ScopedEnv;
using qrn_test::TempDir;

namespace {

// ------------------------------------------------------------ folder names

struct ParseCase {
    // One folder name handed to try_parse; `ok` is the verdict it must get, and `major`/`minor`
    // are checked only when `ok` is true.
    const char* name;
    bool ok;
    int major;
    int minor;
};

// The table covers leading zeros ("netcore008.000" gives 8 and 0), the largest int accepted in
// both parts while 2147483648 and eleven-digit parts are refused, a missing or third dot part, any
// sign, space or letter, and a mismatch in the case or position of "netcore".
TEST(Discovery, TryParseAcceptsOnlyNetcoreMajorDotMinor) {
    const ParseCase cases[] = {
        {"netcore8.0", true, 8, 0},
        {"netcore10.01", true, 10, 1},
        {"netcore008.000", true, 8, 0},
        {"netcore2147483647.2147483647", true, 2147483647, 2147483647},
        {"netcore8", false, 0, 0},
        {"netcore8.0.1", false, 0, 0},
        {"netcore8.x", false, 0, 0},
        {"netcore.1", false, 0, 0},
        {"netcore8.", false, 0, 0},
        {"netcoreA.0", false, 0, 0},
        {"Netcore8.0", false, 0, 0},
        {"netcore", false, 0, 0},
        {"", false, 0, 0},
        {"netcore+8.0", false, 0, 0},
        {"netcore 8.0", false, 0, 0},
        {"netcore8.0 ", false, 0, 0},
        {"xnetcore8.0", false, 0, 0},
        {"netcore2147483648.0", false, 0, 0},
        {"netcore99999999999.0", false, 0, 0},
        {"netcore8.99999999999", false, 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // -7 is a value no accepted name in the table produces, so a refused name that wrote
        // anything into the output shows up in the else branch.
        NetcoreVersion version{-7, -7};
        // ASSERT ends the whole test at the first wrong verdict, since the field checks below
        // would mean nothing for it; SCOPED_TRACE names the offending string.
        ASSERT_EQ(try_parse(c.name, version), c.ok);
        if (c.ok) {
            EXPECT_EQ(version.major, c.major);
            EXPECT_EQ(version.minor, c.minor);
        } else {
            EXPECT_EQ(version.major, -7) << "a refused name leaves the output alone";
            EXPECT_EQ(version.minor, -7);
        }
    }
}

// std::sort and the vector comparison rely on NetcoreVersion's operator< and operator==; {9, 0}
// landing before {10, 0} shows the majors compare as numbers.
TEST(Discovery, VersionsOrderByMajorThenMinor) {
    std::vector<NetcoreVersion> versions = {{10, 0}, {8, 1}, {9, 0}, {8, 0}, {10, 1}};
    std::sort(versions.begin(), versions.end());
    const std::vector<NetcoreVersion> expected = {{8, 0}, {8, 1}, {9, 0}, {10, 0}, {10, 1}};
    EXPECT_EQ(versions, expected);
}

TEST(Discovery, TextHelpers) {
    // Built with an explicit length so the string holds five bytes with a NUL at index 2; the
    // cases expect hostu_substr to stop at that NUL, giving "ab" from 0 and "cd" from 3.
    const std::string with_nul("ab\0cd", 5);
    struct SubstrCase {
        std::string s;
        size_t pos, n;
        const char* expected;
    } substr_cases[] = {
        {"abcdef", 2, std::string::npos, "cdef"},
        {"abcdef", 0, 3, "abc"},
        {"abcdef", 4, 10, "ef"},
        {"abc", 3, 1, ""},
        {"abc", 9, std::string::npos, ""},
        {with_nul, 0, std::string::npos, "ab"},
        {with_nul, 3, std::string::npos, "cd"},
    };
    // A start past the end ("abc" at 9) yields "" where std::string::substr would throw
    // out_of_range, and a count past the end is clipped ("abcdef" from 4 with 10 gives "ef").
    for (const SubstrCase& c : substr_cases) {
        EXPECT_EQ(hostu_substr(c.s, c.pos, c.n), c.expected) << c.s << " @" << c.pos;
    }

    // hostu_isdigitstr must accept only a nonempty run of '0' to '9': the empty string, signs, a
    // leading space and a trailing letter are all refused.
    struct DigitsCase {
        const char* s;
        bool digits;
    } digit_cases[] = {{"0", true}, {"0123456789", true}, {"", false}, {"1a", false},
                       {"-1", false}, {" 1", false}, {"+1", false}};
    for (const DigitsCase& c : digit_cases) EXPECT_EQ(hostu_isdigitstr(c.s), c.digits) << c.s;

    // split must cut at exactly one '.' into out[0] and out[1], either side possibly empty; no dot
    // or two dots fail, and out is not examined after a failure.
    struct SplitCase {
        const char* s;
        bool ok;
        const char* left;
        const char* right;
    } split_cases[] = {{"8.0", true, "8", "0"},   {".1", true, "", "1"}, {"8.", true, "8", ""},
                       {"80", false, "", ""},     {"8.0.1", false, "", ""}, {"", false, "", ""}};
    for (const SplitCase& c : split_cases) {
        std::string out[2];
        ASSERT_EQ(split(c.s, out), c.ok) << c.s;
        if (c.ok) {
            EXPECT_EQ(out[0], c.left);
            EXPECT_EQ(out[1], c.right);
        }
    }

    // try_parse_int takes digits only, leading zeros included, up to 2147483647; one more
    // overflows and is refused.
    struct IntCase {
        const char* s;
        bool ok;
        int value;
    } int_cases[] = {{"42", true, 42},   {"007", true, 7},  {"2147483647", true, 2147483647},
                     {"2147483648", false, 0}, {"-1", false, 0}, {"", false, 0}, {"4x", false, 0}};
    for (const IntCase& c : int_cases) {
        // -9 must survive every refused text, so a failed parse may not write a partial value.
        int value = -9;
        ASSERT_EQ(try_parse_int(c.s, value), c.ok) << c.s;
        EXPECT_EQ(value, c.ok ? c.value : -9) << c.s;
    }
}

// ------------------------------------------------------------ runtime folder

enum class Kind { Folder, FolderWithMarker, File, LinkToMarkedFolder };

// One item created under "parent/" before the search; `kind` picks a bare folder, a folder holding
// the marker file, a regular file named like a version, or a symbolic link to the marked folder
// "elsewhere".
struct Entry {
    const char* name;
    Kind kind;
};

// `trailing_slash` hands the parent to the search with a '/' appended; `expected` is the folder
// name the found path must end in.
struct RuntimeFolderCase {
    const char* label;
    std::vector<Entry> entries;
    bool trailing_slash;
    const char* expected;  // null: no folder qualifies
};

// get_major_netcore_path must return the valid netcore folder with the highest version among those
// holding the marker. In the numeric-order case netcore10.0 beats netcore9.0 though '1' sorts
// before '9' as text, and netcore10.00, the same version, loses only because it lacks the marker.
TEST(Discovery, MajorNetcorePathPicksHighestVersionHoldingTheMarker) {
    // The file whose presence makes a version folder qualify.
    const char* marker = "libquorin.embed.coreclrwrap.so";
    const RuntimeFolderCase cases[] = {
        {"highest without marker is passed over",
         {{"netcore6.0", Kind::FolderWithMarker},
          {"netcore8.0", Kind::FolderWithMarker},
          {"netcore10.1", Kind::Folder}},
         false,
         "netcore8.0"},
        {"numeric, not textual, order",
         {{"netcore9.0", Kind::FolderWithMarker},
          {"netcore10.0", Kind::FolderWithMarker},
          {"netcore008.000", Kind::FolderWithMarker},
          {"netcore10.00", Kind::Folder}},
         false,
         "netcore10.0"},
        {"minor decides between equal majors",
         {{"netcore8.1", Kind::FolderWithMarker}, {"netcore8.0", Kind::FolderWithMarker}},
         false,
         "netcore8.1"},
        {"too large a version is skipped",
         {{"netcore99999999999.0", Kind::FolderWithMarker},
          {"netcore8.0", Kind::FolderWithMarker}},
         false,
         "netcore8.0"},
        {"a regular file is no candidate",
         {{"netcore9.0", Kind::File}, {"netcore8.0", Kind::FolderWithMarker}},
         false,
         "netcore8.0"},
        {"a symbolic link to a folder is a candidate",
         {{"netcore9.0", Kind::LinkToMarkedFolder}, {"netcore8.0", Kind::FolderWithMarker}},
         false,
         "netcore9.0"},
        {"a parent ending with '/' gets no second '/'",
         {{"netcore8.0", Kind::FolderWithMarker}},
         true,
         "netcore8.0"},
        {"invalid names are never candidates",
         {{"Netcore9.0", Kind::FolderWithMarker},
          {"netcore9", Kind::FolderWithMarker},
          {"netcore9.0.1", Kind::FolderWithMarker},
          {"netcore8.0", Kind::Folder}},
         false,
         nullptr},
    };
    for (const RuntimeFolderCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh TempDir per case keeps one case's entries out of the next one's listing.
        TempDir tmp;
        std::string parent = tmp.make_dir("parent");
        // "elsewhere" sits beside the parent and holds the marker, so it can only become a
        // candidate through a link that points at it.
        std::string target = tmp.make_dir("elsewhere");
        tmp.make_file(std::string("elsewhere/") + marker);
        for (const Entry& e : c.entries) {
            std::string rel = std::string("parent/") + e.name;
            switch (e.kind) {
                case Kind::Folder: tmp.make_dir(rel); break;
                case Kind::FolderWithMarker:
                    tmp.make_dir(rel);
                    tmp.make_file(rel + "/" + marker);
                    break;
                case Kind::File: tmp.make_file(rel, "not a folder"); break;
                case Kind::LinkToMarkedFolder: tmp.make_link(rel, target); break;
            }
        }
        // A sentinel so the no-match case can show that a failed search leaves `out` as it was.
        std::string out = "untouched";
        bool found =
            pal::get_major_netcore_path(c.trailing_slash ? parent + "/" : parent, marker, out);
        if (c.expected) {
            ASSERT_TRUE(found);
            // A single '/' is expected between parent and name even when the parent was passed as
            // "parent/".
            EXPECT_EQ(out, parent + "/" + c.expected);
        } else {
            EXPECT_FALSE(found);
            EXPECT_EQ(out, "untouched");
        }
    }
}

// A parent that does not exist fails the same way as one with no qualifying folder: false, with
// `out` unchanged.
TEST(Discovery, MajorNetcorePathOfMissingParentFails) {
    TempDir tmp;
    std::string out = "untouched";
    EXPECT_FALSE(pal::get_major_netcore_path(tmp.path() + "/missing", "marker", out));
    EXPECT_EQ(out, "untouched");
}

// ------------------------------------------------------------ assembly folders

// The folder and link names of `parent` in the order the system lists them.
std::vector<std::string> listing_order(const std::string& parent) {
    // readdir order is unspecified and differs between file systems, so the tests build their
    // expectations from it instead of assuming a sort; "notes.txt" is the one regular file they
    // create, and a parent that cannot be opened gives an empty list.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(parent.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == ".." || name == "notes.txt") continue;
            names.push_back(name);
        }
        ::closedir(dir);
    }
    return names;
}

// get_app_folders must return the subfolders in reverse listing order with "pinterra" moved to the
// end; the link "c" counts as a folder and notes.txt is left out.
TEST(Discovery, AppFoldersReverseTheListingAndPutPinterraLast) {
    TempDir tmp;
    std::string parent = tmp.make_dir("assemblies");
    for (const char* name : {"a", "pinterra", "b"}) tmp.make_dir(std::string("assemblies/") + name);
    std::string linked = tmp.make_dir("linked-target");
    tmp.make_link("assemblies/c", linked);
    tmp.make_file("assemblies/notes.txt", "a file is no assembly folder");

    std::vector<std::string> expected;
    for (const std::string& name : listing_order(parent)) {
        // Inserting at the front reverses the listing order.
        if (name != "pinterra") expected.insert(expected.begin(), parent + "/" + name);
    }
    expected.push_back(parent + "/pinterra");
    // Three reversed names plus "pinterra"; fails if the listing missed an entry, for instance the
    // link.
    ASSERT_EQ(expected.size(), 4u);

    std::vector<std::string> out;
    // With false each listed folder is returned itself, not a subfolder of it.
    pal::get_app_folders(parent, false, out);
    EXPECT_EQ(out, expected);

    // Same with a trailing '/': one separator only.
    out.clear();
    // `out` is cleared first so the second call's result is compared on its own.
    pal::get_app_folders(parent + "/", false, out);
    EXPECT_EQ(out, expected);
}

// In debug mode each folder's "debug" subfolder stands in for it, a folder without one ("b") is
// dropped, and "pinterra/debug" still goes last.
TEST(Discovery, AppFoldersInDebugModeKeepOnlyDebugSubfolders) {
    TempDir tmp;
    std::string parent = tmp.make_dir("assemblies");
    tmp.make_dir("assemblies/a/debug");
    tmp.make_dir("assemblies/b");  // no debug build: left out
    tmp.make_dir("assemblies/pinterra/debug");
    tmp.make_dir("assemblies/z/debug");

    std::vector<std::string> expected;
    for (const std::string& name : listing_order(parent)) {
        if (name == "a" || name == "z") expected.insert(expected.begin(), parent + "/" + name + "/debug");
    }
    expected.push_back(parent + "/pinterra/debug");

    std::vector<std::string> out;
    pal::get_app_folders(parent, true, out);
    EXPECT_EQ(out, expected);
}

// A missing parent adds nothing to `out` and keeps what it already held.
TEST(Discovery, AppFoldersOfMissingParentLeaveTheListAlone) {
    TempDir tmp;
    std::vector<std::string> out = {"kept"};
    pal::get_app_folders(tmp.path() + "/missing", false, out);
    EXPECT_EQ(out, std::vector<std::string>{"kept"});
}

// complete_app_folders appends the runtime folder only when no entry equals it exactly, leaving
// the order of existing entries alone; "/r/" is not taken as "/r", so "/r" is appended after it.
TEST(Discovery, CompleteAppFoldersAddsTheRuntimeFolderOnce) {
    struct Case {
        std::vector<std::string> folders;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, {"/r"}},
        {{"/r"}, {"/r"}},
        {{"/a", "/r", "/b"}, {"/a", "/r", "/b"}},
        {{"/a"}, {"/a", "/r"}},
        {{"/r/"}, {"/r/", "/r"}},  // only an exact match counts
    };
    for (Case& c : cases) {
        HostEnvironment::complete_app_folders(c.folders, "/r");
        EXPECT_EQ(c.folders, c.expected);
    }
}

// ------------------------------------------------------------ platform layer

TEST(Pal, PathHelpers) {
    // path_get_directory returns the text before the last '/', so "/x" gives "" rather than "/",
    // "//x" gives "/", and a path with no '/' gives "".
    struct DirCase {
        const char* path;
        const char* dir;
    } dir_cases[] = {{"/x", ""},  {"/a/b", "/a"}, {"a/b/c", "a/b"}, {"abc", ""},
                     {"", ""},    {"/a/", "/a"},  {"//x", "/"}};
    for (const DirCase& c : dir_cases) EXPECT_EQ(pal::path_get_directory(c.path), c.dir) << c.path;

    // Only a leading '/' makes a path absolute; the empty path counts as relative.
    EXPECT_TRUE(pal::path_is_relative(""));
    EXPECT_TRUE(pal::path_is_relative("a/b"));
    EXPECT_FALSE(pal::path_is_relative("/a"));

    // path_append puts a '/' before the part whenever the path is nonempty, even if it already
    // ends in one ("a/" gives "a//b").
    struct AppendCase {
        const char* path;
        const char* part;
        const char* expected;
    } append_cases[] = {{"", "x", "x"}, {"a", "b", "a/b"}, {"a/", "b", "a//b"}, {"/", "b", "//b"}};
    for (const AppendCase& c : append_cases) {
        std::string path = c.path;
        pal::path_append(path, c.part);
        EXPECT_EQ(path, c.expected);
    }

    // build_path mixes const char* and std::string parts and joins them with '/'; a lone part
    // comes back unchanged.
    EXPECT_EQ(pal::build_path("/base", "libcoreclr.so"), "/base/libcoreclr.so");
    EXPECT_EQ(pal::build_path("/base", std::string("a"), "b", "libquorin.embed"), "/base/a/b/libquorin.embed");
    EXPECT_EQ(pal::build_path(""), "");
}

// With the dedupe flag the first occurrence of each item stays in place; empty items still produce
// empty fields (":x"), and join_to_full_path prefixes the base only to relative items.
TEST(Pal, Join) {
    const std::vector<std::string> items = {"a", "b", "a", "c", "b"};
    EXPECT_EQ(pal::join(items, ':', false), "a:b:a:c:b");
    EXPECT_EQ(pal::join(items, ':', true), "a:b:c");
    EXPECT_EQ(pal::join_unique(items, ';'), "a;b;c");
    EXPECT_EQ(pal::join({}, ':', false), "");
    EXPECT_EQ(pal::join({""}, ':', false), "");
    EXPECT_EQ(pal::join({"", "x"}, ':', false), ":x");
    EXPECT_EQ(pal::join_to_full_path("/base", {"x", "/abs", "y/z"}, ':'), "/base/x:/abs:/base/y/z");
    EXPECT_EQ(pal::join_to_full_path("/base", {}, ':'), "");
}

TEST(Pal, EnvironmentAndNumbers) {
    const char* name = "QRN_HOST_TEST_VARIABLE";
    std::string out = "stale";
    {
        ScopedEnv unset(name, nullptr);
        // `out` is reset to "" even when the variable is unset, so "stale" cannot leak through.
        EXPECT_FALSE(pal::getenv(name, out));
        EXPECT_EQ(out, "");
    }
    {
        ScopedEnv empty(name, "");
        out = "stale";
        EXPECT_FALSE(pal::getenv(name, out)) << "an empty value counts as unset";
        EXPECT_EQ(out, "");
    }
    {
        ScopedEnv set(name, "value");
        EXPECT_TRUE(pal::getenv(name, out));
        EXPECT_EQ(out, "value");
    }

    // The cases follow the C atoi rules: leading space and sign accepted, parsing stops at the
    // first non-digit ("4x" gives 4), and text with no digits gives 0.
    struct IntCase {
        const char* text;
        int value;
    } int_cases[] = {{"1", 1}, {" 2", 2}, {"+3", 3}, {"-1", -1}, {"4x", 4},
                     {"abc", 0}, {"", 0}, {"0", 0}};
    for (const IntCase& c : int_cases) EXPECT_EQ(pal::to_int(c.text), c.value) << c.text;
}

TEST(Pal, FilesAndExecutable) {
    TempDir tmp;
    std::string file = tmp.make_file("f", "x");
    EXPECT_TRUE(pal::is_file_exists(file));
    EXPECT_TRUE(pal::is_file_exists(tmp.path())) << "a folder can be opened for reading";
    EXPECT_FALSE(pal::is_file_exists(tmp.path() + "/missing"));
    // The empty path is reported as absent.
    EXPECT_FALSE(pal::is_file_exists(""));

    // Must match the running test executable and be an absolute path.
    std::string exe = pal::get_entry_point_exe();
    EXPECT_EQ(exe, qrn_test::self_exe());
    EXPECT_FALSE(pal::path_is_relative(exe));
}

}  // namespace
