// Updates over https, from a real server and through a real proxy.

#include "Loopback.h"
#include "SystemCertificates.h"
#include "TestServer.h"
#include "UpdateFixture.h"

#include "os/AbortFlag.h"
#include "trees/FrameTable.h"
#include "update/Downloads.h"
#include "update/Eligibility.h"
#include "update/HttpSource.h"
#include "update/OsProxy.h"
#include "update/Reporter.h"
#include "update/Sink.h"

#include <QtCore/QDeadlineTimer>

using namespace tarn;
using namespace tarn::vkservice;
using namespace tarn::vkservice::update;
using namespace tarn::vkcore;

namespace {

// As if the timestamp had been published an hour ago.
void age(const QString& pFile)
{
    QFile tFile(pFile);
    tFile.open(QIODevice::ReadWrite);
    tFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
}

class HttpsTest : public UpdateFixture
{
protected:
    HttpsTest()
    {
        RunRequest& tRequest = mMachine.request();
        tRequest.mProxyMode = NetProxyModeManual;
        tRequest.mProxy = NetProxy(false, false);
        tRequest.mCaFile = mServer.caFile();
        tRequest.mPatience = {5, 1000, 2, 10, 2, 10};
        mMachine.setServers({mServer.uri()});
    }

    QString libPath() const { return q("/targets/") + QFileInfo(mTargets.value(q("lib"))).fileName(); }
    // Puts the first bytes of the library's archive into the download folder.
    void leavePart(const QByteArray& pBytes)
    {
        const QString tHash = QFileInfo(libPath()).fileName().section(u'.', 0, 0);
        writeFile(mMachine.path(q("state/downloads/")) + tHash, pBytes);
    }

    void trust(const QStringList& pCaFiles)
    {
        QByteArray tAll;
        for (const QString& tFile : pCaFiles) {
            tAll += readFile(tFile);
        }
        mMachine.request().mCaFile = mMachine.path(q("all.pem"));
        writeFile(mMachine.request().mCaFile, tAll);
    }

    TestServer mServer{mRepository.path()};
};

} // namespace

TEST_F(HttpsTest, UpdatesAndThenAsksForOneSmallFile)
{
    ASSERT_TRUE(mServer.start());
    age(mRepository.path(q("metadata/timestamp.json")));
    run(ResultSuccess);
    expectInstalled();
    EXPECT_EQ(text(mServer.requests().filter(q("metadata"))),
              "GET /metadata/timestamp.json 200 -\nGET /metadata/2.root.json 404 -\n"
              "GET /metadata/1.snapshot.json 200 -\nGET /metadata/1.targets.json 200 -");
    EXPECT_EQ(mServer.requests().size(), 7);

    mServer.forgetRequests();
    EXPECT_EQ(mMachine.run().mCode, ResultSuccess);
    EXPECT_EQ(text(mServer.requests()), "GET /metadata/timestamp.json 304 -");

    mServer.forgetRequests();
    package("lib").mVersion = q("2.0");
    publish();
    EXPECT_EQ(mMachine.run().mInstalledCount, 1);
    EXPECT_EQ(mServer.requests().filter(q("timestamp")).size(), 1);
    EXPECT_EQ(mServer.requests().filter(q("/targets/")).size(), 1);
}

// No file is asked for twice or in vain.
TEST_F(HttpsTest, AsksAheadOverAConnectionThatFilesShare)
{
    mServer.useHttp2();
    ASSERT_TRUE(mServer.start());
    age(mRepository.path(q("metadata/timestamp.json")));
    run(ResultSuccess);
    run(ResultSuccess);
    mRepository.mStatedTargets = 2;
    package("lib").mVersion = q("2.0");
    publish();
    mServer.forgetRequests();
    run(ResultSuccess);
    expectInstalled();
    QStringList tRequests = mServer.requests().filter(q("metadata"));
    tRequests.sort();
    EXPECT_EQ(text(tRequests), "GET /metadata/2.root.json 404 -\nGET /metadata/2.snapshot.json 200 -\n"
                               "GET /metadata/2.targets.json 200 -\nGET /metadata/timestamp.json 200 -");
}

