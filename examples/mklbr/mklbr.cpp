// mklbr LIBRARY FILE...: makes a new library of the files, each crunched
// where that makes it smaller, dated by the files' times: the library that
// `moxx create --crunch` makes of them. An example of the making side of
// MOX's library (include/mox/make.h), built against the installed package.
#include <mox/make.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) return std::fprintf(stderr, "usage: mklbr LIBRARY FILE...\n"), 2;
    mox::Dating dating; // each file's own time
    std::vector<mox::NewMember> members;
    for (int i = 2; i < argc; ++i) {
        mox::HostFile file;
        mox::NewMember m;
        mox::Status s = mox::read_host_file(
            argv[i], [](int64_t) { return mox::Status{}; }, file);
        if (s) s = mox::member_name_of(mox::last_component(argv[i]), m.stored_name);
        if (!s) return std::fprintf(stderr, "%s: %s\n", argv[i], s.reason.c_str()), 1;
        m.bytes = std::move(file.bytes);
        m.date = mox::member_date(dating, true, file.seconds);
        mox::compress_member(m, {mox::Method::crunched});
        members.push_back(std::move(m));
    }
    int slots = mox::default_slot_count(members.size());
    mox::Written w =
        mox::write_library_file(argv[1], mox::WriteTarget::new_only, [&](const mox::Sink& sink) {
            return mox::lay_out_library(members, slots, dating, sink);
        });
    if (!w.status) std::fprintf(stderr, "%s\n", w.status.reason.c_str());
    return w.status ? 0 : 1;
}
