// Keys with a passphrase, in the built vkpublish.
#include "Publisher.h"

#include <sys/stat.h>

#include <csignal>

namespace {

const QByteArray sSecret = "correct horse";

class PassphraseTest : public PublisherTest
{
protected:
    // Without a terminal; the variables come before the program.
    Program::Result runWith(const QByteArrayList& pVariables, const QByteArrayList& pArguments) const
    {
        const QByteArrayList tBefore{"--wait", "env", "LC_ALL=C.UTF-8"};
        return Program(q("/usr/bin/setsid"), tBefore + pVariables + QByteArrayList{VKPUBLISH} + pArguments,
                       {})
            .wait();
    }

    QByteArray inFolder(const char* pBelow) const { return path(pBelow).toUtf8(); }

    std::unique_ptr<Program> onTerminal(const QByteArrayList& pArguments) const
    {
        return std::make_unique<Program>(q(VKPUBLISH), pArguments, Program::Environment(),
                                         Program::Console::Terminal);
    }

    // Writes each line when its question is there.
    static Program::Result answer(Program* pProgram,
                                  const QList<std::pair<const char*, QByteArray>>& pAnswers)
    {
        QMap<QByteArray, int> tAsked;
        for (const auto& [tQuestion, tAnswer] : pAnswers) {
            EXPECT_TRUE(pProgram->waitForOutput(tQuestion, ++tAsked[tQuestion])) << tQuestion;
            EXPECT_FALSE(pProgram->echoes());
            pProgram->write(tAnswer + '\n');
        }
        return pProgram->wait();
    }

