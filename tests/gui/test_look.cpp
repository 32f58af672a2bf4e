// Colour names as the look's tables write them: X11 names in Tk's meaning (not Qt's), hexadecimal
// colours and "transparent", alone or as a (light, dark) pair.
#include "gui/kit/look.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QString>

#include <vector>

TEST(LookColours, NamesMeanWhatTkMakesOfThem)
{
    struct Case {
        const char* name;
        const char* rgb;
    };
    const std::vector<Case> cases{
        // Qt's own "gray" is #808080 and Qt knows no "gray60": Tk's meanings hold.
        {"gray", "#bebebe"},
        {"grey", "#bebebe"},
        {"gray60", "#999999"},
        {"gray40", "#666666"},
        // X11 rounds N percent of white its own way: half a step goes down for gray50 and gray90,
        // up for gray10, gray30 and gray70.
        {"gray50", "#7f7f7f"},
        {"gray90", "#e5e5e5"},
        {"gray10", "#1a1a1a"},
        {"gray30", "#4d4d4d"},
        {"gray70", "#b3b3b3"},
        {"gray0", "#000000"},
        {"gray100", "#ffffff"},
        {"grey74", "#bdbdbd"},
        {"Gray17", "#2b2b2b"},  // names are read without regard to case
        {"white", "#ffffff"},
        {"black", "#000000"},
        {"#1F6AA5", "#1f6aa5"},
        {"#dce4ee", "#dce4ee"},
    };
    for (const Case& c : cases) {
        const QColor colour = look::color(QString::fromLatin1(c.name));
        EXPECT_TRUE(colour.isValid()) << c.name;
        EXPECT_EQ(colour.name().toStdString(), c.rgb) << c.name;
        EXPECT_EQ(colour.alpha(), 255) << c.name;
    }
    EXPECT_EQ(look::color(QStringLiteral("transparent")).alpha(), 0);
}

TEST(LookColours, APairGivesTheColourOfTheCurrentMode)
{
    const look::Mode before = look::mode();
    const look::ColorPair pair("gray60", "#2B2B2B");
    const look::ColorPair clear("transparent");
    look::setMode(look::Mode::Light);
    EXPECT_EQ(pair.current(), QColor(0x99, 0x99, 0x99));
    EXPECT_EQ(pair.css(), QStringLiteral("#999999"));
    EXPECT_EQ(clear.css(), QStringLiteral("transparent"));
    look::setMode(look::Mode::Dark);
    EXPECT_EQ(pair.current(), QColor(0x2B, 0x2B, 0x2B));
    EXPECT_EQ(pair.css(), QStringLiteral("#2b2b2b"));
    EXPECT_EQ(clear.css(), QStringLiteral("transparent"));
    look::setMode(before);
}