// Holds, phases and runs by hand, each with one small request as long as nothing can have changed.
TEST_F(HttpsTest, LooksAgainWhenWhatWasLeftOutMayBeTaken)
{
    ASSERT_TRUE(mServer.start());
    run(ResultSuccess);
    Choices& tChoices = mMachine.request().mChoices;
    const auto tExpect = [this](int pInstalled, const char* pText, bool pIsSmall,
                                int pLine = __builtin_LINE()) {
        mServer.forgetRequests();
        const RunResult tResult = run(ResultSuccess, pLine);
        EXPECT_EQ(tResult.mInstalledCount, pInstalled) << pLine;
        EXPECT_TRUE(tResult.mText.endsWith(q(pText))) << tResult.mText << pLine;
        EXPECT_EQ(tResult.mLeftOut->size(),
                  q(pText).startsWith(q("All")) || q(pText).endsWith(q("updated.")) ? 0 : 1)
            << pLine;
        EXPECT_EQ(text(mServer.requests()) == "GET /metadata/timestamp.json 304 -", pIsSmall) << pLine;
    };
    const auto tPublish = [this](const char* pVersion, const QDateTime& pBegins) {
        package("lib").mVersion = q(pVersion);
        publish();
        packages::PackageInfo tInfo = infoOf(package("lib"));
        tInfo.mRelease.mPhase = packages::Phase{q("57"), pBegins, 1000};
        mRepository.set(mTargets.value(q("lib")), "custom", tInfo.toJson());
        mRepository.publish();
        age(mRepository.path(q("metadata/timestamp.json")));
    };
    const QDateTime tNow = QDateTime::currentDateTimeUtc();
    tPublish("2.0", tNow);
    tChoices.mHolds = {{q("lib"), {1}, {}}};
    tExpect(0, "No updates are available; 1 package is held.", false);
    tExpect(0, "No updates are available; 1 package is held.", true);
    tChoices.mHolds.clear();
    tChoices.mSeed = "x";
    tChoices.mIsScheduled = true;
    tExpect(0, "1 package waits for its phase.", false);
    EXPECT_EQ(text(mServer.requests().filter(q("snapshot"))), "") << "it is on the disk";
    tExpect(0, "1 package waits for its phase.", true);
    tChoices.mIsScheduled = false;
    tExpect(1, "1 package was updated.", false);
    tExpect(0, "All packages are up to date.", true);

    // Its turn comes in about two seconds.
    tChoices.mIsScheduled = true;
    const auto tElapsed = static_cast<qint64>(placeOf("x", q("57")) * 1000);
    tPublish("3.0", QDateTime::currentDateTimeUtc().addSecs(2 - tElapsed));
    tExpect(0, "1 package waits for its phase.", false);
    RunResult tResult;
    for (const QDeadlineTimer tDeadline(20000); tResult.mInstalledCount == 0 && !tDeadline.hasExpired();) {
        tResult = run(ResultSuccess);
    }
    EXPECT_EQ(tResult.mInstalledCount, 1);
    tExpect(0, "All packages are up to date.", true);
}

// A server that distinguishes files by time in seconds and size must not hide a second publication within one
// second.
TEST_F(HttpsTest, SeesAPublicationRightBehindAnother)
{
    ASSERT_TRUE(mServer.start());
    for (const char* tVersion : {"2.0", "3.0", "4.0", "5.0"}) {
        package("lib").mVersion = q(tVersion);
        publish();
        EXPECT_GT(mMachine.run().mInstalledCount, 0);
        EXPECT_EQ(mMachine.run().mInstalledCount, 0);
    }
    EXPECT_EQ(mServer.requests().filter(q("304")).size(), 0);
}

TEST_F(HttpsTest, TrustsNoCertificateButThoseOfTheAuthority)
{
    ASSERT_TRUE(mServer.start());
    const TestServer tOther(mRepository.path());
    mMachine.request().mCaFile = tOther.caFile();
    const RunResult tResult = run(ResultUnreachable);
    EXPECT_TRUE(tResult.mText.contains(q("certificate"))) << tResult.mText;
    mMachine.request().mCaFile = mServer.caFile();
    mMachine.setServers({mServer.uri().replace(q("localhost"), q("127.0.0.1"))});
    EXPECT_EQ(mMachine.run().mCode, ResultUnreachable) << "the name is another one";
}

