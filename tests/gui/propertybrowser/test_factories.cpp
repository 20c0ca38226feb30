/*
 * Checks the path between a variant property and the spin boxes its editor factory creates. Text
 * typed into an editor must reach the property as value and hex flag, and attribute changes on the
 * property must reach editors already open. The last tests cover lifetime: a factory takes its
 * editors with it, and an editor closed early must not be touched again.
 */
#include "pb_app.h"
#include "qtvariantproperty.h"

#include <QPointer>

#include <memory>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class FactoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The application must exist before the first QWidget, which is why host is made here and
        // not as a plain member.
        testApp();
        host = std::make_unique<QWidget>();
        factory = new QtVariantEditorFactory;
        factory->addPropertyManager(&manager);
    }
    // Runs while manager and host still exist. A test that deletes the factory itself must set the
    // pointer to null, which makes this delete do nothing.
    void TearDown() override { delete factory; }

    template <class Box> Box *open(QtProperty *property) {
        // Gives null when the factory made another kind of editor.
        return qobject_cast<Box *>(factory->createEditor(property, host.get()));
    }
    template <class Box> void typeAndReturn(Box *box, const QString &text) {
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    std::unique_ptr<QWidget> host;
    QtVariantPropertyManager manager;
    QtVariantEditorFactory *factory = nullptr;
};

// 0x1A is 26, shown padded to four digits. The hex flag is kept with the property, not just in the
// box, so a second editor opens in hex.
TEST_F(FactoryTest, TypedHexSetsValueAndFlagAndLaterEditorsOpenInHex) {
    QtVariantProperty *p = manager.addProperty(QMetaType::Int, "Gain");
    p->setValue(10);
    auto *box = open<QRegSpinBox>(p);
    ASSERT_NE(box, nullptr);
    typeAndReturn(box, "0x1A");
    EXPECT_EQ(p->value().toInt(), 26);
    EXPECT_EQ(p->valueText(), "0x001A");
    auto *later = open<QRegSpinBox>(p);
    EXPECT_TRUE(later->hexFormat);
}

TEST_F(FactoryTest, DoubleHexTextUsesTypeAndMaskAndDecimalClearsFlag) {
    QtVariantProperty *p = manager.addProperty(QMetaType::Double, "Gain");
    p->setValue(5.0);
    auto *box = open<QRegDoubleSpinBox>(p);
    ASSERT_NE(box, nullptr);
    typeAndReturn(box, "0x10");
    EXPECT_DOUBLE_EQ(p->value().toDouble(), 16.0);
    EXPECT_EQ(p->valueText(), "0x10");
    typeAndReturn(box, "7");
    EXPECT_DOUBLE_EQ(p->value().toDouble(), 7.0);
    EXPECT_EQ(p->valueText(), "7.00");
}

// An unbound floating row (type -1) reads back what it shows.
TEST_F(FactoryTest, UnboundDoubleShowsTheNumberItReadsBack) {
    QtVariantProperty *p = manager.addProperty(QMetaType::Double, "Level");
    p->setAttribute("dataType", -1);
    p->setValue(5.0);
    auto *box = open<QRegDoubleSpinBox>(p);
    typeAndReturn(box, "0x10");
    EXPECT_EQ(p->valueText(), "0x10");
    // The spy starts after the first edit, so it counts only the second Return, which enters the
    // value already held.
    QSignalSpy changed(&manager, &QtVariantPropertyManager::valueChanged);
    typeAndReturn(box, "0x10");
    EXPECT_EQ(changed.count(), 0);
    EXPECT_DOUBLE_EQ(p->value().toDouble(), 16.0);
}

TEST_F(FactoryTest, RangeAndMaskChangesReachOpenEditorsSilently) {
    QtVariantProperty *i = manager.addProperty(QMetaType::Int, "Count");
    QtVariantProperty *d = manager.addProperty(QMetaType::Double, "Gain");
    i->setValue(50);
    auto *ibox = open<QRegSpinBox>(i);
    auto *dbox = open<QRegDoubleSpinBox>(d);
    QSignalSpy ivalues(ibox, &QSpinBox::valueChanged);
    QSignalSpy dvalues(dbox, &QDoubleSpinBox::valueChanged);
    // Lowering the maximum to 20 clamps the 50 in the open box, yet the box must not emit
    // valueChanged.
    i->setAttribute("maximum", 20);
    EXPECT_EQ(ibox->maximum(), 20);
    EXPECT_EQ(ibox->value(), 20);
    d->setAttribute("registerMask", QVariant(uint(0xFF)));
    d->setAttribute("dataType", 34);
    EXPECT_EQ(dbox->mask, 0xFFu);
    EXPECT_EQ(dbox->dataType, 34);
    EXPECT_EQ(ivalues.count() + dvalues.count(), 0);
}

TEST_F(FactoryTest, DyingFactoryDeletesItsEditors) {
    QtVariantProperty *i = manager.addProperty(QMetaType::Int, "Count");
    QtVariantProperty *b = manager.addProperty(QMetaType::Bool, "On");
    // QPointer turns null when its widget is deleted, so the checks below never touch a dead
    // editor.
    QPointer<QWidget> ibox = factory->createEditor(i, host.get());
    QPointer<QWidget> check = factory->createEditor(b, host.get());
    ASSERT_TRUE(ibox && check);
    delete factory;
    factory = nullptr;
    EXPECT_TRUE(ibox.isNull());
    EXPECT_TRUE(check.isNull());
}

TEST_F(FactoryTest, ClosedEditorIsForgotten) {
    QtVariantProperty *i = manager.addProperty(QMetaType::Int, "Count");
    delete factory->createEditor(i, host.get());
    // With its only editor deleted, setting the value must still work, without the factory
    // reaching for the old widget.
    i->setValue(3);
    EXPECT_EQ(i->value().toInt(), 3);
}

} // namespace
