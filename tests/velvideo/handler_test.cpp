/*
 * Tests how requests for local video files are answered, from the address and Range header to
 * status, headers and body. Most tests write files into a temporary folder, build a request for
 * them and compare the response of a direct call. The first answer to a player gets special
 * attention: it should reach past the moov box, whose place is found by walking the file's boxes.
 * The last test sends requests through the thread pool instead.
 */
#include "velvideo/handler.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "support/temp_dir.hpp"
#include "util/log.hpp"
#include "velvideo/file.hpp"
#include "velvideo/velvideo_fixtures.hpp"

namespace {

using namespace velvideo_fixtures;
using velvideo::Headers;
using velvideo::Request;
using velvideo::Response;

// Plain-text answers carry these two headers, including the empty 204 for an empty file. Tests
// compare the whole list, so an added header fails them.
const Headers TEXT_HEADERS = {{"Content-Type", "text/plain; charset=utf-8"}, {"Access-Control-Allow-Origin", "*"}};

// The headers expected with a 206. The range has the form first-last/total with an inclusive last
// byte, so "0-15/1000" goes with a length of 16. Content-Type must stay second, as some tests read
// it by position.
Headers partial(const std::string& range, const std::string& type, std::size_t length) {
    return {{"Content-Range", "bytes " + range},
            {"Content-Type", type},
            {"Accept-Ranges", "bytes"},
            {"Content-Length", std::to_string(length)},
            {"Cache-Control", "no-store"},
            {"Access-Control-Allow-Origin", "*"},
            {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"}};
}

// The method comes last because nearly every request is a GET.
Request get(const std::string& uri, Headers headers = {}, std::string method = "GET") {
    return Request{std::move(method), uri, std::move(headers)};
}

// Each test gets its own folder, so file names can repeat between tests.
class VelvideoResponse : public ::testing::Test {
protected:
    testing_support::TempDir dir;
    std::string path(const std::string& name) { return (dir / name).string(); }
    std::string url(const std::string& name) { return video_url(path(name)); }
};

TEST_F(VelvideoResponse, AnswersEachKindOfRequest) {
    const std::string bytes = pattern(1000);
    write_file(dir / "a.bin", bytes);
    // The name begins with two dots but is no parent segment, so a check that merely looked for
    // ".." would refuse it wrongly.
    write_file(dir / "..mp4", bytes);
    write_file(dir / "empty.mp4", "");
    const std::string d = dir.path().string();
    // The whole response is written out for each case, so a wrong status, header or body shows up
    // separately. The file has 1000 bytes, offsets 0 to 999: a range ending at 1000 is therefore
    // refused, while "990-" yields the last ten.
    struct Case {
        const char* name;
        Request request;
        Response expected;
    };
    const Case cases[] = {
        {"preflight, without opening anything",
         get(url("missing.mp4"), {}, "OPTIONS"),
         {204,
          {{"Access-Control-Allow-Origin", "*"},
           {"Access-Control-Allow-Methods", "GET, OPTIONS"},
           {"Access-Control-Allow-Headers", "Range, Content-Type"},
           {"Access-Control-Max-Age", "86400"}},
          ""}},
        {"parent segment", get(video_url(d + "/sub/../a.bin")), {403, TEXT_HEADERS, "Path traversal not allowed"}},
        {"encoded parent segment",
         get("http://velvideo.localhost/" + video_url(d, "").substr(1) + "%2F%2E%2E%2Fa.bin"),
         {403, TEXT_HEADERS, "Path traversal not allowed"}},
        {"backslash parent segment",
         get(video_url(d + "\\..\\a.bin")),
         {403, TEXT_HEADERS, "Path traversal not allowed"}},
        {"missing file", get(url("missing.mp4")), {404, TEXT_HEADERS, "Not Found"}},
        {"empty file, whatever the range", get(url("empty.mp4"), {{"Range", "bytes=5-9"}}), {204, TEXT_HEADERS, ""}},
        {"range past the end",
         get(url("a.bin"), {{"range", "bytes=0-1000"}}),
         {416, {{"Content-Range", "bytes */1000"}, {"Access-Control-Allow-Origin", "*"}}, ""}},
        {"explicit range",
         get(url("a.bin"), {{"Range", "bytes=0-15"}}),
         {206, partial("0-15/1000", "application/octet-stream", 16), bytes.substr(0, 16)}},
        {"range from inside the file",
         get(url("a.bin"), {{"RANGE", "bytes=990-"}}),
         {206, partial("990-999/1000", "application/octet-stream", 10), bytes.substr(990)}},
        {"range with a byte outside printable ASCII is ignored",
         get(url("a.bin"), {{"Range", "bytes=0-15\x80"}}),
         {206, partial("0-999/1000", "application/octet-stream", 1000), bytes}},
        {"only the first range header counts",
         get(url("a.bin"), {{"Range", "bytes=0-15\x80"}, {"Range", "bytes=0-1"}}),
         {206, partial("0-999/1000", "application/octet-stream", 1000), bytes}},
        {"HEAD carries the body",
         get(url("a.bin"), {{"Range", "bytes=4-7"}}, "HEAD"),
         {206, partial("4-7/1000", "application/octet-stream", 4), bytes.substr(4, 4)}},
        {"a name starting with two dots",
         get(url("..mp4"), {{"Range", "bytes=1-2"}}),
         {206, partial("1-2/1000", "application/octet-stream", 2), bytes.substr(1, 2)}},
        {"query and custom scheme form",
         get(video_url(path("a.bin"), "velvideo://localhost") + "?t=3"),
         {206, partial("0-999/1000", "application/octet-stream", 1000), bytes}},
        {"directory", get(video_url(d)), {403, TEXT_HEADERS, "Forbidden"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Response got = velvideo::velvideo_response(c.request);
        EXPECT_EQ(got.status, c.expected.status);
        EXPECT_EQ(got.headers, c.expected.headers);
        EXPECT_EQ(got.body, c.expected.body);
    }
}

// The page names a file by its whole absolute path. A NUL would cut the name short, and a path
// without a leading "/" would resolve against the working directory: neither names a file.
TEST_F(VelvideoResponse, OnlyAnAbsolutePathWithoutNulNamesAFile) {
    write_file(dir / "x", pattern(10));
    write_file(dir / "x.mp4", pattern(10));
    const std::string d = dir.path().string();
    // Makes the temporary folder the working directory, so that "x" and "x.mp4" would be found if
    // a relative path were opened. Without this the 404 answers would prove nothing.
    WorkingDirectory here(dir.path());
    const char* refused[] = {
        "http://velvideo.localhost/x%00y",  // found by fuzzing: served the file "x"
        "http://velvideo.localhost/x",
        "http://velvideo.localhost//x.mp4",
        "velvideo://localhost/x%00.mp4",
    };
    for (const char* uri : refused) {
        SCOPED_TRACE(uri);
        const Response got = velvideo::velvideo_response(get(uri));
        EXPECT_EQ(got.status, 404);
        EXPECT_EQ(got.headers, TEXT_HEADERS);
        EXPECT_EQ(got.body, "Not Found");
    }
    // The same path answers 404 with the NUL and 206 without it, so the NUL alone makes the
    // difference.
    EXPECT_EQ(velvideo::velvideo_response(get(video_url(d + "/x") + "%00y")).status, 404);
    EXPECT_EQ(velvideo::velvideo_response(get(video_url(d + "/x"))).status, 206);
}

TEST_F(VelvideoResponse, RefusesAFifoWithoutWaitingForAWriter) {
    // Nothing ever opens the pipe for writing. A plain blocking open for reading would wait for
    // that, and the test would hang instead of failing.
    ASSERT_EQ(::mkfifo(path("pipe.mp4").c_str(), 0644), 0);
    const Response got = velvideo::velvideo_response(get(url("pipe.mp4")));
    EXPECT_EQ(got.status, 403);
    EXPECT_EQ(got.body, "Forbidden");
}

TEST(VelvideoOpenFailure, MapsTheErrorToAnAnswer) {
    // Missing and forbidden files get fixed texts, while other errors quote the system's message
    // and number, here those of Linux.
    const std::tuple<int, int, std::string> cases[] = {
        {ENOENT, 404, "Not Found"},
        {EACCES, 403, "Forbidden"},
        {EPERM, 403, "Forbidden"},
        {EIO, 500, "Read failure: Input/output error (os error 5)"},
        {ENAMETOOLONG, 500, "Read failure: File name too long (os error 36)"},
    };
    for (const auto& [err, status, body] : cases) {
        const Response got = velvideo::open_failure(err);
        EXPECT_EQ(got.status, status);
        EXPECT_EQ(got.headers, TEXT_HEADERS);
        EXPECT_EQ(got.body, body);
    }
}

// Sparse files: the sizes are real, the holes cost nothing.
TEST_F(VelvideoResponse, SizesTheFirstAnswerToReachPastTheMoovBox) {
    // The file is size bytes long, with head at its start and tail at its very end; the rest is a
    // hole. Sizes need 64 bits, as one case is 5,000,000,000 bytes.
    struct Case {
        const char* name;
        std::uint64_t size;
        std::string head, tail;
        std::string range, type;
    };
    // With moov at the front, the 24 bytes of ftyp and 300,000 of moov end at 300,024, and 65,535
    // more give the last offset 365,559. In the 64-bit case 24 + 40 + 1000 + 65,535 gives 66,599;
    // a size field of 1 means that the real size follows in eight bytes. Without a moov box in
    // reach the answer stops at 8,388,608 bytes, and for a huge one at 16,777,216.
    const Case cases[] = {
        {"moov at the front", 50'000'000, ftyp() + box(300'000, "moov"), "", "0-365559/50000000", "video/mp4"},
        {"moov at the end", 50'000'000, ftyp() + box(50'000'000 - 32, "mdat"), box(8, "moov"), "0-8388607/50000000",
         "video/mp4"},
        {"small file without moov", 3000, ftyp("qt  ") + box(2976, "free"), "", "0-2999/3000", "video/quicktime"},
        {"huge moov", 5'000'000'000, ftyp() + box(4'000'000'000u, "moov"), "", "0-16777215/5000000000", "video/mp4"},
        {"64-bit box before moov", 10'000'000,
         ftyp() + be32(1) + "mdat" + be64(40) + std::string(24, '\0') + box(1000, "moov"), "", "0-66599/10000000",
         "video/mp4"},
        // 16 + 2^64 - 8 wraps round to offset 8, where a moov header hides inside the first box.
        {"64-bit size past the largest offset", 10'000'000,
         box(16, "free") + box(8, "moov") + be32(1) + "mdat" + be64(~std::uint64_t{0} - 7), "", "0-8388607/10000000",
         "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes the same name anew; the content type in the answer follows from the
        // leading bytes, as the .mp4 name is the same throughout.
        write_sparse(dir / "v.mp4", c.size, c.head, c.tail);
        const Response got = velvideo::velvideo_response(get(url("v.mp4")));
        ASSERT_EQ(got.status, 206);
        // Takes the last offset from between "-" and "/" and adds one, as it is inclusive:
        // "0-2999/3000" gives 3000.
        const auto length = std::stoull(c.range.substr(c.range.find('-') + 1)) + 1;
        EXPECT_EQ(got.headers, partial(c.range, c.type, length));
        ASSERT_EQ(got.body.size(), length);
        // Comparing the written head is enough here; the length was checked above and the rest is
        // mostly hole.
        EXPECT_EQ(got.body.substr(0, c.head.size()), c.head);
    }
}

TEST_F(VelvideoResponse, LogsHowTheFirstAnswerWasSized) {
    std::vector<std::string> records;
    // The sink is shared by the whole process and refers to the local list, so it has to be
    // removed before this test returns.
    util::log::set_sink([&](util::log::Level, std::string_view target, std::string_view message) {
        if (target == "velvideo") records.emplace_back(message);
    });
    write_sparse(dir / "v.mp4", 50'000'000, ftyp() + box(300'000, "moov"));
    // A request without a Range header is what triggers the sizing and its log record.
    velvideo::velvideo_response(get(url("v.mp4")));
    util::log::set_sink({});
    const std::vector<std::string> expected = {
        "[velvideo] initial request for \"" + path("v.mp4") +
            "\": total_size=50000000, scan_cap=8388608, moov_end=300024",
        "[velvideo] serving bytes 0..=365559 (206)",
    };
    // Compares the full list, so an extra record under this target or a changed order fails too.
    EXPECT_EQ(records, expected);
}

TEST_F(VelvideoResponse, ServesVideosWrittenByFfmpeg) {
    // With faststart the moov box comes before the media data; without it, in late.mp4, it comes
    // after.
    ASSERT_TRUE(make_video(dir / "fast.mp4", {"-movflags", "+faststart"}));
    ASSERT_TRUE(make_video(dir / "late.mp4"));
    ASSERT_TRUE(make_video(dir / "clip.mov"));
    ASSERT_TRUE(make_video(dir / "clip.mkv"));

    // Faststart: the answer ends 65,535 bytes past the moov box, short of the whole file.
    const std::string fast = read_file(dir / "fast.mp4");
    // A box begins with its four-byte size, followed by the name, so it starts four bytes before
    // the name.
    const auto moov_at = fast.find("moov") - 4;
    std::uint64_t moov_size = 0;
    // Reads the size with its highest byte first: 00 00 04 D2 gives 1234. The cast keeps bytes
    // from 0x80 up from turning negative and spoiling the result.
    for (int i = 0; i < 4; ++i) moov_size = (moov_size << 8) | static_cast<unsigned char>(fast[moov_at + i]);
    // Makes sure the file is long enough. In a shorter one the answer would end with the file, and
    // the next check would not show where the sizing stops.
    ASSERT_LT(moov_at + moov_size + 65'535, fast.size());
    const Response first = velvideo::velvideo_response(get(url("fast.mp4")));
    EXPECT_EQ(first.status, 206);
    // The extra one turns the inclusive last offset into a length.
    EXPECT_EQ(first.body, fast.substr(0, moov_at + moov_size + 65'535 + 1));
    EXPECT_EQ(first.headers[1].second, "video/mp4");

    // Index at the end of a file shorter than the scan: the whole file.
    const std::string late = read_file(dir / "late.mp4");
    // Confirms that the index really is at the end, which the next check relies on.
    ASSERT_GT(late.find("moov"), late.find("mdat"));
    EXPECT_EQ(velvideo::velvideo_response(get(url("late.mp4"))).body, late);

    // A chunk from inside the file carries no type of its own.
    const Response inner = velvideo::velvideo_response(get(url("fast.mp4"), {{"Range", "bytes=1000-1999"}}));
    EXPECT_EQ(inner.body, fast.substr(1000, 1000));
    EXPECT_EQ(inner.headers[1].second, "application/octet-stream");

    const std::pair<const char*, const char*> types[] = {{"clip.mov", "video/quicktime"},
                                                         {"clip.mkv", "video/x-matroska"}};
    for (const auto& [name, type] : types) {
        // These ranges start at offset 0, where the bytes that identify the format are, so the
        // type is known even for a partial answer.
        const Response got = velvideo::velvideo_response(get(url(name), {{"Range", "bytes=0-99"}}));
        EXPECT_EQ(got.headers[1].second, type) << name;
    }
}

TEST_F(VelvideoResponse, HandlerAnswersEveryRequestOnceFromThePool) {
    const std::string bytes = pattern(4096);
    write_file(dir / "a.bin", bytes);
    struct Answer {
        std::thread::id thread;
        Response response;
        int calls = 0;
    };
    const int requests = 20;  // more than run at once, so some wait their turn
    // Sized in advance so that each callback writes to its own place and the vector never moves
    // while the pool is running.
    std::vector<Answer> answers(requests);
    std::mutex mu;
    {
        // The inner block makes the runtime's destructor run before the answers are read. After
        // that join no callback is left, so the checks below need no lock. The answers and the
        // mutex are declared outside because the callbacks use them until then.
        util::ThreadedRuntime runtime;
        for (int i = 0; i < requests; ++i) {
            // Each request asks for 100 bytes from its own offset: request 0 gets 0-99, request 19
            // gets 19-118. An answer delivered to the wrong callback would hold another slice.
            const std::string range = "bytes=" + std::to_string(i) + "-" + std::to_string(i + 99);
            // The index is copied because the loop moves on before the callback runs; the rest is
            // shared by reference.
            velvideo::velvideo_handler(runtime, get(url("a.bin"), {{"Range", range}}), [&, i](Response r) {
                std::lock_guard<std::mutex> lock(mu);
                answers[i].thread = std::this_thread::get_id();
                answers[i].response = std::move(r);
                ++answers[i].calls;
            });
        }
    }  // the runtime finishes its queued work and joins
    for (int i = 0; i < requests; ++i) {
        SCOPED_TRACE(i);
        // Counting the calls catches both a lost answer and a repeated one.
        EXPECT_EQ(answers[i].calls, 1);
        // The work must leave the calling thread, which would otherwise be held up by file reads.
        EXPECT_NE(answers[i].thread, std::this_thread::get_id());
        EXPECT_EQ(answers[i].response.status, 206);
        EXPECT_EQ(answers[i].response.body, bytes.substr(i, 100));
    }
}

}  // namespace
