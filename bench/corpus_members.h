// The compressed members of the libraries of a directory, for the programs
// of bench/ that measure the codecs on real data: read with the format's
// own layout (entry 0's slot count, each active entry's blocks), as far as
// each file reaches.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/compressed.h"

struct corpus_member {
    std::string library; // the file's name
    std::string stored;  // the entry's 11 name bytes
    std::string bytes;
    MemberHeader header;

    const unsigned char* data() const {
        return reinterpret_cast<const unsigned char*>(bytes.data());
    }
};

inline unsigned corpus_u16(const std::string& s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

// The members of one library whose kind is named `kind` ("" for every
// compressed kind).
inline void add_corpus_members(const std::string& file, const std::string& lib,
                               const std::string& kind, std::vector<corpus_member>& out) {
    if (lib.size() < 32) return;
    std::size_t entries = std::size_t(corpus_u16(lib, 14)) * 4;
    for (std::size_t e = 1; e < entries && (e + 1) * 32 <= lib.size(); ++e) {
        std::size_t at = e * 32;
        if (lib[at] != 0) continue;
        std::size_t from = std::size_t(corpus_u16(lib, at + 12)) * 128;
        std::size_t to = std::min(lib.size(), from + std::size_t(corpus_u16(lib, at + 14)) * 128);
        if (from >= to) continue;
        corpus_member m{file, lib.substr(at + 1, 11), lib.substr(from, to - from), {}};
        if (read_member_header(m.data(), m.bytes.size(), m.header) &&
            (kind.empty() || kind_name(m.header.kind) == kind))
            out.push_back(std::move(m));
    }
}

// The members of every library (.lbr in either case) of `dir`, in name order.
inline std::vector<corpus_member> corpus_members(const std::string& dir, const std::string& kind) {
    std::vector<std::filesystem::path> paths;
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        std::string ext = f.path().extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".lbr") paths.push_back(f.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<corpus_member> members;
    for (const auto& p : paths) {
        std::ifstream f(p, std::ios::binary);
        add_corpus_members(p.filename().string(),
                           std::string(std::istreambuf_iterator<char>(f), {}), kind, members);
    }
    return members;
}