TEST_F(HttpsTest, TrustsNoneOfTheSystemWhereAFileIsSet)
{
    ASSERT_TRUE(mServer.start());
    const QString tOther = mMachine.path(q("other.pem"));
    makeCertificate(tOther, mMachine.path(q("key.pem")), q("other"));
    for (const auto& [tFile, tKind] :
         {std::pair(QString(), Failure::Kind::None), std::pair(tOther, Failure::Kind::Unreachable)}) {
        mMachine.request().mCaFile = tFile;
        const int tGot = withSystemCertificate(mServer.caFile(), [this] {
            const os::AbortFlag tAbort;
            MemorySink tSink(100000);
            Transfer tTransfer{q("metadata/timestamp.json"), &tSink, {}, {}, false, {}};
            HttpSource(mMachine.request().mServers.first(), mMachine.request()).run({&tTransfer}, tAbort);
            return tTransfer.mFailure.mKind;
        });
        if (tGot < 0) {
            GTEST_SKIP() << "needs a mount namespace";
        }
        EXPECT_EQ(tGot, static_cast<int>(tKind)) << tFile;
    }
}

TEST_F(HttpsTest, LogsInAndKeepsThePasswordToItself)
{
    mServer.setUser("me", "s e%cr@t");
    TestServer tOther(mRepository.path());
    ASSERT_TRUE(tOther.start());
    // The same host name with another port is another host.
    mServer.addConfiguration("location /moved/ { rewrite ^/moved/(.*) " + tOther.uri(q("/")).toUtf8() +
                             "$1 redirect; }\n");
    ASSERT_TRUE(mServer.start());
    trust({mServer.caFile(), tOther.caFile()});
    ServerAccess& tServer = mMachine.request().mServers.first();
    tServer = {QString(), mServer.uri(q("/private/")), q("me"), q("wrong-word")};
    RunResult tResult = run(ResultUnreachable);
    EXPECT_TRUE(tResult.mText.contains(q("401")) && !tResult.mText.contains(q("wrong-word")))
        << tResult.mText;
    tServer.mPassword = q("s e%cr@t");
    mServer.forgetRequests();
    run(ResultSuccess);
    EXPECT_EQ(mServer.requests().size(), mServer.requests().filter(q(" me")).size());

    tServer.mUri = mServer.uri(q("/moved"));
    run(ResultSuccess);
    EXPECT_GT(tOther.requests().size(), 0);
    EXPECT_EQ(tOther.requests().filter(q(" me")).size(), 0);

    // User and password may be in the address, and are in no message.
    tServer = {QString(), mServer.uri(q("/private/")).replace(q("://"), q("://me:s%20e%25cr%40t@")), {}, {}};
    run(ResultSuccess);
    mServer.stop();
    tResult = run(ResultUnreachable);
    EXPECT_FALSE(tResult.mText.contains(q("cr"))) << tResult.mText;
}

TEST_F(HttpsTest, FollowsNoRedirectToPlainHttp)
{
    mServer.addConfiguration("location /down/ { return 302 http://localhost:1/; }\n");
    ASSERT_TRUE(mServer.start());
    mMachine.setServers({mServer.uri(q("/down"))});
    const RunResult tResult = run(ResultUnreachable);
    EXPECT_TRUE(tResult.mText.contains(q("rotocol"))) << tResult.mText;
}

TEST_F(HttpsTest, GoesOnWithAPartOfAFile)
{
    const QByteArray tArchive = readFile(mTargets.value(q("lib")));
    const QByteArray tPath = libPath().toUtf8();
    const QByteArray tSize = QByteArray::number(tArchive.size());
    const QByteArray tHalf = tArchive.first(tArchive.size() / 2);
    const std::tuple<const char*, QByteArray, QByteArray, QString> tCases[] = {
        {"right part", tHalf, "", q("GET %1?range 206 -")},
        {"part with other bytes", QByteArray(100, '?'), "", q("GET %1?range 206 -\nGET %1 200 -")},
        {"server without ranges", tHalf, "max_ranges 0;", q("GET %1?range 200 -")},
        {"answer about another part", tHalf,
         "location = " + tPath + " { if ($http_range) { add_header Content-Range 'bytes 0-9/" + tSize +
             "'; return 206 'wrong part'; } }",
         q("GET %1?range 206 -\nGET %1 200 -")},
        {"part refused", tHalf, "location = " + tPath + " { if ($http_range) { return 416; } }",
         q("GET %1?range 416 -\nGET %1 200 -")},
    };
    for (const auto& [tName, tPart, tConfiguration, tRequests] : tCases) {
        SCOPED_TRACE(tName);
        TestServer tServer(mRepository.path());
        tServer.addConfiguration(tConfiguration);
        ASSERT_TRUE(tServer.start());
        mMachine.request().mCaFile = tServer.caFile();
        mMachine.setServers({tServer.uri()});
        QDir(mMachine.path(q("state"))).removeRecursively();
        QDir(mMachine.path(q("install"))).removeRecursively();
        leavePart(tPart);
        run(ResultSuccess);
        EXPECT_EQ(text(tServer.requests().filter(libPath())), tRequests.arg(libPath()).toStdString());
        expectInstalled();
    }
}

