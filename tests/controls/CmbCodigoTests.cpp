// The code combo box: the code at the chosen position, and OnClick only for the user's choice.
#include "ZentixControls/TZxCmbCodigo.h"
#include <vcl/Application.h>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class CmbCodigoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cmb.SetDropDownCount(15);
        cmb.OnClick = [this](QObject* sender) {
            EXPECT_EQ(sender, &cmb);
            picked << cmb.Codigo();
        };
        // As the lookup dialog fills it: a title per field, the field name as its code.
        cmb.Clear();
        for (const char* code : {"COD_PROT", "NOM_PROT", "FEC_PROT"}) {
            cmb.Codigos.Add(QString::fromLatin1(code));
            cmb.Items().Add(QStringLiteral("Título ") + QString::fromLatin1(code));
        }
        cmb.show();
    }

    TZxCmbCodigo cmb{nullptr, QStringLiteral("CmbCampos")};
    QStringList picked;
};

TEST_F(CmbCodigoTest, CodeAtTheSelectedIndex)
{
    EXPECT_EQ(cmb.ItemIndex(), -1);
    EXPECT_EQ(cmb.Codigo(), QString());
    EXPECT_EQ(cmb.DropDownCount(), 15);
    const struct {
        int Index;
        int Expected;
        const char* Code;
    } cases[] = {{0, 0, "COD_PROT"}, {2, 2, "FEC_PROT"}, {1, 1, "NOM_PROT"}, {-1, -1, ""}, {3, -1, ""}, {-5, -1, ""}};
    for (const auto& c : cases) {
        cmb.SetItemIndex(c.Index);
        EXPECT_EQ(cmb.ItemIndex(), c.Expected) << c.Index;
        EXPECT_EQ(cmb.Codigo(), QString::fromLatin1(c.Code)) << c.Index;
    }
    // Setting the index in code is no user choice.
    EXPECT_TRUE(picked.isEmpty());

    // An item without a code has an empty one.
    cmb.Items().Add(QStringLiteral("Sin código"));
    cmb.SetItemIndex(3);
    EXPECT_EQ(cmb.Codigo(), QString());
}

TEST_F(CmbCodigoTest, UserChoiceFiresOnClickAfterTheIndexMoved)
{
    cmb.SetItemIndex(0);
    cmb.setFocus();
    QTest::keyClick(&cmb, Qt::Key_Down);
    EXPECT_EQ(picked, QStringList{QStringLiteral("NOM_PROT")});
    QTest::keyClick(&cmb, Qt::Key_End);
    EXPECT_EQ(picked.value(1), QStringLiteral("FEC_PROT"));
}

TEST_F(CmbCodigoTest, RefillReplacesItemsAndCodesTogether)
{
    cmb.SetItemIndex(2);
    cmb.SetItems({QStringLiteral("Uno"), QStringLiteral("Dos")}, {QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_EQ(cmb.Items().Lines(), (QStringList{QStringLiteral("Uno"), QStringLiteral("Dos")}));
    EXPECT_EQ(cmb.Codigos.Lines(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(cmb.ItemIndex(), -1);
    cmb.SetItemIndex(1);
    EXPECT_EQ(cmb.Codigo(), QStringLiteral("2"));

    EXPECT_THROW(cmb.SetItems({QStringLiteral("Uno")}, {}), Exception);
    EXPECT_EQ(cmb.Items().Count(), 2); // a refused refill changes nothing

    cmb.Clear();
    EXPECT_EQ(cmb.Items().Count(), 0);
    EXPECT_EQ(cmb.Codigos.Count(), 0);
    EXPECT_EQ(cmb.Codigo(), QString());
}

} // namespace
