// KeyFrame: constructors, owned palette copies, and the "keyframe" element.
#include <gtest/gtest.h>

#include "render/view/keyframe.h"
#include "render/palette/palette.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>

#include <memory>

namespace {

// Checks one value per group of axes, so it only suits key frames whose x, y and z agree; the
// tests compare members one by one where the axes differ. Comparison is exact, with no tolerance.
void expectView(const KeyFrame& k, double rot, double trans, double scale, double crop, int tp)
{
    for (double v : {k.xrot, k.yrot, k.zrot})
        EXPECT_EQ(v, rot);
    for (double v : {k.xtrans, k.ytrans, k.ztrans})
        EXPECT_EQ(v, trans);
    for (double v : {k.xscale, k.yscale, k.zscale})
        EXPECT_EQ(v, scale);
    // A crop of -1 stands for a box that is not set, and it has to be -1 in all six bounds.
    for (double v : {k.xmin, k.ymin, k.zmin, k.xmax, k.ymax, k.zmax})
        EXPECT_EQ(v, crop);
    EXPECT_EQ(k.timepoint, tp);
}

QDomElement parse(QDomDocument& doc, const char* xml)
{
    // gtest's ASSERT macros need a function returning void, so a parse error is only recorded here
    // and the test goes on with a null element. setContent replaces what doc held before, so one
    // document can serve several calls in turn.
    EXPECT_TRUE(doc.setContent(QByteArray(xml)));
    return doc.documentElement();
}

// A palette of 256 entries whose red table is filled with value.
PaletteCopy palette(const char* name, double value)
{
    // The raw pointer goes straight into the PaletteCopy that is returned; nothing else keeps hold
    // of the new Palette.
    auto* p = new Palette(QString::fromLatin1(name), 8);
    std::fill(p->red.begin(), p->red.end(), value);
    return PaletteCopy(p);
}

TEST(KeyFrame, ConstructorsStoreTheirValues)
{
    expectView(KeyFrame(), 0, 0, 1, -1, 0);
    EXPECT_EQ(KeyFrame().number, 0);

    // The short form takes rotation, translation, scale and then the number. Values differ within
    // each group, so two swapped axes would show up. Crop box and time point are not given and
    // must keep their defaults.
    const KeyFrame view(10, 20, 30, 1, 2, 3, 0.5, 0.25, 2, 7);
    EXPECT_EQ(view.xrot, 10);
    EXPECT_EQ(view.yrot, 20);
    EXPECT_EQ(view.zrot, 30);
    EXPECT_EQ(view.xtrans, 1);
    EXPECT_EQ(view.ytrans, 2);
    EXPECT_EQ(view.ztrans, 3);
    EXPECT_EQ(view.xscale, 0.5);
    EXPECT_EQ(view.yscale, 0.25);
    EXPECT_EQ(view.zscale, 2);
    EXPECT_EQ(view.number, 7);
    for (double v : {view.xmin, view.ymin, view.zmin, view.xmax, view.ymax, view.zmax})
        EXPECT_EQ(v, -1);
    EXPECT_EQ(view.timepoint, 0);

    // Crop bounds come per axis, lower then upper.
    const KeyFrame full(0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 3, 4, 5, 6, 8, 9);
    EXPECT_EQ(full.xmin, 1);
    EXPECT_EQ(full.xmax, 2);
    EXPECT_EQ(full.ymin, 3);
    EXPECT_EQ(full.ymax, 4);
    EXPECT_EQ(full.zmin, 5);
    EXPECT_EQ(full.zmax, 6);
    // The last two arguments are the time point, then the number: 8 and 9. The short form above
    // ends with the number alone.
    EXPECT_EQ(full.timepoint, 8);
    EXPECT_EQ(full.number, 9);
    EXPECT_TRUE(full.palettes.empty());
    EXPECT_TRUE(full.channels.empty());
}

TEST(KeyFrame, WritesSixteenAttributesInShortForm)
{
    QDomDocument doc;
    // The values try out the number format, six significant digits: 12.3456789 is rounded to
    // 12.3457, 100000 just fits and stays plain, and 1e7 needs eight digits and turns into 1e+07.
    KeyFrame k(2.5, -90, 12.3456789, 0, 0.1, 100000, 1, 3, 1e7, 0, 511, 2, 40, 0, 12, 3, 42);
    // Palettes are not part of the element; this one must add neither an attribute nor a child.
    k.palettes.push_back(palette("kept out", 1));
    const QDomElement e = k.toElement(doc);
    EXPECT_EQ(e.tagName(), "keyframe");
    // toElement only creates the element in doc; putting it into the tree is left to the caller.
    EXPECT_TRUE(e.parentNode().isNull());
    EXPECT_EQ(e.attributes().count(), 16);
    EXPECT_FALSE(e.hasAttribute("number"));
    EXPECT_TRUE(e.firstChild().isNull());
    // These are sixteen different names, so together with the count above they leave no room for a
    // further attribute. A missing one would read as an empty string and fail, since no text here
    // is empty.
    const struct { const char* name; const char* text; } attrs[] = {
        {"xrot", "2.5"}, {"yrot", "-90"}, {"zrot", "12.3457"}, {"xtrans", "0"}, {"ytrans", "0.1"},
        {"ztrans", "100000"}, {"xscale", "1"}, {"yscale", "3"}, {"zscale", "1e+07"}, {"xmin", "0"},
        {"xmax", "511"}, {"ymin", "2"}, {"ymax", "40"}, {"zmin", "0"}, {"zmax", "12"}, {"timepoint", "3"},
    };
    for (const auto& a : attrs)
        EXPECT_EQ(e.attribute(a.name), a.text) << a.name;
}

TEST(KeyFrame, ElementRoundTrip)
{
    QDomDocument doc;
    // A default key frame comes back as it was.
    const KeyFrame back(KeyFrame().toElement(doc));
    // The unset bounds are written out as -1 and must be read back as unset, not as a real box.
    expectView(back, 0, 0, 1, -1, 0);

    // Whole-number crop bounds and six significant digits survive.
    const KeyFrame k(-45.5, 370, 1.25, 10, -20, 0.5, 2, 0.5, 4, 3, 99, 0, 63, 7, 30, 11, 5);
    const KeyFrame r(k.toElement(doc));
    // Exact comparison works because each value here needs at most six significant digits;
    // 12.3456789 would come back as 12.3457.
    EXPECT_EQ(r.xrot, -45.5);
    EXPECT_EQ(r.yrot, 370);
    EXPECT_EQ(r.zrot, 1.25);
    EXPECT_EQ(r.xtrans, 10);
    EXPECT_EQ(r.ytrans, -20);
    EXPECT_EQ(r.ztrans, 0.5);
    EXPECT_EQ(r.xscale, 2);
    EXPECT_EQ(r.yscale, 0.5);
    EXPECT_EQ(r.zscale, 4);
    EXPECT_EQ(r.xmin, 3);
    EXPECT_EQ(r.xmax, 99);
    EXPECT_EQ(r.ymin, 0);
    EXPECT_EQ(r.ymax, 63);
    EXPECT_EQ(r.zmin, 7);
    EXPECT_EQ(r.zmax, 30);
    EXPECT_EQ(r.timepoint, 11);
    EXPECT_EQ(r.number, 0); // not stored
}

TEST(KeyFrame, ReadsMissingAndDamagedAttributes)
{
    QDomDocument doc;
    // Nothing given: view defaults; the crop box stays unset rather than
    // collapsing to voxel 0 on every axis.
    expectView(KeyFrame(parse(doc, "<keyframe/>")), 0, 0, 1, -1, 0);

    // The tag name is not checked; text that is no number gives 0; a crop
    // bound that is not a whole number is left unset.
    const KeyFrame k(parse(doc, "<frame xrot='abc' yscale='' zscale='2' xmin='2.5' ymin='x' zmin='4'"
                                " xmax='-1' ymax='17' timepoint='two'/>"));
    // An attribute that is there but unreadable differs from one that is absent: yscale='' gives
    // 0, while the missing xscale gives the default 1.
    EXPECT_EQ(k.xrot, 0);
    EXPECT_EQ(k.yscale, 0);
    EXPECT_EQ(k.zscale, 2);
    EXPECT_EQ(k.xscale, 1);
    // The text 2.5 is not cut down to 2; the bound falls back to -1 as if it were absent.
    EXPECT_EQ(k.xmin, -1);
    EXPECT_EQ(k.ymin, -1);
    EXPECT_EQ(k.zmin, 4);
    EXPECT_EQ(k.xmax, -1);
    EXPECT_EQ(k.ymax, 17);
    EXPECT_EQ(k.zmax, -1);
    EXPECT_EQ(k.timepoint, 0);
    EXPECT_TRUE(k.palettes.empty());
}

TEST(KeyFrame, CopiesOwnTheirPalettes)
{
    // Held by pointer so that the original can be destroyed in mid-test while its copies live on.
    auto original = std::make_unique<KeyFrame>(1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10, 0, 20, 0, 30, 2, 4);
    original->palettes = {palette("a", 10), palette("b", 20), palette("c", 30)};
    original->channels.resize(2);
    original->channels[1].state = Toggle;
    original->channels[1].palette = 2;
    original->channels[1].alternatePalette = 1;

    KeyFrame copy(*original);
    ASSERT_EQ(copy.palettes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Different pointers with equal contents: each palette was duplicated, not shared.
        EXPECT_NE(copy.palettes[i], original->palettes[i]);
        // Only the start of the name is compared, so a copy may carry a longer name than its
        // source.
        EXPECT_TRUE(copy.palettes[i]->name().startsWith(original->palettes[i]->name()));
        EXPECT_EQ(copy.palettes[i]->red, original->palettes[i]->red);
    }
    // Changing the original's palette leaves the copy's alone.
    original->palettes[0]->red[5] = 99;
    EXPECT_EQ(copy.palettes[0]->red[5], 10);

    KeyFrame assigned;
    // Assigned after red[5] was changed, so only the first copy still has 10 there. The loop below
    // therefore looks at palette 2, which is the same in both.
    assigned = *original;
    original.reset(); // deletes the original's palettes

    for (const KeyFrame* k : {&copy, &assigned}) {
        ASSERT_EQ(k->palettes.size(), 3u);
        EXPECT_TRUE(k->palettes[2]->name().startsWith("c"));
        // With the original gone, a shared pointer would lead to deleted memory here.
        EXPECT_EQ(k->palettes[2]->red[255], 30);
        ASSERT_EQ(k->channels.size(), 2u);
        EXPECT_EQ(k->channels[1].state, Toggle);
        EXPECT_EQ(k->channels[1].palette, 2);
        EXPECT_EQ(k->channels[1].alternatePalette, 1);
        EXPECT_EQ(k->xrot, 1);
        EXPECT_EQ(k->zmax, 30);
        EXPECT_EQ(k->timepoint, 2);
        EXPECT_EQ(k->number, 4);
    }
}

TEST(KeyFrame, AssignmentReplacesPalettesAndChannels)
{
    KeyFrame target;
    target.palettes = {palette("x", 1), palette("y", 2)};
    target.channels.resize(3);
    const KeyFrame empty(5, 0, 0, 0, 0, 0, 1, 1, 1, 0);
    // Assignment replaces and does not merge: the two palettes and three channels must go although
    // the source has none to put in their place.
    target = empty;
    EXPECT_TRUE(target.palettes.empty());
    EXPECT_TRUE(target.channels.empty());
    EXPECT_EQ(target.xrot, 5);

    // Assigning a key frame to itself leaves it unchanged.
    target.palettes = {palette("z", 3)};
    // The address is kept to show that self-assignment neither deletes nor duplicates the palette.
    // Clearing the list before copying from the source would lose it, as both are the same object.
    Palette* kept = target.palettes[0];
    KeyFrame& self = target;
    target = self;
    ASSERT_EQ(target.palettes.size(), 1u);
    EXPECT_EQ(target.palettes[0], kept);
    EXPECT_EQ(target.palettes[0]->red[0], 3);

    // Moving hands the palettes over without copying them.
    KeyFrame moved(std::move(target));
    ASSERT_EQ(moved.palettes.size(), 1u);
    EXPECT_EQ(moved.palettes[0], kept);
    // The source must give up its palettes, or both key frames would own the same one.
    EXPECT_TRUE(target.palettes.empty());
}

} // namespace
