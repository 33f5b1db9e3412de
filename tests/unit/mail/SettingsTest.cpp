#include "mail/SmtpSettings.h"
#include "Test.h"

#include <QtCore/QMap>

namespace tarn::vkservice::mail {

namespace {

using Values = QMap<QString, QString>;

SmtpSettings with(const Values& pChanges)
{
    Values tValues{{q("mail.url"), q("smtp://mail.example.org")}, {q("mail.sender"), q("a@example.org")}};
    tValues.insert(pChanges);
    return SmtpSettings::fromValues([&tValues](const QString& tKey) { return tValues.value(tKey); });
}

TEST(SmtpSettings, SayWhatIsWrongWithThem)
{
    struct
    {
        const char* mKey;
        const char* mValue;
        const char* mProblem; // a part of it; null for none
    } const tCases[] = {
        {"mail.url", "smtps://mail.example.org:465", nullptr},
        {"mail.url", "SMTP://[::1]:2525/pc.example.org", nullptr},
        {"mail.url", "", "mail.url is not set"},
        {"mail.url", "mail.example.org", "mail.url has to be"},
        {"mail.url", "http://mail.example.org", "mail.url has to be"},
        {"mail.url", "smtp://", "mail.url has to be"},
        {"mail.url", "smtp://host:99999", "mail.url has to be"},
        {"mail.url", "smtp://host\r\nRSET", "mail.url has to be"},
        {"mail.url", "smtp://user:secret@host", "must not hold a user"},
        {"mail.url", "smtp://host/pc%0d%0aMAIL", "nothing behind"},
        {"mail.url", "smtp://host/pc x", "mail.url"},
        {"mail.url", "smtp://host?x", "nothing behind"},
        {"mail.sender", "", "mail.sender"},
        {"mail.sender", "a@b.de>\nRCPT TO:<c@d.de", "mail.sender"},
        {"mail.startTls", "ifOffered", nullptr},
        {"mail.startTls", "sometimes", "mail.startTls has a value"},
        {"mail.allowPlaintext", "maybe", "mail.allowPlaintext has a value"},
        {"mail.timeout", "0", "mail.timeout has a value"},
        {"mail.timeout", "30", nullptr},
        {"mail.password", "x", "without mail.user"},
        {"mail.user", "a\tb", "control characters"},
    };
    for (const auto& tCase : tCases) {
        SCOPED_TRACE(std::string(tCase.mKey) + " = " + tCase.mValue);
        const QString tProblem = with({{q(tCase.mKey), q(tCase.mValue)}}).problem();
        if (tCase.mProblem == nullptr) {
            EXPECT_EQ(tProblem.toStdString(), "");
        } else {
            EXPECT_TRUE(tProblem.contains(q(tCase.mProblem))) << tProblem;
        }
    }
}

TEST(SmtpSettings, APasswordMakesEncryptionAMust)
{
    struct
    {
        const char* mUrl;
        const char* mStartTls;
        const char* mAllow;
        bool mUsable;
        SmtpSettings::StartTls mEffective;
    } const tCases[] = {
        {"smtp://h", "", "", true, SmtpSettings::StartTls::Required},
        {"smtp://h", "ifOffered", "", true, SmtpSettings::StartTls::Required},
        {"smtp://h", "ifOffered", "true", true, SmtpSettings::StartTls::IfOffered},
        {"smtp://h", "never", "", false, SmtpSettings::StartTls::Required},
        {"smtp://h", "never", "true", true, SmtpSettings::StartTls::Never},
        {"smtps://h", "never", "", true, SmtpSettings::StartTls::Required},
    };
    for (const auto& tCase : tCases) {
        SCOPED_TRACE(std::string(tCase.mUrl) + " " + tCase.mStartTls + " " + tCase.mAllow);
        const SmtpSettings tSettings = with({{q("mail.url"), q(tCase.mUrl)},
                                             {q("mail.startTls"), q(tCase.mStartTls)},
                                             {q("mail.allowPlaintext"), q(tCase.mAllow)},
                                             {q("mail.user"), q("u")},
                                             {q("mail.password"), q("p")}});
        EXPECT_EQ(tSettings.problem().isEmpty(), tCase.mUsable) << tSettings.problem();
        EXPECT_EQ(tSettings.effectiveStartTls(), tCase.mEffective);
    }
}

} // namespace

} // namespace tarn::vkservice::mail
