/*
 * Tests the ordering of layer child names and the double-buffered layer tree built from CLayerSet
 * nodes. The first tests check layerNameLess and isNumericLayerName. Names that are an optional
 * minus followed by digits compare by value and come before all other names, which compare by
 * their unsigned bytes. The relation is also shown to be a strict weak ordering, so it can key a
 * std::map. The tree tests go through the LayerTree fixture, whose CProbe leaves append to one
 * shared log, so a render or update pass reads back as a list of names. They check that setLayer
 * stages changes in back children maps and back pages that only flip() shows, and how matrices and
 * alpha pass down through the tree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/tree/CLayerSet.h"
#include "graphics/tree/LayerNameOrder.h"

namespace kadrell {
namespace {

// ---- children order ----

TEST(LayerNameOrder, PairsCompareByValueOrBytes) {
    // One comparison: less is the expected result of layerNameLess(p, q).
    struct Case {
        const char* p;
        const char* q;
        bool less;
    };
    // Worked cases: "9" < "10" by value, not by bytes. "10" < "a" because numeric names come
    // first. "" < "1" because the empty name counts as numeric with the value 0, as the next test
    // shows.
    const Case cases[] = {
        {"9", "10", true},
        {"10", "9", false},
        {"-5", "0", true},
        {"-10", "-5", true},
        {"-5", "-10", false},
        {"10", "a", true},
        {"a", "10", false},
        {"a", "ab", true},
        {"ab", "b", true},
        {"", "1", true},
        {"-1", "", true},
        {"1", "1a", true},
        {"-", "1", true},
        {"z", "\xff", true}, // bytes compare unsigned
        // Longer than any machine integer: still compared by value.
        {"9999999999999999999", "99999999999999999999", true},
        {"-99999999999999999999", "-1", true},
        {"00012", "9", false},
        // Numeric names come before all others, also where the bytes would say otherwise.
        {"2", "1a", true},
        {"1a", "2", false},
        {"9", "10a", true},
        {"0", "+1", true},
        {"5", "-a", true},
        {"-5", "a", true},
        {"", "a", true},
        {"-a", "-5", false},
    };
    for (const Case& c : cases) {
        // The message quotes both names so a failing pair can be read even when one of them is
        // empty.
        EXPECT_EQ(layerNameLess(c.p, c.q), c.less) << '"' << c.p << "\" < \"" << c.q << '"';
    }
}

TEST(LayerNameOrder, EqualValuesAreOneKey) {
    // Leading zeros, "-0", the empty name and a lone "-" all have the value 0 or 7, so neither
    // name of a pair precedes the other and a map keeps only one of them.
    for (auto [p, q] : {std::pair{"7", "007"}, {"", "0"}, {"-0", "0"}, {"-", "00"}}) {
        EXPECT_FALSE(layerNameLess(p, q)) << p << " " << q;
        EXPECT_FALSE(layerNameLess(q, p)) << p << " " << q;
    }
    // The empty name and a single leading minus are accepted; an inner minus, a doubled minus and
    // a decimal point are not.
    EXPECT_TRUE(isNumericLayerName(""));
    EXPECT_TRUE(isNumericLayerName("-12"));
    EXPECT_FALSE(isNumericLayerName("1-2"));
    EXPECT_FALSE(isNumericLayerName("--1"));
    EXPECT_FALSE(isNumericLayerName("1.5"));
}

TEST(LayerNameOrder, MapOrdersChildren) {
    // With LayerNameLess as comparator, iteration gives the numeric names in ascending value, then
    // the others in byte order.
    std::map<std::string, int, LayerNameLess> m;
    for (const char* n : {"a", "10", "b", "9", "-5", "ab", "0", "2", "-10"})
        m[n] = 0;
    std::vector<std::string> order;
    for (const auto& [name, v] : m)
        order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"-10", "-5", "0", "2", "9", "10", "a", "ab", "b"}));
}

// std::map needs a strict weak ordering: irreflexive, transitive, and names that neither
// precedes form classes (transitive incomparability). Checked over random mixed names.
TEST(LayerNameOrder, IsAStrictWeakOrdering) {
    // A fixed seed makes the random names, and so any failure, reproducible.
    std::mt19937 random(20261213);
    const std::string alphabet = "0129-a+\xff";
    // Hand-picked edge cases: empty, lone minus, several spellings of zero, and names that are
    // numeric only in part.
    std::vector<std::string> names = {"", "-", "0", "-0", "00", "10", "9", "1a", "2", "a"};
    // 70 names make the triple loop below run 70^3 = 343000 checks.
    while (names.size() < 70) {
        std::string name;
        // Lengths 0 to 3, so the empty name and other short names can repeat; duplicates must
        // simply compare as equivalent.
        const int length = static_cast<int>(random() % 4);
        for (int i = 0; i < length; ++i)
            name += alphabet[random() % alphabet.size()];
        names.push_back(name);
    }
    auto less = [](const std::string& p, const std::string& q) { return layerNameLess(p, q); };
    auto equivalent = [&](const std::string& p, const std::string& q) {
        return !less(p, q) && !less(q, p);
    };
    for (const auto& p : names) {
        // Irreflexive: no name precedes itself.
        EXPECT_FALSE(less(p, p)) << p;
        for (const auto& q : names) {
            if (less(p, q)) {
                // Asymmetric: if p precedes q, q must not precede p.
                EXPECT_FALSE(less(q, p)) << p << " " << q;
            }
            for (const auto& r : names) {
                if (less(p, q) && less(q, r)) {
                    // Transitive: p < q and q < r imply p < r.
                    EXPECT_TRUE(less(p, r)) << p << " " << q << " " << r;
                }
                if (equivalent(p, q) && equivalent(q, r)) {
                    // Equivalence is transitive, so names that neither precedes form consistent
                    // classes.
                    EXPECT_TRUE(equivalent(p, r)) << p << " " << q << " " << r;
                }
            }
        }
    }
    // Sorted, every numeric name comes first.
    std::sort(names.begin(), names.end(), less);
    // After sorting, numeric names form a prefix: from the first non-numeric name to the end, none
    // may be numeric.
    const auto firstOther = std::find_if(
        names.begin(), names.end(), [](const std::string& n) { return !isNumericLayerName(n); });
    EXPECT_TRUE(std::all_of(firstOther, names.end(),
                            [](const std::string& n) { return !isNumericLayerName(n); }));
}

// ---- tree ----

struct DrawCall {
    std::string name;
    // True when logged by draw() in the render pass, false when logged by processInput() in the
    // update pass.
    bool drawPass;
    float alpha;
    // Translation of the world matrix the node received, which lets tests read the composed
    // offsets.
    float tx, ty;
};

// Records both passes; its clones record into the same log.
class CProbe : public CDisplayObject {
  public:
    // The log is not owned; the fixture's vector outlives every probe it makes.
    CProbe(std::string name, std::vector<DrawCall>* log) : m_name(std::move(name)), m_log(log) {}
    // A clone logs into the same vector and copies display state only when copyState is set.
    std::shared_ptr<IDisplayObject> clone(bool copyState) const override {
        auto copy = std::make_shared<CProbe>(m_name, m_log);
        if (copyState) copy->copyDisplayState(*this);
        return copy;
    }
    void processInput(const CMatrix2D& w, float alpha, int) override {
        // The entry is written before the handler runs, so a handler that changes the tree still
        // leaves this visit in the log.
        m_log->push_back({m_name, false, alpha, w.tx, w.ty});
        if (onInput) onInput();
    }
    std::function<void()> onInput; // stands for a pointer handler run during the pass
    void draw(const CMatrix2D& w, float alpha, int) override {
        m_log->push_back({m_name, true, alpha, w.tx, w.ty});
    }

  private:
    std::string m_name;
    std::vector<DrawCall>* m_log;
};

// A node class of its own, to see that missing groups are made of the node's class.
class CTaggedSet : public CLayerSet {
  public:
    using CLayerSet::CLayerSet;
    // Without state this returns a new empty CTaggedSet on the same renderer, so a node made this
    // way keeps the derived class that the deep-insertion test checks for.
    std::shared_ptr<IDisplayObject> clone(bool copyState) const override {
        if (copyState) return CLayerSet::clone(true);
        return std::make_shared<CTaggedSet>(getRenderer());
    }
};

// The root is a CTaggedSet with a null renderer; none of these tests needs a renderer.
class LayerTree : public ::testing::Test {
  protected:
    // Wraps a CProbe as the object of a CLayerSet node, so the node's passes reach the probe.
    std::shared_ptr<CLayerSet> probe(const std::string& name) {
        return std::make_shared<CLayerSet>(
            nullptr, std::shared_ptr<IDisplayObject>(std::make_shared<CProbe>(name, &log)));
    }
    // Clears the log, runs one pass on the root with an identity matrix and alpha 1, checks every
    // entry came from that pass, and returns the visited names in call order.
    std::vector<std::string> drawn(bool drawPass = true) {
        log.clear();
        if (drawPass) {
            root->render(CMatrix2D{}, 1.0f);
        } else {
            root->update(CMatrix2D{}, 1.0f);
        }
        std::vector<std::string> names;
        for (const DrawCall& c : log) {
            EXPECT_EQ(c.drawPass, drawPass);
            names.push_back(c.name);
        }
        return names;
    }
    // Keys of a child map in map order, which is layer name order.
    static std::vector<std::string> names(const CLayerSet::ChildMap& m) {
        std::vector<std::string> out;
        for (const auto& [name, child] : m)
            out.push_back(name);
        return out;
    }
    // Inserts and shows.
    void show(const std::string& path, std::shared_ptr<CLayerSet> layer) {
        // setLayer only stages the change; flip makes it the shown tree.
        root->setLayer(path, std::move(layer));
        root->flip();
    }

    std::vector<DrawCall> log;
    std::shared_ptr<CLayerSet> root = std::make_shared<CTaggedSet>(nullptr);
};

using Names = std::vector<std::string>;

TEST_F(LayerTree, DeepInsertionCreatesGroupsOfTheNodeClass) {
    auto c = probe("c");
    // Inserting at a dotted path makes the missing groups "a" and "a.b" on the way.
    root->setLayer("a.b.c", c);
    for (const char* path : {"a", "a.b"}) {
        auto group = root->findLayer(path);
        ASSERT_NE(group, nullptr) << path;
        EXPECT_EQ(group->getKind(), CLayerSet::kGroup) << path;
        EXPECT_NE(std::dynamic_pointer_cast<CTaggedSet>(group), nullptr) << path;
    }
    EXPECT_EQ(root->findLayer("a.b.c"), c);
    EXPECT_EQ(root->findLayer("a.b")->findLayer("c"), c);
    // Lookups fail for a name missing from an existing group and for a path that continues below
    // an object node.
    EXPECT_EQ(root->findLayer("a.c"), nullptr);
    EXPECT_EQ(root->findLayer("a.b.c.d"), nullptr);
    // A second insertion under the same groups reuses them.
    auto a = root->findLayer("a");
    root->setLayer("a.b.d", probe("d"));
    EXPECT_EQ(root->findLayer("a"), a);
    // "d" lands in the existing group next to "c" instead of in a new one.
    EXPECT_EQ(names(root->findLayer("a.b")->backChildren()), (Names{"c", "d"}));
}

TEST_F(LayerTree, StructuralChangesShowAfterTheFlip) {
    show("bg", probe("bg"));
    ASSERT_EQ(drawn(), (Names{"bg"}));

    auto fg = probe("fg");
    // The new child is staged: findLayer already sees it, but the shown map and the render pass do
    // not.
    root->setLayer("fg", fg);
    EXPECT_EQ(root->findLayer("fg"), fg);
    EXPECT_EQ(names(root->foreChildren()), (Names{"bg"}));
    EXPECT_EQ(names(root->backChildren()), (Names{"bg", "fg"}));
    EXPECT_EQ(drawn(), (Names{"bg"}));
    root->flip();
    EXPECT_EQ(drawn(), (Names{"bg", "fg"}));
    // After the flip the fore and back maps are the same object, so nothing is staged any more.
    EXPECT_EQ(&root->foreChildren(), &root->backChildren());

    // Removal and replacement are staged the same way.
    root->setLayer("bg", nullptr);
    root->setLayer("fg", probe("fg2"));
    EXPECT_EQ(root->findLayer("bg"), nullptr);
    EXPECT_EQ(drawn(), (Names{"bg", "fg"}));
    root->flip();
    EXPECT_EQ(drawn(), (Names{"fg2"}));
}

TEST_F(LayerTree, FlipReachesStagedChangesInsideShownGroups) {
    show("ui.a", probe("a"));
    ASSERT_EQ(drawn(), (Names{"a"}));
    // The insertion is staged inside the shown group "ui" and not in the root.
    root->setLayer("ui.b", probe("b"));
    // The root's own map is unchanged; the group "ui" staged the change.
    EXPECT_EQ(&root->foreChildren(), &root->backChildren());
    EXPECT_EQ(drawn(), (Names{"a"}));
    root->flip();
    // The root's flip still reaches the staged change one level down.
    EXPECT_EQ(drawn(), (Names{"a", "b"}));
}

TEST_F(LayerTree, OldForeMapDoesNotKeepRemovedLayersAlive) {
    auto gone = probe("gone");
    std::weak_ptr<CLayerSet> watch = gone;
    show("gone", std::move(gone));
    root->setLayer("gone", nullptr);
    // The shown map keeps the removed layer alive until the flip.
    EXPECT_FALSE(watch.expired()); // still shown
    root->flip();
    // After the flip no map holds the layer, so it is destroyed.
    EXPECT_TRUE(watch.expired());
}

TEST_F(LayerTree, InsertingBelowANonGroupOrRemovingMissingPathsDoesNothing) {
    show("pic", probe("pic"));
    struct Case {
        const char* path;
        bool insert;
    };
    // Inserting below an object node, at any depth, and removing a path that does not exist must
    // each leave the tree unchanged.
    for (Case c : {Case{"pic.x", true}, Case{"pic.x.y", true}, Case{"pic.x", false},
                   Case{"none", false}, Case{"none.x", false}, Case{"none.x.y", false}}) {
        root->setLayer(c.path, c.insert ? probe("x") : nullptr);
        EXPECT_EQ(names(root->backChildren()), (Names{"pic"})) << c.path;
        // Nothing staged: the back map is still the shown one.
        EXPECT_EQ(&root->foreChildren(), &root->backChildren()) << c.path;
        EXPECT_EQ(root->findLayer(c.path), nullptr) << c.path;
    }
    // The failed insertions did not turn "pic" into a group.
    EXPECT_EQ(root->findLayer("pic")->getKind(), CLayerSet::kObject);
}

TEST_F(LayerTree, PassesWalkChildrenInNameOrder) {
    for (const char* n : {"a", "10", "9", "-1"})
        root->setLayer(n, probe(n));
    root->flip();
    // The render pass visits children in ascending name order ("-1", "9", "10", "a"); the update
    // pass visits them in reverse.
    EXPECT_EQ(drawn(true), (Names{"-1", "9", "10", "a"}));
    EXPECT_EQ(drawn(false), (Names{"a", "10", "9", "-1"}));
}

TEST_F(LayerTree, GroupsPassTheirMatrixAndAlphaDown) {
    show("g.h.p", probe("p"));
    auto g = root->findLayer("g");
    auto h = root->findLayer("g.h");
    // Worked numbers: tx = 10 from g + 3 from p = 13, ty = 4 from h, alpha = 0.5 * 0.5 = 0.25.
    // Both passes must compose them the same way.
    g->setLeft(10);
    g->setAlpha(0.5f);
    h->setTop(4);
    h->setAlpha(0.5f);
    root->findLayer("g.h.p")->setLeft(3);
    for (bool pass : {true, false}) {
        ASSERT_EQ(drawn(pass), (Names{"p"}));
        EXPECT_FLOAT_EQ(log[0].tx, 13);
        EXPECT_FLOAT_EQ(log[0].ty, 4);
        EXPECT_FLOAT_EQ(log[0].alpha, 0.25f);
    }
    // Hiding a group hides everything below it.
    h->setVisible(false);
    EXPECT_EQ(drawn(), Names{});
}

// Property changes through the node: shown at once and kept by the next flip, whether or not
// a back page exists, for every kind of node.
TEST_F(LayerTree, PropertiesThroughTheNodeReachBothPages) {
    auto picture = std::make_shared<CLayer>(nullptr, nullptr, nullptr);
    // One node of each kind: group, object and picture.
    const std::vector<std::pair<const char*, std::shared_ptr<CLayerSet>>> nodes = {
        {"group", std::make_shared<CLayerSet>(nullptr)},
        {"object", probe("o")},
        {"picture", std::make_shared<CLayerSet>(nullptr, std::shared_ptr<ILayer>(picture))},
    };
    for (const auto& [what, node] : nodes) {
        // Each node runs once without a back page and once with one, so a setter through the node
        // must reach both the shown page and the back page.
        for (bool staged : {false, true}) {
            SCOPED_TRACE(std::string(what) + (staged ? " with back page" : ""));
            if (staged) {
                // A separate page: a change on it alone is not shown.
                node->getOrCreateBackPage()->setTop(1);
                // The node reports the shown page, which still has top 0.
                ASSERT_EQ(node->getTop(), 0);
            }
            const float left = staged ? 20.0f : 10.0f;
            node->setLeft(left);
            // 370 degrees reads back as 10.
            node->setRotate(370);
            node->setVisible(false);
            node->addDirtyFlags(kDirtyColorKey);
            EXPECT_EQ(node->getLeft(), left);
            EXPECT_EQ(node->getBackPage()->getLeft(), left);
            EXPECT_EQ(node->getBackPage()->getRotate(), 10);
            EXPECT_TRUE(node->getBackPage()->getDirtyFlags() & kDirtyColorKey);
            node->flip();
            EXPECT_EQ(node->getLeft(), left);
            EXPECT_EQ(node->getRotate(), 10);
            EXPECT_FALSE(node->getVisible());
            EXPECT_TRUE(node->getDirtyFlags() & kDirtyColorKey);
            // Restores the shown state so that the next round can check top 0 again after staging
            // top 1.
            node->setVisible(true);
            node->setTop(0);
        }
    }
}

TEST_F(LayerTree, BackPagePropertiesWaitForTheFlipAndTheOldPageIsReleased) {
    show("p", probe("p"));
    auto node = root->findLayer("p");
    // With no back page yet, getBackPage returns the shown page.
    std::weak_ptr<IDisplayObject> oldFore = node->getBackPage();
    auto back = node->getOrCreateBackPage();
    // A second call returns the same back page instead of making another.
    EXPECT_EQ(node->getOrCreateBackPage(), back); // made once
    EXPECT_NE(back, oldFore.lock());
    back->setTop(7);
    // The node still reports the shown page until the flip.
    EXPECT_EQ(node->getTop(), 0);
    ASSERT_EQ(drawn(), (Names{"p"}));
    EXPECT_FLOAT_EQ(log[0].ty, 0);
    root->flip();
    EXPECT_EQ(node->getTop(), 7);
    ASSERT_EQ(drawn(), (Names{"p"}));
    EXPECT_FLOAT_EQ(log[0].ty, 7);
    back.reset();
    // Once the test drops its handle, nothing keeps the page that was shown before the flip alive.
    EXPECT_TRUE(oldFore.expired());
}

TEST_F(LayerTree, BackPageOfAGroupStillDrawsItsChildren) {
    show("g.p", probe("p"));
    auto g = root->findLayer("g");
    // The alpha is set only on g's back page, so it affects the child only after the flip.
    g->getOrCreateBackPage()->setAlpha(0.5f);
    ASSERT_EQ(drawn(), (Names{"p"}));
    EXPECT_FLOAT_EQ(log[0].alpha, 1.0f);
    root->flip();
    ASSERT_EQ(drawn(), (Names{"p"}));
    EXPECT_FLOAT_EQ(log[0].alpha, 0.5f);
}

TEST_F(LayerTree, PictureNodeBackPageIsACopyOfItsLayer) {
    auto picture = std::make_shared<CLayer>(nullptr, nullptr, nullptr);
    picture->setLeft(5);
    auto node = std::make_shared<CLayerSet>(nullptr, std::shared_ptr<ILayer>(picture));
    node->setDraggable(true);
    // For a picture node the back page is a separate CLayer made from the picture, carrying its
    // left offset and the draggable flag set through the node.
    auto back = std::dynamic_pointer_cast<CLayer>(node->getOrCreateBackPage());
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, picture);
    EXPECT_EQ(back->getLeft(), 5);
    EXPECT_TRUE(back->getDraggable());
    node->setClickableThreshold(9);
    // A setter through the node reaches both the picture and the back page.
    EXPECT_EQ(picture->getClickableThreshold(), 9);
    EXPECT_EQ(back->getClickableThreshold(), 9);
    // A change made only on the back page waits for the flip.
    back->setDraggable(false);
    EXPECT_TRUE(node->getDraggable());
    node->flip();
    EXPECT_FALSE(node->getDraggable());
    EXPECT_EQ(node->getClickableThreshold(), 9);
}

TEST_F(LayerTree, LayerOperationsOnNodesWithoutPictures) {
    auto group = std::make_shared<CLayerSet>(nullptr);
    auto object = probe("o");
    auto mask = std::make_shared<CSurface>();
    // Render, then clear handled flags, so the appearance bit starts cleared and its later setting
    // must come from setMaskSurface.
    group->clearHandledFlags();
    group->render(CMatrix2D{}, 1.0f);
    group->clearHandledFlags();
    ASSERT_EQ(group->getDirtyFlags() & kDirtyAppearance, 0);
    // A group accepts a mask and marks its appearance dirty.
    EXPECT_TRUE(group->setMaskSurface(mask));
    EXPECT_EQ(group->getMaskSurface(), mask);
    EXPECT_TRUE(group->getDirtyFlags() & kDirtyAppearance);

    // An object node has no picture: it refuses a mask, ignores draggable and threshold, and has
    // no surface.
    EXPECT_FALSE(object->setMaskSurface(mask));
    object->setDraggable(true);
    object->setClickableThreshold(3);
    EXPECT_EQ(object->getMaskSurface(), nullptr);
    EXPECT_FALSE(object->getDraggable());
    EXPECT_EQ(object->getClickableThreshold(), 0);
    EXPECT_EQ(object->getSurface(), nullptr);
}

TEST_F(LayerTree, HandlerMayRestructureAndFlipDuringTheInputPass) {
    auto top = std::make_shared<CProbe>("top", &log);
    show("z", std::make_shared<CLayerSet>(nullptr, std::shared_ptr<IDisplayObject>(top)));
    show("g.a", probe("a"));
    show("g.b", probe("b"));
    // The handler removes both top-level entries and flips while the update pass is still running.
    top->onInput = [&] {
        root->setLayer("g", nullptr);
        root->setLayer("z", nullptr);
        root->flip();
    };
    // The walk finishes over what was shown when it started.
    EXPECT_EQ(drawn(false), (Names{"top", "b", "a"}));
    top->onInput = nullptr;
    // The next pass sees the flipped, empty tree.
    EXPECT_EQ(drawn(), Names{});
}

TEST_F(LayerTree, CloneWithStateCopiesTheShownPageNotTheChildren) {
    show("g.p", probe("p"));
    auto g = root->findLayer("g");
    g->setLeft(8);
    g->getOrCreateBackPage()->setLeft(9);
    // clone(true) copies the shown page (left 8), not the back page (left 9), and no children.
    auto copy = std::dynamic_pointer_cast<CLayerSet>(g->clone(true));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getKind(), CLayerSet::kGroup);
    EXPECT_EQ(copy->getLeft(), 8);
    EXPECT_TRUE(copy->backChildren().empty());
    // The copy's page draws the copy's own (empty) children, not those of g.
    copy->setLayer("q", probe("q"));
    copy->flip();
    log.clear();
    copy->render(CMatrix2D{}, 1.0f);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].name, "q");
    // The copy's translation of 8 reaches its own child q.
    EXPECT_FLOAT_EQ(log[0].tx, 8);

    auto picture = std::make_shared<CLayer>(nullptr, nullptr, nullptr);
    picture->setTop(3);
    // A picture node clones into another picture node that copies the state but not the layer
    // itself: changing the copy's top leaves the original at 3.
    CLayerSet node(nullptr, std::shared_ptr<ILayer>(picture));
    auto pictureCopy = std::dynamic_pointer_cast<CLayerSet>(node.clone(true));
    ASSERT_NE(pictureCopy, nullptr);
    EXPECT_EQ(pictureCopy->getKind(), CLayerSet::kPicture);
    EXPECT_EQ(pictureCopy->getTop(), 3);
    pictureCopy->setTop(4);
    EXPECT_EQ(picture->getTop(), 3);
}

TEST_F(LayerTree, RenderBackDrawsTheStagedTree) {
    show("a", probe("a"));
    root->setLayer("g.b", probe("b"));
    root->findLayer("a")->getOrCreateBackPage()->setLeft(6);
    log.clear();
    // renderBack draws the staged tree: a with its back page's left 6, then b from the staged
    // group g.
    root->renderBack(CMatrix2D{}, 1.0f);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].name, "a");
    EXPECT_FLOAT_EQ(log[0].tx, 6);
    EXPECT_EQ(log[1].name, "b");
    // The shown page is untouched.
    ASSERT_EQ(drawn(), (Names{"a"}));
    // The shown tree still draws a at 0 and without b.
    EXPECT_FLOAT_EQ(log[0].tx, 0);
}

} // namespace
} // namespace kadrell
