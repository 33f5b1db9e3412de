// A client of The Update Framework against an arbitrary repository. An input has the files of the repository,
// each after a line "== NAME"; root.json is the one that the client starts from. Signatures of the keys
// "alice" and "bob" are recomputed, so that the fuzzer gets past them.
#include "support/ScratchFolder.h"

#include "os/FileSystem.h"
#include "tuf/CanonicalJson.h"
#include "tuf/SigningKey.h"
#include "tuf/Updater.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cstdlib>

using namespace Qt::StringLiterals;

using namespace tarn;
using namespace tarn::tuf;

namespace {

// From the examples of RFC 8032.
const QHash<QString, SigningKey>& keys()
{
    const auto tKey = [](const QByteArray& pBase64) {
        return *SigningKey::fromPem("-----BEGIN PRIVATE KEY-----\n" + pBase64 +
                                    "\n-----END PRIVATE KEY-----\n");
    };
    static const QHash<QString, SigningKey> sKeys{
        {u"alice"_s, tKey("MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g")},
        {u"bob"_s, tKey("MC4CAQAwBQYDK2VwBCIEIEzNCJso/5banbbDRuwRTg9bijGfNaumJNqM9u1PuKb7")},
    };
    return sKeys;
}

QByteArray signedAnew(const QByteArray& pFile)
{
    QJsonObject tFile = QJsonDocument::fromJson(pFile).object();
    QByteArray tMessage;
    if (tFile.isEmpty() || !canonicalJson(tFile.value(u"signed"_s), &tMessage)) {
        return pFile;
    }
    QJsonArray tSignatures = tFile.value(u"signatures"_s).toArray();
    for (QJsonValueRef tSignature : tSignatures) {
        QJsonObject tObject = tSignature.toObject();
        const auto tKey = keys().constFind(tObject.value(u"keyid"_s).toString());
        if (tKey != keys().cend()) {
            tObject.insert(u"sig"_s, QString::fromLatin1(tKey->sign(tMessage).toHex()));
            tSignature = tObject;
        }
    }
    tFile.insert(u"signatures"_s, tSignatures);
    return QJsonDocument(tFile).toJson(QJsonDocument::Compact);
}

class Repository : public Fetcher
{
public:
    explicit Repository(const QByteArray& pInput)
    {
        QString tName;
        for (const QByteArray& tLine : pInput.split('\n')) {
            if (tLine.startsWith("== ")) {
                tName = QString::fromUtf8(tLine.mid(3));
            } else {
                mFiles[tName] += tLine + '\n';
            }
        }
        for (QByteArray& tFile : mFiles) {
            tFile = signedAnew(tFile);
        }
    }

    QByteArray file(const QString& pName) const { return mFiles.value(pName); }

    Failure fetch(const QString& pPath, qint64, QByteArray* pTo) override
    {
        if (!mFiles.contains(pPath)) {
            return {Failure::Kind::NotFound, pPath};
        }
        *pTo = mFiles.value(pPath);
        return {};
    }

private:
    QHash<QString, QByteArray> mFiles;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize)
{
    Repository tRepository(QByteArray(reinterpret_cast<const char*>(pData), static_cast<qsizetype>(pSize)));
    const fuzz::ScratchFolder tFolder;
    const QDateTime tNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    os::FileSystem& tFiles = os::realFileSystem();
    if (Updater::initialize(tFiles, tFolder.path(), tRepository.file(u"root.json"_s))) {
        return 0;
    }
    QList<TargetFile> tFirst;
    QList<TargetFile> tSecond;
    Updater tUpdater(tFiles, tFolder.path(), tRepository, tNow);
    if (tUpdater.refresh() || tUpdater.allTargets(&tFirst)) {
        return 0;
    }
    // What was accepted once is accepted again, from the stored files.
    Updater tAgain(tFiles, tFolder.path(), tRepository, tNow);
    if (tAgain.refresh() || tAgain.allTargets(&tSecond) || !tAgain.unchanged() ||
        tFirst.size() != tSecond.size()) {
        std::abort();
    }
    return 0;
}
