/*
 * Checks the framed JSON protocol that carries requests and responses: a marker, the payload's
 * length in decimal, a newline, then the payload. Small helpers build snapshots, removal requests
 * and headers, which the tests encode, decode or damage in one place at a time. Decoding judges
 * the form of a frame and the types in it, while validate separately decides whether a well-formed
 * request is permitted. Refusals that have a fixed sentence are compared with that exact sentence.
 */
#include "clean/system/CleanSystemWire.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quarnvel {
namespace {

using namespace CleanSystemWire;
using Source = CleanSystemSourceID;

// Builds a snapshot in memory without touching the disk, so root may be any text. Records get
// distinct names and inodes: the first is old-0.log with inode 100, the second old-1.log with
// inode 101.
CleanSystemSnapshot snapshotOf(Source source, std::string root, std::size_t records = 1)
{
    CleanSystemSnapshot snapshot;
    snapshot.source = source;
    snapshot.root = std::move(root);
    snapshot.wholeRootSizeIsComplete = true;
    for (std::size_t i = 0; i < records; ++i) {
        FileRecord record;
        record.path = "old-" + std::to_string(i) + ".log";
        record.inode = 100 + i;
        record.mode = S_IFREG | 0640;
        record.linkCount = 1;
        snapshot.eligibleRecords.push_back(record);
    }
    return snapshot;
}

// The request's source and the manifest are passed separately, so a test can make them disagree or
// leave the manifest out. Version 1 and uid 1000 are values that validate accepts.
Request removal(Source source, std::optional<CleanSystemSnapshot> expected)
{
    return {1, 1000, Operation::remove, source, std::move(expected)};
}

// Writes whatever length it is given, without looking at a payload, so the tests can also announce
// a false one.
std::string header(std::size_t length)
{
    return std::string(marker) + std::to_string(length) + "\n";
}

TEST(CleanSystemWire, RequestsAndResponsesRoundTripAsSortedCompactFrames)
{
    // Two records are needed: one keeps a plain name and the other gets bytes that are not UTF-8.
    // Both names are also listed as held open, so each form is tried in both lists.
    CleanSystemSnapshot reviewed = snapshotOf(Source::systemLogs, "/var/log", 2);
    reviewed.eligibleRecords[1].path = std::string("raw-\xff\xfe.log");
    reviewed.heldOpenPaths = {"old-0.log", reviewed.eligibleRecords[1].relativePath()};
    const Request request = removal(Source::systemLogs, reviewed);
    const auto frame = encode(request);
    ASSERT_TRUE(frame);
    const std::size_t newline = frame->find('\n');
    // This also catches a missing newline, since npos is far greater than 25, and so protects the
    // substr calls below.
    ASSERT_LE(newline, 25u);
    EXPECT_EQ(frame->substr(0, newline + 1), header(frame->size() - newline - 1));
    const std::string payload = frame->substr(newline + 1);
    // Searching for a blank works as a test of compactness only because none of the names and
    // paths in this request contains one.
    EXPECT_EQ(payload.find(' '), std::string::npos);
    // Keys are sorted by name: expected, operation, source, uid. The fixed order is part of what
    // makes equal values encode to equal bytes.
    EXPECT_LT(payload.find("\"expected\""), payload.find("\"operation\""));
    EXPECT_LT(payload.find("\"source\":\"systemLogs\""), payload.find("\"uid\":1000"));
    EXPECT_EQ(encode(request), frame); // the same value always gives the same bytes
    // A name that is not UTF-8 arrives with its exact bytes.
    EXPECT_EQ(decodeRequest(*frame), request);

    // The rows cover an empty answer, a snapshot, a receipt and an error. In the third row the
    // response names one source and its snapshot another; it still decodes, so whoever uses the
    // response has to compare the two.
    const Response responses[] = {
        {1, Source::unifiedLogs, std::nullopt, std::nullopt, std::nullopt},
        {1, Source::diagnosticPipeline, snapshotOf(Source::diagnosticPipeline, "/var/lib/systemd/coredump"),
            std::nullopt, std::nullopt},
        {1, Source::diagnosticPipeline, reviewed, std::nullopt, std::nullopt},
        {1, Source::systemLogs, std::nullopt, CleanSystemMutationReceipt {CleanRemovalStatus::removed, 4096, 2, "ok"},
            std::nullopt},
        {1, Source::systemLogs, std::nullopt, std::nullopt, "Refused."},
    };
    for (const Response &response : responses) {
        const auto bytes = encode(response);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(decodeResponse(*bytes), response);
    }
    // Only the version is required; null and unknown keys are absent and ignored.
    const std::string minimal = R"({"error":null,"future":[1],"version":1})";
    const auto decoded = decodeResponse(header(minimal.size()) + minimal);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (Response {1, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(CleanSystemWire, MalformedFramesAreRefusedWithTheirSentence)
{
    const std::string frameSentence = "Invalid administrator protocol frame.";
    const std::string lengthSentence = "Administrator protocol length does not match its payload.";
    // This payload is 13 bytes long, so a header of 13 is correct and each case below that uses it
    // fails for its named defect alone.
    const std::string payload = R"({"version":1})";
    struct Case {
        const char *name;
        std::string bytes;
        std::string sentence;
    };
    // The length must be plain decimal digits: 013, +13 and a blank before 13 all mean 13 and are
    // still refused. It must also match exactly, so 14 announced for 13 bytes fails as does 13
    // announced for 14. The last two cases have correct lengths, 5 and 25, and therefore reach the
    // JSON parser. The \xff stands in a literal of its own because a hex escape would swallow the
    // digits after it.
    const Case cases[] = {
        {"no newline", std::string(marker) + "13" + payload, frameSentence},
        {"newline as byte 129", std::string(128, 'Q') + "\n" + payload, frameSentence},
        {"marker without its blank", "QUARNVEL-CLEAN113\n" + payload, frameSentence},
        {"other marker", "QUARNVEL-CLEAN2 13\n" + payload, frameSentence},
        {"header not UTF-8", std::string(marker) + "\xff" + "13\n" + payload, frameSentence},
        {"length zero", header(0) + payload, lengthSentence},
        {"leading zero", std::string(marker) + "013\n" + payload, lengthSentence},
        {"sign", std::string(marker) + "+13\n" + payload, lengthSentence},
        {"leading blank", std::string(marker) + " 13\n" + payload, lengthSentence},
        {"empty length", std::string(marker) + "\n" + payload, lengthSentence},
        {"over the bound", header(maximumPayloadBytes + 1) + payload, lengthSentence},
        {"truncated", header(14) + payload, lengthSentence},
        {"trailing newline", header(13) + payload + "\n", lengthSentence},
        {"not JSON", header(5) + "{\"ver", "Administrator protocol payload is not a valid record."},
        {"repeated key", header(25) + R"({"version":1,"version":2})",
            "Administrator protocol payload is not a valid record."},
    };
    for (const Case &c : cases) {
        const auto decoded = decodeResponse(c.bytes);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), CleanSystemError::refused(c.sentence)) << c.name;
    }
    // An input over the whole-frame bound is refused before any search.
    const auto huge = decodeResponse(std::string(maximumFrameBytes + 1, '\n'));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().message(), frameSentence);
}

TEST(CleanSystemWire, RequestsWithWrongTypesOrNamesDoNotDecode)
{
    // The first six differ from the valid request below in one field: no version, a negative uid,
    // a uid of 2^32, which is one more than 32 unsigned bits hold, an unknown operation, an
    // unknown source, and a uid sent as text. The last two carry an empty manifest object and an
    // array in place of an object.
    const std::string payloads[] = {
        R"({"operation":"inspect","source":"systemLogs","uid":1000})",
        R"({"operation":"inspect","source":"systemLogs","uid":-1,"version":1})",
        R"({"operation":"inspect","source":"systemLogs","uid":4294967296,"version":1})",
        R"({"operation":"status","source":"systemLogs","uid":1000,"version":1})",
        R"({"operation":"inspect","source":"simulatorCaches","uid":1000,"version":1})",
        R"({"operation":"inspect","source":"systemLogs","uid":"1000","version":1})",
        R"({"expected":{},"operation":"remove","source":"systemLogs","uid":1000,"version":1})",
        R"([1,2])",
    };
    for (const std::string &payload : payloads)
        EXPECT_FALSE(decodeRequest(header(payload.size()) + payload)) << payload;
    // The control case: the same framing with valid fields decodes, so the refusals above come
    // from the payloads and not from the header.
    const std::string good = R"({"operation":"inspect","source":"systemLogs","uid":1000,"version":1})";
    EXPECT_TRUE(decodeRequest(header(good.size()) + good));
}

// A held-open name travels as the records' names do: text, and the exact bytes beside it only
// where the text cannot carry them.
TEST(CleanSystemWire, HeldOpenNamesOfAnotherFormDoNotDecode)
{
    CleanSystemSnapshot held = snapshotOf(Source::diagnosticPipeline, "/var/lib/systemd/coredump");
    held.eligibleRecords[0].path = std::string("core.\xff\xfe.zst");
    held.heldOpenPaths = {held.eligibleRecords[0].relativePath()};
    const auto frame = encode(Response {1, Source::diagnosticPipeline, held, std::nullopt, std::nullopt});
    ASSERT_TRUE(frame);
    const std::string payload = frame->substr(frame->find('\n') + 1);
    // Each of the two invalid bytes, ff and fe, is shown as one U+FFFD. That text cannot be turned
    // back into the name, hence the bytes sent beside it.
    const std::string shown = "core.\uFFFD\uFFFD.zst";
    const std::string sent = R"("heldOpenPaths":[{"relativePath":")" + shown + R"(","relativePathBytes":"Y29yZS7//i56c3Q="}])";
    ASSERT_NE(payload.find(sent), std::string::npos) << payload;
    const std::string forms[] = {
        R"("heldOpenPaths":[{"relativePath":"core.zst","relativePathBytes":"Y29yZS56c3Q="}])", // bytes that are UTF-8
        R"("heldOpenPaths":[{"relativePath":"core.zst"}])", // an object without bytes
        R"("heldOpenPaths":[{"relativePath":"other.\ufffd\ufffd.zst","relativePathBytes":"Y29yZS7//i56c3Q="}])",
        R"("heldOpenPaths":[{"relativePath":"core.\ufffd\ufffd.zst","relativePathBytes":"not base64"}])",
        R"("heldOpenPaths":[7])",
    };
    for (const std::string &form : forms) {
        // Only the held-open list is replaced, and the header is computed again for the new size;
        // otherwise the length check would refuse the frame before the form was looked at. The
        // assertion above guarantees that find succeeds.
        std::string changed = payload;
        changed.replace(changed.find(sent), sent.size(), form);
        EXPECT_FALSE(decodeResponse(header(changed.size()) + changed)) << form;
    }
}

TEST(CleanSystemWire, EncoderBoundsThePayload)
{
    // 67,108,736 bytes fit with an eight-digit length; one byte more does not.
    const std::size_t fixedPart = std::string(R"({"error":"","version":1})").size();
    Response response {1, std::nullopt, std::nullopt, std::nullopt, std::string(maximumPayloadBytes - fixedPart, 'x')};
    const auto largest = encode(response);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->substr(0, 25), header(maximumPayloadBytes));
    // The frame bound sets aside 128 bytes for the header, of which 25 are used here: 16 for the
    // marker, 8 digits and the newline.
    EXPECT_EQ(largest->size(), maximumFrameBytes - 128 + 25);
    response.error->push_back('x');
    const auto over = encode(response);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), CleanSystemError::refused("Administrator protocol payload exceeds its bounded size."));
}

