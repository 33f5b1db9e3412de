#include "HeldCheck.h"
#include "ServiceRig.h"

#include "sqlite/Database.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>

#include <csignal>

using tarn::vkcore::Database;

namespace {

enum Status
{
    Idle,
    Suppressed,
    Updating,
    Aborting,
    Error,
};

constexpr int sWaitingForApps = 3;

// In the service's time zone, like dates in the protocol.
QString inSeconds(int pSeconds)
{
    return QDateTime::currentDateTime().addSecs(pSeconds).toString(q("yyyy-MM-ddTHH:mm:ss"));
}

class UpdatesTest : public ServiceTest
{
protected:
    // A service in the middle of a run that continues until it is ended, with a monitor.
    void startHeldRun()
    {
        ASSERT_NO_FATAL_FAILURE(mHeld.prepare(mRig));
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_TRUE(trigger());
        ASSERT_TRUE(waitForStatus(Idle));
        ASSERT_EQ(result(), 1);
        ASSERT_NO_FATAL_FAILURE(mHeld.hold());
        triggerHeldRun();
    }
    void triggerHeldRun()
    {
        ASSERT_TRUE(trigger());
        ASSERT_TRUE(mMonitor->waitForEvent("serviceActivityChanged", "activity", sWaitingForApps));
    }
    void start(const QList<QByteArray>& pArguments = {"-e", "-worker"})
    {
        mRig.start(pArguments);
        mPeer = std::make_unique<RawPeer>(mRig.socket());
        mMonitor = std::make_unique<RawPeer>(mRig.socket());
        ASSERT_EQ(mMonitor->call("enterMonitorMode"), true);
    }
    bool trigger() { return mPeer->call("triggerUpdate", R"({"manual": true})").toBool(); }
    bool waitForStatus(int pStatus)
    {
        return mMonitor->waitForEvent("serviceStatusChanged", "status", pStatus);
    }
    int result(bool pThisSession = true)
    {
        return mPeer->call("getLastServiceResult", {{q("thisSession"), pThisSession}}).toInt(-1);
    }
    int status() { return mPeer->call("getServiceStatus").toInt(-1); }

    HeldUpdate mHeld;
    std::unique_ptr<RawPeer> mPeer;
    std::unique_ptr<RawPeer> mMonitor;
};

} // namespace

TEST_F(UpdatesTest, FailedRunEndsInErrorWithItsResultReadable)
{
    start();
    RawPeer tSecond = mRig.connect();
    ASSERT_EQ(tSecond.call("enterMonitorMode"), true);
    mPeer->sendRequest("triggerUpdate", R"({"manual": true})", 76);
    EXPECT_TRUE(waitForStatus(Updating));
    EXPECT_TRUE(waitForStatus(Error));
    EXPECT_TRUE(tSecond.waitForEvent("serviceStatusChanged", "status", Error));
    mPeer->sendRequest("ping", {}, 77);
    for (const int tId : {76, 77}) { // no event among them
        EXPECT_EQ(Json(mPeer->readLine().value_or(QByteArray())).value(q("id")).toInt(), tId);
    }
    EXPECT_EQ(result(), 8) << "no server is configured";
    EXPECT_EQ(status(), Error);
    const QJsonValue tText = mPeer->call("getLastServiceResultStr", R"({"thisSession": true})");
    EXPECT_FALSE(tText.toString().isEmpty());
    const QString tWhen =
        mPeer->call("getConfigValue", R"({"name": "service.lastRun", "default": ""})").toString();
    EXPECT_TRUE(QDateTime::fromString(tWhen, q("yyyyMMddhhmmss")).isValid()) << tWhen;

    ASSERT_NO_FATAL_FAILURE(mRig.killAndRestart());
    mPeer = std::make_unique<RawPeer>(mRig.socket());
    EXPECT_EQ(result(false), 8);
    EXPECT_EQ(result(true), 0) << "this process has had no run";
    EXPECT_EQ(status(), Error);
}

