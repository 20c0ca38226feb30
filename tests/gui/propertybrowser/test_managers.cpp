/*
 * Checks the property managers without any editors: how int and double values turn into text,
 * which setters emit signals, and how the variant manager passes attributes on to the typed ones.
 * The double manager's hex text depends on three settings kept per property, the hex flag, the
 * data type and the register mask, so the tests change them one after another on the same
 * property. The last tests cover the data type text, which ends up in the tree's row label.
 */
#include "pb_app.h"
#include "qttreepropertybrowser.h"
#include "qtvariantproperty.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <string>

namespace {

// 300 is 0x12C, and the int manager pads it to four digits. The double manager below shows the
// same number without padding.
TEST(IntPropertyManager, ShowsHexOnceFlagged) {
    QtIntPropertyManager manager;
    QtProperty *p = manager.addProperty("Gain");
    EXPECT_EQ(p->valueText(), "0");
    manager.setisInHex(p, true);
    manager.setValue(p, 300);
    EXPECT_EQ(p->valueText(), "0x012C");
}

TEST(DoublePropertyManager, HexTextFollowsTypeAndMask) {
    QtDoublePropertyManager manager;
    QtProperty *p = manager.addProperty("Gain");
    EXPECT_EQ(p->valueText(), "0.00");
    manager.setisInHex(p, true);
    manager.setValue(p, 300.0);
    EXPECT_EQ(p->valueText(), "0x12C");
    // The mask cuts the text at once, without a new value: 0x12C & 0xFF is 0x2C.
    manager.setMask(p, 0xFF);
    EXPECT_EQ(p->valueText(), "0x2C");
    manager.setDataType(p, 34);
    // Under type 34 a negative value is shown as its bits within the mask, so -1 with mask 0xFF
    // gives 0xFF.
    manager.setValue(p, -1.0);
    EXPECT_EQ(p->valueText(), "0xFF");
}

TEST(DoublePropertyManager, EqualValuesEmitNothingAndUnknownPropertiesAnswerZero) {
    QtDoublePropertyManager manager;
    QtDoublePropertyManager other;
    QtProperty *p = manager.addProperty("Gain");
    QtProperty *stranger = other.addProperty("Other");
    QSignalSpy hex(&manager, &QtDoublePropertyManager::isInHexChanged);
    QSignalSpy type(&manager, &QtDoublePropertyManager::dataTypeChanged);
    QSignalSpy mask(&manager, &QtDoublePropertyManager::maskChanged);
    QSignalSpy changed(&manager, &QtAbstractPropertyManager::propertyChanged);
    // These four calls set what a new property already holds: decimal, type 1, mask 0xFFFF and
    // value 0. None may emit a signal.
    manager.setisInHex(p, false);
    manager.setDataType(p, 1);
    manager.setMask(p, 0xFFFF);
    manager.setValue(p, 0.0);
    // This property belongs to the other manager, so the setters ignore it and the getters answer
    // zero, false or empty text.
    manager.setisInHex(stranger, true);
    manager.setMask(stranger, 1);
    EXPECT_EQ(hex.count() + type.count() + mask.count() + changed.count(), 0);
    EXPECT_EQ(manager.dataType(stranger), 0);
    EXPECT_EQ(manager.mask(stranger), 0u);
    EXPECT_FALSE(manager.isInHex(stranger));
    EXPECT_EQ(manager.valueText(stranger), "");
    // The mask does change, so maskChanged comes once. The property is shown in decimal, where the
    // mask does not alter the text, so propertyChanged stays silent.
    manager.setMask(p, 0xFF);
    EXPECT_EQ(mask.count(), 1);
    EXPECT_EQ(changed.count(), 0);
}

TEST(VariantPropertyManager, DoubleAttributesCarryTypeAndMask) {
    QtVariantPropertyManager manager;
    EXPECT_EQ(manager.attributes(QMetaType::Double),
              QStringList({"dataType", "decimals", "maximum", "minimum", "registerMask", "singleStep"}));
    EXPECT_EQ(manager.attributeType(QMetaType::Double, "dataType"), QMetaType::Int);
    EXPECT_EQ(manager.attributeType(QMetaType::Double, "registerMask"), QMetaType::Int);
    QtVariantProperty *d = manager.addProperty(QMetaType::Double, "Gain");
    QtVariantProperty *i = manager.addProperty(QMetaType::Int, "Count");
    d->setAttribute("dataType", 3);
    // Int properties have no dataType attribute, so this call has no effect and reading it back
    // gives an invalid QVariant.
    i->setAttribute("dataType", 3);
    EXPECT_EQ(d->attributeValue("dataType"), QVariant(3));
    EXPECT_FALSE(i->attributeValue("dataType").isValid());
    d->setAttribute("registerMask", QVariant(uint(0x0000FF00)));
    EXPECT_EQ(d->attributeValue("registerMask"), QVariant(uint(0x0000FF00)));
    // The attribute is declared as Int, but a full 32-bit mask does not fit a positive int. It
    // must come back with every bit set.
    d->setAttribute("registerMask", QVariant(uint(0xFFFFFFFF)));
    EXPECT_EQ(d->attributeValue("registerMask").toUInt(), 0xFFFFFFFFu);
    // An invalid QVariant is not taken as mask 0; the mask set before stays.
    d->setAttribute("registerMask", QVariant());
    EXPECT_EQ(d->attributeValue("registerMask").toUInt(), 0xFFFFFFFFu);
}

TEST(VariantPropertyManager, ValuesConvertAndEnumerationsStayInRange) {
    QtVariantPropertyManager manager;
    QtVariantProperty *d = manager.addProperty(QMetaType::Double, "Gain");
    QSignalSpy changed(&manager, &QtVariantPropertyManager::valueChanged);
    d->setValue(QVariant(4));
    EXPECT_DOUBLE_EQ(d->value().toDouble(), 4.0);
    // The int 4 above was converted to 4.0 and counted as one change. An empty QVariant cannot be
    // converted, so the value stays and the count remains 1.
    d->setValue(QVariant());
    EXPECT_EQ(changed.count(), 1);
    QtVariantProperty *e = manager.addProperty(QtVariantPropertyManager::enumTypeId(), "Mode");
    // Without names an enumeration has no valid index and holds -1. Setting the names moves it to
    // 0, the first of them.
    EXPECT_EQ(e->value().toInt(), -1);
    e->setAttribute("enumNames", QStringList({"Off", "On"}));
    EXPECT_EQ(e->value().toInt(), 0);
    // Only 0 and 1 are valid with two names, so 5 is refused and "Off" stays.
    e->setValue(5);
    EXPECT_EQ(e->valueText(), "Off");
    e->setValue(1);
    EXPECT_EQ(e->valueText(), "On");
    QtVariantProperty *g = manager.addProperty(QtVariantPropertyManager::groupTypeId(), "Sensor");
    EXPECT_FALSE(g->hasValue());
}

// A data type text and the row label it must give for a property named "Analog Gain".
struct LabelCase {
    const char *typeText;
    const char *label;
};

class TreeLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(TreeLabelTest, DataTypeTextShowsInBracketsUnlessPlain) {
    // The tree browser is a widget and needs the application first; the tests above use managers
    // alone and do without it.
    testApp();
    QtVariantPropertyManager manager;
    QtTreePropertyBrowser tree;
    QtVariantProperty *p = manager.addProperty(QMetaType::Double, "Analog Gain");
    QtBrowserItem *item = tree.addProperty(p);
    // Set after the property joined the tree, so the label has to follow the current text and not
    // the one at insertion.
    p->setPropertyDataTypeString(GetParam().typeText);
    EXPECT_EQ(QtTreePropertyBrowser::itemLabel(p), GetParam().label);
    (void)item;
}

INSTANTIATE_TEST_SUITE_P(Texts, TreeLabelTest,
                         ::testing::Values(LabelCase{"", "Analog Gain"}, LabelCase{"unsigned", "Analog Gain"},
                                           LabelCase{"Unsigned", "Analog Gain"},
                                           LabelCase{"signed", "Analog Gain [signed]"},
                                           LabelCase{"hex", "Analog Gain [hex]"},
                                           LabelCase{"ufixed5", "Analog Gain [ufixed5]"}),
                         [](const ::testing::TestParamInfo<LabelCase> &info) {
                             return "Text" + std::to_string(info.index);
                         });

// Each setter reports its first call and stays silent on the repeat, which gives two changes from
// four calls.
TEST(Property, SameDataTypeTwiceChangesOnce) {
    QtVariantPropertyManager manager;
    QtVariantProperty *p = manager.addProperty(QMetaType::Double, "Gain");
    QSignalSpy changed(&manager, &QtAbstractPropertyManager::propertyChanged);
    p->setPropertyDataTypeString("ufixed8");
    p->setPropertyDataTypeString("ufixed8");
    p->setPropertyDataType(MI_SIGNED);
    p->setPropertyDataType(MI_SIGNED);
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
