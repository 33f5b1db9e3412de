#include "internal/PlainText.h"
#include "mail/Address.h"
#include "mail/Headers.h"
#include "mail/MailContent.h"
#include "mail/Messages.h"
#include "mail/SmtpSettings.h"
#include "Test.h"

namespace tarn::vkservice::mail {

using vkcore::singleLine;

namespace {

TEST(Headers, NeverCutACharacterInTwo)
{
    const QString tText = q("a\xf0\x9f\x96\xa5\xc3\xbc").repeated(30);
    const QByteArray tHeader = encodedText(tText);
    QString tBack;
    for (QByteArray tWord : tHeader.split(' ')) {
        tWord = tWord.trimmed();
        ASSERT_TRUE(tWord.startsWith("=?UTF-8?B?") && tWord.endsWith("?="));
        const QString tPart = q(QByteArray::fromBase64(tWord.mid(10).chopped(2)));
        EXPECT_FALSE(tPart.contains(QChar(QChar::ReplacementCharacter)));
        tBack += tPart;
    }
    EXPECT_EQ(tBack.toStdString(), singleLine(tText).toStdString());
}

TEST(Headers, QuoteASendersName)
{
    EXPECT_EQ(encodedMailbox(Sender::fromString(q("a@host"))), "<a@host>");
    EXPECT_EQ(encodedMailbox(Sender::fromString(q("Say \"hi\" \\ <a@b.de>"))), R"("Say \"hi\" \\" <a@b.de>)");
    EXPECT_EQ(encodedMailbox(Sender::fromString(q("Büro <a@b.de>"))), "=?UTF-8?B?QsO8cm8=?= <a@b.de>");
    EXPECT_EQ(encodedMailbox(Sender::fromString(q("x\r\nBcc: c@d.de <a@b.de>"))),
              "\"x Bcc: c@d.de\" <a@b.de>");
    for (const char* tBad : {"nobody", "a b@c.de", "<a@b.de> x", "a@b.de\r\nBcc: x@y.de", "x <a@b.de\n>"}) {
        EXPECT_TRUE(Sender::fromString(q(tBad)).mAddress.isEmpty()) << tBad;
    }
}

TEST(Address, OnlyWhatCanStandAnywhereAsItIs)
{
    for (const char* tGood : {"a@b.de", "A.b-c_d%e+f@Sub.Example-1.ORG"}) {
        EXPECT_TRUE(isMailAddress(q(tGood))) << tGood;
    }
    for (const char* tBad :
         {"", "a", "@b.de", "a@", "a@b", "a@b.d1", " a@b.de", "a@b.de\n", "a@b.de,c@d.de",
          "a@b.de>\r\nRCPT TO:<c@d.de", "a@b@c.de", "\xc3\xa4@b.de", "a@b.\xe2\x84\xaa\xc5\xbf"}) {
        EXPECT_FALSE(isMailAddress(q(tBad))) << tBad;
    }
    EXPECT_FALSE(isMailAddress(q("%1@b.de").arg(QString(65, u'a'))));
    EXPECT_FALSE(isMailAddress(q("a@%1.de").arg(QString(250, u'a'))));
}

TEST(Address, OnlyTheOldListSaysWhatIsVerified)
{
    using vkcore::MonitoringEmail;
    vkcore::MonitoringEmailList tOld;
    tOld.append(MonitoringEmail(q("Kept@example.org"), true));
    tOld.append(MonitoringEmail(q("open@example.org"), false));
    vkcore::MonitoringEmailList tNew;
    tNew.append(MonitoringEmail(q("kept@example.org"), false));
    tNew.append(MonitoringEmail(q("open@example.org"), true));
    tNew.append(MonitoringEmail(q("new@example.org"), true));
    const vkcore::MonitoringEmailList tResult = keepVerified(tOld, tNew);
    ASSERT_EQ(tResult.size(), 3);
    EXPECT_TRUE(tResult[0].isVerified());
    EXPECT_FALSE(tResult[1].isVerified());
    EXPECT_FALSE(tResult[2].isVerified());
    EXPECT_TRUE(markVerified(tResult, q("OPEN@example.org"))[1].isVerified());
    EXPECT_FALSE(markVerified(tResult, q("OPEN@example.org"))[2].isVerified());
}

TEST(MailContent, ReportsCanNeitherPassForTheMailNorRunInIt)
{
    RunReport tRun;
    tRun.mText = q("<b>done</b>\nResult: fine");
    tRun.mPackages.append({q("<script>alert(1)</script>"), q("1.0\nPackages:"), q("error"),
                           q("line 1\r\n-- \r\n<img src=x onerror=y>&amp;\"")});
    const MailContent tContent = updateDone(q("<i>pc</i>\r\nBcc: x@y.de"), tRun);

    const QString tText = plainText(tContent);
    EXPECT_FALSE(tText.contains(u'\r'));
    EXPECT_EQ(tText.count(q("\n-- \n")), 1);
    EXPECT_EQ(tText.count(q("\nResult:")), 1);
    EXPECT_EQ(tText.count(q("\nPackages:")), 1);
    EXPECT_FALSE(tText.contains(q("\nBcc:")));
    EXPECT_TRUE(tText.contains(q("\n  * <script>alert(1)</script> 1.0 Packages: [error]\n      | line 1\n")));

    const QString tHtml = html(tContent);
    for (const char* tTag : {"<script", "<img", "<b>", "<i>"}) {
        EXPECT_FALSE(tHtml.contains(q(tTag))) << tTag;
    }
    EXPECT_TRUE(tHtml.contains(q("&lt;img src=x onerror=y&gt;&amp;amp;&quot;")));
}

TEST(MailContent, HasAnEnd)
{
    const QString tLong(50000, u'x');
    RunReport tRun;
    tRun.mPackages.fill({tLong, tLong, tLong, tLong}, 10000);
    const MailContent tContent = updateDone(q("pc"), tRun);
    EXPECT_LT(plainText(tContent).size(), 500000);
    EXPECT_LT(html(tContent).size(), 500000);
    EXPECT_TRUE(plainText(tContent).contains(q("and 9800 more")));
}

SmtpSettings usable()
{
    SmtpSettings tSettings;
    tSettings.mUrl = q("smtp://mail.example.org");
    tSettings.mSender = q("a@example.org");
    return tSettings;
}

TEST(SmtpSettings, SayWhatIsWrongWithThem)
{
    const std::tuple<QString SmtpSettings::*, const char*, const char*> tCases[] = {
        {&SmtpSettings::mUrl, "smtps://mail.example.org:465", ""},
        {&SmtpSettings::mUrl, "SMTP://[::1]:2525/pc.example.org", ""},
        {&SmtpSettings::mUrl, "http://mail.example.org", "mail.url has to be"},
        {&SmtpSettings::mUrl, "smtp://host\r\nRSET", "mail.url has to be"},
        {&SmtpSettings::mUrl, "smtp://user:secret@host", "must not contain a user"},
        {&SmtpSettings::mUrl, "smtp://host/pc%0d%0aMAIL", "only the name"},
        {&SmtpSettings::mSender, "", "mail.sender"},
        {&SmtpSettings::mPassword, "x", "without mail.user"},
        {&SmtpSettings::mUser, "a\tb", "control characters"},
    };
    for (const auto& [tField, tValue, tProblem] : tCases) {
        SmtpSettings tSettings = usable();
        tSettings.*tField = q(tValue);
        const QString tFound = tSettings.problem();
        EXPECT_EQ(tFound.isEmpty(), *tProblem == 0) << tValue;
        EXPECT_TRUE(tFound.contains(q(tProblem))) << tFound;
    }
}

TEST(SmtpSettings, APasswordMakesEncryptionAMust)
{
    using StartTls = SmtpSettings::StartTls;
    const std::tuple<const char*, StartTls, bool, StartTls, bool> tCases[] = {
        // address, what is set, whether an open line is allowed, what holds, whether it can be used
        {"smtp://h", StartTls::IfOffered, false, StartTls::Required, true},
        {"smtp://h", StartTls::IfOffered, true, StartTls::IfOffered, true},
        {"smtp://h", StartTls::Never, false, StartTls::Required, false},
        {"smtp://h", StartTls::Never, true, StartTls::Never, true},
        {"smtps://h", StartTls::Never, false, StartTls::Required, true},
    };
    for (const auto& [tUrl, tStartTls, tAllow, tEffective, tUsable] : tCases) {
        SmtpSettings tSettings = usable();
        tSettings.mUrl = q(tUrl);
        tSettings.mStartTls = tStartTls;
        tSettings.mAllowPlaintext = tAllow;
        tSettings.mUser = q("u");
        tSettings.mPassword = q("p");
        EXPECT_EQ(tSettings.problem().isEmpty(), tUsable) << tSettings.problem();
        EXPECT_EQ(tSettings.effectiveStartTls(), tEffective) << tUrl;
    }
}

} // namespace

} // namespace tarn::vkservice::mail
