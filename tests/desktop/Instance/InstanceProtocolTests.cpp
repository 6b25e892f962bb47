/*
 * Checks the form a request travels in, with no socket involved. FrameReader cuts a byte stream
 * back into the payloads that frame() wrapped, going by a four-byte length, while encode() and
 * fromPayload() carry a request to a payload and back. A reader is fed with append() and then
 * asked with next() until it has no complete frame left.
 */
#include "Instance/InstanceProtocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace leafshade;
using ::testing::ElementsAre;

namespace {

TEST(FrameReader, ReassemblesFramesSplitAtAnyByte) {
    // The frames take 9, 304 and 6 bytes, 319 in all. A length of 300 is 0x012C and fills two
    // header bytes, so the smallest chunks split it in the middle.
    std::string stream = InstanceProtocol::frame("first") + InstanceProtocol::frame(std::string(300, 'x')) +
                         InstanceProtocol::frame("{}");
    for (size_t chunk : {1u, 2u, 3u, 5u, 7u, 64u, 1000u}) {
        FrameReader reader;
        std::vector<std::string> frames;
        for (size_t offset = 0; offset < stream.size(); offset += chunk) {
            reader.append(stream.data() + offset, std::min(chunk, stream.size() - offset));
            // One append can complete several frames: at chunk 1000 the whole stream arrives at
            // once, and this loop must yield all three.
            for (auto result = reader.next(); result.status == FrameReader::Status::frame;
                 result = reader.next())
                frames.push_back(result.payload);
        }
        EXPECT_THAT(frames, ElementsAre("first", std::string(300, 'x'), "{}")) << "chunk " << chunk;
        EXPECT_FALSE(reader.hasPartialFrame());
    }
}

TEST(FrameReader, RefusesZeroAndOversizedLengthsForGood) {
    for (uint32_t length : {0u, uint32_t(InstanceProtocol::maximumMessageSize + 1), 0xFFFFFFFFu}) {
        FrameReader reader;
        // The length goes highest byte first, so 300 would be 00 00 01 2C.
        char header[4] = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
        reader.append(header, 4);
        auto result = reader.next();
        EXPECT_EQ(result.status, FrameReader::Status::invalidLength);
        EXPECT_EQ(result.declaredLength, length);
        // Whatever follows, the stream stays refused.
        auto good = InstanceProtocol::frame("{}");
        reader.append(good.data(), good.size());
        EXPECT_EQ(reader.next().status, FrameReader::Status::invalidLength);
    }
    // The limit is inclusive: a payload of exactly maximumMessageSize bytes is still a frame.
    FrameReader largest;
    auto frame = InstanceProtocol::frame(std::string(InstanceProtocol::maximumMessageSize, 'a'));
    largest.append(frame.data(), frame.size());
    EXPECT_EQ(largest.next().status, FrameReader::Status::frame);
}

TEST(InstanceRequest, RoundTripsEveryKind) {
    for (auto const& request :
         {InstanceRequest::openURLs({"ririvazuvire://on", "x:y", ""}), InstanceRequest::openPanel(),
          InstanceRequest::status(),
          InstanceRequest::named("exclude.add",
                                 {"org.example.Game", "Game", "file:///usr/share/applications/game.desktop"}),
          InstanceRequest::named("exclude.add", {"My Game", "", nullptr}),
          InstanceRequest::named("exclude.remove", {"org.example.Game"})}) {
        EXPECT_EQ(InstanceRequest::fromPayload(InstanceProtocol::encode(request.toJson())), request);
    }
}

TEST(InstanceRequest, RefusesAnythingElse) {
    // One wrong element spoils a whole list: the 3 beside a good URL refuses the request instead
    // of being skipped.
    const char* bad[] = {
        "",
        "not json",
        "[]",
        "\"openPanel\"",
        "{}",
        R"({"request": 1})",
        R"({"request": "quit"})",
        R"({"request": "openURLs"})",
        R"({"request": "openURLs", "urls": "ririvazuvire://on"})",
        R"({"request": "openURLs", "urls": ["ririvazuvire://on", 3]})",
        "{\"request\": \"openURLs\", \"urls\": [\"\xff\"]}",
        R"({"request": "status"} trailing)",
    };
    for (auto const* payload : bad)
        EXPECT_EQ(InstanceRequest::fromPayload(payload), std::nullopt) << payload;
}

TEST(InstanceProtocol, EncodingSurvivesBytesThatAreNotUTF8) {
    auto request = InstanceRequest::openURLs({"ririvazuvire://on\xff\xfe"});
    auto decoded = InstanceRequest::fromPayload(InstanceProtocol::encode(request.toJson()));
    ASSERT_TRUE(decoded);
    // 0xFF and 0xFE each become U+FFFD, which is EF BF BD in UTF-8. That must happen before
    // decoding, since fromPayload() refuses a raw 0xFF.
    EXPECT_EQ(decoded->urls[0], "ririvazuvire://on\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
