// The public library's making side (include/mox/make.h): a program that
// reads host files, names, dates and compresses members, lays them out and
// writes the library through it makes, of every library of the corpus, the
// bytes that `moxx create` makes, which the reading side then reads back
// whole; each way that writing a library file stops says where, and leaves
// nothing of its own behind.
#include <gtest/gtest.h>
#include <mox/make.h>
#include <mox/mox.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace fs = std::filesystem;

namespace {

mox::Status admit_all(int64_t) {
    return {};
}

mox::Status bytes_into(std::vector<unsigned char>& bytes, const unsigned char* at,
                       std::size_t count) {
    bytes.insert(bytes.end(), at, at + count);
    return {};
}

// The library that the public library makes of the files of `folder`, as
// `moxx create --best --date DATE` makes it; false where a file has no
// member name or two share one (moxx refuses those too).
bool make_through_api(const std::string& folder, const std::string& date, const std::string& out,
                      std::vector<mox::NewMember>& members, std::vector<mox::Method>& methods) {
    mox::Dating dating;
    EXPECT_TRUE(mox::fixed_dating(date, dating).ok);
    std::vector<std::string> names;
    EXPECT_TRUE(mox::folder_files(folder, names).ok);
    std::set<std::string> taken;
    for (const std::string& name : names) {
        mox::HostFile file;
        mox::Status read = mox::read_host_file(folder + "/" + name, admit_all, file);
        EXPECT_TRUE(read.ok) << read.reason;
        mox::NewMember m;
        if (!mox::member_name_of(mox::last_component(folder + "/" + name), m.stored_name))
            return false;
        m.date = mox::member_date(dating, true, file.seconds);
        m.bytes = std::move(file.bytes);
        methods.push_back(mox::compress_member(
            m, {mox::Method::squeezed, mox::Method::crunched, mox::Method::crlzh}));
        if (!taken.insert(m.stored_name).second) return false;
        members.push_back(std::move(m));
    }
    int slots = mox::default_slot_count(members.size());
    mox::Written w =
        mox::write_library_file(out, mox::WriteTarget::new_only, [&](const mox::Sink& sink) {
            return mox::lay_out_library(members, slots, dating, sink);
        });
    EXPECT_EQ(w.step, mox::WriteStep::written) << w.status.reason;
    return true;
}

TEST(PublicMake, CorpusMembersMakeWhatMoxxCreateMakesAndReadBackWhole) {
    SKIP_WITHOUT_CORPUS();
    scratch_dir dir;
    int made = 0, members = 0, compressed = 0;
    for (const std::string& name : copy_libraries(corpus_dir(), dir / "corpus")) {
        SCOPED_TRACE(name);
        fs::remove_all(dir / "files");
        fs::create_directory(dir / "files");
        run_result x = run_moxx(dir.path, {"extract", "-q", "-C", "files", "corpus/" + name});
        if (x.status == 2 || fs::is_empty(dir / "files")) continue;
        const char* date = "1999-12-31T23:59:58";
        run_result c = run_moxx(
            dir.path, {"create", "--overwrite", "--best", "--date", date, "moxx.lbr", "files"});
        fs::remove(dir / "api.lbr");
        std::vector<mox::NewMember> laid;
        std::vector<mox::Method> methods;
        bool named = make_through_api(dir / "files", date, dir / "api.lbr", laid, methods);
        ASSERT_EQ(named, c.status == 0) << c.err;
        if (!named) continue;
        ++made;
        ASSERT_EQ(read_file(dir / "api.lbr"), read_file(dir / "moxx.lbr"));

        mox::Library lib;
        ASSERT_TRUE(mox::open_library(dir / "api.lbr", mox::Access::update, lib).ok);
        std::vector<mox::Entry> entries;
        ASSERT_TRUE(mox::list_entries(lib, entries).ok);
        // A file that is a damaged compressed member itself goes in as it
        // is, and is found damaged as it was; nothing else is.
        std::vector<mox::Problem> problems;
        ASSERT_TRUE(mox::test_library(lib, problems).ok);
        for (const mox::Problem& p : problems)
            EXPECT_EQ(methods.at(std::size_t(p.slot - 1)), mox::Method::stored) << p.what;
        std::vector<std::string> files;
        ASSERT_TRUE(mox::folder_files(dir / "files", files).ok);
        ASSERT_EQ(entries.size(), files.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const mox::Entry& e = entries[i];
            ++members;
            bool stored = methods[i] == mox::Method::stored;
            compressed += !stored;
            EXPECT_EQ(e.stored_name, laid[i].stored_name);
            EXPECT_EQ(e.method, stored ? e.method : methods[i]) << e.name;
            // An empty member has no blocks to sum: its CRC of 0 reads as none.
            EXPECT_EQ(e.crc, e.blocks == 0 ? mox::Crc::none : mox::Crc::right) << e.name;
            EXPECT_TRUE(e.has_created && e.created.year == 1999 && e.changed.second == 58);
            std::vector<unsigned char> bytes;
            auto into = [&](const unsigned char* b, std::size_t n) {
                return bytes_into(bytes, b, n);
            };
            mox::Status read =
                stored ? mox::read_stored(lib, e, into) : mox::read_decoded(lib, e, into);
            ASSERT_TRUE(read.ok) << read.reason;
            if (stored) bytes.resize(std::min(bytes.size(), std::size_t(e.stored_size)));
            std::string file = read_file(dir / ("files/" + files[i]));
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), file) << e.name;
        }
    }
    EXPECT_GT(made, 100);
    EXPECT_GT(members, 1000);
    EXPECT_GT(compressed, 500);
}

