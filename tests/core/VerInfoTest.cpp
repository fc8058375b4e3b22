#include "VerInfoUnit.h"

#include "TestSupport.h"
#include "VersionInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(VerInfo, TheProgramsOwnFileGivesFourNumbers)
{
    TVerInfoRes info(QCoreApplication::applicationFilePath());
    EXPECT_EQ(info.FileVersion(), BW_VERSION_TEXT);
    EXPECT_TRUE(
        QRegularExpression(R"(^(0|[1-9]\d*)(\.(0|[1-9]\d*)){3}$)").match(info.FileVersion()).hasMatch());
#ifdef NDEBUG
    EXPECT_TRUE(info.Flags().isEmpty());
#else
    EXPECT_EQ(info.Flags(), QStringList{"Debug Build"});
#endif
    EXPECT_EQ(TVerInfoRes::ProgramVersion(), info.FileVersion());
}

TEST(VerInfo, AFileWithoutARecordGivesAnEmptyVersion)
{
    for (const QString &file : {QString("/bin/sh"), QString("/etc/hostname"), QString("/no/such/file")}) {
        std::unique_ptr<TVerInfoRes> info;
        EXPECT_NO_THROW(info = std::make_unique<TVerInfoRes>(file)) << file.toStdString();
        EXPECT_EQ(info->FileVersion(), "");
    }
    // A truncated or foreign ELF header is no record either.
    const QString junk = bwtest::TestRoot() + "/junk";
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray bytes("\x7f"
                     "ELF\x02\x01\x01",
                     7);
    bytes.append(200, '\xff');
    f.write(bytes);
    f.close();
    EXPECT_EQ(TVerInfoRes(junk).FileVersion(), "");
}
