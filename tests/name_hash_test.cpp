// The one hash of the tables that find names: the typed names of a run,
// Add's slot names, and a directory's names by their lowered form.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "library/selection.h"
#include "platform/text.h"

namespace {

TEST(NameHash, TheFoldedHashIsTheHashOfTheLoweredNameAndAPlainNameEndsAtItsNul) {
    // Bytes at the edges of what is lowered, and bytes from 0x80 up whose low
    // seven bits are a capital: only 'A' to 'Z' are lowered, at every place
    // of an eight-byte step and of the tail.
    const std::string alphabet = "@AZ[`az{\x80\xC1\xDA\xE1\xFF\x01.M";
    std::minstd_rand random(5);
    for (int n = 0; n < 100000; ++n) {
        std::string name(random() % 25, ' ');
        for (char& c : name) c = alphabet[random() % alphabet.size()];
        ASSERT_EQ(folded_name_hash(name), file_name_hash(ascii_lowered(name).c_str())) << name;
    }
    EXPECT_EQ(folded_name_hash("README.TXT"), folded_name_hash("readme.txt"));
    EXPECT_NE(folded_name_hash("README.TXT"), folded_name_hash("readme.txu"));
    EXPECT_EQ(file_name_hash("ab\0cd"), file_name_hash("ab"));
    EXPECT_NE(file_name_hash("README.TXT"), file_name_hash("readme.txt"));
}

TEST(NameHash, NamesThatDifferInOneByteSpreadOverTheTablesPlaces) {
    // The tables take the low bits of the hash: 26 names that differ only in
    // one byte, at any place of a name up to twelve bytes long, must not
    // crowd into a few places of the table of typed names (FILE_NAME_PLACES)
    // nor of the smallest listing of a directory (64 places).
    for (std::size_t length = 1; length <= 12; ++length)
        for (std::size_t at = 0; at < length; ++at) {
            std::set<std::size_t> typed, listed;
            for (char c = 'a'; c <= 'z'; ++c) {
                std::string name(length, 'q');
                name[at] = c;
                typed.insert(std::size_t(file_name_hash(name.c_str())) % FILE_NAME_PLACES);
                listed.insert(std::size_t(folded_name_hash(name)) % 64);
            }
            EXPECT_GE(typed.size(), 20u) << length << " bytes, differing at " << at;
            EXPECT_GE(listed.size(), 14u) << length << " bytes, differing at " << at;
        }
}

} // namespace
