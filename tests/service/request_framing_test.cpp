// The door's framing of raw requests: where each ends as its bytes arrive, and what is refused.
#include "request_framing.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik::service {
namespace {

using State = Framing::State;

FramingLimits Limits() {
    FramingLimits limits;
    limits.bodyLimit = 100;
    limits.headLimit = 1024;
    return limits;
}

// Every request taken: each of its prefixes is incomplete, the whole ends exactly where it should,
// and what follows (a pipelined request) is left for later.
TEST(RequestFraming, EndsWhereTheRequestEndsHoweverItArrives) {
    const std::string requests[] = {
        "GET /v1/printers HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "POST /v1/printers/p1/drawer HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
        "POST /r HTTP/1.1\r\ncontent-length:  5 \r\n\r\nhello",
        "POST /r HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n5;x=y\r\nhello\r\nA\r\n0123456789\r\n0\r\n\r\n",
        "POST /r HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nTrailer: t\r\n\r\n",
    };
    for (const std::string& request : requests) {
        for (std::size_t cut = 0; cut < request.size(); ++cut) {
            ASSERT_EQ(FrameRequest(request.substr(0, cut), Limits()).state, State::Incomplete) << request << cut;
        }
        const Framing whole = FrameRequest(request + "GET / HTTP/1.1\r\n", Limits());
        ASSERT_EQ(whole.state, State::Complete) << request;
        EXPECT_EQ(whole.length, request.size()) << request;
    }
}

TEST(RequestFraming, RefusesWhatCannotBeFramedOrIsTooLarge) {
    const std::string post = "POST /r HTTP/1.1\r\n";
    const struct {
        std::string request;
        int status;
        const char* field;
    } cases[] = {
        {post + "\r\n", 411, "Content-Length"},  // what `curl -X POST` sends: no waiting until close
        {post + "Content-Length: 101\r\n\r\n", 413, ""},
        {post + "Content-Length: 99999999999999999999999\r\n\r\n", 413, ""},
        {post + "Content-Length: -1\r\n\r\n", 400, "Content-Length"},
        {post + "Content-Length: 1e3\r\n\r\n", 400, "Content-Length"},
        {post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", 400, "Content-Length"},
        {post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n", 400, ""},
        {post + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501, "Transfer-Encoding"},
        {post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 501, "Transfer-Encoding"},
        // A chunk over the limit is refused on its size line, before any of it arrives.
        {post + "Transfer-Encoding: chunked\r\n\r\n65\r\n", 413, ""},
        {post + "Transfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'x') + "\r\n30\r\n", 413, ""},
        {post + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n", 413, ""},
        {post + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400, ""},
        {post + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", 400, ""},
        {post + "Transfer-Encoding: chunked\r\n\r\n" + std::string(2000, '1'), 400, ""},
        // The library ends a line at a bare LF: a size line or trailer line holding a control
        // character would frame another body than the one bounded here (refused even unended).
        {post + "Transfer-Encoding: chunked\r\n\r\n5;a\nb\r\nhello\r\n0\r\n\r\n", 400, ""},
        {post + "Transfer-Encoding: chunked\r\n\r\n5;a\nb", 400, ""},
        {post + "Transfer-Encoding: chunked\r\n\r\n5;a\rb\r\nhello\r\n0\r\n\r\n", 400, ""},
        {post + "Transfer-Encoding: chunked\r\n\r\n0;a\x01\r\n\r\n", 400, ""},
        {post + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: a\nb\r\n\r\n", 400, ""},
        {post + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: a\x7f\r\n\r\n", 400, ""},
        {post + "Transfer-Encoding: chunked\r\n\r\n0\r\nX: a\n", 400, ""},
        {post + "Transfer-Encoding: chunked\r\n\r\n0\r\nno colon\r\n\r\n", 400, ""},
        {post + "Transfer-Encoding: chunked\r\n\r\n0\r\n folded: t\r\n\r\n", 400, ""},
        {post + std::string("Idempotency-Key: a\0b\r\nContent-Length: 0\r\n\r\n", 43), 400, "Idempotency-Key"},
        {post + "Origin: http://a\x1b]0;x\x07\r\nContent-Length: 0\r\n\r\n", 400, "Origin"},
        {post + " folded: value\r\nContent-Length: 0\r\n\r\n", 400, ""},
        {"GET / HTTP/1.1\r\nX: " + std::string(2000, 'y'), 431, ""},
    };
    for (const auto& c : cases) {
        const Framing framing = FrameRequest(c.request, Limits());
        ASSERT_EQ(framing.state, State::Refused) << c.request;
        EXPECT_EQ(framing.status, c.status) << c.request;
        EXPECT_EQ(framing.field, c.field) << c.request;
    }
}

TEST(RequestFraming, SaysWhenTheClientWaitsToContinue) {
    const Framing framing =
        FrameRequest("POST /r HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", Limits());
    EXPECT_EQ(framing.state, State::Incomplete);
    EXPECT_TRUE(framing.headComplete);
    EXPECT_TRUE(framing.expectsContinue);
}

}  // namespace
}  // namespace tarvik::service
