/*
 * Drives CSurfaceManager with GateLoader pictures of kPic bytes each. get hands out shared
 * surfaces and counts their users, and release moves an unused picture into a byte-limited cache
 * or forgets it. get with true only queues a preload for the loader thread. Closing the gate pins
 * that thread inside a decode, so tests can check that a concurrent get waits and shares, that
 * cancel drops the result and that stopLoader keeps the queue. A seeded random run mixes both
 * threads and then checks that the bytes still counted match the cache.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/CDynamicVariables.h"
#include "graphics/image/CJpg.h"
#include "graphics/image/CPng.h"
#include "graphics/image/CSurfaceManager.h"
#include "graphics/image/ImageFixtures.h"
#include "graphics/image/LoaderDoubles.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

using test::GateLoader;
using Ptr = CSurfaceManager::SurfacePtr;
// Each .gate picture is 4 x 4 at four bytes a pixel, so it adds 64 to totalBytes.
constexpr int kPic = GateLoader::kBytes;

class SurfaceManagerTest : public ::testing::Test {
  protected:
    SurfaceManagerTest() {
        // Each file holds its own first letter, which GateLoader writes to the first pixel, so a
        // caller can tell which picture it got.
        for (const char* name : {"a.gate", "b.gate", "c.gate", "d.gate", "e.gate"})
            folder.write(name, std::string(1, name[0]));
        // Exactly "fail" makes GateLoader refuse the decode.
        folder.write("fail.gate", std::string("fail"));
        loaders->addLoader(gate);
    }
    std::unique_ptr<CSurfaceManager> make(int limit) {
        // limit is the cache limit in bytes, compared in the tests against multiples of kPic.
        return std::make_unique<CSurfaceManager>(std::make_shared<test::MemoryRenderer>(),
                                                 loaders, limit);
    }
    // Polls until the loader thread has emptied the queue (it takes no fixed time).
    static void waitQueueEmpty(const CSurfaceManager& m) {
        // 5000 polls of 1 ms give the thread about five seconds before the assertion fails.
        for (int i = 0; i < 5000 && m.hasQueued(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(m.hasQueued());
    }

    test::TempGameFolder folder;
    std::shared_ptr<GateLoader> gate = std::make_shared<GateLoader>();
    // Every manager shares this CImageLoaders, so loaders a test body adds before make are the
    // ones used.
    std::shared_ptr<CImageLoaders> loaders =
        std::make_shared<CImageLoaders>(std::make_shared<CKadrellPackFileFactory>());
};

TEST_F(SurfaceManagerTest, TwoUsersShareOneSurfaceThenCachedOrForgotten) {
    const struct {
        int limit;
        bool cached;
    } cases[] = {{0, false}, {4096, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        CDynamicVariables::instance().setInt("ini.SurfaceCacheSize", c.limit);
        // With no limit argument the manager takes the limit from ini.SurfaceCacheSize; the
        // setting is put back to 0 after the loop.
        CSurfaceManager m(std::make_shared<test::MemoryRenderer>(), loaders);
        EXPECT_EQ(m.cacheLimit(), c.limit);
        const int before = gate->decodes;
        const Ptr first = m.get("a.gate");
        const Ptr second = m.get("a.gate");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, second);
        EXPECT_EQ(m.getUseCount(first), 2);
        EXPECT_EQ(gate->decodes, before + 1);
        m.release(first);
        EXPECT_EQ(m.getUseCount(first), 1);
        EXPECT_EQ(m.inUse().count("a.gate"), 1u);
        m.release(second);
        EXPECT_EQ(m.getUseCount(first), 0);
        EXPECT_TRUE(m.inUse().empty());
        // At limit 4096 the released 64-byte picture fits and is cached; at limit 0 it is
        // forgotten and totalBytes falls to 0.
        EXPECT_EQ(m.cache().count("a.gate"), c.cached ? 1u : 0u);
        EXPECT_EQ(m.totalBytes(), c.cached ? kPic : 0);
        // Asked again: the cached picture comes back without decoding.
        const Ptr again = m.get("a.gate");
        EXPECT_EQ(again == first, c.cached);
        EXPECT_EQ(gate->decodes, before + (c.cached ? 1 : 2));
        EXPECT_EQ(m.getUseCount(again), 1);
        // Taking a cached picture back moves it out of the cache.
        EXPECT_TRUE(m.cache().empty());
    }
    CDynamicVariables::instance().setInt("ini.SurfaceCacheSize", 0);
}

TEST_F(SurfaceManagerTest, OverTheLimitReleasesForgetAndGetEvictsOldestFirst) {
    // The limit is 128 bytes, room for two pictures.
    auto m = make(2 * kPic);
    Ptr a = m->get("a.gate"), b = m->get("b.gate"), c = m->get("c.gate");
    m->release(a); // total 3 pictures > limit: forgotten at once
    EXPECT_TRUE(m->cache().empty());
    m->release(c);
    m->release(b);
    EXPECT_EQ(m->cache().size(), 2u);
    EXPECT_EQ(m->totalBytes(), 2 * kPic);
    Ptr d = m->get("d.gate"); // within the limit before loading: nothing evicted
    EXPECT_EQ(m->cache().size(), 2u);
    Ptr e = m->get("e.gate"); // over it: c, released first, goes
    EXPECT_EQ(m->cache().count("c.gate"), 0u);
    EXPECT_EQ(m->cache().count("b.gate"), 1u);
    // a was forgotten and c evicted, leaving b cached plus d and e in use: 3 x 64 = 192.
    EXPECT_EQ(m->totalBytes(), 3 * kPic);
}

TEST_F(SurfaceManagerTest, StrangersAndExtraReleasesAreIgnored) {
    auto m = make(4096);
    Ptr a = m->get("a.gate");
    auto stranger = std::make_shared<CSurface>();
    m->release(stranger);
    m->release(Ptr());
    EXPECT_EQ(m->getUseCount(stranger), 0);
    m->release(a);
    m->release(a); // already cached
    EXPECT_EQ(m->cache().size(), 1u);
    // The second release of a leaves one cached copy and 64 bytes, not two.
    EXPECT_EQ(m->totalBytes(), kPic);
}

TEST_F(SurfaceManagerTest, MissingOrUndecodableFilesGiveNone) {
    // The 17 bytes are the PNG signature followed by text, so the file is found but its decode
    // fails.
    folder.write("broken.png", std::string("\x89PNG\r\n\x1a\n garbage", 17));
    loaders->addLoader(std::make_shared<CPng>());
    auto m = make(4096);
    for (const char* name : {"missing.gate", "fail.gate", "broken.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(m->get(name), nullptr);
    }
    EXPECT_TRUE(m->inUse().empty());
    EXPECT_EQ(m->totalBytes(), 0);
}

TEST_F(SurfaceManagerTest, JpegNamedPngComesThroughTheRealLoaders) {
    const uint8_t rgb[3] = {1, 2, 3};
    folder.write("bg/night.PNG", test::makeJpeg(32, 16, 3, rgb));
    loaders->addLoader(std::make_shared<CPng>());
    loaders->addLoader(std::make_shared<CJpg>());
    auto m = make(0);
    const Ptr s = m->get("bg/night.PNG");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getFormat(), ISurface::kFormatBGRX);
    // A JPEG under an upper-case .PNG name must still decode, as BGRX: 32 x 16 x 4 = 2048 bytes.
    EXPECT_EQ(m->totalBytes(), 32 * 16 * 4);
}

// Decoded pictures stay within a budget: cached ones give way to a new picture, and one that
// does not fit beside the pictures in use fails like a damaged file, preloaded or not.
TEST_F(SurfaceManagerTest, PicturesStayWithinTheBudget) {
    auto m = make(4096);
    m->setBudget(3 * kPic);
    Ptr a = m->get("a.gate"), b = m->get("b.gate"), c = m->get("c.gate");
    ASSERT_NE(c, nullptr);
    // The budget is 192 bytes, all taken by a, b and c in use, so d does not fit.
    EXPECT_EQ(m->get("d.gate"), nullptr);
    EXPECT_EQ(m->totalBytes(), 3 * kPic);
    m->release(c);
    EXPECT_EQ(m->cache().size(), 1u);
    Ptr d = m->get("d.gate"); // the cached c makes room
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(m->cache().empty());
    EXPECT_EQ(m->totalBytes(), 3 * kPic);

    m->startLoader();
    // With a, b and d in use the budget is full, so the preload fails in the loader thread and
    // leaves nothing in use.
    EXPECT_EQ(m->get("e.gate", true), nullptr);
    waitQueueEmpty(*m);
    EXPECT_EQ(m->inUse().count("e.gate"), 0u);
    m->release(d);
    m->release(a);
    // d and a now sit in the cache, which gives way, so the same preload succeeds.
    EXPECT_EQ(m->get("e.gate", true), nullptr);
    waitQueueEmpty(*m);
    EXPECT_EQ(m->inUse().count("e.gate"), 1u);
    EXPECT_LE(m->totalBytes(), 3 * kPic);
}

TEST_F(SurfaceManagerTest, DropCachedAndClearCache) {
    auto m = make(4096);
    Ptr a = m->get("a.gate"), b = m->get("b.gate"), c = m->get("c.gate");
    m->release(a);
    m->release(b);
    m->dropCached("c.gate"); // in use, not cached: untouched
    m->dropCached("a.gate");
    EXPECT_EQ(m->cache().size(), 1u);
    // The pointer overload finds b in the cache just as the name does.
    m->dropCached(b);
    EXPECT_TRUE(m->cache().empty());
    EXPECT_EQ(m->totalBytes(), kPic);
    m->release(c);
    m->clearCache();
    EXPECT_EQ(m->totalBytes(), 0);
    // The release order forgot them too: a later eviction finds nothing stale.
    m->setCacheLimit(0);
    EXPECT_NE(m->get("d.gate"), nullptr);
}

TEST_F(SurfaceManagerTest, PreloadIsHeldUntilCancelled) {
    auto m = make(4096);
    EXPECT_EQ(m->get("a.gate", true), nullptr);
    EXPECT_TRUE(m->isQueued("a.gate"));
    EXPECT_EQ(m->get("a.gate", true), nullptr); // still queued: not queued twice
    m->startLoader();
    waitQueueEmpty(*m);
    // A finished preload stays in inUse with one use of its own until it is taken or cancelled.
    const Ptr preloaded = m->inUse().at("a.gate");
    EXPECT_EQ(m->getUseCount(preloaded), 1);
    EXPECT_EQ(gate->decodes, 1);
    const Ptr taken = m->get("a.gate");
    EXPECT_EQ(taken, preloaded);
    EXPECT_EQ(m->getUseCount(taken), 2);
    // cancel on a finished preload returns the preload's reference and leaves the caller's.
    m->cancel("a.gate");
    EXPECT_EQ(m->getUseCount(taken), 1);
    m->release(taken);
    EXPECT_EQ(m->cache().count("a.gate"), 1u);
    m->stopLoader();
}

TEST_F(SurfaceManagerTest, GetOfAPictureBeingPreloadedWaitsAndShares) {
    auto m = make(0);
    gate->close();
    m->get("a.gate", true);
    m->startLoader();
    gate->waitEntered(1); // the thread is inside the decode now
    Ptr got;
    std::thread frame([&] { got = m->get("a.gate"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it reach the wait
    gate->open();
    frame.join();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->getWidth(), 4);
    // The two users are the preload's reference and the frame's get; decodes stays 1 because the
    // get waited instead of decoding again.
    EXPECT_EQ(m->getUseCount(got), 2);
    EXPECT_EQ(gate->decodes, 1);
    m->stopLoader();
}

TEST_F(SurfaceManagerTest, QueuedButNoThreadRunningDecodesAtOnce) {
    auto m = make(0);
    m->get("a.gate", true);
    m->get("b.gate", true);
    const Ptr a = m->get("a.gate"); // head of the queue, but nobody decodes it
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(m->isQueued("a.gate"));
    EXPECT_TRUE(m->isQueued("b.gate"));
    EXPECT_EQ(m->getUseCount(a), 1);
    // clearQueue drops b, so the loader started next finds nothing, and decodes stays at the one
    // direct decode of a.
    m->clearQueue();
    m->startLoader();
    m->stopLoader();
    EXPECT_EQ(gate->decodes, 1);
}

TEST_F(SurfaceManagerTest, CancelDuringTheDecodeDropsTheResult) {
    auto m = make(4096);
    gate->close();
    m->get("a.gate", true);
    m->startLoader();
    gate->waitEntered(1);
    m->cancel("a.gate");
    // The name leaves the queue while the thread is still mid-decode; that decode still finishes,
    // but its result is not kept.
    EXPECT_FALSE(m->isQueued("a.gate"));
    gate->open();
    m->stopLoader(); // joins after the thread finished that decode
    EXPECT_EQ(gate->decodes, 1);
    EXPECT_TRUE(m->inUse().empty());
    EXPECT_EQ(m->totalBytes(), 0);
}

TEST_F(SurfaceManagerTest, FailedPreloadIsDroppedAndAGetTriesAgain) {
    auto m = make(0);
    m->startLoader();
    m->get("fail.gate", true);
    waitQueueEmpty(*m);
    EXPECT_TRUE(m->inUse().empty());
    // The failed preload left no entry behind, so this get reads the file again and decodes the
    // new content.
    folder.write("fail.gate", std::string("fixed"));
    EXPECT_NE(m->get("fail.gate"), nullptr);
    m->stopLoader();
}

TEST_F(SurfaceManagerTest, StopLoaderLeavesTheQueueForTheNextStart) {
    auto m = make(0);
    m->startLoader();
    m->stopLoader();
    m->get("a.gate", true);
    EXPECT_TRUE(m->isQueued("a.gate"));
    m->startLoader(); // wakes the thread for what is waiting
    waitQueueEmpty(*m);
    EXPECT_EQ(m->inUse().count("a.gate"), 1u);
    // The destructor stops the thread itself.
}

// Both threads at work on a few names; run under ThreadSanitizer this checks the locking.
TEST_F(SurfaceManagerTest, FrameAndLoaderThreadsTogether) {
    auto m = make(3 * kPic);
    m->startLoader();
    const std::vector<std::string> names = {"a.gate", "b.gate", "c.gate", "d.gate", "e.gate"};
    // The fixed seed 7 makes the run of operations repeatable.
    std::mt19937 random(7);
    std::vector<Ptr> held;
    for (int i = 0; i < 2000; ++i) {
        const std::string& name = names[random() % names.size()];
        // Preload, get-and-hold, release-latest and the rest are equally likely, and only one in
        // eight of the rest calls evict.
        switch (random() % 4) {
        case 0:
            m->get(name, true);
            break;
        case 1: {
            Ptr s = m->get(name);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(s->getWidth(), 4); // never a picture still being decoded
            // The first byte must be the letter the file holds, so no picture is ever handed out
            // under another name.
            ASSERT_EQ(s->getRow(0)[0], static_cast<uint8_t>(name[0]));
            held.push_back(s);
            break;
        }
        case 2:
            if (!held.empty()) {
                m->release(held.back());
                held.pop_back();
            }
            break;
        default:
            if (random() % 8 == 0)
                m->evict();
            break;
        }
    }
    // The thread is stopped first so no preload can finish while the queue and held references are
    // being cleared.
    m->stopLoader();
    m->clearQueue();
    for (const Ptr& s : held)
        m->release(s);
    for (const auto& [name, s] : m->inUse()) // the preloads' references
        while (m->getUseCount(s) > 0)
            m->release(s);
    EXPECT_TRUE(m->inUse().empty());
    // Everything left is cached at 64 bytes each, so the total must be the cache size times kPic.
    EXPECT_EQ(m->totalBytes(), static_cast<int64_t>(m->cache().size()) * kPic);
}

} // namespace
} // namespace kadrell