TEST(CleanSystemWire, ValidateAdmitsOnlyFixedReviewedRemovals)
{
    const std::string fixedSentence = "Removal request is not a fixed supported system source.";
    // One record above the limit; the 200,000 case below shows that the limit itself is still
    // admitted.
    CleanSystemSnapshot tooMany = snapshotOf(Source::systemLogs, "/var/log", 200'001);
    struct Case {
        const char *name;
        Request request;
        std::optional<std::string> sentence;
    };
    // A row without a sentence must be accepted. The manifest's root is compared as exact text, so
    // even a trailing slash is refused, as is a fixture path that merely ends in var/log. An
    // inspection must come without a manifest, and a removal must have one that names the same
    // source as the request.
    const Case cases[] = {
        {"inspect", {1, 1000, Operation::inspect, Source::unifiedLogs, std::nullopt}, std::nullopt},
        {"version 2", {2, 1000, Operation::inspect, Source::systemLogs, std::nullopt},
            "Invalid administrator request context."},
        {"uid 0", {1, 0, Operation::inspect, Source::systemLogs, std::nullopt},
            "Invalid administrator request context."},
        {"inspect with manifest",
            {1, 1000, Operation::inspect, Source::systemLogs, snapshotOf(Source::systemLogs, "/var/log")},
            "Inspection must not carry a removal manifest."},
        {"remove logs", removal(Source::systemLogs, snapshotOf(Source::systemLogs, "/var/log")), std::nullopt},
        {"remove journal", removal(Source::unifiedLogs, snapshotOf(Source::unifiedLogs, "/var/log/journal")),
            std::nullopt},
        {"remove without manifest", removal(Source::systemLogs, std::nullopt), fixedSentence},
        {"other source", removal(Source::systemLogs, snapshotOf(Source::unifiedLogs, "/var/log")), fixedSentence},
        {"other root text", removal(Source::systemLogs, snapshotOf(Source::systemLogs, "/var/log/")), fixedSentence},
        {"fixture root", removal(Source::systemLogs, snapshotOf(Source::systemLogs, "/tmp/f/var/log")), fixedSentence},
        {"200,000 records", removal(Source::systemLogs, snapshotOf(Source::systemLogs, "/var/log", 200'000)),
            std::nullopt},
        {"200,001 records", removal(Source::systemLogs, tooMany), fixedSentence},
    };
    for (const Case &c : cases) {
        const auto result = validate(c.request);
        if (!c.sentence) {
            EXPECT_TRUE(result) << c.name;
            // Leaves before the error is read, since an accepted request has none.
            continue;
        }
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), CleanSystemError::refused(*c.sentence)) << c.name;
    }
}

} // namespace
} // namespace quarnvel