namespace {

// Downloads frames of the library's archive: pieces of 1000 bytes, for this purpose.
class FramesTest : public HttpsTest
{
protected:
    FramesTest()
    {
        mArchive = readFile(mTargets.value(q("lib")));
        mTarget = {q("lib"), mArchive.size(), {hash(mArchive)}, {}, libPath().section(u'/', 2), {}, 0};
        for (qsizetype tAt = 0; tAt + 1000 <= mArchive.size(); tAt += 1000) {
            mFrames.append({1000, 1000, hash(mArchive.sliced(tAt, 1000))});
        }
    }

    static tuf::Hash hash(const QByteArray& pBytes) { return *tuf::Hash::fromHex(q(tuf::sha256(pBytes))); }
    // Frames 2 to 5, 10 to 12 and 20 from this server.
    std::vector<Download> fetch(const QString& pUri)
    {
        std::vector<Download> tDownloads;
        for (const auto& [tFirst, tCount] : {std::pair(2, 4), {10, 3}, {20, 1}}) {
            tDownloads.push_back({Wanted::frames(mTarget, mFrames, tFirst, tCount), {}, {}});
        }
        mMachine.setServers({pUri});
        QString tReason;
        const auto tSource = makeSource(mMachine.request().mServers.first(), mMachine.request(),
                                        os::realFileSystem(), &tReason);
        const os::AbortFlag tAbort;
        Reporter tReporter([](ServiceActivity) {}, [](int, const QString&, const QString&) {},
                           [](int, const QString&, const QString&) {});
        Downloads tFolder(os::realFileSystem(), mMachine.path(q("state")), tReporter, tAbort);
        EXPECT_FALSE(tFolder.open());
        EXPECT_FALSE(tFolder.fetch(*tSource, &tDownloads));
        for (const Download& tDownload : tDownloads) {
            const QByteArray tGot = readFile(tFolder.pathOf(tDownload.mWanted));
            const qint64 tFirst = tDownload.mWanted.mPart->mFirst;
            EXPECT_TRUE(tDownload.mFailure || tGot == mArchive.mid(tFirst, tDownload.mWanted.mLength));
        }
        return tDownloads;
    }

    QByteArray mArchive;
    tuf::TargetFile mTarget;
    trees::FrameTable mFrames;
};

} // namespace

TEST_F(FramesTest, ComeFromServersThatSendThem)
{
    const QByteArray tTarget = libPath().toUtf8();
    const std::tuple<const char*, QByteArray, Failure::Kind, QString, int> tCases[] = {
        {"right", "", Failure::Kind::None, q("206"), 3},
        {"goes on with a part", "1", Failure::Kind::None, q("206"), 3},
        {"goes on with a spoiled part", "2", Failure::Kind::None, q("206"), 4},
        {"no ranges", "max_ranges 0;", Failure::Kind::Unreachable, q("200"), 1},
        {"another range",
         "location = " + tTarget + " { if ($http_range) { add_header Content-Range 'bytes 0-9/" +
             QByteArray::number(mArchive.size()) + "'; return 206 'wrong part'; } }",
         Failure::Kind::Unreachable, q("206"), 6},
        {"packed", "location = " + tTarget + " { add_header Content-Encoding gzip; }",
         Failure::Kind::Unreachable, q("206"), 6},
    };
    const QString tPart =
        mMachine.path(q("state/downloads/")) + q(mTarget.mHashes.first().toHex()) + q(".2-4");
    mMachine.request().mParallelDownloads = 1;
    for (const auto& [tName, tSetting, tKind, tStatus, tRequests] : tCases) {
        SCOPED_TRACE(tName);
        TestServer tServer(mRepository.path());
        const bool tHasPart = tSetting.size() == 1;
        tServer.addConfiguration(tHasPart ? QByteArray() : tSetting);
        ASSERT_TRUE(tServer.start());
        mMachine.request().mCaFile = tServer.caFile();
        QDir(mMachine.path(q("state"))).removeRecursively();
        if (tHasPart) {
            writeFile(tPart, mArchive.mid(tSetting == "1" ? 2000 : 2001, 1500));
        }
        for (const Download& tDownload : fetch(tServer.uri())) {
            EXPECT_EQ(tDownload.mFailure.mKind, tKind) << tDownload.mFailure.mText;
            EXPECT_EQ(tDownload.mHasNoParts, tStatus == q("200"));
        }
        EXPECT_EQ(tServer.requests().size(), tRequests);
        EXPECT_EQ(tServer.requests().filter(q("?range ") + tStatus).size(), tRequests);
    }
}