TEST_F(UpdatesTest, RunIsJoinedGuardsTheSettingsAndCanBeAborted)
{
    ASSERT_NO_FATAL_FAILURE(startHeldRun());
    EXPECT_TRUE(trigger());
    EXPECT_EQ(status(), Updating);
    EXPECT_EQ(mPeer->call("getServiceProgress")[q("activity")], sWaitingForApps);
    EXPECT_EQ(mPeer->call("isServiceActive"), true);
    // The guard comes before the parameters.
    for (const char* tMethod : {"updateDefaultServer", "setNetProxySettings", "setKdmlDataDirectory",
                                "setLanguages", "setConfigValue", "setScheduleParameters",
                                "setMonitoringSettings", "addServer", "changeServer", "removeServer"}) {
        EXPECT_EQ(mPeer->errorOf(tMethod), 1) << tMethod;
    }
    QElapsedTimer tTimer;
    tTimer.start();
    EXPECT_EQ(mPeer->call("abortUpdate"), true);
    EXPECT_TRUE(waitForStatus(Aborting));
    EXPECT_TRUE(waitForStatus(Idle));
    EXPECT_LT(tTimer.elapsed(), 9000) << "it looked again only after a while";
    EXPECT_EQ(result(), 4);
    EXPECT_EQ(mPeer->call("isServiceActive"), false);
    EXPECT_EQ(mPeer->errorOf("setLanguages", R"({"app": "fr", "data": null})"), 0);

    ASSERT_NO_FATAL_FAILURE(triggerHeldRun());
    mHeld.letGo();
    tTimer.start();
    EXPECT_TRUE(waitForStatus(Idle));
    EXPECT_LT(tTimer.elapsed(), 9000) << "it looked again only after a while";
    EXPECT_EQ(result(), 1) << "an aborted run is made up for by the next";
}

TEST_F(UpdatesTest, AVerificationWaitsForTheEndOfARun)
{
    ASSERT_NO_FATAL_FAILURE(startHeldRun());
    EXPECT_EQ(mPeer->call("startVerification"), true);
    EXPECT_EQ(mPeer->call("stopVerification"), true);
    EXPECT_EQ(mPeer->errorOf("stopVerification"), 1);
    EXPECT_EQ(mPeer->call("startVerification"), true);
    const QJsonValue tWaiting = mPeer->call("getVerification");
    EXPECT_EQ(tWaiting[q("running")], true);
    EXPECT_EQ(tWaiting[q("waiting")], true);
    EXPECT_EQ(tWaiting[q("ended")], QJsonValue());
    mHeld.letGo();
    EXPECT_TRUE(waitForStatus(Idle));
    EXPECT_TRUE(mMonitor->waitForEvent("verificationChanged", "running", false));
    EXPECT_TRUE(mPeer->call("getVerification")[q("ended")].isString());
    EXPECT_TRUE(mPeer->call("getPackages")[q("packages")][0][q("checked")].isString());
}

TEST_F(UpdatesTest, ADisabledDefaultServerIsNamed)
{
    start();
    ASSERT_EQ(
        mPeer->errorOf("addServer", R"({"server": {"name": "Main", "uri": "https://u:secret@example.com/",
        "userName": "", "enabled": false, "default": true, "savePassword": false}})"),
        0);
    ASSERT_TRUE(trigger());
    EXPECT_TRUE(waitForStatus(Error));
    EXPECT_EQ(result(), 8);
    const QString tText = mPeer->call("getLastServiceResultStr", R"({"thisSession": true})").toString();
    EXPECT_EQ(tText,
              q("No usable update server is configured. The default server Main (https://example.com/) is "
                "disabled; \"rkm update-server --match-index=1 --enable\" enables it."));
    EXPECT_TRUE(mRig.log().contains(tText.toUtf8()));
}

