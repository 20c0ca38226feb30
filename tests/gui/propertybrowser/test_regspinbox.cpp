#include "pb_app.h"
#include "qregspinbox.h"
#include "qt_locale_scope.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <tuple>

namespace {

class RegSpinBoxTest : public ::testing::Test {
  protected:
    void SetUp() override { testApp(); }
};

// Types the text over the whole field and ends the edit with Return.
template <class Box> void typeAndReturn(Box &box, const QString &text) {
    box.selectAll();
    QTest::keyClicks(&box, text);
    QTest::keyClick(&box, Qt::Key_Return);
}

TEST_F(RegSpinBoxTest, IntShowsHexAndReadsTypedHex) {
    QRegSpinBox box(nullptr);
    box.setRange(-2147483647 - 1, 2147483647);
    box.setKeyboardTracking(false);
    box.setHexFormat(true);
    box.setValue(300.0);
    EXPECT_EQ(box.text(), "0x012C");
    typeAndReturn(box, "0x1f");
    EXPECT_EQ(box.value(), 31);
    EXPECT_EQ(box.text(), "0x001F");
    EXPECT_TRUE(box.hexFormat);
}

// Text pasted over a box that holds 7 within 0..1000 (the double box's
// hex in a 16-bit mask), then Return: the value in force stays and is
// shown, and text the box took into its field is refused with a reason.
struct Slip {
    const char *name;
    std::string text;
};

void PrintTo(const Slip &s, std::ostream *os) { *os << s.name; }

class RegSpinBoxSlip : public ::testing::TestWithParam<Slip> {
  protected:
    void SetUp() override { testApp(); }