// Each step at which writing stops leaves the name as it was and no
// temporary file, and says where it stopped with the host's words.
TEST(PublicMake, EveryRefusalOfAWriteLeavesTheNameAsItWas) {
    const std::vector<unsigned char> bytes(256, 'x');
    auto fill = [&](const mox::Sink& sink) { return sink(bytes.data(), bytes.size()); };
    auto refuse = [](const mox::Sink&) { return mox::Status{false, "no, thanks"}; };
    struct row {
        const char* what;
        std::function<void(const std::string&)> make; // what has the name
        mox::WriteTarget target;
        std::function<mox::Status(const mox::Sink&)> fill;
        mox::WriteStep step;
        std::string why, reason;
    };
    auto file = [](const std::string& d) { write_file(d + "/l.lbr", "old"); };
    const row rows[] = {
        {"a file, new only", file, mox::WriteTarget::new_only, fill, mox::WriteStep::exists, "",
         "l.lbr exists"},
        {"a link that leads nowhere, new only",
         [](const std::string& d) { fs::create_symlink("nowhere", d + "/l.lbr"); },
         mox::WriteTarget::new_only, fill, mox::WriteStep::exists, "", "l.lbr exists"},
        {"a folder", [](const std::string& d) { fs::create_directory(d + "/l.lbr"); },
         mox::WriteTarget::existing_or_new, fill, mox::WriteStep::not_plain_file, "",
         "l.lbr is not a plain file (a directory, device, FIFO or socket)"},
        {"nothing, existing only", [](const std::string&) {}, mox::WriteTarget::existing, fill,
         mox::WriteStep::no_final_name, "No such file or directory",
         "can't find l.lbr: No such file or directory"},
        {"a file with the temporary name",
         [&](const std::string& d) {
             file(d);
             write_file(d + "/l.lbr.tmp", "someone's");
         },
         mox::WriteTarget::existing, fill, mox::WriteStep::temporary_exists, "",
         "a file has the temporary name l.lbr.tmp already"},
        {"a fill that fails", file, mox::WriteTarget::existing_or_new, refuse,
         mox::WriteStep::not_filled, "no, thanks", "can't write l.lbr.tmp: no, thanks"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        scratch_dir dir;
        r.make(dir.path);
        std::vector<std::string> before = dir_names(dir.path);
        std::string old = fs::is_regular_file(dir / "l.lbr") ? read_file(dir / "l.lbr") : "";
        // By a relative name, as the reasons show it.
        fs::path here = fs::current_path();
        fs::current_path(dir.path);
        mox::Written w = mox::write_library_file("l.lbr", r.target, r.fill);
        fs::current_path(here);
        EXPECT_EQ(w.step, r.step);
        EXPECT_FALSE(w.status.ok);
        EXPECT_EQ(w.status.reason, r.reason);
        if (!r.why.empty()) {
            EXPECT_EQ(w.why, r.why);
        }
        EXPECT_EQ(w.left, "");
        EXPECT_EQ(dir_names(dir.path), before);
        if (!old.empty()) {
            EXPECT_EQ(read_file(dir / "l.lbr"), old);
        }
    }
    // Written: over a file, and new; the bytes are the fill's, the mode a new file's.
    scratch_dir dir;
    write_file(dir / "old.lbr", "old");
    for (const char* name : {"old.lbr", "new.lbr"}) {
        mox::Written w =
            mox::write_library_file(dir / name, mox::WriteTarget::existing_or_new, fill);
        EXPECT_EQ(w.step, mox::WriteStep::written) << name;
        EXPECT_TRUE(w.status.ok && w.status.reason.empty() && w.left.empty());
        EXPECT_EQ(read_file(dir / name), std::string(bytes.begin(), bytes.end()));
    }
    EXPECT_EQ(dir_names(dir.path), (std::vector<std::string>{"new.lbr", "old.lbr"}));
}

// What has a name is looked at through links, as a write would find it: a
// link that leads nowhere takes the name, and a FIFO is never waited on.
TEST(PublicMake, ANameIsLookedAtThroughLinksAsTheWritingFindsIt) {
    scratch_dir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("file", dir / "to-file");
    fs::create_symlink("folder", dir / "to-folder");
    fs::create_symlink("nowhere", dir / "to-nowhere");
    const std::pair<const char*, mox::NameUse> rows[] = {
        {"none", mox::NameUse::free},
        {"file", mox::NameUse::taken},
        {"to-file", mox::NameUse::taken},
        {"to-nowhere", mox::NameUse::taken},
        {"folder", mox::NameUse::not_plain_file},
        {"to-folder", mox::NameUse::not_plain_file},
        {"fifo", mox::NameUse::not_plain_file},
    };
    for (const auto& [name, use] : rows) EXPECT_EQ(mox::name_use(dir / name), use) << name;
}

// Reading a host file refuses what is no plain file at once, asks before it
// reads, and says why in the host's words: a file that is not there is
// named so even where the folder was not listed before.
TEST(PublicMake, AHostFileIsAskedForBeforeItIsRead) {
    scratch_dir dir;
    write_file(dir / "a.txt", "twelve bytes");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    mox::HostFile f;
    int64_t asked = -1;
    mox::Status refused = mox::read_host_file(
        dir / "a.txt",
        [&](int64_t size) {
            asked = size;
            return mox::Status{false, "too many"};
        },
        f);
    EXPECT_EQ(asked, 12);
    EXPECT_EQ(refused.reason, "too many");
    EXPECT_TRUE(f.bytes.empty());
    ASSERT_TRUE(mox::read_host_file(dir / "a.txt", admit_all, f).ok);
    EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.end()), "twelve bytes");
    struct stat st;
    ASSERT_EQ(stat((dir / "a.txt").c_str(), &st), 0);
    EXPECT_EQ(f.seconds, int64_t(st.st_mtime));
    EXPECT_EQ(mox::read_host_file(dir / "fifo", admit_all, f).reason,
              "can't open: not a plain file");
    EXPECT_EQ(mox::read_host_file(dir / "none", admit_all, f).reason,
              "can't open: No such file or directory");
    EXPECT_TRUE(mox::names_folder(dir.path));
    EXPECT_FALSE(mox::names_folder(dir / "a.txt"));
    std::vector<std::string> names;
    ASSERT_TRUE(mox::folder_files(dir.path, names).ok);
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"}); // no FIFO
}

} // namespace