// Names, metadata and answers of a server with control characters, line breaks and bidirectional marks.
TEST_F(UpdatesTest, TextsOfOthersReachNobodyRaw)
{
    ASSERT_NO_FATAL_FAILURE(mHeld.prepare(mRig));
    mRig.installation().writeFile(
        "repository/metadata/2.root.json",
        R"({"signatures": [], "signed": {"_type": "root", "spec_version": "\u001b[2J\n\u009b1m\u202e\ud800"}})");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(mPeer->errorOf("addServer", R"({"server": {"name": "\u001b[7m\r\nsecond", "uri": "file:///none",
        "userName": "", "enabled": true, "default": false, "savePassword": false}})"),
              0);
    ASSERT_TRUE(trigger());
    QString tTexts;
    for (QJsonObject tEvent = mMonitor->event(); tEvent.value(q("params"))[q("status")] != Error;
         tEvent = mMonitor->event()) {
        ASSERT_FALSE(tEvent.isEmpty());
        tTexts += tEvent.value(q("params"))[q("text")].toString() +
                  tEvent.value(q("params"))[q("details")].toString();
    }
    EXPECT_TRUE(tTexts.contains(q("[2J")));
    const QString tResult = mPeer->call("getLastServiceResultStr", R"({"thisSession": true})").toString();
    EXPECT_TRUE(tResult.contains(q("[7m second"))) << tResult;
    for (const QString& tText : {tTexts, tResult, q(mRig.log()).remove(u'\n')}) {
        for (const QChar tChar : tText) {
            ASSERT_FALSE(tChar.category() == QChar::Other_Control || tChar == QChar(0x202e) ||
                         tChar.isSurrogate())
                << tText;
        }
    }
    EXPECT_FALSE(mRig.log().contains("\\x1b")) << "the log's own escapes are for what got by";
}

TEST_F(UpdatesTest, SuppressionByVariableAndByFile)
{
    start();
    const QString tFile = mRig.installation().path("no-updates");
    const QByteArray tFileVariable =
        R"({"name": "update.suppressFile", "value": ")" + tFile.toUtf8() + R"("})";
    ASSERT_EQ(mPeer->errorOf("setConfigValue", tFileVariable), 0);
    EXPECT_EQ(status(), Idle);

    mRig.installation().writeFile("no-updates", "");
    EXPECT_EQ(status(), Suppressed);
    ASSERT_TRUE(trigger());
    EXPECT_TRUE(waitForStatus(Suppressed));
    EXPECT_EQ(result(), 5);
    ASSERT_TRUE(QFile::remove(tFile));
    EXPECT_EQ(status(), Idle);

    ASSERT_EQ(mPeer->errorOf("setConfigValue", R"({"name": "update.suppressed", "value": "yes"})"), 0);
    EXPECT_EQ(status(), Suppressed);
    ASSERT_TRUE(trigger());
    EXPECT_TRUE(waitForStatus(Suppressed));
    ASSERT_EQ(mPeer->errorOf("setConfigValue", R"({"name": "update.suppressed", "value": ""})"), 0);
    EXPECT_TRUE(waitForStatus(Idle));
}

TEST_F(UpdatesTest, OrderlyEndInTheMiddleOfARun)
{
    ASSERT_NO_FATAL_FAILURE(startHeldRun());
    for (const bool tBySignal : {false, true}) {
        SCOPED_TRACE(tBySignal);
        if (tBySignal) {
            mRig.program().signal(SIGTERM);
        } else {
            EXPECT_EQ(mPeer->call("quitService"), true);
        }
        EXPECT_TRUE(mMonitor->waitForEvent("quitRequestReceived"));
        EXPECT_TRUE(waitForStatus(Idle));
        EXPECT_TRUE(mMonitor->waitForEnd());
        EXPECT_EQ(mRig.program().wait().mStatus, 0);
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_EQ(result(false), 4);
        ASSERT_NO_FATAL_FAILURE(triggerHeldRun());
    }
}

TEST_F(UpdatesTest, NoRunBeginsWithSettingsThatCantBeRead)
{
    start();
    Database tStore;
    ASSERT_TRUE(tStore.open(mRig.state("state.db"), Database::Mode::ReadWrite));
    ASSERT_TRUE(tStore.execute("ALTER TABLE variables RENAME TO gone"));
    EXPECT_FALSE(trigger());
    EXPECT_TRUE(mRig.log().contains("The settings of the update: the store failed")) << mRig.log();
}