    template <class Box> void check(Box &box, const QString &inForce) {
        box.setRange(0, 1000);
        box.setKeyboardTracking(false);
        box.setValue(7.0);
        box.show();
        QToolTip::hideText();
        const QString text = QString::fromStdString(GetParam().text);
        QApplication::clipboard()->setText(text);
        box.selectAll();
        QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        const bool entered = box.template findChild<QLineEdit *>()->text() == text;
        QTest::keyClick(&box, Qt::Key_Return);
        const char *kind = box.metaObject()->className();
        EXPECT_EQ(box.value(), 7) << kind;
        EXPECT_EQ(box.text().toStdString(), inForce.toStdString()) << kind;
        if (entered) {
            EXPECT_TRUE(QToolTip::text().contains("nothing was written"))
                << kind << ": " << QToolTip::text().toStdString();
        }
    }
};

TEST_P(RegSpinBoxSlip, KeepsTheValueInForceAndSaysWhy) {
    QRegSpinBox box(nullptr);
    check(box, "7");
    QRegDoubleSpinBox dbox(nullptr);
    check(dbox, "7.00");
}

INSTANTIATE_TEST_SUITE_P(Slips, RegSpinBoxSlip,
                         ::testing::Values(Slip{"HexDigitsWithoutPrefix", "abc"}, Slip{"Exponent", "1e3"},
                                           Slip{"Negative", "-5"}, Slip{"AboveTheRange", "2000"},
                                           Slip{"HexOutsideTheRange", "0xFFFFFFFF"},
                                           Slip{"TenThousandDigits", std::string(10000, '9')}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RegSpinBoxTest, IntSetValueTruncatesTowardZero) {
    QRegSpinBox box(nullptr);
    box.setRange(-10, 10);
    box.setValue(2.9);
    EXPECT_EQ(box.value(), 2);
    box.setValue(-2.9);
    EXPECT_EQ(box.value(), -2);
}

TEST_F(RegSpinBoxTest, SetHexFormatAloneRedrawsNothing) {
    QRegSpinBox box(nullptr);
    box.setRange(0, 1000);
    box.setValue(300.0);
    box.setHexFormat(true);
    EXPECT_EQ(box.text(), "300");
    box.setValue(301.0);
    EXPECT_EQ(box.text(), "0x012D");
}

// A negative value shows its 32-bit pattern and reads back as itself, so
// Return on the text shown keeps the value.
TEST_F(RegSpinBoxTest, IntNegativeHexReadsBackAsItsPattern) {
    QRegSpinBox box(nullptr);
    box.setRange(-2147483647 - 1, 2147483647);
    box.setHexFormat(true);
    box.setValue(-1.0);
    EXPECT_EQ(box.text(), "0xFFFFFFFF");
    EXPECT_EQ(box.valueFromText("0xFFFFFFFF"), -1);
    EXPECT_TRUE(box.hexFormat);
    EXPECT_EQ(box.valueFromText("0x0000000080000001"), static_cast<int>(0x80000001u));
}

TEST_F(RegSpinBoxTest, HexLongerThan32BitsIsRefusedAndTheValueKept) {
    QRegSpinBox box(nullptr);
    box.setRange(0, 1000);
    box.setValue(7.0);
    QString text("0x100000000");
    int pos = static_cast<int>(text.size());
    EXPECT_EQ(box.validate(text, pos), QValidator::Invalid);
    EXPECT_EQ(box.valueFromText(text), 7);
    QRegDoubleSpinBox dbox(nullptr);
    dbox.setValue(3.0);
    EXPECT_EQ(dbox.validate(text, pos), QValidator::Invalid);
    EXPECT_DOUBLE_EQ(dbox.valueFromText(text), 3.0);
}

struct DoubleCase {
    int dataType;
    mi_u32 mask;
    double value;
    const char *hex;
    double readBack;
};

class RegDoubleSpinBoxTest : public ::testing::TestWithParam<DoubleCase> {
  protected:
    void SetUp() override { testApp(); }
};

TEST_P(RegDoubleSpinBoxTest, ShowsRawBitsAndReadsThemBack) {
    const DoubleCase &c = GetParam();
    QRegDoubleSpinBox box(nullptr);
    box.setRange(-100000.0, 100000.0);
    box.setDataType(c.dataType);
    box.setMask(c.mask);
    box.setHexFormat(true);
    box.setValue(c.value);
    EXPECT_EQ(box.text(), c.hex);
    EXPECT_DOUBLE_EQ(box.valueFromText(c.hex), c.readBack);
    EXPECT_TRUE(box.hexFormat);
}

// Types outside the known ones (every unbound control) show the number that
// their hex text reads back as.
INSTANTIATE_TEST_SUITE_P(Types, RegDoubleSpinBoxTest,
                         ::testing::Values(DoubleCase{1, 0xFFFF, 300.0, "0x12C", 300.0},
                                           DoubleCase{34, 0xFF, -1.0, "0xFF", -1.0},
                                           DoubleCase{9, 0xFFFF, 1.5, "0x180", 1.5},
                                           DoubleCase{1, 0xFFFF, 70000.0, "0x1170", 4464.0},
                                           DoubleCase{-1, 0xFFFF, 16.0, "0x10", 16.0}),
                         [](const ::testing::TestParamInfo<DoubleCase> &info) {
                             return "Type" + std::to_string(info.param.dataType + 1) + "Case" +
                                    std::to_string(info.index);
                         });

TEST_F(RegSpinBoxTest, DoubleDecimalTextLeavesHex) {
    QRegDoubleSpinBox box(nullptr);
    box.setRange(-1000.0, 1000.0);
    box.setKeyboardTracking(false);
    box.setHexFormat(true);
    box.setValue(5.0);
    typeAndReturn(box, "-2.5");
    EXPECT_DOUBLE_EQ(box.value(), -2.5);
    EXPECT_FALSE(box.hexFormat);
    EXPECT_EQ(box.text(), "-2.50");
}

// Text typed key by key into a box that holds 12.5 (the int box 12345),
// under each locale, then Return. A text that is wholly a number in the
// box's form is taken, the decimal mark of the locale as the point; any
// other is refused whole and said, never read in part: a key the form has
// no place for is not dropped on the way.
struct Typed {
    const char *name;
    const char *text;
    double taken; // NaN: refused, the value in force stays
    const char *shown;
    bool integer;
    // Written with a decimal comma: taken only where the locale writes one.
    bool comma = false;
};

void PrintTo(const Typed &t, std::ostream *os) { *os << t.name; }

class RegSpinBoxTyped : public ::testing::TestWithParam<std::tuple<const char *, Typed>> {
  protected:
    void SetUp() override { testApp(); }

    template <class Box> void check(Box &box, double inForce, const char *inForceText) {
        Typed t = std::get<1>(GetParam());
        if (t.comma && QLocale().decimalPoint() != QLatin1String(",")) {
            t.taken = std::nan("");
            t.shown = inForceText;
        }
        box.setRange(-100000, 100000);
        box.setKeyboardTracking(false);
        box.setValue(inForce);
        box.show();
        EXPECT_EQ(box.text().toStdString(), inForceText) << "shown before typing";
        QToolTip::hideText();
        typeAndReturn(box, QString::fromLatin1(t.text));
        const bool refused = std::isnan(t.taken);
        EXPECT_DOUBLE_EQ(box.value(), refused ? inForce : t.taken);
        EXPECT_EQ(box.text().toStdString(), t.shown);
        if (refused) {
            EXPECT_TRUE(QToolTip::text().contains("nothing was written")) << QToolTip::text().toStdString();
        }
    }
};

TEST_P(RegSpinBoxTyped, TakesOnlyAWholeNumberWrittenWithAPointOrTheLocalesMark) {
    const QtLocaleScope locale(std::get<0>(GetParam()));
    if (std::get<1>(GetParam()).integer) {
        QRegSpinBox box(nullptr);
        check(box, 12345, "12345");
    } else {
        QRegDoubleSpinBox box(nullptr);
        box.setDecimals(2);
        check(box, 12.5, "12.50");
    }
}

const double kRefused = std::nan("");

INSTANTIATE_TEST_SUITE_P(
    Texts, RegSpinBoxTyped,
    ::testing::Combine(::testing::ValuesIn(kNumberLocales),
                       ::testing::Values(Typed{"Fraction", "2.5", 2.5, "2.50", false},
                                         Typed{"NegativeFraction", "-0.25", -0.25, "-0.25", false},
                                         Typed{"CommaFraction", "2,5", 2.5, "2.50", false, true},
                                         Typed{"Exponent", "1e-3", kRefused, "12.50", false},
                                         Typed{"TrailingLetter", "2.5x", kRefused, "12.50", false},
                                         Typed{"Whole", "250", 250, "250", true},
                                         Typed{"SignInAWholeBox", "-25", kRefused, "12345", true},
                                         Typed{"FractionInAWholeBox", "2.5", kRefused, "12345", true},
                                         Typed{"CommaInAWholeBox", "2,5", kRefused, "12345", true})),
    [](const auto &info) {
        std::string locale = std::get<0>(info.param);
        locale = locale.substr(0, locale.find('.'));
        return std::string(std::get<1>(info.param).name) + "_" + locale;
    });

} // namespace
