/*
 * Checks how one MessageBatch takes over another's messages and how its byte buffer is given away
 * and handed back. Messages are short texts, and Visited walks the framed bytes and turns each
 * message back into a string, so the tests compare contents and order without spelling out the
 * framing.
 */
#include "engine/net/net_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

std::vector<std::string> Visited(std::span<const std::uint8_t> packet) {
    std::vector<std::string> seen;
    const bool framed = ForEachMessage(packet, [&](std::span<const std::uint8_t> message) {
        seen.emplace_back(message.begin(), message.end());
        return true;
    });
    EXPECT_TRUE(framed);
    return seen;
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(MessageBatchTest, SpliceAppendsTheOtherBatchsMessagesInOrderAndEmptiesIt) {
    MessageBatch batch;
    MessageBatch calls;
    batch.Append(Bytes("spawn"));
    calls.Append(Bytes("call one"));
    calls.Append(Bytes("call two"));
    batch.Splice(calls);
    EXPECT_TRUE(calls.Empty());
    EXPECT_TRUE(calls.Bytes().empty());
    EXPECT_EQ(batch.Count(), 3u);
    EXPECT_EQ(Visited(batch.Bytes()), (std::vector<std::string>{"spawn", "call one", "call two"}));
    // An emptied batch is written again from the start.
    calls.Append(Bytes("later"));
    EXPECT_EQ(Visited(calls.Bytes()), (std::vector<std::string>{"later"}));
}

// Take leaves the batch without storage, and Adopt then gives it a buffer to reuse for its bytes,
// not for its old contents.
TEST(MessageBatchTest, AdoptedStorageStartsEmptyAndOnlyWhenTheBatchHasNone) {
    MessageBatch batch;
    batch.Append(Bytes("first"));
    std::vector<std::uint8_t> sent = batch.Take();
    EXPECT_FALSE(batch.HasStorage());
    const std::uint8_t* storage = sent.data();
    batch.Adopt(std::move(sent));  // still holds "first": dropped
    ASSERT_TRUE(batch.HasStorage());
    EXPECT_TRUE(batch.Bytes().empty());
    batch.Append(Bytes("second"));
    // An equal address shows that the new message went into the adopted vector itself, not into a
    // fresh allocation.
    EXPECT_EQ(batch.Bytes().data(), storage);
    EXPECT_EQ(Visited(batch.Bytes()), (std::vector<std::string>{"second"}));
    // A batch with messages keeps them and its own buffer.
    batch.Adopt(std::vector<std::uint8_t>(64, 0xff));
    EXPECT_EQ(Visited(batch.Bytes()), (std::vector<std::string>{"second"}));
}

}  // namespace
}  // namespace engine
