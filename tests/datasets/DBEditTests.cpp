// The data-aware edit shows the current row's field and follows the cursor.
#include "Packets.h"
#include "vcl/DBClient.h"
#include "vcl/DBCtrls.h"
#include "vcl/SysUtils.h"
#include <QApplication>
#include <gtest/gtest.h>

namespace {

TEST(DBEditTest, ShowsTheCurrentRow)
{
    // The edit is bound before there is any data: with the dataset closed it shows empty text, and
    // the field name fits the column whatever its case.
    TClientDataSet ds;
    TDataSource source;
    source.SetDataSet(&ds);
    TDBEdit edit(nullptr, u"edtFecha"_qs);
    edit.SetDataSource(&source);
    edit.SetDataField(u"fecha"_qs);
    EXPECT_TRUE(edit.isReadOnly());
    EXPECT_EQ(edit.text(), QString());

    // The second date is null, so moving to that row must clear the edit and not keep the first
    // date.
    ds.SetData(MakePacket({FloatColumn("FECHA", TFieldType::ftDateTime, {EncodeDate(2024, 1, 31), std::nullopt}),
                           TextColumn("NOM", 10, {"Ana", "Luis"})}));
    EXPECT_EQ(edit.text(), u"31/01/2024"_qs);
    ds.Next();
    EXPECT_EQ(edit.text(), QString());
    // Another field takes effect at once on the current row, the second, without a move.
    edit.SetDataField(u"NOM"_qs);
    EXPECT_EQ(edit.text(), u"Luis"_qs);
    ds.Edit();
    // The edit follows a value still pending, before any Post.
    ds.Fields()[1]->SetAsString(u"Luisa"_qs);
    EXPECT_EQ(edit.text(), u"Luisa"_qs);
    ds.Close();
    EXPECT_EQ(edit.text(), QString());
}

} // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before any widget is built, so it comes before the tests
    // run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