// A client joins the run that only ends a trial, and waits for the one that follows it.
TEST_F(UpdatesTest, ARunBehindATrialThatCantBeginIsNoSuccess)
{
    ASSERT_NO_FATAL_FAILURE(mHeld.prepare(mRig));
    const HeldCheck tCheck(mRig.installation());
    start();
    ASSERT_TRUE(trigger());
    ASSERT_TRUE(tCheck.hasBegun());
    mRig.program().signal(SIGKILL);
    mRig.program().wait();
    start({"-e"});
    ASSERT_TRUE(tCheck.hasBegun());
    ASSERT_TRUE(trigger());
    Database tStore;
    ASSERT_TRUE(tStore.open(mRig.state("state.db"), Database::Mode::ReadWrite));
    ASSERT_TRUE(tStore.execute("ALTER TABLE variables RENAME TO gone"));
    tCheck.letGo();
    EXPECT_TRUE(waitForStatus(Error));
    EXPECT_EQ(result(), 10);
    EXPECT_TRUE(mRig.log().contains("have passed their checks"));
}

TEST_F(UpdatesTest, RunThatIsCutShortAgainAndAgainBeginsLaterEachTime)
{
    ASSERT_NO_FATAL_FAILURE(startHeldRun());
    const auto tRestart = [this](int pCutShortBefore) {
        mRig.program().signal(SIGKILL);
        mRig.program().wait();
        Database tStore;
        const QByteArray tCount = QByteArray::number(pCutShortBefore);
        ASSERT_TRUE(tStore.open(mRig.state("state.db"), Database::Mode::ReadWrite));
        ASSERT_TRUE(tCount == "-1" || tStore.execute("UPDATE settings SET value = '" + tCount +
                                                     "' WHERE name = 'lastRun.cutShort'"));
        tStore.close();
        start({"-e"});
    };
    ASSERT_NO_FATAL_FAILURE(tRestart(-1));
    EXPECT_EQ(result(false), 4);
    EXPECT_EQ(status(), Idle);
    ASSERT_EQ(mPeer->call("setScheduleParameters",
                          R"({"mode": 2, "flags": 0, "nextCheck": "2199-01-02T03:04:05", "periodCount": 1,
                              "unit": 1, "extra": null, "save": true})"),
              true);
    const struct
    {
        bool mOneEnds;
        int mCutShortBefore; // -1: unchanged
        const char* mLine;
    } tCases[] = {
        {false, -1, "retried in 120 seconds"},
        {false, -1, "retried in 240 seconds"},
        {true, -1, "retried in 60 seconds"},
        {false, 7, "retried in 7680 seconds"},
        {false, -1, "9 updates in a row were interrupted"},
    };
    for (const auto& tCase : tCases) {
        SCOPED_TRACE(tCase.mLine);
        ASSERT_NO_FATAL_FAILURE(triggerHeldRun());
        if (tCase.mOneEnds) {
            EXPECT_EQ(mPeer->call("abortUpdate"), true);
            EXPECT_TRUE(waitForStatus(Idle));
            ASSERT_NO_FATAL_FAILURE(triggerHeldRun());
        }
        ASSERT_NO_FATAL_FAILURE(tRestart(tCase.mCutShortBefore));
        EXPECT_TRUE(mRig.log().contains(tCase.mLine)) << mRig.log();
    }
}

// The real clock and daemon. A date less than a second ahead counts as past, and the request takes a moment.
TEST_F(UpdatesTest, AutomaticScheduleRunsByItselfAndMovesOn)
{
    start({"-e"});
    const QString tSoon = inSeconds(4);
    QJsonObject tSchedule =
        Json(R"({"mode": 2, "flags": 0, "periodCount": 1, "unit": 1, "extra": null, "save": true})");
    tSchedule.insert(q("nextCheck"), tSoon);
    ASSERT_EQ(mPeer->call("setScheduleParameters", tSchedule), true);
    EXPECT_TRUE(waitForStatus(Updating));
    EXPECT_TRUE(waitForStatus(Error));
    EXPECT_EQ(result(), 8);
    const auto tNext = [&] { return mPeer->call("getScheduleParameters")[q("nextCheck")].toString(); };
    EXPECT_EQ(tNext().mid(11), tSoon.mid(11));
    EXPECT_GT(tNext(), tSoon);
    const QString tMoved = tNext();
    mRig.program().signal(SIGKILL);
    mRig.program().wait();
    start(); // as a worker, which has no schedule
    EXPECT_EQ(tNext(), tMoved);
    tSchedule.insert(q("nextCheck"), inSeconds(1));
    ASSERT_EQ(mPeer->call("setScheduleParameters", tSchedule), true);
    EXPECT_TRUE(mMonitor->event(2500).isEmpty());
}
