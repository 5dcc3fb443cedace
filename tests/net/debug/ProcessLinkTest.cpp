/*
 * Drives the game side of the process link against a debugger side created in the same process.
 * Without a debugger, Send and Poll both report true. With one, messages leave one at a time, each
 * only after the previous one is answered, and replies come back through OnReply. Other cases
 * check cutting to the view size, a cap on queued bytes, and a restarted debugger starting empty.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "net/debug/CProcessCommunication.h"

namespace kadrell {
namespace {

// Names of this test process alone, so parallel runs do not meet.
std::string linkName(const char* what) { return "KadrellTest_" + std::to_string(::getpid()) + "_" + what; }

// Keeps each reply that OnReply delivers, in arrival order, so a test can compare them after Poll.
class RecordingLink : public CProcessCommunication {
public:
    using CProcessCommunication::CProcessCommunication;
    std::vector<std::string> replies;

protected:
    void OnReply(const char* data, std::size_t length) override { replies.emplace_back(data, length); }
};

TEST(ProcessLink, WithoutADebuggerItIsInactiveAndSaysSo) {
    CProcessCommunication link(linkName("none"));
    EXPECT_FALSE(link.active());
    EXPECT_TRUE(link.Send("x", 2));
    EXPECT_TRUE(link.Poll());
}

TEST(ProcessLink, MessagesGoOneAtATimeEachAfterTheAnswer) {
    const std::string name = linkName("order");
    CDebuggerLink debugger(name);
    ASSERT_TRUE(debugger.ready()) << debugger.error();
    RecordingLink game(name);
    ASSERT_TRUE(game.active());

    // With a debugger present, Send returns false; 'two' and 'three' queue behind 'one', which
    // still awaits its answer, so 2 are pending.
    EXPECT_FALSE(game.Send("one", 4));
    EXPECT_FALSE(game.Send("two", 4));
    EXPECT_FALSE(game.Send("three", 6));
    EXPECT_TRUE(game.waitingForReply());
    EXPECT_EQ(game.pendingMessages(), 2u);

    std::string message;
    ASSERT_TRUE(debugger.receive(message, 1000));
    EXPECT_EQ(message, std::string("one", 4));
    game.Poll(); // no answer yet: nothing more is sent
    EXPECT_FALSE(debugger.receive(message, 10));

    // The next Poll passes this reply to OnReply and also sends the queued 'two'.
    debugger.reply("ok");
    game.Poll();
    EXPECT_EQ(game.replies, std::vector<std::string>{"ok"});
    ASSERT_TRUE(debugger.receive(message, 1000));
    EXPECT_EQ(message, std::string("two", 4));
    debugger.reply();
    game.Poll();
    ASSERT_TRUE(debugger.receive(message, 1000));
    EXPECT_EQ(message, std::string("three", 6));
    debugger.reply();
    game.Poll();
    EXPECT_FALSE(game.waitingForReply());
    EXPECT_EQ(game.pendingMessages(), 0u);
}

TEST(ProcessLink, AMessageLongerThanTheViewIsCutAndStaysTerminated) {
    const std::string name = linkName("cut");
    // With a 64-byte view, the 101-byte message arrives as 60 bytes (59 'a' and a zero byte), so
    // the cut text stays terminated.
    CDebuggerLink debugger(name, 64);
    ASSERT_TRUE(debugger.ready()) << debugger.error();
    CProcessCommunication game(name);
    std::string text(100, 'a');
    text.push_back('\0');
    game.Send(text.data(), text.size());
    std::string message;
    ASSERT_TRUE(debugger.receive(message, 1000));
    EXPECT_EQ(message, std::string(59, 'a') + '\0');
}

TEST(ProcessLink, ADebuggerThatStopsAnsweringCannotMakeTheGameHoardMemory) {
    const std::string name = linkName("hoard");
    CDebuggerLink debugger(name);
    CProcessCommunication game(name);
    const std::string line(1024 * 1024, 'x');
    // 40 MiB go out while nothing is received; the queue must stay within kMaxPendingBytes yet
    // still hold at least 8 messages.
    for (int i = 0; i < 40; ++i) game.Send(line.data(), line.size());
    EXPECT_LE(game.pendingMessages() * line.size(), CProcessCommunication::kMaxPendingBytes);
    EXPECT_GE(game.pendingMessages(), 8u);
}

TEST(ProcessLink, ADebuggerStartedAgainReplacesTheOldObjects) {
    const std::string name = linkName("again");
    auto first = std::make_unique<CDebuggerLink>(name);
    {
        CProcessCommunication game(name);
        game.Send("left", 5); // never answered: the server semaphore keeps a count
    }
    // The second debugger is created only after the first is gone; its 10 ms receive timing out
    // shows the unanswered message did not carry over.
    first.reset();
    CDebuggerLink second(name);
    ASSERT_TRUE(second.ready());
    std::string message;
    EXPECT_FALSE(second.receive(message, 10));
}

} // namespace
} // namespace kadrell
