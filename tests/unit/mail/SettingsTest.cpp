#include "mail/SmtpSettings.h"
#include "Test.h"

namespace tarn::vkservice::mail {

namespace {

SmtpSettings usable()
{
    SmtpSettings tSettings;
    tSettings.mUrl = q("smtp://mail.example.org");
    tSettings.mSender = q("a@example.org");
    return tSettings;
}

TEST(SmtpSettings, SayWhatIsWrongWithThem)
{
    struct
    {
        QString SmtpSettings::*mField;
        const char* mValue;
        const char* mProblem; // a part of it; null for none
    } const tCases[] = {
        {&SmtpSettings::mUrl, "smtps://mail.example.org:465", nullptr},
        {&SmtpSettings::mUrl, "SMTP://[::1]:2525/pc.example.org", nullptr},
        {&SmtpSettings::mUrl, "", "mail.url is not set"},
        {&SmtpSettings::mUrl, "mail.example.org", "mail.url has to be"},
        {&SmtpSettings::mUrl, "http://mail.example.org", "mail.url has to be"},
        {&SmtpSettings::mUrl, "smtp://", "mail.url has to be"},
        {&SmtpSettings::mUrl, "smtp://host:99999", "mail.url has to be"},
        {&SmtpSettings::mUrl, "smtp://host\r\nRSET", "mail.url has to be"},
        {&SmtpSettings::mUrl, "smtp://user:secret@host", "must not hold a user"},
        {&SmtpSettings::mUrl, "smtp://host/pc%0d%0aMAIL", "nothing behind"},
        {&SmtpSettings::mUrl, "smtp://host/pc x", "mail.url"},
        {&SmtpSettings::mUrl, "smtp://host?x", "nothing behind"},
        {&SmtpSettings::mSender, "", "mail.sender"},
        {&SmtpSettings::mSender, "a@b.de>\nRCPT TO:<c@d.de", "mail.sender"},
        {&SmtpSettings::mPassword, "x", "without mail.user"},
        {&SmtpSettings::mUser, "a\tb", "control characters"},
    };
    for (const auto& tCase : tCases) {
        SCOPED_TRACE(tCase.mValue);
        SmtpSettings tSettings = usable();
        tSettings.*tCase.mField = q(tCase.mValue);
        const QString tProblem = tSettings.problem();
        if (tCase.mProblem == nullptr) {
            EXPECT_EQ(tProblem.toStdString(), "");
        } else {
            EXPECT_TRUE(tProblem.contains(q(tCase.mProblem))) << tProblem;
        }
    }
}

TEST(SmtpSettings, APasswordMakesEncryptionAMust)
{
    using StartTls = SmtpSettings::StartTls;
    struct
    {
        const char* mUrl;
        StartTls mStartTls;
        bool mAllow;
        bool mUsable;
        StartTls mEffective;
    } const tCases[] = {
        {"smtp://h", StartTls::Required, false, true, StartTls::Required},
        {"smtp://h", StartTls::IfOffered, false, true, StartTls::Required},
        {"smtp://h", StartTls::IfOffered, true, true, StartTls::IfOffered},
        {"smtp://h", StartTls::Never, false, false, StartTls::Required},
        {"smtp://h", StartTls::Never, true, true, StartTls::Never},
        {"smtps://h", StartTls::Never, false, true, StartTls::Required},
    };
    for (const auto& tCase : tCases) {
        SCOPED_TRACE(std::string(tCase.mUrl) + " " + std::to_string(static_cast<int>(tCase.mStartTls)));
        SmtpSettings tSettings = usable();
        tSettings.mUrl = q(tCase.mUrl);
        tSettings.mStartTls = tCase.mStartTls;
        tSettings.mAllowPlaintext = tCase.mAllow;
        tSettings.mUser = q("u");
        tSettings.mPassword = q("p");
        EXPECT_EQ(tSettings.problem().isEmpty(), tCase.mUsable) << tSettings.problem();
        EXPECT_EQ(tSettings.effectiveStartTls(), tCase.mEffective);
    }
}

} // namespace

} // namespace tarn::vkservice::mail
