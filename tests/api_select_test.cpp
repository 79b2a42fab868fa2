// The public choice of members by name (include/mox/select.h): which typed
// names are refused, which members names and patterns pick by either of
// their names, which names are then marked as having picked one, and the
// host file name that a member's name gives.
#include <gtest/gtest.h>
#include <mox/select.h>

#include <string>
#include <vector>

namespace {

mox::Entry member(const std::string& stored, const std::string& decoded = "") {
    mox::Entry e;
    e.stored_name = stored;
    e.decoded_name = decoded;
    return e;
}

TEST(ApiSelect, TypedNamesThatNameNoMemberAreRefused) {
    mox::Names names;
    for (const char* refused : {"dir/read.me", "a.b.c", "read.m.e"})
        EXPECT_FALSE(mox::add_name(names, refused)) << refused;
    EXPECT_FALSE(mox::add_name(names, std::string("read\0me", 7)));
    EXPECT_EQ(mox::name_count(names), 0u);
    EXPECT_TRUE(mox::add_name(names, "READ.ME"));
    EXPECT_TRUE(mox::add_name(names, "*.doc"));
    ASSERT_EQ(mox::name_count(names), 2u);
    EXPECT_EQ(mox::typed_name(names, 0), "READ.ME");
    EXPECT_EQ(mox::typed_name(names, 1), "*.doc");
}

TEST(ApiSelect, NamesAndPatternsPickByStoredOrDecodedName) {
    struct Case {
        std::vector<std::string> typed;
        mox::Entry entry;
        bool by_decoded;
        bool picked;
        std::vector<bool> marked; // of each typed name
    };
    const std::vector<Case> cases = {
        {{}, member("ANY     TXT"), true, true, {}},
        {{"read.me"}, member("READ    ME "), false, true, {true}},
        {{"Read.Me"}, member("READ    ME "), false, true, {true}},
        {{"read.me"}, member("READ    MX "), false, false, {false}},
        {{"*.doc"}, member("A       DOC"), false, true, {true}},
        {{"?.doc"}, member("AB      DOC"), false, false, {false}},
        {{"read"}, member("READ       "), false, true, {true}},
        {{"read"}, member("READ    ME "), false, false, {false}},
        // A squeezed member: its stored name and the one its header gives.
        {{"read.me"}, member("READ    MQE", "READ.ME"), true, true, {true}},
        {{"read.me"}, member("READ    MQE", "READ.ME"), false, false, {false}},
        {{"read.mqe", "read.me"}, member("READ    MQE", "READ.ME"), true, true, {true, true}},
        {{"*.*"}, member("READ    MQE", "READ.ME"), true, true, {true}},
        // A decoded name that is no CP/M name exactly picks by nothing.
        {{"read.me"}, member("READ    MQE", "read.me.txt"), true, false, {false}},
        {{"read.me"}, member("READ    MQE", "re?d.me"), true, false, {false}},
        // A repeated name counts as picked with its first.
        {{"read.me", "READ.ME"}, member("READ    ME "), false, true, {true, true}},
        // A stored name of another length than the entry's 11 bytes.
        {{"read.me"}, member("READ"), true, false, {false}},
        {{}, member("READ"), true, true, {}},
    };
    for (const Case& c : cases) {
        mox::Names names;
        for (const std::string& typed : c.typed) ASSERT_TRUE(mox::add_name(names, typed));
        std::string shown = c.entry.stored_name + " / " + c.entry.decoded_name;
        EXPECT_EQ(mox::picks(names, c.entry, c.by_decoded), c.picked) << shown;
        for (std::size_t i = 0; i < c.marked.size(); ++i)
            EXPECT_EQ(mox::picked(names, i), c.marked[i]) << shown << " name " << i;
        mox::clear_picked(names);
        for (std::size_t i = 0; i < c.marked.size(); ++i)
            EXPECT_FALSE(mox::picked(names, i)) << shown << " name " << i << " cleared";
    }
}

TEST(ApiSelect, NamesAddedAfterAPickAreFoundByTheNextPick) {
    mox::Names names;
    ASSERT_TRUE(mox::add_name(names, "a.txt"));
    EXPECT_FALSE(mox::picks(names, member("B       TXT"), false));
    ASSERT_TRUE(mox::add_name(names, "b.txt"));
    EXPECT_TRUE(mox::picks(names, member("B       TXT"), false));
    EXPECT_FALSE(mox::picked(names, 0));
    EXPECT_TRUE(mox::picked(names, 1));
}

TEST(ApiSelect, StoredFormsForHints) {
    std::string stored;
    ASSERT_TRUE(mox::decoded_stored_form("Read.Me", stored));
    EXPECT_EQ(stored, "READ    ME ");
    for (const char* none : {"", "read.me.txt", "r*.me", "toolongname.txt"})
        EXPECT_FALSE(mox::decoded_stored_form(none, stored)) << none;

    mox::Names names;
    ASSERT_TRUE(mox::add_name(names, "read.me"));
    ASSERT_TRUE(mox::add_name(names, "*.me"));
    EXPECT_TRUE(mox::picks_stored_form(names, 0, "READ    ME "));
    EXPECT_FALSE(mox::picks_stored_form(names, 0, "READ    MX "));
    EXPECT_TRUE(mox::picks_stored_form(names, 1, "OTHER   ME "));
    EXPECT_FALSE(mox::picks_stored_form(names, 1, "OTHER   MX "));
    EXPECT_FALSE(mox::picks_stored_form(names, 0, "READ"));
    // Asking marks nothing.
    EXPECT_FALSE(mox::picked(names, 0));
    EXPECT_FALSE(mox::picked(names, 1));
}

TEST(ApiSelect, HostFileNames) {
    EXPECT_EQ(mox::host_file_name("read.me"), "read.me");
    EXPECT_EQ(mox::host_file_name("a/b\\c\x01\x7f"), "a_b_c__");
    for (const char* none : {"", ".", "..", "..."})
        EXPECT_TRUE(mox::names_no_plain_file(none)) << none;
    EXPECT_FALSE(mox::names_no_plain_file("read.me"));
}

} // namespace