TEST_F(FramesTest, ComeFromAServerThatCutsThemAndFromAFolder)
{
    const HostileServer tCutting(mRepository.path());
    trust({tCutting.caFile()});
    mMachine.request().mPatience.mAttempts = 5; // each brings half of what is left
    for (const QString& tUri : {tCutting.uri(q("cut")), mRepository.uri()}) {
        for (const Download& tDownload : fetch(tUri)) {
            EXPECT_FALSE(tDownload.mFailure) << tDownload.mFailure.mText;
        }
        QDir(mMachine.path(q("state"))).removeRecursively();
    }
    QByteArray tOther = mArchive;
    tOther[11500] = static_cast<char>(tOther[11500] + 1);
    writeFile(mTargets.value(q("lib")), tOther);
    const std::vector<Download> tDownloads = fetch(mRepository.uri());
    EXPECT_FALSE(tDownloads[0].mFailure);
    EXPECT_EQ(tDownloads[1].mFailure.mKind, Failure::Kind::Untrusted);
    EXPECT_FALSE(QFile::exists(mMachine.path(q("state/downloads/")) + q(tDownloads[1].mWanted.mName)));
    writeFile(mTargets.value(q("lib")), mArchive.chopped(1));
    EXPECT_EQ(fetch(mRepository.uri())[1].mFailure.mKind, Failure::Kind::Unreachable);
}

TEST_F(HttpsTest, TwoPackagesWithTheSameContentsComeAsOneFile)
{
    mPackages.append(package("lib"));
    mPackages.last().mName = q("twin");
    publish();
    ASSERT_TRUE(mServer.start());
    run(ResultSuccess);
    expectInstalled();
    EXPECT_EQ(mServer.requests().filter(QFileInfo(libPath()).fileName().left(64)).size(), 1);
}

TEST_F(HttpsTest, TakesTheNextServerWhenOneIsNoGood)
{
    TestServer tSlow(mRepository.path());
    tSlow.addConfiguration("limit_rate 1;\n");
    TestServer tBroken(mRepository.path());
    tBroken.addConfiguration("location / { return 503; }\n");
    TestServer tPortal(mRepository.path());
    tPortal.addConfiguration("location / { return 200 '<html>Log in</html>'; }\n");
    ASSERT_TRUE(tSlow.start() && tBroken.start() && tPortal.start() && mServer.start());
    trust({mServer.caFile(), tSlow.caFile(), tBroken.caFile(), tPortal.caFile()});
    mMachine.setServers({q("https://localhost:%1").arg(freePort()), tSlow.uri(), tBroken.uri(), tPortal.uri(),
                         mServer.uri()});
    run(ResultSuccess);
    expectInstalled();
    EXPECT_EQ(mMachine.mMessages.size(), 4) << text(mMachine.mMessages);
    EXPECT_EQ(tBroken.requests().size(), 2) << "it is tried as often as is set";
}

namespace {

class HoldUpTest : public HttpsTest, public testing::WithParamInterface<const char*>
{
};

} // namespace

TEST_P(HoldUpTest, EndsAndTheNextServerGoesOn)
{
    package("lib").mFiles.insert(q("noise"), noise(6000000, 4));
    publish();
    const HostileServer tHostile(mRepository.path());
    ASSERT_TRUE(mServer.start());
    trust({mServer.caFile(), tHostile.caFile()});
    mMachine.request().mPatience = {5, 1000, 2, 10, 3, 10, 3, 3};
    mMachine.setServers({tHostile.uri(q(GetParam())), mServer.uri()});
    run(ResultSuccess);
    expectInstalled();
    const QStringList tRequests = mServer.requests().filter(q("/targets/"));
    EXPECT_GT(tRequests.size(), 0) << "the first one was waited for";
    EXPECT_TRUE(!tRequests.filter(q("?range 206")).isEmpty() || q(GetParam()) != q("trickle"));
    EXPECT_EQ(mMachine.mMessages.size(), 1) << text(mMachine.mMessages);
}

INSTANTIATE_TEST_SUITE_P(All, HoldUpTest,
                         testing::Values("refuse", "trickle", "redirect", "headers", "metadata"),
                         [](const auto& pInfo) { return std::string(pInfo.param); });