    void makeRepository() const
    {
        write("secret", sSecret + "\nnotes\n");
        ::chmod(inFolder("secret").constData(), 0600);
        const Program::Result tMade =
            runWith({"VKPUBLISH_PASSPHRASE_FILE=" + inFolder("secret")}, {"init", inFolder("r")});
        ASSERT_EQ(tMade.mStatus, 0) << tMade.mErr;
    }
};

TEST_F(PassphraseTest, IsAskedForOnceAndNotShown)
{
    auto tInit = onTerminal({"init", inFolder("r")});
    Program::Result tResult = answer(tInit.get(), {{"New passphrase", sSecret}, {"The same again", sSecret}});
    ASSERT_EQ(tResult.mStatus, 0) << tResult.mOut;
    EXPECT_TRUE(tResult.mEchoes);
    EXPECT_FALSE(tResult.mOut.contains(sSecret));
    const QStringList tKeys = files("r.keys").filter(q(".pem"));
    EXPECT_EQ(tKeys.size(), 4);
    for (const QString& tKey : tKeys) {
        EXPECT_TRUE(readFile(path("r.keys/") + tKey).startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
    }
    for (const bool tIsRight : {true, false}) {
        Program tOpen(q("/usr/bin/openssl"),
                      {"pkey", "-noout", "-in", inFolder("r.keys/") + tKeys.first().toUtf8(), "-passin",
                       "pass:" + sSecret + (tIsRight ? "" : "!")},
                      {});
        EXPECT_EQ(tOpen.wait().mStatus == 0, tIsRight);
    }
    auto tPublish = onTerminal({"publish", inFolder("r")});
    tResult = answer(tPublish.get(), {{"Passphrase for the keys in", sSecret}});
    EXPECT_EQ(tResult.mStatus, 0) << tResult.mOut;
    EXPECT_EQ(tResult.mOut.count("Passphrase"), 1) << tResult.mOut;
    EXPECT_EQ(followAsClient(), QString());

    auto tRotate = onTerminal({"rotate-key", inFolder("r"), "targets"});
    tResult = answer(tRotate.get(), {{"Passphrase for the keys in", sSecret}});
    EXPECT_EQ(tResult.mStatus, 0) << tResult.mOut;
    EXPECT_EQ(files("r.keys").filter(q("targets-")).size(), 2);
    for (const QString& tKey : files("r.keys").filter(q(".pem"))) {
        EXPECT_TRUE(readFile(path("r.keys/") + tKey).contains("ENCRYPTED")) << tKey;
    }

    auto tMake = onTerminal({"key", "make", inFolder("\x1b[2J.pem")});
    tResult = answer(tMake.get(), {{"New passphrase", sSecret}, {"The same again", sSecret}});
    EXPECT_EQ(tResult.mStatus, 0) << tResult.mOut;
    EXPECT_FALSE(tResult.mOut.contains('\x1b')) << tResult.mOut;

    // One key has a passphrase of its own.
    const QByteArray tOther = inFolder("r.keys/") + files("r.keys").filter(q("timestamp-")).first().toUtf8();
    Program tRecode(q("/usr/bin/openssl"),
                    {"pkcs8", "-topk8", "-in", tOther, "-passin", "pass:" + sSecret, "-passout", "pass:x",
                     "-out", inFolder("new")},
                    {});
    ASSERT_EQ(tRecode.wait().mStatus, 0);
    ASSERT_EQ(::rename(inFolder("new").constData(), tOther.constData()), 0);
    auto tTwo = onTerminal({"publish", inFolder("r"), "--expires-days", "60"});
    tResult = answer(tTwo.get(), {{"Passphrase for the keys in", sSecret}, {", another one: ", "x"}});
    EXPECT_EQ(tResult.mStatus, 0) << tResult.mOut;
}

TEST_F(PassphraseTest, BadNewOnesMakeNothing)
{
    const std::pair<QList<std::pair<const char*, QByteArray>>, const char*> sCases[] = {
        {{{"New passphrase", "short"}}, "at least 8"},
        {{{"New passphrase", ""}}, "at least 8"},
        {{{"New passphrase", sSecret}, {"The same again", sSecret + "r"}}, "differ"},
        {{{"New passphrase", QByteArray(1500, 'x')}}, "too long"},
    };
    for (const auto& [tAnswers, tSays] : sCases) {
        auto tInit = onTerminal({"init", inFolder("r")});
        const Program::Result tResult = answer(tInit.get(), tAnswers);
        EXPECT_EQ(tResult.mStatus, 1) << tSays;
        EXPECT_TRUE(tResult.mOut.contains(tSays)) << tResult.mOut;
        EXPECT_FALSE(QFileInfo::exists(path("r.keys")));
    }
    write("short", "1234567\n");
    ::chmod(inFolder("short").constData(), 0600);
    const auto tResult = runWith({"VKPUBLISH_PASSPHRASE_FILE=" + inFolder("short")}, {"init", inFolder("r")});
    EXPECT_TRUE(tResult.mErr.contains("at least 8")) << tResult.mErr;
    EXPECT_FALSE(QFileInfo::exists(path("r.keys")));
}

TEST_F(PassphraseTest, SignalsLeaveTheTerminalAsItWas)
{
    makeRepository();
    for (const int tSignal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(tSignal, SIG_DFL); // it may be ignored where the tests run
        auto tPublish = onTerminal({"publish", inFolder("r")});
        ASSERT_TRUE(tPublish->waitForOutput("Passphrase for"));
        EXPECT_FALSE(tPublish->echoes());
        tPublish->signal(tSignal);
        const Program::Result tResult = tPublish->wait();
        EXPECT_EQ(tResult.mSignal, tSignal);
        EXPECT_TRUE(tResult.mEchoes);
    }
}

TEST_F(PassphraseTest, ComesFromAFileOrACredentialOrNothingChanges)
{
    makeRepository();
    const auto tMake = [this](const char* pName, const QByteArray& pText, mode_t pMode) {
        write(pName, pText);
        ::chmod(inFolder(pName).constData(), pMode);
    };
    tMake("wrong", "battery staple\n", 0600);
    tMake("empty", "\n" + sSecret, 0600);
    tMake("shared", sSecret, 0640);
    tMake("dos", sSecret + "\r\n", 0400);
    tMake("credentials/vkpublish-passphrase", sSecret, 0440);
    const QByteArray tFile = "VKPUBLISH_PASSPHRASE_FILE=";
    const QByteArray tCredentials = "CREDENTIALS_DIRECTORY=";
    struct Case
    {
        QByteArrayList mVariables;
        const char* mSays; // null: it works
    };
    const Case sCases[] = {
        {{tFile + inFolder("secret")}, nullptr},
        {{tFile + inFolder("dos")}, nullptr},
        {{tCredentials + inFolder("credentials")}, nullptr},
        {{tFile + inFolder("wrong"), tCredentials + inFolder("credentials")}, "does not open"},
        {{tFile + inFolder("empty")}, "is empty"},
        {{tFile + inFolder("shared")}, "accessible to other users"},
        {{tFile + inFolder("none")}, "No such file"},
        {{tCredentials + inFolder("f")}, "VKPUBLISH_PASSPHRASE_FILE"},
        {{}, "credential vkpublish-passphrase"},
    };
    for (const auto& [tVariables, tSays] : sCases) {
        const QByteArrayList tPublish{"publish", inFolder("r")};
        const QByteArrayList tRotate{"rotate-key", inFolder("r"), "root"};
        QList<QByteArrayList> tCommands{tPublish};
        if (tSays != nullptr) {
            tCommands.append(tRotate);
        }
        for (const QByteArrayList& tCommand : tCommands) {
            const auto tBefore = state();
            const Program::Result tResult = runWith(tVariables, tCommand);
            EXPECT_EQ(tResult.mStatus, tSays == nullptr ? 0 : 1) << tVariables.join(' ') << tResult.mErr;
            EXPECT_EQ(state() == tBefore, tSays != nullptr) << tVariables.join(' ');
            EXPECT_TRUE(tResult.mErr.contains(tSays == nullptr ? "" : tSays)) << tResult.mErr;
            EXPECT_EQ(tResult.mErr.count('\n'), tSays == nullptr ? 0 : 1) << tResult.mErr;
        }
    }
    // A key that is kept in the clear needs none.
    const QByteArray tSecret = tFile + inFolder("secret");
    for (const char* tRole : {"targets", "snapshot", "timestamp"}) {
        EXPECT_EQ(runWith({tSecret}, {"rotate-key", inFolder("r"), tRole, "--no-passphrase"}).mStatus, 0);
    }
    for (const QString& tKey : files("r.keys").filter(q(".pem"))) {
        if (readFile(path("r.keys/") + tKey).contains("ENCRYPTED") && !tKey.startsWith(q("root"))) {
            QFile::remove(path("r.keys/") + tKey);
        }
    }
    EXPECT_EQ(runWith({}, {"publish", inFolder("r")}).mErr, QByteArray());
    EXPECT_EQ(followAsClient(), QString());
}

} // namespace
