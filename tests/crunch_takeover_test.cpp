// Crunch version 2 once every code is in use, against a model of the
// format's rules written here from its description: the slot table, the
// marks and the walk that gives a new string a code that was never read,
// done the plain way, each string kept whole. The streams fill the table,
// then read codes chosen so that a code read since the fill stands where a
// new string's walk meets it, in the step that reads it and in later ones:
// such a code keeps its string, and every later read of it shows that.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/crunch.h"
#include "support/msb_writer.h"

namespace {

constexpr unsigned CODES = 4096, SLOTS = 5003, FIRST_FREE = 0x104;
constexpr unsigned END = 0x100, RESET = 0x101;
constexpr unsigned char REPEAT = 0x90;

unsigned first_slot(unsigned prefix, unsigned byte) {
    return 1 + 256 * (prefix % 16) + ((prefix / 16) ^ byte);
}

// The decoder's state as the format describes it, and the stream that
// drives it: read() writes a code at the width the decoder reads it with
// and does what the decoder must.
struct v2_model {
    std::vector<std::string> text;
    std::vector<int> slot_code, slot_of;
    std::vector<bool> marked;
    // Marked by a read since the table filled, never read before it.
    std::vector<bool> marked_full;
    unsigned next_free = FIRST_FREE;
    int width = 9;
    bool first = true;
    unsigned prev = 0;
    std::string out;
    MsbWriter stream;
    // How often a walk went past a code that only its read since the fill
    // keeps, and how often that code was the one read in the same step.
    unsigned passed_read = 0, same_step = 0;

    v2_model() {
        start();
    }
    void start() {
        text.assign(CODES, "");
        slot_code.assign(SLOTS, -1);
        slot_of.assign(CODES, -1);
        marked.assign(CODES, false);
        marked_full.assign(CODES, false);
        for (unsigned b = 0; b < 256; ++b) {
            text[b] = std::string(1, char(b));
            place(b, first_slot(0xFFF, b));
        }
        for (unsigned code = END; code < FIRST_FREE; ++code) place(code, first_slot(0xFFF, 0));
        for (unsigned code = 0; code < FIRST_FREE; ++code) marked[code] = true;
        next_free = FIRST_FREE;
        width = 9;
        first = true;
    }
    bool full() const {
        return next_free == CODES;
    }
    void place(unsigned code, unsigned h) {
        unsigned s = h;
        while (slot_code[s] >= 0) s = (s + h) % SLOTS;
        slot_code[s] = int(code);
        slot_of[code] = int(s);
    }
    void make(unsigned prefix, unsigned char byte) {
        unsigned code = next_free++;
        text[code] = text[prefix] + char(byte);
        marked[code] = false;
        place(code, first_slot(prefix, byte));
        if (width < 12 && next_free >= (1u << width) - 1) ++width;
    }
    // The walk of the new string's chain: the first code never read takes
    // it on; an empty slot ends the walk with nothing made.
    void take_over(unsigned prefix, unsigned char byte, unsigned just_read) {
        unsigned h = first_slot(prefix, byte);
        for (unsigned s = h;; s = (s + h) % SLOTS) {
            int code = slot_code[s];
            if (code < 0) return;
            if (!marked[code]) {
                text[code] = text[prefix] + char(byte);
                return;
            }
            if (marked_full[code]) {
                ++passed_read;
                same_step += unsigned(code) == just_read;
            }
        }
    }
    void read(unsigned code) {
        stream.put(code, width);
        if (first) {
            out += text[code];
            first = false;
        } else if (!full()) {
            std::string s = code < next_free ? text[code] : text[prev] + text[prev][0];
            make(prev, static_cast<unsigned char>(s[0]));
            marked[code] = true;
            out += s;
        } else {
            out += text[code];
            bool fresh = !marked[code];
            marked[code] = true;
            marked_full[code] = marked_full[code] || fresh;
            take_over(prev, static_cast<unsigned char>(text[code][0]), fresh ? code : CODES);
        }
        prev = code;
    }
    void reset() {
        stream.put(RESET, width);
        start();
    }
    // A code not yet read whose slot is the first of the chain of the string
    // that reading it would make, where there is one.
    int taken_if_unmarked(const std::vector<unsigned char>& alphabet) const {
        for (unsigned char byte : alphabet) {
            int code = slot_code[first_slot(prev, byte)];
            if (code >= int(FIRST_FREE) && !marked[unsigned(code)] &&
                static_cast<unsigned char>(text[unsigned(code)][0]) == byte)
                return code;
        }
        return -1;
    }
};

// Codes that fill the table: new bytes, strings already made, and now and
// then the code about to be made; then `after` codes with the table full,
// many of them never read before, some where their own walk would take
// them.
void fill_and_use(v2_model& m, std::mt19937& random, const std::vector<unsigned char>& alphabet,
                  int after) {
    auto pick = [&](unsigned n) { return unsigned(random() % n); };
    m.read(alphabet[pick(unsigned(alphabet.size()))]);
    while (!m.full()) {
        unsigned roll = pick(100);
        if (roll < 60 || m.next_free == FIRST_FREE)
            m.read(alphabet[pick(unsigned(alphabet.size()))]);
        else if (roll < 95)
            m.read(FIRST_FREE + pick(m.next_free - FIRST_FREE));
        else
            m.read(m.next_free);
    }
    for (int i = 0; i < after; ++i) {
        int own = m.taken_if_unmarked(alphabet);
        unsigned roll = pick(100);
        if (own >= 0 && roll < 30)
            m.read(unsigned(own));
        else if (roll < 80)
            m.read(FIRST_FREE + pick(CODES - FIRST_FREE));
        else
            m.read(alphabet[pick(unsigned(alphabet.size()))]);
    }
}

TEST(CrunchTakeover, CodesReadSinceTheFillKeepTheirStrings) {
    // No repeat marker anywhere: the codes' strings are the file's bytes.
    std::vector<unsigned char> alphabet;
    for (int b = 0; b < 256; b += 3)
        if (b != REPEAT) alphabet.push_back(static_cast<unsigned char>(b));
    unsigned passed_read = 0, same_step = 0;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        v2_model m;
        fill_and_use(m, random, alphabet, 3000);
        // A reset empties the slots and clears the marks: the second fill
        // starts from the table as it began.
        m.reset();
        fill_and_use(m, random, alphabet, 1500);
        m.stream.put(END, m.width);
        unsigned sum = 0;
        for (char c : m.out) sum += static_cast<unsigned char>(c);
        std::string coded = m.stream.with_sum(sum & 0xFFFF);
        Decoded out;
        EXPECT_EQ(
            uncrunch(reinterpret_cast<const unsigned char*>(coded.data()), coded.size(), 2, out),
            "");
        ASSERT_EQ(out.bytes.size(), m.out.size());
        EXPECT_TRUE(std::string(out.bytes.begin(), out.bytes.end()) == m.out);
        passed_read += m.passed_read;
        same_step += m.same_step;
    }
    // The streams put codes read since the fill where walks meet them, the
    // walk of their own step among them.
    EXPECT_GT(passed_read, 100u);
    EXPECT_GT(same_step, 10u);
}

} // namespace