TEST_F(HttpsTest, IsAbortedAtOnceWhileAServerIsSilent)
{
    mServer.addConfiguration("limit_rate 1;\n");
    ASSERT_TRUE(mServer.start());
    mMachine.request().mPatience.mSlowSeconds = 60;
    mMachine.mOnActivity = [this](ServiceActivity) { mMachine.updater().abort(); };
    QElapsedTimer tTimer;
    tTimer.start();
    EXPECT_EQ(mMachine.run().mCode, ResultAborted);
    EXPECT_LT(tTimer.elapsed(), 3000);
}

TEST_F(HttpsTest, KeepsToTheBandwidth)
{
    package("app").mFiles.insert(q("noise"), noise(400000, 2));
    package("maps").mFiles.insert(q("noise"), noise(400000, 3));
    publish();
    ASSERT_TRUE(mServer.start());
    mMachine.request().mBytesPerSecond = 400000;
    // Time in which the limit delays the downloads is not the server's fault.
    mMachine.request().mLeastBytesPerSecond = 450000;
    mMachine.request().mPatience.mRatePeriodSeconds = 1;
    QElapsedTimer tTimer;
    tTimer.start();
    EXPECT_EQ(mMachine.run().mCode, ResultSuccess);
    EXPECT_GT(tTimer.elapsed(), 1000);
}

TEST_F(HttpsTest, GoesThroughTheProxy)
{
    ASSERT_TRUE(mServer.start());
    const TestProxy tProxy(mServer.port());
    NetProxy& tSettings = mMachine.request().mProxy;
    tSettings = NetProxy(true, true);
    tSettings.mHost = q("127.0.0.1");
    tSettings.mPort = tProxy.port();
    tSettings.mUser = q("proxyuser");
    tSettings.mPassword = q("wrong");
    RunResult tResult = run(ResultUnreachable);
    EXPECT_EQ(mServer.requests().size(), 0);
    tSettings.mPassword = q("proxypass");
    run(ResultSuccess);
    EXPECT_TRUE(tProxy.log().contains("CONNECT localhost"));

    mMachine.request().mProxyMode = NetProxyModeOs;
    const QByteArray tRight = "http://proxyuser:proxypass@127.0.0.1:" + QByteArray::number(tProxy.port());
    for (const auto& [tUrl, tCode] :
         {std::pair(tRight, ResultSuccess), {"http://127.0.0.1:1", ResultUnreachable}}) {
        qputenv("https_proxy", tUrl);
        run(tCode);
    }
    qputenv("no_proxy", "example.org,localhost");
    run(ResultSuccess);
    qunsetenv("no_proxy");
    mMachine.request().mProxyMode = NetProxyModeManual;
    tSettings = NetProxy(true, false);
    EXPECT_EQ(mMachine.run().mCode, ResultSuccess) << "no proxy is none, whatever the environment says";
    qunsetenv("https_proxy");
}

TEST(OsProxyTest, ReadsTheEnvironmentAndTheFileForLogins)
{
    const QTemporaryDir tDir;
    const QString tFile = tDir.filePath(q("environment"));
    const std::tuple<QStringList, const char*, const char*, const char*> tCases[] = {
        {{q("https_proxy=http://a:1")}, "https_proxy=http://b:2\n", "http://a:1", ""},
        {{q("HTTPS_PROXY=http://a:1"), q("NO_PROXY=x")}, "", "http://a:1", "x"},
        {{q("http_proxy=http://a:1")}, "", "", ""},
        {{},
         "# https_proxy=http://c\nPATH=/bin\nexport https_proxy=\"http://b:2\"\nno_proxy='y,z'",
         "http://b:2",
         "y,z"},
        {{}, "https_proxy\n=x\nall_proxy=socks5h://s:1080\r\n", "socks5h://s:1080", ""},
    };
    for (const auto& [tVariables, tContent, tUrl, tNoProxy] : tCases) {
        QProcessEnvironment tEnvironment;
        for (const QString& tVariable : tVariables) {
            tEnvironment.insert(tVariable.section(u'=', 0, 0), tVariable.section(u'=', 1));
        }
        writeFile(tFile, tContent);
        const OsProxy tProxy = osProxy(tEnvironment, tFile);
        EXPECT_EQ(tProxy.mProxy, q(tUrl)) << tContent;
        EXPECT_EQ(tProxy.mNoProxy, q(tNoProxy)) << tContent;
    }
}
